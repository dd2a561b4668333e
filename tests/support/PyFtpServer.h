#pragma once

// PyFtpServer: a real FTP server (pyftpdlib, run by /usr/bin/python3) on
// 127.0.0.1 with a port chosen by the system and a temporary home folder
// that is its root ("/"). start() waits, bounded, until it accepts
// connections; the destructor stops it. Options of pyftpd.py (such as
// "--refuse-quit") change its manners.
//
//     PyFtpServer ftpd;
//     QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PyFtpServer {
public:
    static constexpr int StartTimeoutMs = 20000;

    explicit PyFtpServer(const QStringList& options = {});
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    bool start();
    void stop();
    QString errorString() const { return FError; }

    quint16 port() const { return FPort; }
    QString user() const { return QStringLiteral("vellotest"); }
    QString password() const { return QStringLiteral("pw-4711"); }
    QString home() const { return FHome.path(); }
    QString homePath(const QString& relative) const { return FHome.filePath(relative); }

private:
    bool readPort();
    bool waitUntilAccepting();
    bool fail(const QString& message);

    QTemporaryDir FHome;
    QStringList FOptions;
    QProcess FProcess;
    quint16 FPort = 0;
    QString FError;
};
