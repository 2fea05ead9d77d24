// The default session's whole listing (engine start, every alias name, every
// alias's parameters) against a baseline measured in the same run: reading the
// same configuration file's lines and splitting each at its "=".
#include <DBTables.h>

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int ParamsPerAlias = 8;
std::string workDir;

// n aliases of 8 parameters each, half of them STANDARD, half server aliases.
std::string ConfigFile(int n)
{
    const std::string path = workDir + "/aliases-" + std::to_string(n) + ".cfg";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) {
        const std::string name = "ALIAS" + std::to_string(i);
        out << "[DATABASES\\" << name << "\\DB INFO]\n";
        if (i % 2 == 0) {
            out << "TYPE=STANDARD\n";
        } else {
            out << "TYPE=INTRBASE\n[DATABASES\\" << name << "\\DB OPEN]\n";
        }
        for (int p = 0; p < ParamsPerAlias; ++p)
            out << "PARAMETER " << p << "=/srv/data/" << name << "/value " << p << "\n";
    }
    return path;
}

void BM_SessionListing(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    setenv("IDAPI32_CFG", ConfigFile(n).c_str(), 1);
    TStringList names, params;
    std::size_t lines = 0;
    for (auto _ : state) {
        Session->Close();  // each round starts the engine afresh
        Session->GetAliasNames(&names);
        lines = 0;
        for (int i = 0; i < names.Count(); ++i) {
            Session->GetAliasParams(names[i], &params);
            lines += static_cast<std::size_t>(params.Count());
        }
    }
    if (names.Count() != n || lines != static_cast<std::size_t>(n) * ParamsPerAlias)
        state.SkipWithError("the listing is incomplete");
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReadAndSplitLines(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = ConfigFile(n);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::string line; std::getline(in, line);) {
            const std::size_t eq = line.find('=');
            entries.emplace_back(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_SessionListing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSplitLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char **argv)
{
    char dirTemplate[] = "/tmp/bench_db.XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    workDir = dirTemplate;
    InitDBTables();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The baseline's own growth shows what the machine's caches add at each size.
    reporter.PrintRatios("BM_SessionListing", "BM_ReadAndSplitLines", "aliases", 2);
    DoneDBTables();
    benchmark::Shutdown();
    std::filesystem::remove_all(workDir);
    return 0;
}
