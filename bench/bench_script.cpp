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
#include <memory>
#include <vector>

namespace {

constexpr int kParameters = 200;
constexpr int kComments = 100;
// Each figure is the median of at least kMinRuns runs, repeated until
// kBudgetMs have passed (at most kMaxRuns): a median stands for a typical
// run on a shared machine, where the best one flatters and the worst one was
// interrupted. The allocator keeps its default settings, as the program does.
constexpr int kMinRuns = 5;
constexpr int kMaxRuns = 25;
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

// The median run, in milliseconds; prepare runs untimed before each run.
double MedianMs(const std::function<void()>& run, const std::function<void()>& prepare = [] {})
{
    std::vector<double> times;
    QElapsedTimer total;
    total.start();
    while (int(times.size()) < kMaxRuns && (int(times.size()) < kMinRuns || total.elapsed() < kBudgetMs)) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    const auto middle = times.begin() + times.size() / 2;
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

TFigures Measure(int commands)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ftp");
    TFigures figures;

    TFTPset built;
    Fill(built, commands);
    figures.SaveNew = MedianMs(
        [&] { built.SaveToFile(); },
        [&] {
            QFile::remove(path);
            built.SetFileName(path);
        });
    figures.Bytes = QFileInfo(path).size();

    std::unique_ptr<TFTPset> loaded;
    figures.Load = MedianMs(
        [&] { loaded->LoadFromFile(); },
        [&] {
            loaded = std::make_unique<TFTPset>();
            loaded->SetFileName(path);
        });
    if (loaded->CommandCount() != commands)
        qFatal("loaded %d of %d commands", loaded->CommandCount(), commands);

    qint64 expandedChars = 0;
    figures.Expand = MedianMs([&] {
        expandedChars = 0;
        for (int i = 0; i < loaded->CommandCount(); ++i)
            expandedChars += loaded->GetExpandedCommand(i).size();
    });
    if (expandedChars == 0)
        qFatal("nothing expanded");

    figures.SaveOver = MedianMs([&] { loaded->SaveToFile(); }, [&] { loaded->SetDefaultUser("other"); });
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

TComparison Compare()
{
    const TComparison c{Measure(10000), Measure(100000)};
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
    const double ms = MedianMs([&] { script.ExpandParameters(line, &complete); });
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
    std::printf("Script document, %d parameters, %d comments, median of %d to %d runs\n",
                kParameters, kComments, kMinRuns, kMaxRuns);
    const TComparison c = Compare();
    CompareLongLines();
    std::printf("targets: every ratio <= 12x (%s); 10k load < 50 ms (%s)\n", Linear(c) ? "met" : "MISSED",
                c.Small.Load < 50 ? "met" : "MISSED");
    return 0;
}
