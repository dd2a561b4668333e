#pragma once

// PyFtpServer: a real FTP server (pyftpdlib, run by /usr/bin/python3) on
// 127.0.0.1 with a port chosen by the system and a temporary home folder
// that is its root ("/"). start() waits, bounded, until it accepts
// connections; the destructor stops it. Options of pyftpd.py change its
// manners: "--refuse-quit"; "--ipv6" listens on ::1 (see host());
// "--tls" serves explicit FTPS only, with TestCertificates' self-signed
// certificate unless tlsOptions() names another; "--reply-delay MS" answers
// every command late, "--threaded" serves each session in a thread.
//
//     PyFtpServer ftpd;
//     QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
//     PyFtpServer secure(PyFtpServer::tlsOptions(TestCertificates::Kind::CaSigned) << "--ipv6");

#include "support/TestCertificates.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PyFtpServer {
public:
    static constexpr int StartTimeoutMs = 20000;

    explicit PyFtpServer(const QStringList& options = {});
    // "--tls" with the certificate and key of the given kind.
    static QStringList tlsOptions(TestCertificates::Kind certificate);
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    bool start();
    void stop();
    QString errorString() const { return FError; }

    // "127.0.0.1", or "::1" with "--ipv6".
    QString host() const;
    quint16 port() const { return FPort; }
    QString user() const { return QStringLiteral("vellotest"); }
    QString password() const { return QStringLiteral("pw-4711"); }
    // Sends signal to the server, which serves every connection in its one
    // process (SIGSTOP: a server that stops answering, SIGCONT again). True
    // when it runs.
    bool signalSessions(int signal);
    QString home() const { return FHome.path(); }
    QString homePath(const QString& relative) const { return FHome.filePath(relative); }

private:
    QStringList serverOptions() const;
    bool readPort();
    bool waitUntilAccepting();
    bool fail(const QString& message);

    QTemporaryDir FHome;
    QStringList FOptions;
    QProcess FProcess;
    quint16 FPort = 0;
    QString FError;
};
