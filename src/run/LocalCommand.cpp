#include "run/LocalCommand.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace {

// The same pacing as the waits for a socket.
constexpr int PollMs = 2;
// Enough for the reason's lines; a chatty command keeps only its tail.
constexpr qsizetype KeptErrorBytes = 16384;

// Spawn settings: input from /dev/null, output discarded, standard error
// into errorFd; a process group of its own, so that a stop reaches the
// command's children too; every signal back to its default and none
// blocked, since an ignored SIGPIPE, say, would otherwise pass on to the
// command's pipelines.
class TSpawnSettings {
public:
    explicit TSpawnSettings(int errorFd)
    {
        posix_spawn_file_actions_init(&FActions);
        posix_spawn_file_actions_addopen(&FActions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&FActions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&FActions, errorFd, 2);
        posix_spawnattr_init(&FAttributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&FAttributes, &all);
        posix_spawnattr_setsigmask(&FAttributes, &none);
        posix_spawnattr_setpgroup(&FAttributes, 0);
        posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    ~TSpawnSettings()
    {
        posix_spawnattr_destroy(&FAttributes);
        posix_spawn_file_actions_destroy(&FActions);
    }
    TSpawnSettings(const TSpawnSettings&) = delete;
    TSpawnSettings& operator=(const TSpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &FActions; }
    const posix_spawnattr_t* Attributes() const { return &FAttributes; }

private:
    posix_spawn_file_actions_t FActions;
    posix_spawnattr_t FAttributes;
};

// The last bytes the command wrote to its standard error.
class TErrorTail {
public:
    // Reads what is there without waiting; false once the pipe is at its end.
    bool ReadFrom(int fd)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                Append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            return got < 0 && errno == EAGAIN;
        }
    }

    // The last count non-empty lines, joined by "; ".
    QString LastLines(int count) const
    {
        QStringList lines;
        for (const QByteArray& line : FBytes.split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (!text.isEmpty())
                lines << text;
        }
        if (FCut && !lines.isEmpty())
            lines.removeFirst();   // only its end was kept
        return lines.mid(qMax(0, int(lines.size()) - count)).join(QStringLiteral("; "));
    }

private:
    void Append(const char* bytes, qsizetype size)
    {
        FBytes.append(bytes, size);
        if (FBytes.size() > 2 * KeptErrorBytes) {
            FBytes.remove(0, FBytes.size() - KeptErrorBytes);
            FCut = true;
        }
    }

    QByteArray FBytes;
    bool FCut = false;
};

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString EndReason(int status, const TErrorTail& errors)
{
    QString reason = WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                                         : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    const QString lines = errors.LastLines(LocalCommandReasonLines);
    if (!lines.isEmpty())
        reason += QStringLiteral(": ") + lines;
    return reason;
}

// Whether a process other than leader, and not a zombie, is in group.
bool OthersInGroup(pid_t group, pid_t leader)
{
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric || pid == leader)
            continue;
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything.
        const QByteArray stat = statFile.read(1024);
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
            return true;
    }
    return false;
}

// Ends the command's process group on request: SIGTERM first, SIGKILL to the
// whole group when any of it is still there after the grace time, also when
// the shell itself has ended and left its children behind.
class TStopper {
public:
    explicit TStopper(pid_t group) : FGroup(group) {}

    void Check(const TLocalCommandWait& wait)
    {
        if (!FTerminated) {
            if (wait.StopRequested && wait.StopRequested()) {
                ::kill(-FGroup, SIGTERM);
                FTerminated = true;
                FSinceTerminate.start();
            }
        } else if (!FKilled && FSinceTerminate.hasExpired(LocalCommandStopGraceMs)) {
            ::kill(-FGroup, SIGKILL);
            FKilled = true;
        }
    }
    bool Stopping() const { return FTerminated; }

    // Whether the wait may end once the shell has: at once without a stop;
    // with one, when nothing else of the group is left or it got SIGKILL.
    bool Settled()
    {
        if (!FTerminated || FKilled)
            return true;
        if (FSinceLook.isValid() && !FSinceLook.hasExpired(GroupLookMs))
            return false;
        FSinceLook.start();
        return !OthersInGroup(FGroup, FGroup);
    }

private:
    // How often the process table is read while a stopped shell's children
    // are given their grace time.
    static constexpr int GroupLookMs = 20;

    pid_t FGroup;
    bool FTerminated = false;
    bool FKilled = false;
    QElapsedTimer FSinceTerminate;
    QElapsedTimer FSinceLook;
};

// Waits for pid's end, reading its standard error meanwhile. Returns its
// wait status; -1 when the process cannot be waited for. The end is seen
// without reaping the shell: while it is a zombie its pid, the group's id,
// cannot be taken by another process, so a late SIGKILL to the group reaches
// no stranger.
int WaitForEnd(pid_t pid, int errorFd, TErrorTail& errors, TStopper& stopper, const TLocalCommandWait& wait)
{
    bool errorOpen = true;
    bool ended = false;
    for (;;) {
        pollfd watch{errorOpen ? errorFd : -1, POLLIN, 0};
        ::poll(&watch, 1, PollMs);
        if (errorOpen && watch.revents != 0)
            errorOpen = errors.ReadFrom(errorFd);
        if (!ended) {
            siginfo_t info{};
            const int seen = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (seen == 0 && info.si_pid == pid) {
                ended = true;
                // Whatever it wrote before its end; a child left behind may
                // hold the pipe open, so nothing more is waited for.
                if (errorOpen)
                    errors.ReadFrom(errorFd);
                errorOpen = false;
            } else if (seen < 0 && errno != EINTR) {
                return -1;
            }
        }
        if (ended && stopper.Settled()) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0) {
                if (errno != EINTR)
                    return -1;
            }
            return status;
        }
        if (wait.Pump)
            wait.Pump();
        stopper.Check(wait);
    }
}

// The process's environment less the run's password.
std::vector<char*> CommandEnvironment()
{
    const QByteArray passwordEntry = QByteArray(PasswordVariable) + '=';
    std::vector<char*> kept;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, passwordEntry.constData(), size_t(passwordEntry.size())) != 0)
            kept.push_back(*entry);
    kept.push_back(nullptr);
    return kept;
}

} // namespace

TLocalCommandResult RunShellCommand(const QString& command, const QString& shell, const TLocalCommandWait& wait)
{
    QByteArray program = QFile::encodeName(shell);
    QByteArray option("-c");
    QByteArray line = (command + QStringLiteral(" > /dev/null")).toUtf8();
    char* argv[] = {program.data(), option.data(), line.data(), nullptr};

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return {TLocalCommandResult::NotStarted, shell + QStringLiteral(": ") + SystemReason(errno)};
    pid_t pid = 0;
    int spawnError = 0;
    {
        const TSpawnSettings settings(errorPipe[1]);
        std::vector<char*> environment = CommandEnvironment();
        spawnError = posix_spawn(&pid, program.constData(), settings.Actions(), settings.Attributes(), argv,
                                 environment.data());
    }
    ::close(errorPipe[1]);
    if (spawnError != 0) {
        ::close(errorPipe[0]);
        return {TLocalCommandResult::NotStarted, shell + QStringLiteral(": ") + SystemReason(spawnError)};
    }
    ::fcntl(errorPipe[0], F_SETFL, ::fcntl(errorPipe[0], F_GETFL) | O_NONBLOCK);

    TErrorTail errors;
    TStopper stopper(pid);
    const int status = WaitForEnd(pid, errorPipe[0], errors, stopper, wait);
    ::close(errorPipe[0]);
    if (stopper.Stopping())
        return {TLocalCommandResult::Stopped, QStringLiteral("stopped")};
    if (status < 0)
        return {TLocalCommandResult::Failed, QStringLiteral("its end could not be observed: ") + SystemReason(ECHILD)};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return {TLocalCommandResult::Failed, EndReason(status, errors)};
}
