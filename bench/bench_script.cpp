// Times the script document on large scripts: load, expansion of every
// command, and save (into a new file and over the existing one), for 10,000
// and 100,000 commands with 200 parameters and 100 comment lines. Growth
// should be linear: each 100k figure at most 12 times the 10k one. Then the
// expansion of one long line with many placeholders, at two sizes.
#include "script/FTPclass.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kParameters = 200;
constexpr int kComments = 100;
// Each figure is the best of at least kMinRuns runs, repeated until
// kBudgetMs have passed (at most kMaxRuns): on a shared machine the best run
// is the one that was not interrupted.
constexpr int kMinRuns = 5;
constexpr int kMaxRuns = 50;
constexpr double kBudgetMs = 1500;

struct TFigures {
    double Load = 0, Expand = 0, SaveNew = 0, SaveOver = 0;
    qint64 Bytes = 0;
};

QString CommandLine(int i)
{
    const QString a = QString("%%p%1%%").arg(i % kParameters);
    const QString b = QString("%%P%1%%").arg((i * 7 + 3) % kParameters);
    switch (i % 5) {
    case 0: return QString("PUT \"%1/local %2.dat\" %3/remote%2.dat").arg(a).arg(i).arg(b);
    case 1: return QString("GET %1/remote%2.dat %%fileflr%%got%2.dat").arg(a).arg(i);
    case 2: return QString("CWD %1").arg(a);
    case 3: return QString("LCMD gzip -9 \"%1/%2.log\"").arg(b).arg(i);
    default: return QString("SITE CHMOD 644 file%1.txt").arg(i);
    }
}

void Fill(TFTPset& script, int commands)
{
    for (int i = 0; i < kComments; ++i)
        script.SetComment(i, QString("Instruction line %1 for the person running this script.").arg(i));
    for (int i = 0; i < kParameters; ++i)
        script.SetParameter(QString("p%1").arg(i), QString("Parameter %1").arg(i),
                            QString("/data/set %1/sub").arg(i), i % 3 ? "" : ".");
    for (int i = 0; i < commands; ++i)
        script.SetCommand(i, CommandLine(i), i % 2);
    script.SetDefaultHost("ftp.example.org");
    script.SetDefaultUser("deploy");
}

// How memory stands at the start of each run. Steady: the allocator keeps
// freed memory for reuse, as in a long-running program (glibc would
// otherwise trim it back only when much is freed, so a large script would pay
// for fresh pages on every run and a small one never). Cold: free memory is
// handed back to the system before each run, as in a fresh process.
enum class TMemory { Steady, Cold };

// The best run, in milliseconds; prepare runs untimed before each run.
double BestMs(TMemory memory, const std::function<void()>& run,
              const std::function<void()>& prepare = [] {})
{
    double best = 1e300;
    QElapsedTimer total;
    total.start();
    for (int runs = 0; runs < kMaxRuns && (runs < kMinRuns || total.elapsed() < kBudgetMs); ++runs) {
        prepare();
        if (memory == TMemory::Cold)
            malloc_trim(0);
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

TFigures Measure(int commands, TMemory memory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ftp");
    TFigures figures;

    TFTPset built;
    Fill(built, commands);
    figures.SaveNew = BestMs(
        memory, [&] { built.SaveToFile(); },
        [&] {
            QFile::remove(path);
            built.SetFileName(path);
        });
    figures.Bytes = QFileInfo(path).size();

    std::unique_ptr<TFTPset> loaded;
    figures.Load = BestMs(
        memory, [&] { loaded->LoadFromFile(); },
        [&] {
            loaded = std::make_unique<TFTPset>();
            loaded->SetFileName(path);
        });
    if (loaded->CommandCount() != commands)
        qFatal("loaded %d of %d commands", loaded->CommandCount(), commands);

    qint64 expandedChars = 0;
    figures.Expand = BestMs(memory, [&] {
        expandedChars = 0;
        for (int i = 0; i < loaded->CommandCount(); ++i)
            expandedChars += loaded->GetExpandedCommand(i).size();
    });
    if (expandedChars == 0)
        qFatal("nothing expanded");

    figures.SaveOver = BestMs(
        memory, [&] { loaded->SaveToFile(); }, [&] { loaded->SetDefaultUser("other"); });
    return figures;
}

void Print(const char* label, const TFigures& f)
{
    std::printf("%-14s load %9.2f ms   expand %9.2f ms   save new %9.2f ms   save over %9.2f ms   (%lld bytes)\n",
                label, f.Load, f.Expand, f.SaveNew, f.SaveOver, static_cast<long long>(f.Bytes));
}

struct TComparison {
    TFigures Small, Large;
};

TComparison Compare(TMemory memory, const char* title)
{
    const TComparison c{Measure(10000, memory), Measure(100000, memory)};
    std::printf("%s\n", title);
    Print("10k commands", c.Small);
    Print("100k commands", c.Large);
    std::printf("100k/10k       load %9.2fx    expand %9.2fx    save new %9.2fx    save over %9.2fx\n",
                c.Large.Load / c.Small.Load, c.Large.Expand / c.Small.Expand,
                c.Large.SaveNew / c.Small.SaveNew, c.Large.SaveOver / c.Small.SaveOver);
    return c;
}

bool Linear(const TComparison& c)
{
    const double limit = 12;
    return c.Large.Load <= limit * c.Small.Load && c.Large.SaveNew <= limit * c.Small.SaveNew
        && c.Large.SaveOver <= limit * c.Small.SaveOver && c.Large.Expand <= limit * c.Small.Expand;
}

// One line of placeholders count long, of 2,000 parameters whose values
// alternate between plain text and a placeholder of another parameter.
double LongLineMs(int placeholders, qsizetype& length)
{
    TFTPset script;
    for (int i = 0; i < 2000; ++i)
        script.SetParameter(QString("p%1").arg(i), "",
                            i % 2 ? QString("<%%p%1%%>").arg(i - 1) : QString("value %1").arg(i), "");
    QString line = "SITE ";
    for (int n = 0; n < placeholders; ++n)
        line += QString("%%P%1%%.").arg((n * 7919) % 2000);
    length = line.size();
    bool complete = false;
    const double ms = BestMs(TMemory::Steady, [&] { script.ExpandParameters(line, &complete); });
    if (!complete)
        qFatal("long line not expanded");
    return ms;
}

void CompareLongLines()
{
    qsizetype smallLength = 0, largeLength = 0;
    const double small = LongLineMs(1000, smallLength);
    const double large = LongLineMs(10000, largeLength);
    std::printf("long line      %lld chars %9.2f ms   %lld chars %9.2f ms   (%.2fx)\n",
                static_cast<long long>(smallLength), small, static_cast<long long>(largeLength),
                large, large / small);
}

} // namespace

int main()
{
    std::printf("Script document, %d parameters, %d comments, best of %d to %d runs\n",
                kParameters, kComments, kMinRuns, kMaxRuns);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    const TComparison steady = Compare(TMemory::Steady, "Steady (memory reused between runs):");
    Compare(TMemory::Cold, "Cold (memory handed back to the system before each run):");
    CompareLongLines();
    std::printf("targets, steady: every ratio <= 12x (%s); 10k load < 50 ms (%s)\n",
                Linear(steady) ? "met" : "MISSED", steady.Small.Load < 50 ? "met" : "MISSED");
    return 0;
}
