#pragma once

// HostileFtpServer: the misbehaving FTP server of hostile_ftpd.py, run by
// /usr/bin/python3 on 127.0.0.1 (::1 with the option "--ipv6", where it
// also understands EPSV and EPRT) with a port chosen by the system, in one
// of its scenarios ("plain", "reset-after-part", "short-then-226",
// "426-after-data", "bare-code-close", "late-final-reply",
// "third-party-active", "codeless-reply", "drip-feed", "reset-control",
// "preliminary-reply", "pasv-field-300", "pasv-port-0", "type-refused",
// "no-tls", "epsv-refused", "refuse-first-two", "drop-at-40-once",
// "450-once", "stall-at-40-once", "drop-at-40-once-no-rest",
// "upload-cut-at-40-once", "site-echo",
// "unread-upload", "endless-data", "endless-data-no-size",
// "short-after-size", "short-no-size", "tls-cut", "tls-no-close-sized",
// "tls-clean", "endless-reply", "endless-listings", "listing-from-file",
// "listing-from-file-nlst"; the script's table
// says what each does; the TLS ones read tls-cert.pem and tls-key.pem from
// the home folder). Any
// user and password log in; the home folder is its root ("/"). start()
// waits, bounded, until it listens; the destructor stops it.
//
//     HostileFtpServer server("short-then-226");
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//
// commands() lists every command line the server received so far, in order,
// without its line end: a server answers a command only after it has
// recorded it, so once the client has a reply the list holds its command.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class HostileFtpServer {
public:
    static constexpr int StartTimeoutMs = 20000;

    explicit HostileFtpServer(const QString& scenario, const QStringList& options = {});
    ~HostileFtpServer();
    HostileFtpServer(const HostileFtpServer&) = delete;
    HostileFtpServer& operator=(const HostileFtpServer&) = delete;

    bool start();
    void stop();
    QString errorString() const { return FError; }

    // "127.0.0.1", or "::1" with "--ipv6".
    QString host() const;
    quint16 port() const { return FPort; }
    QString user() const { return QStringLiteral("tester"); }
    QString password() const { return QStringLiteral("secret"); }
    QString home() const { return FHome.path(); }
    QString homePath(const QString& relative) const { return FHome.filePath(relative); }

    QStringList commands() const;

private:
    bool fail(const QString& message);

    QString FScenario;
    QStringList FOptions;
    QTemporaryDir FHome;
    QTemporaryDir FLogFolder;
    QProcess FProcess;
    quint16 FPort = 0;
    QString FError;
};
