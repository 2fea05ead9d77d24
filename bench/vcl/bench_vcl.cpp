// Filling the sorted list box one line at a time, beside sorting the same
// names with the same comparison (the baseline), in one run.
#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

#include "vcl.h"

namespace {

// The fixed seed gives the same names for the same count on each call. About a quarter of the
// letters become lower case by adding 0x20, as 'A' (65) to 'a' (97), so the comparison meets mixed
// case.
std::vector<AnsiString> names(int count)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::vector<AnsiString> result;
    result.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        AnsiString name;
        for (int k = 0; k < 12; ++k)
            name += static_cast<char>(random() % 4 == 0 ? letter(random) + 0x20 : letter(random));
        result.push_back(name);
    }
    return result;
}

void FillVersusSort(benchmark::State &state)
{
    const std::vector<AnsiString> input = names(static_cast<int>(state.range(0)));
    double fillSeconds = 0, sortSeconds = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        // Copied before the clock starts, which also leaves input unsorted for the fill.
        std::vector<AnsiString> copy = input;
        const auto s0 = Clock::now();
        std::stable_sort(copy.begin(), copy.end(),
                         [](const AnsiString &a, const AnsiString &b) { return CompareListBoxText(a, b) < 0; });
        const auto s1 = Clock::now();
        benchmark::DoNotOptimize(copy.data());

        TListBox box;
        // Set while the box is still empty, so the timed part adds to a sorted box.
        box.SetSorted(true);
        const auto f0 = Clock::now();
        box.Items().BeginUpdate();
        for (const AnsiString &name : input)
            box.Items().Add(name);
        // Kept inside the timed span, so that work put off until the update ends counts too.
        box.Items().EndUpdate();
        const auto f1 = Clock::now();
        benchmark::DoNotOptimize(box.Items().Count());

        const double fill = std::chrono::duration<double>(f1 - f0).count();
        // With UseManualTime this is the time reported; the sort and the box's construction stay
        // out of it.
        state.SetIterationTime(fill);
        fillSeconds += fill;
        sortSeconds += std::chrono::duration<double>(s1 - s0).count();
    }
    state.counters["fill_ms"] = benchmark::Counter(fillSeconds * 1e3 / state.iterations());
    state.counters["sort_baseline_ms"] = benchmark::Counter(sortSeconds * 1e3 / state.iterations());
    // Both sums cover the same rounds, so no division by iterations is needed: 30 ms over 10 ms
    // gives 3.
    state.counters["fill_per_sort"] = benchmark::Counter(fillSeconds / sortSeconds);
    state.SetComplexityN(state.range(0));
}
// The fit is to n log n, which from 1,000 to 10,000 names predicts about 13 times the time, not
// 10.
BENCHMARK(FillVersusSort)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
