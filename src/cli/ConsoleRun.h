#pragma once

// An unattended run from the command line (see CliOptions.h): the script
// run by the same run driver as the window's, with a console front end
// (ConsoleFrontEnd.h), on a QCoreApplication, so no display is needed.
//
// The script: the file --run names, or standard input for "-". The
// connection: --host, else the script's default host (a run without a
// host is a usage error: the window's last host is never used); --user, else
// the user of a URL host, else the script's default user, else the last one
// the window used (settings), else the login of the host's ~/.netrc entry.
// The password: see PasswordSource.h, with ~/.netrc (Netrc.h), then the
// anonymous login's, before the prompt. A URL's folder is the run's first
// CWD (also in --check). Parameters given with --param take their values
// for this run only; the script file is read, never written.
//
// --timeout: a watchdog ends the run when no sign of progress (a log line,
// a status text, a data packet) comes for that long: the command it hit
// fails with the reason "No response from the server for N seconds" ("from
// the local command" while one runs: it is ended too); see TRunDriver::
// TimeOut. A wait before a retry counts as progress. Failure lines and
// their reasons go to standard error as well as to the log on standard
// output, unless both are the same file.
// SIGINT and SIGTERM stop the run the same way. --log FILE (opened before
// the run, created with mode 0600) gets every log line with a time stamp;
// --verbose adds the protocol dialogue (ConsoleFrontEnd.h). A line that
// cannot be written to standard output or the log file ends the run with
// ExitCommandFailed, without a word when standard output's reader has gone
// ("| head"). --check prints what the run would do (ScriptCheck.h)
// and connects to nothing, unless the script has MIRROR lines: what they
// would move is known only from the server's listings, so it then says so
// and runs them as dry runs, each after the lines that bring the run to
// its folders (CWD, CDUP, LCD) and nothing else.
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

class QString;
struct TCliOptions;

// Creates the QCoreApplication, runs (or checks) as options say and returns
// the exit status.
int RunConsole(int& argc, char** argv, const TCliOptions& options);

// Tells a usage error on standard error (UsageErrorLine); returns ExitUsage.
int ReportUsageError(const QString& message);

// Writes text to standard output: ExitDone (also when its reader has gone,
// "--help | head -1"), or ExitCommandFailed with the reason on standard
// error when it cannot be written.
int PrintAndExit(const QString& text);
