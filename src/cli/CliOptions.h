#pragma once

// The command line:
//
//     vellomat --run SCRIPT|- [--host HOST[:PORT]|URL] [--user USER]
//              [--password-file FILE] [--param NAME=VALUE]...
//              [--on-error stop|ignore] [--passive | --active]
//              [--tls none|explicit|implicit] [--trust-fingerprint SHA256:HEX]...
//              [--ca-file FILE] [--timeout SECONDS] [--retry N]
//              [--retry-delay SECONDS]
//              [--quiet] [--log FILE] [--verbose] [--check]
//     vellomat --help | -h
//     vellomat --version
//     vellomat [--] [SCRIPT | /HELPID]...      (the window)
//
// "--run -" reads the script from standard input. --host takes what the
// Host field takes, URLs too (HostField.h); its value is parsed at once, and
// a URL whose TLS differs from --tls is a usage error.
//
// Options take their value as the next argument or after "=" ("--timeout=30").
// "--" ends the options: what follows is the window's, even when it starts
// with "-". Any other argument that starts with "-" and is not an option is
// a usage error, never a window start. Arguments that are not options are
// the window's, with its own rules (a script file name, "/HELPID"); a
// command line without options starts the window.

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

// What the command line asks for.
enum class TCliMode {
    Window,    // no options: the arguments are the window's
    Run,       // --run
    Check,     // --run with --check: what a run would do, without connecting
    Help,      // --help or -h, whatever else is given
    Version,   // --version, whatever else is given but --help
};

struct TCliOptions {
    static constexpr int DefaultTimeoutSeconds = 120;
    static constexpr int MaxTimeoutSeconds = 1000000;
    static constexpr int MaxRetries = 100;
    static constexpr int MaxRetryDelaySeconds = 300;

    TCliMode Mode = TCliMode::Window;
    bool Help = false;
    bool Version = false;
    bool Check = false;
    QString ScriptFile;              // as given
    QString Host;                    // empty: not given
    QString User;                    // empty: not given
    QString PasswordFile;            // empty: not given
    QList<QPair<QString, QString>> Parameters;   // in the order given
    TOnError OnError = TOnError::Stop;
    std::optional<bool> Passive;     // not given: the script's mode
    QString Security;                // empty: the script's
    QString Protocol;                // empty: the host's or the script's
    QString Identity;                // empty: the script's
    QStringList TrustedFingerprints;
    QString CaFile;
    int TimeoutSeconds = DefaultTimeoutSeconds;
    std::optional<int> Retries;             // not given: the script's
    std::optional<int> RetryDelaySeconds;   // not given: the script's
    bool Quiet = false;
    QString LogFile;                 // empty: not given
    bool Verbose = false;
    QStringList WindowArguments;     // what is not an option, in order
};

// Reads the command line (without the program name). Raises EUsageError for
// an unknown option, a missing or malformed value, "--password" (a password
// never goes on the command line), options without --run (unless --help or
// --version is given) and an argument beside --run that is not an option.
TCliOptions ParseCliArguments(const QStringList& arguments);

// The option names, long and short, one per entry (for completion and the
// manual's checks).
QStringList CliOptionNames();

// The text of --help.
QString CliUsageText();

// The one line that tells a usage error on standard error.
QString UsageErrorLine(const QString& message);
