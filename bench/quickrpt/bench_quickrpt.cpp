// Laying out and previewing a long report, each beside a baseline taken in
// the same run: measuring the lines' widths once, and generating the pages.
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "QuickRpt.h"
#include "Unit2.h"

namespace {

TStringList MakeLines(int count)
{
    TStringList lines;
    for (int i = 0; i < count; ++i) {
        if (i % 8 == 0)
            lines.Add("Alias : ALIAS" + std::to_string(i));
        else if (i % 8 == 7)
            lines.Add("\xA0");
        else
            lines.Add("        PARAMETER" + std::to_string(i % 8) + "=some value " + std::to_string(i));
    }
    return lines;
}

double MeasureOnce(const TStrings &lines, const TQRFont &font)
{
    QElapsedTimer t;
    t.start();
    double total = 0;
    for (int i = 0; i < lines.Count(); ++i)
        total += TextWidth(font, AnsiToQString(lines.Get(i)));
    benchmark::DoNotOptimize(total);
    return t.nsecsElapsed() / 1e9;
}

double GenerateOnce(TForm2 &form)
{
    QElapsedTimer t;
    t.start();
    auto pages = form.QuickRep1->GeneratePages();
    benchmark::DoNotOptimize(pages.data());
    return t.nsecsElapsed() / 1e9;
}

void BM_GeneratePages(benchmark::State &state)
{
    TForm2 form(Application);
    const TStringList lines = MakeLines(static_cast<int>(state.range(0)));
    form.QRMemo1->Lines->Assign(lines);
    std::size_t pageCount = 0;
    for (auto _ : state) {
        auto pages = form.QuickRep1->GeneratePages();
        pageCount = pages.size();
        benchmark::DoNotOptimize(pages.data());
    }
    state.SetComplexityN(state.range(0));
    const double measure = MeasureOnce(lines, form.QRMemo1->Font);
    const double generate = GenerateOnce(form);
    state.counters["pages"] = double(pageCount);
    state.counters["measure_s"] = measure;
    state.counters["ratio_to_measure"] = generate / measure;
}
BENCHMARK(BM_GeneratePages)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_PreviewFirstAndLastPage(benchmark::State &state)
{
    const TStringList lines = MakeLines(static_cast<int>(state.range(0)));
    int painted = 0;
    double generate = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TForm2 form(Application);
        form.QRMemo1->Lines->Assign(lines);
        generate = GenerateOnce(form);
        state.ResumeTiming();
        // Open, wait for page 1 on screen, page to the last, close.
        QTimer::singleShot(0, [&form, &painted] {
            TQRStandardPreview *w = form.QuickRep1->PreviewWindow();
            QObject::connect(w, &TQRStandardPreview::pagePainted, w, [w](int n) {
                if (n == 1)
                    QTimer::singleShot(0, w, [w] { w->LastPage(); });
                else if (n == w->PageCount())
                    QTimer::singleShot(0, w, [w] { w->close(); });
            });
            QObject::connect(w, &TQRStandardPreview::pagePainted, w, [&painted](int) { ++painted; });
        });
        form.QuickRep1->Preview();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["generate_s"] = generate;
    state.counters["pages_painted_per_run"] = double(painted) / double(state.iterations());
}
BENCHMARK(BM_PreviewFirstAndLastPage)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    InitVcl(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DoneVcl();
    return 0;
}
