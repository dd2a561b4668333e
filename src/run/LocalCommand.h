#pragma once

#include <QString>

#include <functional>

// The shell that runs the LCMD commands of a script.
inline constexpr char DefaultShell[] = "/bin/sh";

// The environment variable that may carry a run's password; a local command
// never sees it.
inline constexpr char PasswordVariable[] = "VELLOMAT_PASSWORD";

// How a local command ended.
struct TLocalCommandResult {
    enum TEnd {
        Succeeded,    // exit status 0
        Failed,       // another exit status, or death by a signal
        NotStarted,   // the shell could not be started
        Stopped,      // ended on request
    };
    TEnd End = Succeeded;
    // Empty on success; otherwise one line: "exit status 1", "killed by
    // signal 9", either followed by ": " and the last lines of the command's
    // standard error joined by "; " when it wrote any; "stopped"; or
    // "<shell>: <system reason>" when the shell could not be started.
    QString Reason;

    bool Ok() const { return End == Succeeded; }
};

// What the wait for a local command does between its looks at the process.
struct TLocalCommandWait {
    // Called after each short poll (a few milliseconds), e.g. to process
    // the thread's events; may be empty.
    std::function<void()> Pump;
    // Asked after each Pump: true ends the command (SIGTERM to its process
    // group; SIGKILL to the group StopGraceMs later when any of it is left,
    // also when the shell itself has ended) and the result is Stopped; the
    // wait ends when nothing of the group is left or it got SIGKILL.
    std::function<bool()> StopRequested;
};

inline constexpr int LocalCommandStopGraceMs = 2000;
inline constexpr int LocalCommandReasonLines = 20;

// Runs "<command> > /dev/null" through `shell -c` in a process group of its
// own and waits for its end. The command is passed whole, whatever its
// length (up to the system's limit for one argument, 128 KiB on Linux). The
// process inherits the current folder and the environment less
// PasswordVariable; its input is
// /dev/null, so a command that reads never waits for a terminal; its
// standard output is discarded and its standard error kept for the reason
// (its last LocalCommandReasonLines non-empty lines). The wait polls the
// process and calls wait.Pump in between, so the calling thread stays
// responsive when Pump processes its events.
TLocalCommandResult RunShellCommand(const QString& command, const QString& shell = QString::fromLatin1(DefaultShell),
                                    const TLocalCommandWait& wait = {});
