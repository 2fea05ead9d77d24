// The console reporter, keeping each run's real time by benchmark and argument
// so that a benchmark can print its figure beside the baseline of the same run.
// With repetitions (best with --benchmark_enable_random_interleaving, so that
// the machine's load falls on both alike) the median is kept.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Aggregate && !median) || run.run_name.args.empty())
                continue;
            double &time = times_[run.run_name.function_name][std::stol(run.run_name.args)];
            // A repetition only stands until the median comes.
            if (median || run.repetitions <= 1 || time == 0)
                time = run.GetAdjustedRealTime();
        }
    }

    // For each argument both ran with: measured / baseline against the target;
    // then the growth of both from each argument to ten times it.
    void PrintRatios(const std::string &measured, const std::string &baseline, const char *what, double target) const
    {
        const auto m = times_.find(measured), b = times_.find(baseline);
        if (m == times_.end() || b == times_.end())
            return;
        for (const auto &[n, t] : m->second)
            if (b->second.count(n))
                std::printf("%s=%ld: %s / %s = %.2f (target: within %.0f)\n", what, n, measured.c_str(),
                            baseline.c_str(), t / b->second.at(n), target);
        for (const auto &[n, t] : m->second)
            if (m->second.count(n * 10) && b->second.count(n) && b->second.count(n * 10))
                std::printf("growth %s=%ld -> %ld: x%.1f, baseline x%.1f (linear: about 10)\n", what, n, n * 10,
                            m->second.at(n * 10) / t, b->second.at(n * 10) / b->second.at(n));
    }

private:
    std::map<std::string, std::map<long, double>> times_;
};
