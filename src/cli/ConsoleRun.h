#pragma once

// An unattended run from the command line (see CliOptions.h): the script
// run by the same run driver as the window's, with a console front end
// (ConsoleFrontEnd.h), on a QCoreApplication, so no display is needed.
//
// The connection: --host and --user, else the script's default host and
// user, else the last ones the window used (settings). The password: see
// PasswordSource.h. Parameters given with --param take their values for this
// run only; the script file is read, never written.
//
// --timeout: a watchdog stops the run, as Stop does, when no sign of
// progress (a log line, a status text, a data packet) comes for that long,
// after the line "No response from the server for N seconds" ("from the
// local command" while one runs: it is ended too). Failure lines and their
// reasons go to standard error as well as to the log on standard output,
// unless both are the same file.
// SIGINT and SIGTERM stop the run the same way.
//
// Usage errors and an unreadable script are told on standard error, with
// the usage hint, before anything connects.

#include <QStringList>

enum TExitStatus {
    ExitDone = 0,
    ExitCommandFailed = 1,
    ExitConnectionFailed = 2,
    ExitUsage = 3,
    ExitInterrupted = 4,
};

// True when argv asks for the console (IsConsoleCommandLine); decided before
// any application object exists.
bool IsConsoleRun(int argc, char** argv);

// Creates the QCoreApplication, runs and returns the exit status.
int RunConsole(int& argc, char** argv);
