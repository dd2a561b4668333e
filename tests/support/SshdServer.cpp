/*
 * Runs a private sshd for SFTP tests. start() makes sure the test account exists with the known
 * password, creates keys, authorized_keys and a configuration in a temporary folder, then launches
 * sshd and polls until it answers with a version line carrying this attempt's random addendum.
 * Each step reports failure through fail(), which records the message and stops any running sshd,
 * so a false start() leaves no server behind. The accessors build paths and known_hosts lines from
 * the folder and port; stop() kills the listener's descendant sessions and then the listener.
 */
#include "support/SshdServer.h"

#include "support/Processes.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const QString sshd = QStringLiteral("/usr/sbin/sshd");
const QString sshKeygen = QStringLiteral("/usr/bin/ssh-keygen");
const char loginUser[] = "vellosftp";
// The account outlives the tests and its password is no secret: it gets no
// shell, and this server runs nothing but SFTP for it.
const QString noShell = QStringLiteral("/usr/sbin/nologin");
const QString loginPassword = QStringLiteral("Vello-sftp-7");
const QString passphrase = QStringLiteral("vello key phrase");
constexpr int ToolTimeoutMs = 20000;

const passwd* loginAccount()
{
    return getpwnam(loginUser);
}

// Runs a helper program to its end; its output, or a null string and why.
QString runTool(const QString& program, const QStringList& arguments, QString* error,
                const QByteArray& input = {})
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForStarted(ToolTimeoutMs)) {
        *error = program + " does not start: " + tool.errorString();
        return {};
    }
    // Standard input is written and closed before waiting, so a tool that reads it, such as
    // chpasswd, sees end of input and finishes.
    tool.write(input);
    tool.closeWriteChannel();
    // A tool that overruns the timeout is killed and reaped before failure is reported.
    if (!tool.waitForFinished(ToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        *error = program + " does not finish";
        return {};
    }
    const QString output = QString::fromLocal8Bit(tool.readAll());
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = program + " " + arguments.join(' ') + " failed: " + output.trimmed();
        return {};
    }
    // A successful run with no output still returns a non-null empty string, because callers tell
    // failure apart by isNull().
    return output.isNull() ? QStringLiteral("") : output;
}

// The first two fields of a public key file: "ssh-ed25519 AAAA...".
QString publicKeyOf(const QString& keyFile)
{
    QFile file(keyFile + ".pub");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file reads "type key comment"; keeping the first two space-separated fields drops the
    // comment that makeKey sets to the key's name.
    return QString::fromLatin1(file.readAll()).split(' ').mid(0, 2).join(' ');
}

bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size()
           && file.setPermissions(permissions);
}

quint16 freePort()
{
    // The probe closes when it goes out of scope, so the port is only free at the moment of the
    // call; sshd binds it later, which is why start() retries when it turns out to be taken. Zero
    // means no port could be had.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions Readable = OwnerOnly | QFile::ReadGroup | QFile::ReadOther;
// Others get execute but not read on the folder: the user can reach known paths inside without
// listing it.
constexpr QFile::Permissions Traversable = OwnerOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
}  // namespace

bool SshdServer::available(QString* reason)
{
    QString missing;
    if (geteuid() != 0)
        missing = QStringLiteral("sshd needs root");
    else if (!QFileInfo(sshd).isExecutable())
        missing = sshd + " is not installed (scripts/bootstrap.sh installs openssh-server)";
    else if (!QFileInfo(sshKeygen).isExecutable())
        missing = sshKeygen + " is not installed (scripts/bootstrap.sh installs openssh-client)";
    if (reason)
        *reason = missing;
    return missing.isEmpty();
}

SshdServer::SshdServer(const SshdOptions& options) : FOptions(options) {}

SshdServer::~SshdServer()
{
    stop();
}

QString SshdServer::log()
{
    // readAll consumes the process buffer, so output is accumulated in FOutput to keep earlier
    // text in later calls.
    FOutput += FProcess.readAll();
    return QString::fromLocal8Bit(FOutput);
}

QString SshdServer::user() const
{
    return QString::fromLatin1(loginUser);
}

QString SshdServer::password() const
{
    return loginPassword;
}

QString SshdServer::home() const
{
    return FFolder.filePath("home");
}

QString SshdServer::homePath(const QString& relative) const
{
    return QDir(home()).filePath(relative);
}

bool SshdServer::handOver()
{
    const passwd* account = loginAccount();
    if (!account)
        return false;
    return TestFiles::giveTree(home(), account->pw_uid, account->pw_gid);
}

// sshd serves each connection in a child, and each login in a grandchild,
// which outlive the listener while their client stays connected.
bool SshdServer::signalSessions(int signal)
{
    return SignalDescendants(FProcess, signal);
}

QString SshdServer::knownHostsLine() const
{
    // The bracketed host:port form is how known_hosts names a host on a non-default port.
    return QStringLiteral("[%1]:%2 %3").arg(host()).arg(FPort).arg(publicKeyOf(FFolder.filePath("host_ed25519")));
}

QString SshdServer::changedKnownHostsLine() const
{
    // other_ed25519 is never a HostKey in the configuration, so this line never matches what the
    // server presents.
    return QStringLiteral("[%1]:%2 %3").arg(host()).arg(FPort).arg(publicKeyOf(FFolder.filePath("other_ed25519")));
}

QString SshdServer::clientKey() const
{
    return FFolder.filePath("client_ed25519");
}

QString SshdServer::clientKeyWithPassphrase() const
{
    return FFolder.filePath("client_phrase_ed25519");
}

QString SshdServer::clientKeyPassphrase() const
{
    return passphrase;
}

bool SshdServer::start()
{
    QString reason;
    if (!available(&reason))
        return fail(reason);
    if (!prepareUser() || !prepareFiles())
        return false;
    // Only a taken port leads to another attempt with a new port; any other failure ends start()
    // at once.
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        bool portTaken = false;
        if (startOnce(&portTaken))
            return true;
        if (!portTaken)
            return false;
    }
    return false;
}

// Test programs may start at once: a second useradd of the same name fails,
// and the account is there all the same.
bool SshdServer::prepareUser()
{
    QString error;
    if (!loginAccount())
        runTool("/usr/sbin/useradd", {"-M", "-d", "/", "-s", noShell, loginUser}, &error);
    if (!loginAccount())
        return fail("cannot make the test user " + QString::fromLatin1(loginUser) + ": " + error);
    // An existing account with another shell is switched to the no-login shell before use.
    if (QString::fromLocal8Bit(loginAccount()->pw_shell) != noShell
        && runTool("/usr/sbin/usermod", {"-s", noShell, loginUser}, &error).isNull())
        return fail(error);
    // chpasswd reads "user:password" lines from standard input.
    if (runTool("/usr/sbin/chpasswd", {}, &error, QByteArray(loginUser) + ':' + loginPassword.toUtf8() + '\n')
            .isNull())
        return fail(error);
    return true;
}

bool SshdServer::prepareFiles()
{
    if (!FFolder.isValid())
        return fail("cannot create a temporary folder: " + FFolder.errorString());
    // start() runs prepareUser first, which fails unless the account exists, so the lookup is
    // expected to succeed here.
    const passwd* account = loginAccount();
    // The user must reach its folder and authorized_keys; the host key stays root's.
    if (!QFile::setPermissions(FFolder.path(), Traversable) || !QDir(FFolder.path()).mkpath("home")
        || chown(QFile::encodeName(home()).constData(), account->pw_uid, account->pw_gid) != 0)
        return fail("cannot prepare the server's folders in " + FFolder.path());
    if (!QDir("/run/sshd").exists() && !QDir().mkpath("/run/sshd"))  // its privilege separation
        return fail("cannot create /run/sshd");
    // Every key but one client key is made without a passphrase; other_ed25519 only feeds
    // changedKnownHostsLine.
    if (!makeKey("host_ed25519", {}) || !makeKey("other_ed25519", {}) || !makeKey("client_ed25519", {})
        || !makeKey("client_phrase_ed25519", passphrase))
        return false;

    QString error;
    const QString fingerprint =
        runTool(sshKeygen, {"-l", "-E", "sha256", "-f", FFolder.filePath("host_ed25519.pub")}, &error);
    // ssh-keygen -l prints "bits SHA256:... comment (type)"; the second space-separated field is
    // the fingerprint. A failed run gives a null string, whose field is empty and fails the prefix
    // check.
    FFingerprint = fingerprint.section(' ', 1, 1);
    if (!FFingerprint.startsWith("SHA256:"))
        return fail("no fingerprint of the host key: " + error + fingerprint);

    const QByteArray authorized = (publicKeyOf(clientKey()) + '\n' + publicKeyOf(clientKeyWithPassphrase()) + '\n').toLatin1();
    if (!writeFile(FFolder.filePath("authorized_keys"), authorized, Readable))
        return fail("cannot write the authorized keys");
    return true;
}

bool SshdServer::makeKey(const QString& name, const QString& keyPassphrase)
{
    QString error;
    // An empty keyPassphrase passes an empty -N, which leaves the key unencrypted.
    if (runTool(sshKeygen, {"-q", "-t", "ed25519", "-N", keyPassphrase, "-C", name, "-f", FFolder.filePath(name)}, &error)
            .isNull())
        return fail(error);
    return true;
}

bool SshdServer::startOnce(bool* portTaken)
{
    // Port and addendum are chosen anew on every attempt, and the configuration is rewritten with
    // them.
    FPort = freePort();
    if (FPort == 0)
        return fail("no free port on " + host());
    FAddendum = "vellotest-" + QString::number(QRandomGenerator::global()->generate64(), 16);
    if (!writeConfig())
        return false;

    FOutput.clear();
    FProcess.setProgram(sshd);
    // -D keeps sshd in the foreground so FProcess tracks it, and -e sends its log to stderr,
    // merged into the output that log() collects.
    FProcess.setArguments({"-D", "-e", "-f", FFolder.filePath("sshd_config")});
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });  // never outlive the test
    FProcess.start();
    if (!FProcess.waitForStarted(StartTimeoutMs))
        return fail(sshd + " does not start: " + FProcess.errorString());
    if (waitUntilVersionLine())
        return true;
    // Only "Address already in use" in sshd's output marks the attempt as a port clash worth
    // retrying.
    const QString output = log().trimmed();
    *portTaken = output.contains("Address already in use");
    return fail("sshd on port " + QString::number(FPort) + " does not answer; output: " + output);
}

bool SshdServer::writeConfig()
{
    auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    // ForceCommand applies internal-sftp to every session, so a login can run nothing but SFTP,
    // starting in home().
    const QStringList lines{
        "Port " + QString::number(FPort),
        "ListenAddress " + host(),
        "HostKey " + FFolder.filePath("host_ed25519"),
        "PidFile " + FFolder.filePath("sshd.pid"),
        "AuthorizedKeysFile " + FFolder.filePath("authorized_keys"),
        "PubkeyAuthentication yes",
        "PasswordAuthentication " + yesNo(FOptions.passwordAuthentication),
        "KbdInteractiveAuthentication " + yesNo(FOptions.keyboardInteractive),
        "UsePAM yes",
        "StrictModes no",
        "PermitRootLogin no",
        "AllowUsers " + user(),
        "VersionAddendum " + FAddendum,
        "UseDNS no",
        "MaxStartups 100",
        "MaxAuthTries 20",
        "LogLevel VERBOSE",
        "Subsystem sftp internal-sftp -d " + home(),
        "ForceCommand internal-sftp -d " + home(),
        "DisableForwarding yes",
    };
    // sshd refuses a configuration others may change.
    if (writeFile(FFolder.filePath("sshd_config"), lines.join('\n').toUtf8() + '\n', OwnerOnly))
        return true;
    return fail("cannot write the sshd configuration");
}

bool SshdServer::waitUntilVersionLine()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && FProcess.state() == QProcess::Running) {
        if (sendsVersionLine())
            return true;
        // The loop ends when sshd answers, exits or the deadline passes; waitForFinished(50) is
        // the pause between probes and returns early if sshd exits.
        FProcess.waitForFinished(50);
    }
    return false;
}

// Our own version line, not just an open port: another program may have
// taken the port between choosing it and sshd binding it.
bool SshdServer::sendsVersionLine()
{
    QTcpSocket probe;
    probe.connectToHost(host(), FPort);
    if (!probe.waitForConnected(5000))
        return false;
    QByteArray line;
    // Reads until a newline arrives or five seconds pass with no data; a partial line without the
    // addendum counts as no answer.
    while (!line.contains('\n') && probe.waitForReadyRead(5000))
        line += probe.readAll();
    return line.startsWith("SSH-2.0-") && line.contains(FAddendum.toLatin1());
}

void SshdServer::stop()
{
    // Nothing to do once sshd has exited, which keeps repeated stops and the destructor's call
    // harmless.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // Output still buffered is kept so log() can show it after the process is gone.
    FOutput += FProcess.readAll();
    const pid_t listener = pid_t(FProcess.processId());
    // Sessions are found and killed while the listener still exists, since after it dies they are
    // no longer its descendants.
    for (const pid_t session : DescendantsOf(listener))
        ::kill(session, SIGKILL);
    ::kill(listener, SIGKILL);
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool SshdServer::fail(const QString& message)
{
    // Every failure path goes through here, so errorString() holds the last reason and no sshd is
    // left running.
    FError = message;
    stop();
    return false;
}
