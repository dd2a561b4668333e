#pragma once

// The command line of an unattended run:
//
//     vellomat --run SCRIPT [--host HOST[:PORT]] [--user USER]
//              [--password-file FILE] [--param NAME=VALUE]...
//              [--on-error stop|ignore] [--passive | --active]
//              [--tls none|explicit|implicit] [--trust-fingerprint SHA256:HEX]...
//              [--ca-file FILE] [--timeout SECONDS] [--quiet]
//     vellomat --help
//
// Options take their value as the next argument or after "=" ("--timeout=30").
// Any other command line starts the window, with its own rules (a script
// file name, "/HELPID").

#include "platform/Exception.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// A command line that cannot be carried out as written; the message says why.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

enum class TOnError { Stop, Ignore };

struct TCliOptions {
    static constexpr int DefaultTimeoutSeconds = 120;
    static constexpr int MaxTimeoutSeconds = 1000000;

    bool Help = false;
    QString ScriptFile;              // as given
    QString Host;                    // empty: not given
    QString User;                    // empty: not given
    QString PasswordFile;            // empty: not given
    QList<QPair<QString, QString>> Parameters;   // in the order given
    TOnError OnError = TOnError::Stop;
    std::optional<bool> Passive;     // not given: the script's mode
    QString Security;                // empty: the script's
    QStringList TrustedFingerprints;
    QString CaFile;
    int TimeoutSeconds = DefaultTimeoutSeconds;
    bool Quiet = false;
};

// True when the arguments (without the program name) name one of the options
// above: the run is then the console's, not the window's.
bool IsConsoleCommandLine(const QStringList& arguments);

// Reads the options. Raises EUsageError for an unknown option, a missing or
// malformed value, "--password" (a password never goes on the command line)
// and, unless --help is given, a missing --run.
TCliOptions ParseCliArguments(const QStringList& arguments);

// The text of --help.
QString CliUsageText();
