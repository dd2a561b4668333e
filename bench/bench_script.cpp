// Times the script document on large scripts: load, expansion of every
// command, and save (into a new file and over the existing one), for 10,000
// and 100,000 commands with 200 parameters and 100 comment lines. Growth
// should be linear: each 100k figure at most 12 times the 10k one.
#include "script/FTPclass.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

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

// The best run, in milliseconds.
double BestMs(const std::function<void()>& run)
{
    double best = 1e300;
    QElapsedTimer total;
    total.start();
    for (int runs = 0; runs < kMaxRuns && (runs < kMinRuns || total.elapsed() < kBudgetMs); ++runs) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

TFigures Measure(int commands)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.ftp");
    TFigures figures;

    TFTPset built;
    Fill(built, commands);
    figures.SaveNew = BestMs([&] {
        QFile::remove(path);
        built.SetFileName(path);
        built.SaveToFile();
    });
    figures.Bytes = QFileInfo(path).size();

    TFTPset loaded;
    figures.Load = BestMs([&] {
        loaded = TFTPset();
        loaded.SetFileName(path);
        loaded.LoadFromFile();
    });
    if (loaded.CommandCount() != commands)
        qFatal("loaded %d of %d commands", loaded.CommandCount(), commands);

    qint64 expandedChars = 0;
    figures.Expand = BestMs([&] {
        expandedChars = 0;
        for (int i = 0; i < loaded.CommandCount(); ++i)
            expandedChars += loaded.GetExpandedCommand(i).size();
    });
    if (expandedChars == 0)
        qFatal("nothing expanded");

    figures.SaveOver = BestMs([&] {
        loaded.SetDefaultUser("other");
        loaded.SaveToFile();
    });
    return figures;
}

void Print(const char* label, const TFigures& f)
{
    std::printf("%-14s load %9.2f ms   expand %9.2f ms   save new %9.2f ms   save over %9.2f ms   (%lld bytes)\n",
                label, f.Load, f.Expand, f.SaveNew, f.SaveOver, static_cast<long long>(f.Bytes));
}

} // namespace

int main()
{
    const TFigures small = Measure(10000);
    const TFigures large = Measure(100000);
    std::printf("Script document, %d parameters, %d comments, best of %d to %d runs\n",
                kParameters, kComments, kMinRuns, kMaxRuns);
    Print("10k commands", small);
    Print("100k commands", large);
    std::printf("100k/10k       load %9.2fx    expand %9.2fx    save new %9.2fx    save over %9.2fx\n",
                large.Load / small.Load, large.Expand / small.Expand,
                large.SaveNew / small.SaveNew, large.SaveOver / small.SaveOver);
    std::printf("targets: every ratio <= 12x; 10k load < 50 ms (%s)\n",
                small.Load < 50 ? "met" : "MISSED");
    return 0;
}
