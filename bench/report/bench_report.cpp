// Building the report and saving it, beside two baselines measured in the same
// run: writing the same bytes to the same directory in one write, and the floor
// the program's own steps impose (each alias selected in turn on the same list,
// the message queue emptied once per alias, then that one write). Sizes in
// aliases of 8 parameters each.
#include <DBTables.h>
#include <vcl.h>

#include "Umain.h"

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

QTemporaryDir *workDir;

// The one form kept between benchmark calls. The count of -1 equals no size asked for, so the
// first call loads a form.
struct Loaded {
    int aliases = -1;
    std::unique_ptr<TForm1> form;
} loaded;

// The library may call a benchmark several times per size to settle its iteration count, so the
// form is rebuilt only when the size changes. The reference holds until a call with another size
// destroys that form.
TForm1 &formWith(int aliases)
{
    if (loaded.aliases != aliases) {
        loaded.form.reset();
        const std::string cfg = workDir->filePath("bench.cfg").toStdString();
        std::ofstream out(cfg, std::ios::binary);
        for (int i = 0; i < aliases; ++i) {
            out << "[DATABASES\\ALIAS" << i << "\\DB INFO]\nTYPE=STANDARD\n";
            for (int p = 0; p < 8; ++p)
                out << "PARAMETER NUMBER " << p << "=/srv/data/alias" << i << "/value" << p << "\n";
        }
        // Flushes the file now; left to the destructor, the last lines could reach it only after
        // the form below was built.
        out.close();
        qputenv("IDAPI32_CFG", QByteArray::fromStdString(cfg));
        // Ends the engine started on the previous aliases, so that the file just written under the
        // same path is read afresh.
        Session->Close();
        loaded.form = std::make_unique<TForm1>(Application);
        loaded.aliases = aliases;
    }
    return *loaded.form;
}

void BM_BuildAndSave(benchmark::State &state)
{
    TForm1 &form = formWith(static_cast<int>(state.range(0)));
    const std::string path = workDir->filePath("TARNEL32.Txt").toStdString();
    for (auto _ : state) {
        TStringList lines;
        form.BuildAliasReport(&lines);
        lines.SaveToFile(path);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// O_TRUNC keeps rounds from adding up in the file, and fsync brings the wait for the disk into the
// time.
void WriteWhole(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
    ::fsync(fd);
    ::close(fd);
}

std::string ReportText(TForm1 &form)
{
    TStringList lines;
    form.BuildAliasReport(&lines);
    return lines.Text();
}

void BM_WriteSameBytes(benchmark::State &state)
{
    TForm1 &form = formWith(static_cast<int>(state.range(0)));
    // Built before the loop, so the baseline times the write alone.
    const std::string text = ReportText(form);
    const std::string path = workDir->filePath("baseline.txt").toStdString();
    for (auto _ : state)
        WriteWhole(path, text);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SelectEachAndWrite(benchmark::State &state)
{
    TForm1 &form = formWith(static_cast<int>(state.range(0)));
    const std::string text = ReportText(form);
    const std::string path = workDir->filePath("floor.txt").toStdString();
    for (auto _ : state) {
        const int count = form.lbalias->Items().Count();
        for (int i = 0; i < count; ++i) {
            form.lbalias->SetItemIndex(i);
            // Handles what this selection queued before the next one is made: 1,000 aliases mean
            // 1,000 calls a round.
            Application->ProcessMessages();
        }
        WriteWhole(path, text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The sizes lie ten times apart because PrintRatios prints growth only between n and n * 10.
BENCHMARK(BM_BuildAndSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectEachAndWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    InitVcl(argc, argv);
    InitDBTables();
    workDir = new QTemporaryDir;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the functions exactly, as PrintRatios prints nothing for one it has no
    // times for. The last argument is only printed as the target: 30 ms against 10 ms shows 3.00.
    reporter.PrintRatios("BM_BuildAndSave", "BM_WriteSameBytes", "aliases", 3);
    reporter.PrintRatios("BM_BuildAndSave", "BM_SelectEachAndWrite", "aliases", 2);
    // The form sits in a global, so without this it would be destroyed only after main returns,
    // later than DoneVcl.
    loaded.form.reset();
    delete workDir;
    DoneDBTables();
    DoneVcl();
    benchmark::Shutdown();
    return 0;
}
