// Laying out, printing and previewing the printed report, beside the peer tools
// run on the very same lines in the same run:
//   laying out   <-> enscript writing PostScript of the lines
//   printing     <-> enscript piped into ps2pdf (Ghostscript) making a PDF
// Lines are the program's own report lines, built from a generated engine
// configuration, written for the peers as the same Windows-1252 bytes.
// Where a peer is not installed, the benchmark says so and skips that pair.
#include <DBTables.h>
#include <vcl.h>

#include "QuickRpt.h"
#include "Umain.h"
#include "Unit2.h"

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

QTemporaryDir *workDir;
TStringList *reportLines;  // the longest report; shorter ones are its first lines
bool havePeers[2];         // enscript, ps2pdf

// Options that make enscript do a job like the report's: the report's memo
// font and page (Courier 10 pt on A4, the memo's margins in points), no
// header, lines wrapped at word boundaries, Latin-1 (Windows-1252 differs
// only in 0x80-0x9F, which the generated lines do not use).
const char *const kEnscript = "enscript --quiet --no-header --font=Courier10 --media=A4 --encoding=latin1 "
                              "--margins=58:28:55:45 --word-wrap";

QString Peer(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// A configuration of aliases of the kinds a machine holds: standard tables
// with a path (some long enough to wrap), accented names, and server aliases
// with their long list of open parameters.
void WriteConfiguration(const std::string &path, int aliases)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < aliases; ++i) {
        switch (i % 4) {
        case 0:
        case 1:
            out << "[DATABASES\\CLIENTS" << i << "\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/data/clients/" << i
                << "\nDEFAULT DRIVER=PARADOX\nENABLE BCD=FALSE\n";
            break;
        case 2:
            out << "[DATABASES\\Comptabilit\xC3\xA9" << i << "\\DB INFO]\nTYPE=STANDARD\n"
                << "PATH=/srv/donn\xC3\xA9" "es/comptabilit\xC3\xA9/exercices ant\xC3\xA9rieurs/archives/" << i
                << "/tables de r\xC3\xA9" "f\xC3\xA9rence partag\xC3\xA9" "es entre les soci\xC3\xA9t\xC3\xA9s\n"
                << "DEFAULT DRIVER=DBASE\nENABLE BCD=TRUE\nLANGDRIVER=DBWINWE0\n";
            break;
        default:
            out << "[DATABASES\\IBSERVER" << i << "\\DB INFO]\nTYPE=INTRBASE\n[DATABASES\\IBSERVER" << i
                << "\\DB OPEN]\nSERVER NAME=db" << i % 17 << ".example.org:/var/lib/firebird/data/base" << i
                << ".gdb\nUSER NAME=SYSDBA\nOPEN MODE=READ/WRITE\nSCHEMA CACHE SIZE=8\nLANGDRIVER=\n"
                << "SQLQRYMODE=\nSQLPASSTHRU MODE=SHARED AUTOCOMMIT\nSCHEMA CACHE TIME=-1\nMAX ROWS=-1\n"
                << "BATCH COUNT=200\nENABLE SCHEMA CACHE=FALSE\nSCHEMA CACHE DIR=\nENABLE BCD=FALSE\n"
                << "BLOBS TO CACHE=64\nBLOB SIZE=32\n";
            break;
        }
    }
}

void BuildReportLines(int count)
{
    const std::string cfg = workDir->filePath("bench.cfg").toStdString();
    WriteConfiguration(cfg, count / 8 + 1);  // about 10 lines an alias: more than enough
    qputenv("IDAPI32_CFG", QByteArray::fromStdString(cfg));
    Session->Close();
    TForm1 form(Application);
    TStringList all;
    form.BuildAliasReport(&all);
    reportLines = new TStringList;
    for (int i = 0; i < count && i < all.Count(); ++i)
        reportLines->Add(all.Get(i));
}

TStringList FirstLines(int count)
{
    TStringList lines;
    for (int i = 0; i < count; ++i)
        lines.Add(reportLines->Get(i));
    return lines;
}

// The first count lines as the peers read them: the bytes, one line each.
std::string LinesFile(int count)
{
    const std::string path = workDir->filePath(QStringLiteral("lines%1.txt").arg(count)).toStdString();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < count; ++i)
        out << reportLines->Get(i) << '\n';
    return path;
}

std::unique_ptr<TForm2> ReportForm(int count)
{
    auto form = std::make_unique<TForm2>(Application);
    form->QRMemo1->Lines->Assign(FirstLines(count));
    return form;
}

void SetUpPdf(QPrinter &printer, const QString &file)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
}

// What "Print" does on a printer whose job goes into a PDF: lay the report out
// and draw every page. Builds of the pack without PrintTo lay the pages out
// whole first, as their Print did.
template <class Report>
bool PrintReport(Report &report, QPrinter &printer)
{
    if constexpr (requires { report.PrintTo(printer); }) {
        return report.PrintTo(printer);
    } else {
        const std::vector<TQRPage> pages = report.GeneratePages();
        return PrintPages(printer, pages, report.ReportTitle, report.PrinterSettings, report.ShowProgress);
    }
}

void RunPeer(benchmark::State &state, const std::string &command)
{
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
}

void BM_LayOut(benchmark::State &state)
{
    auto form = ReportForm(static_cast<int>(state.range(0)));
    std::size_t pageCount = 0;
    for (auto _ : state) {
        auto pages = form->QuickRep1->GeneratePages();
        pageCount = pages.size();
        benchmark::DoNotOptimize(pages.data());
    }
    state.counters["pages"] = double(pageCount);
}

void BM_EnscriptPostScript(benchmark::State &state)
{
    if (!havePeers[0]) {
        state.SkipWithError("enscript is not installed");
        return;
    }
    const std::string in = LinesFile(static_cast<int>(state.range(0)));
    RunPeer(state, std::string(kEnscript) + " --output='" + workDir->filePath("peer.ps").toStdString() + "' '" + in + "'");
}

void BM_PrintToPdf(benchmark::State &state)
{
    auto form = ReportForm(static_cast<int>(state.range(0)));
    const QString file = workDir->filePath(QStringLiteral("print.pdf"));
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        SetUpPdf(printer, file);
        if (!PrintReport(*form->QuickRep1, printer)) {
            state.SkipWithError("printing failed");
            break;
        }
    }
    state.counters["pdf_MB"] = double(QFileInfo(file).size()) / 1e6;
}

void BM_EnscriptPs2pdf(benchmark::State &state)
{
    if (!havePeers[0] || !havePeers[1]) {
        state.SkipWithError("enscript or ps2pdf is not installed");
        return;
    }
    const std::string in = LinesFile(static_cast<int>(state.range(0)));
    const std::string out = workDir->filePath("peer.pdf").toStdString();
    RunPeer(state, std::string(kEnscript) + " --output=- '" + in + "' | ps2pdf - '" + out + "'");
    state.counters["pdf_MB"] = double(QFileInfo(QString::fromStdString(out)).size()) / 1e6;
}

// The preview as the user meets it: from "Preview" until page 1 is on the
// screen (laying out included), and from "Last page" until it is.
std::map<long, std::pair<double, double>> previewShown;  // seconds, summed over iterations

void BM_PreviewFirstAndLastPage(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    double firstSum = 0, lastSum = 0;
    for (auto _ : state) {
        auto form = ReportForm(count);
        QElapsedTimer clock;
        double firstShown = 0, lastShown = 0;
        QTimer::singleShot(0, [&] {
            TQRStandardPreview *w = form->QuickRep1->PreviewWindow();
            QObject::connect(w, &TQRStandardPreview::pagePainted, w, [&, w](int n) {
                if (n == 1 && firstShown == 0) {
                    firstShown = clock.nsecsElapsed() / 1e9;
                    QTimer::singleShot(0, w, [&clock, w] {
                        clock.restart();
                        w->LastPage();
                    });
                } else if (n == w->PageCount() && lastShown == 0) {
                    lastShown = clock.nsecsElapsed() / 1e9;
                    QTimer::singleShot(0, w, [w] { w->close(); });
                }
            });
        });
        clock.start();
        form->QuickRep1->Preview();
        state.SetIterationTime(firstShown + lastShown);
        firstSum += firstShown;
        lastSum += lastShown;
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double n = double(state.iterations());
    state.counters["first_page_ms"] = firstSum / n * 1e3;
    state.counters["last_page_ms"] = lastSum / n * 1e3;
    previewShown[state.range(0)] = {firstSum / n, lastSum / n};
}

void PrintPreviewFigures()
{
    for (const auto &[lines, t] : previewShown)
        std::printf("preview of %ld lines: first page shown after %.1f ms (laying out included), "
                    "last page %.2f ms after \"Last page\"\n",
                    lines, t.first * 1e3, t.second * 1e3);
    if (previewShown.count(10000) && previewShown.count(100000)) {
        const auto &a = previewShown[10000], &b = previewShown[100000];
        std::printf("growth preview lines=10000 -> 100000: first page x%.1f (linear: about 10), "
                    "last page x%.1f (one page's text: about 1)\n",
                    b.first / a.first, b.second / a.second);
    }
}

#define SIZES Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_LayOut)->SIZES;
BENCHMARK(BM_EnscriptPostScript)->SIZES;
BENCHMARK(BM_PrintToPdf)->SIZES->Iterations(2);
BENCHMARK(BM_EnscriptPs2pdf)->SIZES->Iterations(2);
BENCHMARK(BM_PreviewFirstAndLastPage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

long ResidentKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Starts a new peak of resident memory from what is resident now.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Memory the preview's pages of count lines take, and what printing them then
// takes on top (the preview's pages staying, as in the preview window):
// growth of the peak resident set in each step.
void MemoryFigures(int count)
{
    auto form = ReportForm(count);
    if (!ResetPeak()) {
        std::printf("memory: cannot reset the peak resident set; not measured\n");
        return;
    }
    long base = ResidentKiB("VmRSS");
    auto pages = std::make_unique<std::vector<TQRPage>>(form->QuickRep1->GeneratePages());
    const long preview = ResidentKiB("VmHWM") - base;
    ResetPeak();
    base = ResidentKiB("VmRSS");
    {
        QPrinter printer(QPrinter::HighResolution);
        SetUpPdf(printer, workDir->filePath(QStringLiteral("memory.pdf")));
        PrintReport(*form->QuickRep1, printer);
    }
    const long print = ResidentKiB("VmHWM") - base;
    std::printf("memory for %d lines: preview's pages %ld KiB, printing %ld KiB: printing / preview = %.2f "
                "(target: within 2)\n",
                count, preview, print, preview > 0 ? double(print) / double(preview) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    InitVcl(argc, argv);
    InitDBTables();
    workDir = new QTemporaryDir;
    havePeers[0] = !Peer("enscript").isEmpty();
    havePeers[1] = !Peer("ps2pdf").isEmpty();
    if (!havePeers[0])
        std::printf("enscript is not installed (tools/install-deps.sh): its pairs are skipped\n");
    if (!havePeers[1])
        std::printf("ps2pdf (ghostscript) is not installed: the printing pair is skipped\n");
    std::printf("peer: %s [--output=FILE | --output=- | ps2pdf - FILE] LINES\n", kEnscript);
    BuildReportLines(100000);
    std::printf("report lines: %d from a generated configuration\n", reportLines->Count());

    benchmark::Initialize(&argc, argv);
    MemoryFigures(100000);  // first, while the heap has not been grown by the rest
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("BM_LayOut", "BM_EnscriptPostScript", "lines", 1);
    reporter.PrintRatios("BM_PrintToPdf", "BM_EnscriptPs2pdf", "lines", 1);
    PrintPreviewFigures();
    delete reportLines;
    delete workDir;
    DoneDBTables();
    DoneVcl();
    benchmark::Shutdown();
    return 0;
}
