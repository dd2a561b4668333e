#pragma once

// Whole client processes, timed: wall time, and the CPU time of the process
// and of every process it started (rusage from wait4), so a client that
// does its work in a helper (sftp in ssh) pays for it too. Each client runs
// below a small reaper of its own that also waits for the helpers the client
// leaves behind (lftp ends its ssh without waiting for it): the run ends when
// the last of them has.

#include "BenchServers.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// A file a client reads (its script, batch, password), one line each.
inline void WriteText(const QString& path, const QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot create %s", qPrintable(path));
    file.write((lines.join('\n') + '\n').toUtf8());
}

struct ProcessSample {
    double wall = 0;
    double cpu = 0;
};

inline double RusageSeconds(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
}

// Kills the child when it outlives the deadline; false then. Without pidfds
// the wait simply blocks (every client has a network time-out of its own).
inline bool AwaitExit(pid_t pid, int deadlineMs)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return true;
    pollfd watch{pidfd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watch, 1, deadlineMs);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready == 0) {
        ::kill(-pid, SIGKILL);    // the reaper's group: the client too
        return false;
    }
    return true;
}

// Runs command in folder (standard input and output /dev/null, standard
// error to errorLog); the sample only when it exited with status 0.
inline std::optional<ProcessSample> RunTimed(const QStringList& command, const QString& folder,
    const QString& errorLog, int deadlineMs)
{
    // The servers started as QProcess (sshd logs every connection to its
    // pipe) read their output only in the event loop, which the wait below
    // does not run: a full pipe would stop sshd.
    QCoreApplication::processEvents();
    TExecArguments arguments(command);
    const QByteArray where = folder.toLocal8Bit();
    const QByteArray log = errorLog.toLocal8Bit();

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        const int errors = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (nothing < 0 || errors < 0 || ::chdir(where.constData()) != 0)
            ::_exit(127);
        ::dup2(nothing, 0);
        ::dup2(nothing, 1);
        ::dup2(errors, 2);
        ::setpgid(0, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t client = ::fork();
        if (client == 0) {
            ::execvp(arguments.argv()[0], arguments.argv());
            // Shown as the row's reason, e.g. when a peer client is not installed.
            const char message[] = "cannot start the program\n";
            [[maybe_unused]] const ssize_t written = ::write(2, message, sizeof message - 1);
            ::_exit(127);
        }
        int clientStatus = 0;
        for (;;) {
            int status = 0;
            const pid_t reaped = ::wait(&status);
            if (reaped == client)
                clientStatus = status;
            else if (reaped < 0 && errno != EINTR)
                break;
        }
        ::_exit(client < 0 || !WIFEXITED(clientStatus) ? 127 : WEXITSTATUS(clientStatus));
    }
    ::setpgid(pid, pid);
    const bool inTime = AwaitExit(pid, deadlineMs);
    int status = 0;
    rusage usage{};
    pid_t reaped = 0;
    do {
        reaped = ::wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (!inTime || reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return ProcessSample{wall.count(), RusageSeconds(usage)};
}

// The last line a failed client wrote to its error log, else what is known.
inline QString FailureReason(const QString& errorLog, const QString& otherwise)
{
    QFile log(errorLog);
    log.open(QIODevice::ReadOnly);
    const QString why = QString::fromLocal8Bit(log.readAll()).trimmed().section('\n', -1);
    return why.isEmpty() ? otherwise : why;
}

// One client's runs of one workload. A single failed run fails the row, so
// a failure never counts as fast.
struct Row {
    QString client;
    std::vector<double> walls, cpus;
    bool failed = false;
    QString why;
};

// Keeps the run's times when it exited with 0 and wrongResult is empty (the
// run left what it should); else fails the row with the client's last error
// line, or the reason given.
inline void Record(Row& row, const std::optional<ProcessSample>& sample, const QString& wrongResult,
    const QString& errorLog)
{
    if (sample && wrongResult.isEmpty()) {
        row.walls.push_back(sample->wall);
        row.cpus.push_back(sample->cpu);
        return;
    }
    row.failed = true;
    row.why = FailureReason(errorLog, sample ? wrongResult : QStringLiteral("exit status not 0"));
}

inline const Row* FindRow(const std::vector<Row>& rows, const QString& client)
{
    for (const Row& row : rows) {
        if (row.client == client)
            return &row;
    }
    return nullptr;
}

}  // namespace bench
