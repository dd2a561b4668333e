// Hostile-server benchmark: the built program (`vellomat --run SCRIPT`) as a
// whole process against servers of hostile_ftpd.py that send without end,
// and the peak memory the program reached in each case:
//   - endless data after a download's announced size (1 MiB),
//   - an endless MLSD listing for a wildcard GET,
//   - an endless LIST, ended by SIGTERM after --seconds (default 10),
//   - an endless multi-line reply to HELP.
//
//   bench_hostile [--seconds N]
//
// Prints for each case the peak resident set of the program (ru_maxrss of
// wait4), its wall time, exit status, how much log it wrote and its last
// log line. Target: under 200 MB in every case.

#include "BenchServers.h"

#include "script/FTPclass.h"
#include "support/HostileFtpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VELLOMAT_EXECUTABLE
#error "VELLOMAT_EXECUTABLE must name the built program"
#endif

namespace {

constexpr double kTargetMb = 200;
// A case that does not end by itself within this is killed.
constexpr int kHardLimitSeconds = 120;

struct Case {
    const char* title;
    const char* scenario;
    QStringList commands;
    bool endsBySignal = false;   // SIGTERM after --seconds
};

struct Outcome {
    double peakMb = 0;
    double wall = 0;
    QString status;
    qint64 logBytes = 0;
    qint64 logLines = 0;
    QStringList tail;   // the last lines of the log
};

QString ScriptFor(const Case& c, const QString& folder)
{
    TFTPset document;
    for (qsizetype i = 0; i < c.commands.size(); ++i)
        document.SetCommand(static_cast<int>(i), c.commands.at(i), false);
    const QString script = folder + "/hostile.ftp";
    document.SetFileName(script);
    document.SetPassive(true);
    if (!document.SaveToFile())
        qFatal("cannot save %s", qPrintable(script));
    return script;
}

// Counts what the program writes, keeping its last lines.
void TakeOutput(int from, Outcome& outcome, QByteArray& pending)
{
    char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0)
        return;
    outcome.logBytes += n;
    pending.append(buffer, n);
    const qsizetype end = pending.lastIndexOf('\n');
    if (end < 0)
        return;
    const QList<QByteArray> lines = pending.left(end).split('\n');
    outcome.logLines += lines.size();
    for (qsizetype i = qMax<qsizetype>(0, lines.size() - 3); i < lines.size(); ++i)
        outcome.tail << QString::fromUtf8(lines.at(i)).trimmed();
    outcome.tail = outcome.tail.mid(qMax<qsizetype>(0, outcome.tail.size() - 3));
    pending.remove(0, end + 1);
}

Outcome RunCase(const Case& c, const HostileFtpServer& server, const QString& folder, int seconds)
{
    const QStringList command{QStringLiteral(VELLOMAT_EXECUTABLE), "--run", ScriptFor(c, folder), "--host",
                              QStringLiteral("127.0.0.1:%1").arg(server.port()), "--user", server.user()};
    bench::TExecArguments arguments(command);
    const QByteArray where = folder.toLocal8Bit();
    const QByteArray password = server.password().toLocal8Bit();

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        qFatal("pipe: %s", std::strerror(errno));
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        qFatal("fork: %s", std::strerror(errno));
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        if (nothing < 0 || ::chdir(where.constData()) != 0)
            ::_exit(127);
        ::dup2(nothing, 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::setenv("VELLOMAT_PASSWORD", password.constData(), 1);
        ::execv(arguments.argv()[0], arguments.argv());
        ::_exit(127);
    }
    ::close(output[1]);

    Outcome outcome;
    QByteArray pending;
    bool signalled = false;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.endsBySignal && !signalled && elapsed >= seconds) {
            ::kill(pid, SIGTERM);
            signalled = true;
        }
        if (elapsed >= kHardLimitSeconds)
            ::kill(pid, SIGKILL);
        pollfd watch{output[0], POLLIN, 0};
        if (::poll(&watch, 1, 100) > 0) {
            if (watch.revents & POLLIN)
                TakeOutput(output[0], outcome, pending);
            else if (watch.revents & (POLLHUP | POLLERR))
                break;
        }
    }
    ::close(output[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.peakMb = usage.ru_maxrss / 1024.0;
    outcome.status = WIFEXITED(status) ? QStringLiteral("exit %1").arg(WEXITSTATUS(status))
                                       : QStringLiteral("signal %1").arg(WTERMSIG(status));
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    const int seconds = at >= 0 && at + 1 < args.size() ? qMax(1, args.at(at + 1).toInt()) : 10;

    const QList<Case> cases = {
        {"endless data after an announced size", "endless-data", {"GET big.bin got.bin"}},
        {"endless MLSD for a wildcard GET", "endless-listings", {"GET *.bin got"}},
        {"endless LIST (SIGTERM)", "endless-listings", {"LIST"}, true},
        {"endless multi-line reply to HELP", "endless-reply", {"HELP"}},
    };
    std::printf("%-40s %10s %8s %-9s %11s  %s\n", "case", "peak RSS", "wall", "status", "log", "last lines");
    bool allUnder = true;
    for (const Case& c : cases) {
        HostileFtpServer server(QString::fromLatin1(c.scenario));
        if (!server.start())
            qFatal("%s", qPrintable(server.errorString()));
        QFile big(server.homePath("big.bin"));
        if (!big.open(QIODevice::WriteOnly) || !big.resize(1 << 20))
            qFatal("cannot write %s", qPrintable(big.fileName()));
        big.close();
        QTemporaryDir folder;
        if (!folder.isValid() || !QDir(folder.path()).mkdir("got"))
            qFatal("cannot make a working folder");
        const Outcome o = RunCase(c, server, folder.path(), seconds);
        allUnder = allUnder && o.peakMb < kTargetMb;
        std::printf("%-40s %7.1f MB %7.2fs %-9s %8.1f MB  %s\n", c.title, o.peakMb, o.wall, qPrintable(o.status),
                    o.logBytes / 1e6, qPrintable(o.tail.join(QLatin1String(" | ")).left(160)));
        std::fflush(stdout);
    }
    std::printf("target: under %.0f MB in every case: %s\n", kTargetMb, allUnder ? "met" : "MISSED");
    return allUnder ? 0 : 1;
}
