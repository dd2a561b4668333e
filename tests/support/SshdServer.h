#pragma once

// SshdServer: a real OpenSSH sshd on 127.0.0.1, started per fixture with its
// own configuration, ed25519 host key and authorized keys in a temporary
// folder; its SFTP is the server's own (internal-sftp).
//
// Logins are those of one local test user, "vellosftp", made on first use
// and kept (its password is set again at every start), with no shell and no
// home of its own: its SFTP sessions start in home(), a folder of this
// fixture that belongs to the user. Files a test writes there belong to root: the user
// reads them, but replaces or deletes them only after handOver(). Uploads
// arrive owned by the user, readable by the test.
//
// The user logs in by password, by keyboard-interactive (both through PAM,
// each can be turned off) or by one of the two client keys the fixture
// makes: clientKey() without a passphrase, clientKeyWithPassphrase() with
// clientKeyPassphrase(); both are listed in authorized_keys. The host key is
// known by hostKeyFingerprint() ("SHA256:..." as ssh-keygen -l prints it) and
// knownHostsLine() ("[127.0.0.1]:port ssh-ed25519 AAAA..."); a line for the
// same host with a key it does not have stands in for a changed host key.
// sshd needs root: tests QSKIP when available() is false.
//
//     SshdServer sshd;
//     QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
//
// start() waits, bounded, until the server sends its own version line, and
// retries with another port when the chosen one is taken meanwhile. The
// destructor stops the server and the sessions it serves; the server also
// ends with the test process.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

struct SshdOptions {
    bool passwordAuthentication = true;
    bool keyboardInteractive = true;
};

class SshdServer {
public:
    static constexpr int StartTimeoutMs = 20000;
    static constexpr int StartAttempts = 5;

    // True when this process runs as root and sshd and ssh-keygen are
    // installed; otherwise reason (when given) says what is missing.
    static bool available(QString* reason = nullptr);

    explicit SshdServer(const SshdOptions& options = {});
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    bool start();
    void stop();
    QString errorString() const { return FError; }
    // What sshd logged so far (why a login was refused, for instance).
    QString log();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return FPort; }
    QString user() const;
    QString password() const;
    QString home() const;
    QString homePath(const QString& relative) const;
    // Gives everything under home() to the login's user.
    bool handOver();
    // Sends signal to the processes serving the connections open now:
    // SIGSTOP for a server that stops answering (SIGCONT again), SIGKILL for
    // one that drops them. True when there were any.
    bool signalSessions(int signal);

    QString hostKeyFingerprint() const { return FFingerprint; }
    QString knownHostsLine() const;
    // The host's name with another ed25519 key: known_hosts after the
    // server's key changed.
    QString changedKnownHostsLine() const;

    QString clientKey() const;
    QString clientKeyWithPassphrase() const;
    QString clientKeyPassphrase() const;

private:
    bool prepareUser();
    bool prepareFiles();
    bool makeKey(const QString& name, const QString& passphrase);
    bool startOnce(bool* portTaken);
    bool writeConfig();
    bool waitUntilVersionLine();
    bool sendsVersionLine();
    bool fail(const QString& message);

    SshdOptions FOptions;
    QTemporaryDir FFolder;
    QProcess FProcess;
    QByteArray FOutput;
    QString FAddendum;
    QString FFingerprint;
    quint16 FPort = 0;
    QString FError;
};
