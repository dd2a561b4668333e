#pragma once

// VsftpdServer: a real vsftpd on 127.0.0.1 or ::1, plain or FTPS, started
// per fixture with its own configuration in a temporary folder.
//
// The login is anonymous ("anonymous", any password), which vsftpd maps to
// the system's unprivileged "ftp" user: no account is created, so none can
// be left behind. vsftpd locks an anonymous login into its root folder and
// refuses a root the login may write to, so the login lands in a read-only
// "/" that holds one writable folder, remoteHome() ("/files"), whose local
// path is home(). Files a test writes there belong to root: the server reads
// them, but replaces or deletes them only after handOver(). Uploads arrive
// owned by "ftp", readable by the test.
//
// With TLS (explicit: AUTH TLS; implicit: TLS from the first byte) the
// login and every data connection must be encrypted, and a data connection
// that does not reuse the control connection's TLS session is refused.
// Passive ports come from a range of its own, active mode connects from an
// ephemeral port. vsftpd needs root: tests QSKIP when available() is false.
//
//     VsftpdServer ftpd({.security = VsftpdSecurity::Explicit});
//     QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
//
// start() waits, bounded, until the server greets, and retries with another
// port when the chosen one is taken meanwhile. The destructor stops the
// server and the sessions it serves; the server also ends with the test
// process, its sessions with their clients.

#include "support/TestCertificates.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

enum class VsftpdSecurity { None, Explicit, Implicit };

struct VsftpdOptions {
    VsftpdSecurity security = VsftpdSecurity::None;
    TestCertificates::Kind certificate = TestCertificates::Kind::CaSigned;
    bool ipv6 = false;  // listen on ::1 instead of 127.0.0.1
    int maxClients = 0;  // more sessions at once are greeted with 421; 0: no limit
};

class VsftpdServer {
public:
    static constexpr int StartTimeoutMs = 20000;
    static constexpr int StartAttempts = 5;

    // True when this process runs as root and vsftpd is installed; otherwise
    // reason (when given) says what is missing.
    static bool available(QString* reason = nullptr);

    explicit VsftpdServer(const VsftpdOptions& options = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    bool start();
    void stop();
    QString errorString() const { return FError; }

    QString host() const;
    quint16 port() const { return FPort; }
    QString user() const { return QStringLiteral("anonymous"); }
    QString password() const { return QStringLiteral("vellotest@example.invalid"); }
    QString remoteHome() const { return QStringLiteral("/files"); }
    QString home() const;
    QString homePath(const QString& relative) const;
    // Gives everything under home() to the login's user.
    bool handOver();
    // Sends signal to the processes serving the connections open now
    // (SIGSTOP: a server that stops answering, SIGCONT again; 0: are there
    // any). True when there were any.
    bool signalSessions(int signal);

private:
    bool prepareFolders();
    bool startOnce(bool* portTaken);
    bool writeConfig();
    bool waitUntilGreeting();
    bool greets();
    bool fail(const QString& message);

    VsftpdOptions FOptions;
    QTemporaryDir FFolder;
    QProcess FProcess;
    QString FBanner;
    quint16 FPort = 0;
    QString FError;
};
