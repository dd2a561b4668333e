#include "cli/ConsoleRun.h"

#include "cli/CliOptions.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/Netrc.h"
#include "cli/PasswordSource.h"
#include "cli/RunWatchdog.h"
#include "cli/ScriptCheck.h"
#include "cli/StopSignals.h"
#include "platform/Registry.h"
#include "run/HostField.h"
#include "session/ServerCommand.h"
#include "script/FTPclass.h"
#include "script/ProfileFile.h"
#include "script/ScriptFileFormat.h"
#include "script/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SettingsKey = QStringLiteral("Software\\Tallowby Utilities Pty Ltd\\vellomat\\Settings");

void PrintError(const QString& text)
{
    std::fputs(("vellomat: " + text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// The last host or user the window stored; empty when there is none or it
// cannot be read.
QString LastUsed(const QString& name)
{
    try {
        TRegistry registry;
        if (!registry.OpenKeyReadOnly(SettingsKey))
            return {};
        return registry.ReadString(name);
    } catch (const Exception&) {
        return {};
    }
}

QString FirstNonEmpty(std::initializer_list<QString> candidates)
{
    for (const QString& candidate : candidates)
        if (!candidate.isEmpty())
            return candidate;
    return {};
}

// "--run -": the folder of a script from standard input ("fileflr") is the
// current one.
void LoadScriptFromInput(TFTPset& script)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EUsageError(QStringLiteral("Cannot read the script from standard input: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (bytes.size() + got > kMaxTextFileSize)
            throw EUsageError(QStringLiteral("The script on standard input is larger than %1 MiB")
                                  .arg(kMaxTextFileSize >> 20));
        bytes.append(buffer, got);
    }
    TScriptFileFormat::Read(TProfileFile(DecodeScriptText(bytes)), script);
    script.SetFileName(QDir::current().filePath(QStringLiteral("-")));
    if (script.CommandCount() == 0)
        throw EUsageError(QStringLiteral("The script on standard input holds no commands"));
}

void LoadScript(TFTPset& script, const QString& given)
{
    if (given == QLatin1String("-"))
        return LoadScriptFromInput(script);
    // Absolute now: an LCD of the run moves the current folder, and the
    // built-in parameter "fileflr" names the script's folder.
    const QFileInfo info(given);
    const QString fileName = info.absoluteFilePath();
    if (info.isDir())
        throw EUsageError(QStringLiteral("Cannot read the script file %1: it is a folder").arg(given));
    // The document reads a missing or unreadable file as an empty one.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EUsageError(QStringLiteral("Cannot read the script file %1: %2").arg(given, file.errorString()));
    script.SetFileName(fileName);
    script.LoadFromFile();
    if (script.CommandCount() == 0)
        throw EUsageError(QStringLiteral("The script file %1 holds no commands").arg(given));
}

int ParameterIndex(const TFTPset& script, const QString& name)
{
    for (int i = 0; i < script.ParameterCount(); ++i)
        if (script.GetParameterName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void SetParameters(TFTPset& script, const TCliOptions& options)
{
    for (const auto& [name, value] : options.Parameters) {
        const int index = ParameterIndex(script, name);
        if (index < 0) {
            QStringList known;
            for (int i = 0; i < script.ParameterCount(); ++i)
                known << script.GetParameterName(i);
            throw EUsageError(QStringLiteral("The script has no parameter \"%1\" (its parameters: %2)")
                                  .arg(name, known.isEmpty() ? QStringLiteral("none") : known.join(", ")));
        }
        script.SetParameterValue(index, value);
    }
}

struct TConnection {
    QString Host, User, Password;
};

// The host the run connects to: --host, else the script's; never one the
// window used last, so an unattended run reaches only a host it names.
QString HostOf(const TFTPset& script, const TCliOptions& options)
{
    return FirstNonEmpty({options.Host, script.GetDefaultHost()});
}

// The host's ~/.netrc entry, read when first needed (a file others can read
// is refused only then).
class TNetrcLookup {
public:
    explicit TNetrcLookup(QString machine) : FMachine(std::move(machine)) {}

    const std::optional<TNetrcEntry>& Entry(const QString& login)
    {
        if (!FRead)
            FEntry = ReadNetrcEntry(DefaultNetrcFile(), FMachine, login);
        FRead = true;
        return FEntry;
    }

private:
    QString FMachine;
    bool FRead = false;
    std::optional<TNetrcEntry> FEntry;
};

THostField AddressOf(const QString& host)
{
    try {
        return THostField::Parse(host);
    } catch (const Exception& e) {
        throw EUsageError(e.Message());
    }
}

TConnection ConnectionOf(const TFTPset& script, const TCliOptions& options, int stopFd)
{
    TConnection c;
    c.Host = HostOf(script, options);
    if (c.Host.isEmpty())
        throw EUsageError(QStringLiteral("No host: the script names none; give --host HOST[:PORT]"));
    const THostField address = AddressOf(c.Host);
    TNetrcLookup netrc(address.Host);
    c.User = FirstNonEmpty(
        {options.User, address.User, script.GetDefaultUser(), LastUsed(QStringLiteral("LastUser"))});
    if (c.User.isEmpty() && netrc.Entry(c.User))
        c.User = netrc.Entry(c.User)->Login;
    if (c.User.isEmpty())
        throw EUsageError(QStringLiteral("No user: the script names none; give --user USER"));
    c.Password = ObtainPassword(options.PasswordFile, stopFd, [&]() -> std::optional<QString> {
        if (const std::optional<TNetrcEntry>& entry = netrc.Entry(c.User))
            return entry->Password;
        return AnonymousPassword(c.User);
    });
    return c;
}

// The log file, appended to; made private to its owner, as it names hosts,
// users and files.
class TLogFile {
public:
    explicit TLogFile(const QString& fileName)
    {
        if (fileName.isEmpty())
            return;
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            FFile = ::fdopen(fd, "a");
        if (!FFile) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            throw EUsageError(QStringLiteral("Cannot open the log file %1: %2").arg(fileName, reason));
        }
    }
    ~TLogFile()
    {
        if (FFile)
            std::fclose(FFile);
    }
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    FILE* File() const { return FFile; }

private:
    FILE* FFile = nullptr;
};

// True when both descriptors write to one file (a terminal, or "> log 2>&1"),
// where a line written to each would show twice.
bool SameFile(int first, int second)
{
    struct stat a {}, b {};
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One run of the driver with the console as its front end, the watchdog
// and the stop signals. Its subscriptions end with it.
class TConsoleSession : public QObject {
public:
    TConsoleSession(const TCliOptions& options, TStopSignals& stopSignals, FILE* logFile)
        : FFrontEnd(options, {stdout, SameFile(STDOUT_FILENO, STDERR_FILENO) ? nullptr : stderr, stderr,
                              ::isatty(STDERR_FILENO) == 1, logFile}),
          FDriver(FFrontEnd),
          FWatchdog(qint64(options.TimeoutSeconds) * 1000, [this] { TimedOut(); })
    {
        FWatchdog.Paused = [this] { return FDriver.InRetryWait(); };
        FDriver.Overrides = {options.Passive, options.Security, options.CaFile, options.TrustedFingerprints,
                             options.Retries, options.RetryDelaySeconds, options.Protocol, options.Identity};
        FFrontEnd.OnActivity = [this] { FWatchdog.Sign(); };
        FFrontEnd.OnOutputFailed = [this](const QString& reason) { OutputFailed(reason); };
        FFrontEnd.OnOutputClosed = [this] {
            FOutputFailed = true;
            FDriver.Stop();
        };
        FDriver.ForEachSession([this](TRemoteSession& session) {
            session.OnProtocolLine.Subscribe(this, [this](bool sent, const QString& line) {
                FFrontEnd.AddProtocolLine(sent, line);
            });
            session.OnConnect.Subscribe(this, [this](QObject*) { FLoggedIn = true; });
            session.OnPacketSent.Subscribe(this, [this](QObject*) { FWatchdog.Sign(); });
            session.OnPacketRecvd.Subscribe(this, [this](QObject*) { FWatchdog.Sign(); });
        });
        stopSignals.OnSignal.Subscribe(this, [this] {
            FInterrupted = true;
            FDriver.Stop();
        });
    }

    TExitStatus Run(const TFTPset& script, const TConnection& c)
    {
        FWatchdog.Start();
        const TRunOutcome outcome = FDriver.Run(script, c.Host, c.User, c.Password);
        FWatchdog.Stop();
        return StatusOf(outcome);
    }

private:
    // A log nobody can read makes a run nobody can check: it ends.
    void OutputFailed(const QString& reason)
    {
        FOutputFailed = true;
        PrintError(QStringLiteral("Cannot write the log: %1").arg(reason));
        FDriver.Stop();
    }

    void TimedOut()
    {
        if (FInterrupted)
            return;
        const QString silent = FDriver.InLocalCommand() ? QStringLiteral("the local command")
                                                        : QStringLiteral("the server");
        FDriver.TimeOut(QStringLiteral("No response from %1 for %2 seconds").arg(silent).arg(FWatchdog.TimeoutMs() / 1000));
    }

    TExitStatus StatusOf(TRunOutcome outcome) const
    {
        if (FOutputFailed)
            return ExitCommandFailed;
        switch (outcome) {
        case TRunOutcome::Done:
            return ExitDone;
        case TRunOutcome::ConnectionFailed:
            return ExitConnectionFailed;
        case TRunOutcome::Stopped:
            if (FInterrupted)
                return ExitInterrupted;
            return FLoggedIn ? ExitCommandFailed : ExitConnectionFailed;
        case TRunOutcome::CommandFailed:
        case TRunOutcome::NotStarted:
            break;
        }
        return ExitCommandFailed;
    }

    TConsoleFrontEnd FFrontEnd;
    TRunDriver FDriver;
    TRunWatchdog FWatchdog;
    bool FLoggedIn = false;
    bool FInterrupted = false;
    bool FOutputFailed = false;
};

// Writes text to standard output; false when that fails.
bool PrintOut(const QString& text)
{
    const bool put = std::fputs(text.toUtf8().constData(), stdout) >= 0;
    return std::fflush(stdout) == 0 && put;
}

int Check(const TFTPset& script, const TCliOptions& options)
{
    const QString host = HostOf(script, options);
    const std::optional<TFTPset> inFolder = InFirstFolder(script, host);
    const TScriptCheck check = CheckScript(inFolder ? *inFolder : script, host, QDir::currentPath());
    if (!PrintOut(check.Lines.join(QLatin1Char('\n')) + QLatin1Char('\n')))
        return ExitCommandFailed;
    return check.Warnings == 0 ? ExitDone : ExitCommandFailed;
}

// The MIRROR lines of a script as dry runs, with the lines that bring a
// run to their folders; none when it has no MIRROR line.
std::optional<TFTPset> MirrorListing(const TFTPset& script)
{
    TFTPset listing = script;
    bool mirrors = false;
    for (int i = listing.CommandCount() - 1; i >= 0; --i) {
        const QString line = listing.GetCommand(i);
        const TCommandKind kind = listing.GetCommandKind(line);
        if (kind == ckMirror) {
            listing.SetCommand(i, QStringLiteral("MIRROR --dry-run ") + listing.GetCommandArgument(line),
                               listing.GetIgnoreError(i));
            mirrors = true;
            continue;
        }
        const QString word = kind == ckServer ? TServerCommand::Of(line).Word : QString();
        if (kind != ckLcd && word != QLatin1String("CWD") && word != QLatin1String("CDUP"))
            listing.DeleteCommand(i);
    }
    return mirrors ? std::optional<TFTPset>(listing) : std::nullopt;
}

int RunScript(const TFTPset& script, const TCliOptions& options)
{
    // Opened before anything connects: a log that cannot be kept is a
    // mistake of the command line.
    const TLogFile logFile(options.LogFile);
    TStopSignals stopSignals;
    const TConnection connection = ConnectionOf(script, options, stopSignals.ReadFd());
    if (stopSignals.Take())
        return ExitInterrupted;
    TConsoleSession session(options, stopSignals, logFile.File());
    return session.Run(script, connection);
}

int Run(const TCliOptions& options)
{
    TFTPset script;
    LoadScript(script, options.ScriptFile);
    SetParameters(script, options);
    if (options.Mode != TCliMode::Check)
        return RunScript(script, options);
    const int checked = Check(script, options);
    const std::optional<TFTPset> listing = MirrorListing(script);
    if (!listing || HostOf(script, options).isEmpty())
        return checked;
    if (!PrintOut(QStringLiteral("What the MIRROR lines would do, from the server's listings "
                                 "(this connects; nothing is sent, made or deleted):\n")))
        return ExitCommandFailed;
    const int listed = RunScript(*listing, options);
    return listed != ExitDone ? listed : checked;
}

} // namespace

int ReportUsageError(const QString& message)
{
    std::fputs((UsageErrorLine(message) + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
    return ExitUsage;
}

int PrintAndExit(const QString& text)
{
    // A reader that went away ("vellomat --help | head -1") has read what it
    // wanted: no signal that kills, no complaint.
    std::signal(SIGPIPE, SIG_IGN);
    if (PrintOut(text) || errno == EPIPE)
        return ExitDone;
    PrintError(QStringLiteral("Cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return ExitCommandFailed;
}

int RunConsole(int& argc, char** argv, const TCliOptions& options)
{
    // A reader of the log that goes away must not end the run half way: the
    // write fails, and the run still ends disconnected.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellomat"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowby Utilities Pty Ltd"));
    try {
        return Run(options);
    } catch (const EUsageError& e) {
        return ReportUsageError(e.Message());
    } catch (const EPromptInterrupted&) {
        PrintError(QStringLiteral("interrupted"));
        return ExitInterrupted;
    } catch (const Exception& e) {
        PrintError(e.Message());
        return ExitCommandFailed;
    } catch (const std::exception& e) {
        PrintError(QString::fromLocal8Bit(e.what()));
        return ExitCommandFailed;
    }
}
