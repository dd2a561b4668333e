#pragma once

#include <QString>

// The shell that runs the LCMD commands of a script.
inline constexpr char DefaultShell[] = "/bin/sh";

// Runs "<command> > /dev/null" through `shell -c` as a process of its own and
// waits for its end. The command is passed whole, whatever its length (up to
// the system's limit for one argument, 128 KiB on Linux). The process
// inherits the current folder and the environment; its input is /dev/null,
// so a command that reads never waits for a terminal, and its output is
// discarded. The wait blocks the calling thread without processing events.
//
// Returns true when the process could be started; how it ended, its exit
// code included, is not looked at.
bool RunShellCommand(const QString& command, const QString& shell = QString::fromLatin1(DefaultShell));
