/*
 * Starts a vsftpd for one test, signals its sessions and stops it. start() checks available(), the
 * certificates when TLS is asked for, and the folders, then calls startOnce() up to StartAttempts
 * times. Each attempt picks a free port and a new banner, writes the configuration, launches
 * vsftpd and waits for that banner; only a failure to bind leads to another attempt. fail()
 * records the message and calls stop(), so a failed step leaves no process running.
 */
#include "support/VsftpdServer.h"

#include "support/Processes.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpServer>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const QString vsftpd = QStringLiteral("/usr/sbin/vsftpd");
const char loginUser[] = "ftp";  // what anonymous logins run as
// Size of the passive port block each server gets in writeConfig().
constexpr int PassivePorts = 100;

// Null when the system has no such user; start() checks this through available() before
// prepareFolders() dereferences it.
const passwd* loginAccount()
{
    return getpwnam(loginUser);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// vsftpd runs each session in a process group of its own, which outlives
// the listener while its client stays connected.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    // Directories that are not processes have no stat file, so the failed open skips them.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so count from its end.
        const QByteArray line = stat.readAll();
        // After ") " the fields are state, parent pid, and so on; "123 (vs ftpd) S 100 ..." gives
        // "S", "100", so 123 counts as a child of 100.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children << pid_t(entry.toInt());
    }
    return children;
}

// Port 0 lets the system choose. The probe closes when it leaves scope, so vsftpd can bind the
// port later, although another program may take it first. Returns 0 when nothing can listen on the
// address.
quint16 freePort(const QHostAddress& address)
{
    QTcpServer probe;
    return probe.listen(address, 0) ? probe.serverPort() : 0;
}
}  // namespace

bool VsftpdServer::available(QString* reason)
{
    QString missing;
    // Checked in this order, and only the first missing requirement is reported.
    if (geteuid() != 0)
        missing = QStringLiteral("vsftpd needs root");
    else if (!QFileInfo(vsftpd).isExecutable())
        missing = vsftpd + " is not installed (scripts/bootstrap.sh installs it)";
    else if (!loginAccount())
        missing = QStringLiteral("there is no user \"ftp\" for anonymous logins");
    if (reason)
        *reason = missing;
    return missing.isEmpty();
}

VsftpdServer::VsftpdServer(const VsftpdOptions& options) : FOptions(options) {}

VsftpdServer::~VsftpdServer()
{
    stop();
}

QString VsftpdServer::host() const
{
    return FOptions.ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
}

QString VsftpdServer::home() const
{
    return FFolder.filePath("root/files");
}

QString VsftpdServer::homePath(const QString& relative) const
{
    return QDir(home()).filePath(relative);
}

bool VsftpdServer::handOver()
{
    // False without a login user, and then no ownership is changed.
    const passwd* account = loginAccount();
    if (!account)
        return false;
    return TestFiles::giveTree(home(), account->pw_uid, account->pw_gid);
}

bool VsftpdServer::start()
{
    QString reason;
    if (!available(&reason))
        return fail(reason);
    // Fails before writing a configuration that would name the empty paths of invalid
    // certificates.
    if (FOptions.security != VsftpdSecurity::None && !TestCertificates::instance().isValid())
        return fail(TestCertificates::instance().errorString());
    if (!prepareFolders())
        return false;
    // Only a taken port is retried; any other failure ends start() at once. fail() has already
    // stopped the process after each failed attempt.
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        bool portTaken = false;
        if (startOnce(&portTaken))
            return true;
        if (!portTaken)
            return false;
    }
    return false;
}

bool VsftpdServer::prepareFolders()
{
    if (!FFolder.isValid())
        return fail("cannot create a temporary folder: " + FFolder.errorString());
    const passwd* account = loginAccount();
    // The login's root must stay read-only to it; its folder below is its own.
    const bool made = QDir(FFolder.path()).mkpath("root/files") && QDir(FFolder.path()).mkpath("empty")
                      && QFile::setPermissions(FFolder.filePath("root"),
                                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther)
                      && chown(QFile::encodeName(home()).constData(), account->pw_uid, account->pw_gid) == 0;
    // No process runs yet here, so fail() only records the message.
    return made || fail("cannot prepare the server's folders in " + FFolder.path());
}

bool VsftpdServer::startOnce(bool* portTaken)
{
    FPort = freePort(QHostAddress(host()));
    if (FPort == 0)
        return fail("no free port on " + host());
    // A random hex suffix makes the banner unique to this start, so greets() recognizes this
    // vsftpd and not another program on the port.
    FBanner = "vellomat test vsftpd " + QString::number(QRandomGenerator::global()->generate64(), 16);
    if (!writeConfig())
        return false;

    FProcess.setProgram(vsftpd);
    FProcess.setArguments({FFolder.filePath("vsftpd.conf")});
    // Merged channels let startOnce() read all of vsftpd's output with one readAll() after a
    // failed greeting.
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    // The modifier runs in the child before vsftpd is executed.
    FProcess.setChildProcessModifier([] {
        dup2(STDERR_FILENO, STDIN_FILENO);  // vsftpd writes its start-up errors to fd 0
        prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlive the test
    });
    FProcess.start();
    if (!FProcess.waitForStarted(StartTimeoutMs))
        return fail(vsftpd + " does not start: " + FProcess.errorString());
    if (waitUntilGreeting())
        return true;
    // "could not bind" marks the port race that start() retries; any other output ends the
    // attempts.
    const QString output = QString::fromLocal8Bit(FProcess.readAll()).trimmed();
    *portTaken = output.contains("could not bind");
    return fail("vsftpd on port " + QString::number(FPort) + " does not greet; output: " + output);
}

bool VsftpdServer::writeConfig()
{
    const bool tls = FOptions.security != VsftpdSecurity::None;
    const TestCertificates& certificates = TestCertificates::instance();
    // Picks one of 200 blocks of 100 ports between 40000 and 59999; if bounded returns 7 the range
    // is 40700 to 40799, so servers started together rarely share passive ports.
    const int passiveBase = 40000 + int(QRandomGenerator::global()->bounded(200)) * PassivePorts;
    QStringList lines{
        "background=NO",
        "ftpd_banner=" + FBanner,
        "listen=" + yesNo(!FOptions.ipv6),
        "listen_ipv6=" + yesNo(FOptions.ipv6),
        (FOptions.ipv6 ? "listen_address6=" : "listen_address=") + host(),
        "listen_port=" + QString::number(FPort),
        "anonymous_enable=YES",
        "local_enable=NO",
        "no_anon_password=NO",
        "ftp_username=" + QString::fromLatin1(loginUser),
        "anon_root=" + FFolder.filePath("root"),
        "write_enable=YES",
        "anon_upload_enable=YES",
        "anon_mkdir_write_enable=YES",
        "anon_other_write_enable=YES",
        "anon_world_readable_only=NO",
        "anon_umask=022",
        "secure_chroot_dir=" + FFolder.filePath("empty"),
        "seccomp_sandbox=NO",
        "xferlog_enable=NO",
        "pasv_enable=YES",
        "pasv_min_port=" + QString::number(passiveBase),
        "pasv_max_port=" + QString::number(passiveBase + PassivePorts - 1),
        "port_enable=YES",
        "connect_from_port_20=NO",
        "ssl_enable=" + yesNo(tls),
        "max_clients=" + QString::number(FOptions.maxClients),
    };
    // The certificate and key paths come from the kind chosen in the options.
    if (tls)
        lines << "implicit_ssl=" + yesNo(FOptions.security == VsftpdSecurity::Implicit)
              << "rsa_cert_file=" + certificates.certificateFile(FOptions.certificate)
              << "rsa_private_key_file=" + certificates.keyFile(FOptions.certificate)
              << "allow_anon_ssl=YES"
              << "force_anon_logins_ssl=YES"
              << "force_anon_data_ssl=YES"
              << "force_local_logins_ssl=YES"
              << "force_local_data_ssl=YES"
              << "require_ssl_reuse=YES";

    // vsftpd insists on a configuration only root may change.
    QFile config(FFolder.filePath("vsftpd.conf"));
    // Every line ends in a newline, the last one too.
    const QByteArray text = lines.join('\n').toUtf8() + '\n';
    // Truncate rewrites the file on each attempt, and the owner-only mode 0600 is set again after
    // writing.
    if (config.open(QIODevice::WriteOnly | QIODevice::Truncate) && config.write(text) == text.size()
        && config.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return true;
    return fail("cannot write " + config.fileName());
}

bool VsftpdServer::waitUntilGreeting()
{
    // Each pass waits up to 50 ms; waitForFinished also notices vsftpd exiting, which ends the
    // loop because the state leaves Running.
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && FProcess.state() == QProcess::Running) {
        if (greets())
            return true;
        FProcess.waitForFinished(50);
    }
    return false;
}

// Our own banner, not just an open port: another program may have taken the
// port between choosing it and vsftpd binding it.
bool VsftpdServer::greets()
{
    QSslSocket probe;
    if (FOptions.security == VsftpdSecurity::Implicit && !QSslSocket::supportsSsl()) {
        probe.connectToHost(host(), FPort);  // without TLS at hand, a listener must do
        return probe.waitForConnected(5000);
    }
    if (FOptions.security == VsftpdSecurity::Implicit) {
        // Verification is off because only the banner matters here, whichever certificate kind is
        // served, WrongName and SelfSigned included.
        probe.setPeerVerifyMode(QSslSocket::VerifyNone);
        probe.connectToHostEncrypted(host(), FPort);
        if (!probe.waitForEncrypted(5000))
            return false;
    } else {
        // Without implicit TLS the greeting arrives in plain text, before any AUTH TLS.
        probe.connectToHost(host(), FPort);
        if (!probe.waitForConnected(5000))
            return false;
    }
    QByteArray greeting;
    // Reads until a whole line has arrived or 5 seconds pass without data; the reply must start
    // with "220 " and this start's banner.
    while (!greeting.contains('\n') && probe.waitForReadyRead(5000))
        greeting += probe.readAll();
    return greeting.startsWith("220 " + FBanner.toUtf8());
}

// vsftpd serves each connection in a child, and the login in a child of
// that one.
bool VsftpdServer::signalSessions(int signal)
{
    return SignalDescendants(FProcess, signal);
}

void VsftpdServer::stop()
{
    // Returns at once when vsftpd never started or has already ended, so fail() and the destructor
    // may both call stop().
    if (FProcess.state() == QProcess::NotRunning)
        return;
    const pid_t listener = pid_t(FProcess.processId());
    // Each direct child of the listener serves a session; killing the negative pid reaches its
    // whole group, the login child too, and the fallback kills only that child.
    for (const pid_t session : childrenOf(listener))
        if (::kill(-session, SIGKILL) != 0)  // not yet leading its group
            ::kill(session, SIGKILL);
    // SIGTERM first, then SIGKILL when vsftpd has not exited within 5 seconds.
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool VsftpdServer::fail(const QString& message)
{
    // Keeps the message for errorString(), stops any running process, and returns false so that
    // callers can return fail(...).
    FError = message;
    stop();
    return false;
}
