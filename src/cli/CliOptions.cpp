/*
 * Turns the argument list into a TCliOptions by matching each option-like argument against one
 * static table of rules, where each rule checks its value and writes it into the options.
 * Arguments that are not options, and everything after "--", are collected as the window's
 * arguments. The first bad argument, an unknown option or "--password" raises EUsageError, and no
 * later argument is read. After the loop the mode is decided from the flags that were set, and
 * only a run or a check compares --tls with the TLS that a --host URL asks for. The same table
 * also supplies the list of option names.
 */
#include "cli/CliOptions.h"

#include "ftp/TlsLink.h"
#include "run/ConnectionSettings.h"
#include "run/HostField.h"

#include <QRegularExpression>

#include <functional>

namespace {

// One row of the option table: the long name, an optional short name, whether a value follows, and
// the callback that checks the value and stores it.
struct TOptionRule {
    const char* Name;
    const char* ShortName;   // null: none
    bool TakesValue;
    // Gets an empty string for an option that takes no value, because ParseCliArguments leaves the
    // value empty in that case.
    std::function<void(TCliOptions&, const QString&)> Apply;
};

// Refuses zero as well as text that toInt cannot read: "0", "30s" and "" all fail, while "120"
// gives 120.
int TimeoutOf(const QString& text)
{
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (!ok || seconds < 1 || seconds > TCliOptions::MaxTimeoutSeconds)
        throw EUsageError(QStringLiteral("--timeout takes a whole number of seconds from 1 to %1, not \"%2\"")
                              .arg(TCliOptions::MaxTimeoutSeconds)
                              .arg(text));
    return seconds;
}

// Like TimeoutOf, but zero is allowed and each option passes its own cap: "--retry 101" is refused
// when MaxRetries is 100, and "-1" is always refused.
int WholeNumberOf(const char* option, const QString& text, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > highest)
        throw EUsageError(QStringLiteral("%1 takes a whole number from 0 to %2, not \"%3\"")
                              .arg(QLatin1String(option))
                              .arg(highest)
                              .arg(text));
    return value;
}

// The match is exact and case-sensitive, so "Stop" is refused.
TOnError OnErrorOf(const QString& text)
{
    if (text == QLatin1String("stop"))
        return TOnError::Stop;
    if (text == QLatin1String("ignore"))
        return TOnError::Ignore;
    throw EUsageError(QStringLiteral("--on-error takes stop or ignore, not \"%1\"").arg(text));
}

// Splits at the first '='. A result of -1 (no '=') or 0 (empty name) is refused. The value may be
// empty or contain more '=': "A=b=c" gives ("A", "b=c") and "A=" gives ("A", "").
QPair<QString, QString> ParameterOf(const QString& text)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0)
        throw EUsageError(QStringLiteral("--param takes NAME=VALUE, not \"%1\"").arg(text));
    return {text.left(equals), text.mid(equals + 1)};
}

// Whitespace alone counts as empty, but the text is returned untrimmed.
QString NonEmpty(const char* option, const QString& text)
{
    if (text.trimmed().isEmpty())
        throw EUsageError(QStringLiteral("%1 needs a value").arg(QLatin1String(option)));
    return text;
}

// The run knows the words; the command line only words the refusal.
QString SecurityOf(const QString& text)
{
    // The parse result is thrown away and only whether it throws matters. The text is kept as
    // given, so CheckSecurityAgrees parses it again later.
    try {
        ParseSecurity(text);
    } catch (const Exception&) {
        throw EUsageError(QStringLiteral("--tls takes none, explicit or implicit, not \"%1\"").arg(text));
    }
    return text;
}

// Parsed now, so that a mistake in it (a password in a URL) stops the run
// before anything else.
QString HostOf(const QString& text)
{
    // EUsageError is itself an Exception, so it is caught first; this lets NonEmpty's error pass
    // through as it is instead of being rebuilt by the broader handler.
    try {
        THostField::Parse(NonEmpty("--host", text));
    } catch (const EUsageError&) {
        throw;
    } catch (const Exception& e) {
        throw EUsageError(e.Message());
    }
    return text;
}

// "--host ftps://h --tls none" says two things at once.
void CheckSecurityAgrees(const TCliOptions& options)
{
    // There is nothing to compare when either value is missing, so a plain --tls or a plain --host
    // passes.
    if (options.Host.isEmpty() || options.Security.isEmpty())
        return;
    // When this is empty, the host leaves TLS open and any --tls is accepted.
    const QString asked = THostField::Parse(options.Host).Security;
    if (!asked.isEmpty() && ParseSecurity(options.Security) != ParseSecurity(asked))
        throw EUsageError(QStringLiteral("--tls %1 contradicts --host %2, which asks for %3 TLS")
                              .arg(options.Security, options.Host.section(QLatin1String("://"), 0, 0) + "://", asked));
}

// Works like SecurityOf: only whether ParseProtocol throws matters, and the text is kept as given.
QString ProtocolOf(const QString& text)
{
    try {
        ParseProtocol(text);
    } catch (const Exception&) {
        throw EUsageError(QStringLiteral("--protocol takes ftp or sftp, not \"%1\"").arg(text));
    }
    return text;
}

// Accepts two forms, and returns either one as written, without normalizing it. The base64 form
// must match the pattern exactly, including an upper-case "SHA256:". The hex form only needs a
// case-insensitive "SHA256:" prefix and a non-empty result from NormalizedFingerprint.
QString FingerprintOf(const QString& text)
{
    // An SSH host key's, as ssh prints it: SHA256: and 43 base64 digits.
    static const QRegularExpression hostKey(QStringLiteral("^SHA256:[A-Za-z0-9+/]{43}$"));
    if (hostKey.match(text).hasMatch())
        return text;
    if (!text.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive)
        || TTlsContext::NormalizedFingerprint(text).isEmpty())
        throw EUsageError(QStringLiteral("--trust-fingerprint takes SHA256: and 64 hex digits (colons between "
                                         "byte pairs optional), or a host key's SHA256: and 43 base64 digits as "
                                         "ssh shows it, not \"%1\"")
                              .arg(text));
    return text;
}

// Built once, on the first call. A repeated option that stores a single value overwrites the
// earlier one, and --passive and --active write the same field, so the last one given wins.
// --param and --trust-fingerprint append instead.
const QList<TOptionRule>& Rules()
{
    static const QList<TOptionRule> rules = {
        {"--help", "-h", false, [](TCliOptions& o, const QString&) { o.Help = true; }},
        {"--version", nullptr, false, [](TCliOptions& o, const QString&) { o.Version = true; }},
        {"--run", nullptr, true, [](TCliOptions& o, const QString& v) { o.ScriptFile = NonEmpty("--run", v); }},
        {"--check", nullptr, false, [](TCliOptions& o, const QString&) { o.Check = true; }},
        {"--host", nullptr, true, [](TCliOptions& o, const QString& v) { o.Host = HostOf(v); }},
        {"--user", nullptr, true, [](TCliOptions& o, const QString& v) { o.User = NonEmpty("--user", v); }},
        {"--password-file", nullptr, true,
         [](TCliOptions& o, const QString& v) { o.PasswordFile = NonEmpty("--password-file", v); }},
        {"--param", nullptr, true, [](TCliOptions& o, const QString& v) { o.Parameters << ParameterOf(v); }},
        {"--on-error", nullptr, true, [](TCliOptions& o, const QString& v) { o.OnError = OnErrorOf(v); }},
        {"--passive", nullptr, false, [](TCliOptions& o, const QString&) { o.Passive = true; }},
        {"--active", nullptr, false, [](TCliOptions& o, const QString&) { o.Passive = false; }},
        {"--tls", nullptr, true, [](TCliOptions& o, const QString& v) { o.Security = SecurityOf(v); }},
        {"--protocol", nullptr, true, [](TCliOptions& o, const QString& v) { o.Protocol = ProtocolOf(v); }},
        {"--identity", nullptr, true, [](TCliOptions& o, const QString& v) { o.Identity = NonEmpty("--identity", v); }},
        {"--trust-fingerprint", nullptr, true,
         [](TCliOptions& o, const QString& v) { o.TrustedFingerprints << FingerprintOf(v); }},
        {"--ca-file", nullptr, true, [](TCliOptions& o, const QString& v) { o.CaFile = NonEmpty("--ca-file", v); }},
        {"--timeout", nullptr, true, [](TCliOptions& o, const QString& v) { o.TimeoutSeconds = TimeoutOf(v); }},
        {"--retry", nullptr, true,
         [](TCliOptions& o, const QString& v) { o.Retries = WholeNumberOf("--retry", v, TCliOptions::MaxRetries); }},
        {"--retry-delay", nullptr, true,
         [](TCliOptions& o, const QString& v) {
             // The cap MaxRetryDelaySeconds is the same 300 that the usage text gives as the
             // longest doubled delay.
             o.RetryDelaySeconds = WholeNumberOf("--retry-delay", v, TCliOptions::MaxRetryDelaySeconds);
         }},
        {"--quiet", nullptr, false, [](TCliOptions& o, const QString&) { o.Quiet = true; }},
        {"--log", nullptr, true, [](TCliOptions& o, const QString& v) { o.LogFile = NonEmpty("--log", v); }},
        {"--verbose", nullptr, false, [](TCliOptions& o, const QString&) { o.Verbose = true; }},
    };
    return rules;
}

// A linear, exact search with no abbreviations, so "--hos" is unknown. The pointer points into the
// static table and stays valid for the program's lifetime.
const TOptionRule* RuleOf(const QString& name)
{
    for (const TOptionRule& rule : Rules())
        if (name == QLatin1String(rule.Name) || (rule.ShortName && name == QLatin1String(rule.ShortName)))
            return &rule;
    return nullptr;
}

// Takes the text before the first '=', or the whole argument when there is none: "--timeout=30"
// gives "--timeout".
QString OptionName(const QString& argument)
{
    return argument.section(QLatin1Char('='), 0, 0);
}

// A lone "-" is a name, as it is for most programs.
bool IsOptionLike(const QString& argument)
{
    // So "-" goes to the window's arguments, while "-x" must be a known option.
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

// Help wins over Version, and both win over everything else, whatever other options were given.
// Any option without --run is an error: "--host h" alone, or "--check" alone, gives "--run SCRIPT
// is missing".
TCliMode ModeOf(const TCliOptions& options, bool anyOption)
{
    if (options.Help)
        return TCliMode::Help;
    if (options.Version)
        return TCliMode::Version;
    if (!anyOption)
        return TCliMode::Window;
    if (options.ScriptFile.isEmpty())
        throw EUsageError(QStringLiteral("--run SCRIPT is missing"));
    // This also catches arguments given after "--", because those go into WindowArguments too.
    if (!options.WindowArguments.isEmpty())
        throw EUsageError(QStringLiteral("Unexpected argument \"%1\" beside --run").arg(options.WindowArguments.first()));
    return options.Check ? TCliMode::Check : TCliMode::Run;
}

} // namespace

TCliOptions ParseCliArguments(const QStringList& arguments)
{
    TCliOptions options;
    bool anyOption = false;
    bool optionsEnded = false;
    // The index may also be advanced inside the loop, to take an option's value from the next
    // argument.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Once "--" has been seen, every later argument, including another "--", belongs to the
        // window.
        if (optionsEnded || !IsOptionLike(argument)) {
            options.WindowArguments << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const QString name = OptionName(argument);
        // Checked by name, so "--password=x" and "--password x" are both refused, and this happens
        // before the table lookup.
        if (name == QLatin1String("--password"))
            throw EUsageError(QStringLiteral("--password is not taken, as it would show in process lists: "
                                             "use --password-file FILE or VELLOMAT_PASSWORD"));
        const TOptionRule* rule = RuleOf(name);
        if (!rule)
            throw EUsageError(QStringLiteral("Unknown option \"%1\"").arg(argument));
        // Only a known option sets this. A lone "--" does not, so "vellomat -- file" still starts
        // the window.
        anyOption = true;
        // True exactly when an '=' follows the name. "--timeout=" therefore gives an empty value
        // that TimeoutOf refuses, and "--quiet=" is refused as taking no value.
        const bool hasValue = argument.size() > name.size();
        QString value;
        if (rule->TakesValue && hasValue) {
            value = argument.mid(name.size() + 1);
        } else if (rule->TakesValue) {
            // The next argument is taken whatever it looks like: "--user --quiet" sets the user to
            // "--quiet".
            if (++i >= arguments.size())
                throw EUsageError(QStringLiteral("%1 needs a value").arg(name));
            value = arguments[i];
        } else if (hasValue) {
            throw EUsageError(QStringLiteral("%1 takes no value").arg(name));
        }
        // May throw EUsageError, which ends the parse at this argument.
        rule->Apply(options, value);
    }
    options.Mode = ModeOf(options, anyOption);
    // Only for a run or a check, so a contradictory pair given with --help is not reported.
    if (options.Mode == TCliMode::Run || options.Mode == TCliMode::Check)
        CheckSecurityAgrees(options);
    return options;
}

// Lists names in table order, each short name right after its long name ("--help", "-h",
// "--version", ...). "--password" is not in the table, so it is not listed.
QStringList CliOptionNames()
{
    QStringList names;
    for (const TOptionRule& rule : Rules()) {
        names << QLatin1String(rule.Name);
        if (rule.ShortName)
            names << QLatin1String(rule.ShortName);
    }
    return names;
}

QString UsageErrorLine(const QString& message)
{
    // A period is added after the message, so messages are written without one: "vellomat: Unknown
    // option "--x". Try 'vellomat --help'".
    return QStringLiteral("vellomat: %1. Try 'vellomat --help'").arg(message);
}

// The defaults stated here, a timeout of 120 and a retry delay capped at 300, must match
// DefaultTimeoutSeconds and MaxRetryDelaySeconds in TCliOptions.
QString CliUsageText()
{
    return QStringLiteral(
        "Usage: vellomat --run SCRIPT [options]\n"
        "       vellomat --help | --version\n"
        "       vellomat [--] [SCRIPT | /HELPID]   (the window)\n"
        "\n"
        "Runs an FTP command script unattended, without a display, and exits.\n"
        "\n"
        "  --run SCRIPT            the script file (.ftp) to run, relative to the\n"
        "                          current folder (\"-\": read from standard input);\n"
        "                          it is never changed\n"
        "  --check                 with --run: prints what the run would do, without\n"
        "                          connecting: each command expanded, its kind, and\n"
        "                          warnings (unknown placeholders, a PUT or GET with\n"
        "                          one name, a missing local file, no host)\n"
        "  --host HOST[:PORT]      the server, instead of the script's default host;\n"
        "                          one of the two is needed\n"
        "  --host ftp://[USER@]HOST[:PORT][/FOLDER]\n"
        "                          the same as a URL (ftps:// for implicit TLS,\n"
        "                          ftpes:// for explicit TLS): its user applies\n"
        "                          unless --user is given, and FOLDER is changed to\n"
        "                          (CWD) before the script's first command;\n"
        "                          sftp://[USER@]HOST[:PORT][/FOLDER] for SFTP\n"
        "  --user USER             the user, instead of the script's default user\n"
        "                          (which applies otherwise, then the last user used)\n"
        "  --password-file FILE    the password is the file's first line (a FIFO\n"
        "                          or a pipe too); a file others can read is refused\n"
        "  --param NAME=VALUE      a value of one of the script's parameters for this\n"
        "                          run; may be repeated\n"
        "  --on-error stop|ignore  whether a failed command whose ignore-error mark is\n"
        "                          set ends the run (default stop); a command marked\n"
        "                          \"0\" always ends it\n"
        "  --passive, --active     the data connection mode, instead of the script's\n"
        "                          (which is active unless it says Passive=1)\n"
        "  --tls none|explicit|implicit\n"
        "                          the connection's protection, instead of the\n"
        "                          script's: explicit is AUTH TLS on the usual port,\n"
        "                          implicit is TLS from the first byte (port 990\n"
        "                          unless the host names one)\n"
        "  --protocol ftp|sftp     the protocol, instead of the script's (port 22\n"
        "                          for SFTP unless the host names one)\n"
        "  --identity FILE         the key file of an SFTP login, instead of the\n"
        "                          script's or ~/.ssh/id_ed25519, id_ecdsa, id_rsa\n"
        "  --trust-fingerprint SHA256:HEX\n"
        "                          trusts the server certificate (FTPS) or the host\n"
        "                          key (SFTP) of that SHA-256 fingerprint although\n"
        "                          it does not verify or is not known; may be\n"
        "                          repeated\n"
        "  --ca-file FILE          trusts the CA certificates of that PEM file beside\n"
        "                          the system's\n"
        "  --timeout SECONDS       ends the run when connecting, a reply, a transfer\n"
        "                          or a local command makes no progress for that\n"
        "                          long (default 120)\n"
        "  --retry N               tries a connection refused, timed out or answered\n"
        "                          421, and a transfer whose data connection failed\n"
        "                          or that was answered 425, 426, 450 or 451, up to\n"
        "                          N times more per command (default: the script's\n"
        "                          Retries, else 0); a download goes on from what it\n"
        "                          received; raw commands are never tried again\n"
        "  --retry-delay SECONDS   the wait before the first retry, doubled for each\n"
        "                          further one up to 300 (default: the script's\n"
        "                          RetryDelay, else 5)\n"
        "  --quiet                 prints only failures, on standard error, and\n"
        "                          listings, on standard output\n"
        "  --log FILE              appends every log line to FILE with a time stamp\n"
        "                          (created with mode 0600)\n"
        "  --verbose               adds the protocol dialogue to the log: commands\n"
        "                          sent (\"> \", the password masked) and replies\n"
        "                          received (\"< \")\n"
        "  -h, --help              this text\n"
        "  --version               the program's name and version\n"
        "  --                      ends the options\n"
        "\n"
        "The password is never taken from the command line: it comes from\n"
        "--password-file, else from the environment variable VELLOMAT_PASSWORD,\n"
        "else from ~/.netrc (the machine's entry, or its default), else, for the\n"
        "users anonymous and ftp, it is \"anonymous@\", else it comes from a\n"
        "prompt without echo when standard input is a terminal. Local commands\n"
        "of the script never see VELLOMAT_PASSWORD.\n"
        "\n"
        "Every line of the run log goes to standard output as it happens; failures\n"
        "and their reasons go to standard error as well (with --quiet only there);\n"
        "transfer progress goes to standard error when that is a terminal.\n"
        "SIGINT and SIGTERM stop the run; it still ends disconnected.\n"
        "\n"
        "Exit status:\n"
        "  0  every command done (--check: nothing to warn about)\n"
        "  1  a command failed and ended the run, a reply, a transfer or a local\n"
        "     command timed out, or the log could not be written (--check: warnings)\n"
        "  2  the connection or the login failed or timed out\n"
        "  3  usage error, the script file cannot be read, or no display for the\n"
        "     window\n"
        "  4  interrupted by SIGINT or SIGTERM\n");
}
