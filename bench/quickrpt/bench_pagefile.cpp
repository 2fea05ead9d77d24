// Painting one page as the preview does (zoom to width on a 1024-pixel screen),
// beside the baseline of the same run: the fullest page the pack lays out.
// Measured: the costliest page the page file reader now accepts, and a crafted
// page of the kind it used to accept (runs of 64 KB at 1,000 points, ten of
// them here; the files found held 200 to 3,000). "accepted" tells whether the
// reader takes the page today.
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "QuickRpt.h"
#include "Unit2.h"

#include <cstdio>
#include <map>

namespace {

TQRPage FullestPackPage()
{
    TForm2 form(Application);
    TStringList lines;
    for (int i = 0; i < 300; ++i)
        lines.Add(AnsiString(400, 'W'));
    form.QRMemo1->Lines->Assign(lines);
    TQRPage page = form.QuickRep1->GeneratePages().at(1);
    std::size_t chars = 0;
    for (const TQRDrawItem &item : page.Items)
        chars += item.Text.size();
    std::printf("fullest pack page: %zu items, %zu characters\n", page.Items.size(), chars);
    return page;
}

TQRDrawItem Run(const AnsiString &text, double points, double top)
{
    TQRDrawItem item;
    item.Left = 0;
    item.Top = top;
    item.Width = 0;
    item.Height = 10;
    item.Ascent = 8;
    item.Font = TQRFont{"Arial", points, true, -16};
    item.Text = text;
    return item;
}

// Every item a page may hold, sharing as many of the widest glyphs at the
// largest size as a page may hold.
TQRPage CostliestAcceptedPage()
{
    TQRPage page;
    page.Number = 1;
    for (int i = 0; i < 100; ++i)
        page.Items.push_back(Run(AnsiString(61, 'W'), 12, 20.0 * i));
    return page;
}

TQRPage CraftedPage()
{
    TQRPage page;
    page.Number = 1;
    for (int i = 0; i < 10; ++i)
        page.Items.push_back(Run(AnsiString(65536, 'W'), 1000, 100));
    return page;
}

const TQRPage &Page(int which)
{
    static const TQRPage pages[] = {FullestPackPage(), CostliestAcceptedPage(), CraftedPage()};
    return pages[which];
}

std::map<long, double> secondsPerPaint;

void BM_PaintPage(benchmark::State &state)
{
    // What the reader gives when it takes the page, else the page as the
    // reader used to take it.
    AnsiString title, error;
    std::vector<TQRPage> read;
    const bool accepted = ReadPageFile(WritePageFile("", {Page(static_cast<int>(state.range(0)))}), title, read, error);
    const TQRPage &page = accepted ? read.front() : Page(static_cast<int>(state.range(0)));
    QImage image(976, 1380, QImage::Format_RGB32);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        QPainter painter(&image);
        PaintPage(painter, page, QRectF(0, 0, image.width(), image.height()));
    }
    secondsPerPaint[state.range(0)] = timer.nsecsElapsed() / 1e9 / double(state.iterations());
    state.counters["accepted"] = accepted ? 1 : 0;
}
// 0: the pack's fullest page (baseline), 1: the costliest accepted, 2: crafted.
BENCHMARK(BM_PaintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPage)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the largest page file the preview takes (256 MB) of such pages,
// beside one copy of its bytes.
void BM_ReadLargestFile(benchmark::State &state)
{
    const TQRPage page = CostliestAcceptedPage();
    const qsizetype pageBytes = WritePageFile("", {page}).size();
    const std::vector<TQRPage> pages(static_cast<std::size_t>(256 * 1024 * 1024 / pageBytes) - 1, page);
    const QByteArray data = WritePageFile("", pages);
    double copySeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer copy;
        copy.start();
        QByteArray again(data.constData(), data.size());
        benchmark::DoNotOptimize(again.data());
        copySeconds = copy.nsecsElapsed() / 1e9;
        state.ResumeTiming();
        AnsiString title, error;
        std::vector<TQRPage> read;
        if (!ReadPageFile(data, title, read, error))
            state.SkipWithError("refused");
    }
    state.counters["MB"] = double(data.size()) / (1024 * 1024);
    state.counters["copy_s"] = copySeconds;
}
BENCHMARK(BM_ReadLargestFile)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    InitVcl(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto ratio = [](long n) { return secondsPerPaint.count(n) && secondsPerPaint.count(0) ? secondsPerPaint[n] / secondsPerPaint[0] : 0.0; };
    std::printf("costliest accepted page / fullest pack page = %.2f (target: within 2)\n", ratio(1));
    std::printf("crafted page (10 runs) / fullest pack page = %.0f (now refused)\n", ratio(2));
    benchmark::Shutdown();
    DoneVcl();
    return 0;
}
