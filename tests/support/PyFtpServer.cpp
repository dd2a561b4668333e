/*
 * Runs pyftpd.py under python3 as a child process with fixed credentials and a temporary home.
 * start checks the home folder and, for TLS, the shared test certificates, then launches the
 * script. readPort takes the port from the script's first output line, and waitUntilAccepting
 * probes until a greeting arrives. Every failure goes through fail, which keeps the message for
 * errorString and stops the process.
 */
#include "support/PyFtpServer.h"

#include "support/TestPaths.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <csignal>

namespace {
const QString python = QStringLiteral("/usr/bin/python3");
}

PyFtpServer::PyFtpServer(const QStringList& options) : FOptions(options) {}

QStringList PyFtpServer::tlsOptions(TestCertificates::Kind certificate)
{
    const TestCertificates& certificates = TestCertificates::instance();
    return {"--tls", "--certfile", certificates.certificateFile(certificate), "--keyfile",
            certificates.keyFile(certificate)};
}

QString PyFtpServer::host() const
{
    return FOptions.contains("--ipv6") ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
}

QStringList PyFtpServer::serverOptions() const
{
    if (FOptions.contains("--tls") && !FOptions.contains("--certfile"))
        return FOptions + tlsOptions(TestCertificates::Kind::SelfSigned).mid(1);
    return FOptions;
}

PyFtpServer::~PyFtpServer()
{
    stop();
}

bool PyFtpServer::start()
{
    if (!FHome.isValid())
        return fail("cannot create a temporary home folder");
    if (FOptions.contains("--tls") && !TestCertificates::instance().isValid())
        return fail(TestCertificates::instance().errorString());
    FProcess.setProgram(python);
    FProcess.setArguments(QStringList{QStringLiteral(VELLOMAT_TEST_SUPPORT_DIR "/pyftpd.py"), "--home",
                                      FHome.path(), "--user", user(), "--password", password()}
                          + serverOptions());
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start();
    if (!FProcess.waitForStarted(StartTimeoutMs))
        return fail(python + " does not start: " + FProcess.errorString());
    return readPort() && waitUntilAccepting();
}

bool PyFtpServer::signalSessions(int signal)
{
    // Signals the server process itself, not its descendants; true only when it runs and kill
    // succeeds.
    return FProcess.state() == QProcess::Running && ::kill(pid_t(FProcess.processId()), signal) == 0;
}

void PyFtpServer::stop()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.closeWriteChannel();  // the script exits on end of input
    // Termination follows at once instead of waiting for the script to see end of input. A process
    // still alive after 5 s is killed.
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool PyFtpServer::readPort()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!FProcess.canReadLine()) {
        if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired())
            break;
        FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
    if (line.startsWith("PORT ")) {
        FPort = quint16(line.mid(5).toUInt());
        if (FPort != 0)
            return true;
    }
    // A line starting with ERROR is reported as pyftpdlib being unusable. A PORT of 0, an empty
    // line at the deadline or any other line falls through to the generic message.
    if (line.startsWith("ERROR "))
        return fail("python3-pyftpdlib is not usable (" + line.mid(6)
                    + "); scripts/bootstrap.sh installs it");
    return fail("pyftpdlib did not report its port within "
                + QString::number(StartTimeoutMs / 1000) + " s; output: " + line
                + QString::fromUtf8(FProcess.readAllStandardError()));
}

bool PyFtpServer::waitUntilAccepting()
{
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        // A fresh socket is used for each attempt. A refused or silent attempt retries until the
        // deadline, and a process that has exited ends the loop early.
        QTcpSocket probe;
        probe.connectToHost(host(), FPort);
        // The greeting shows the server loop is serving, not just bound.
        if (probe.waitForConnected(2000) && probe.waitForReadyRead(5000)
            && probe.readAll().startsWith("220"))
            return true;
        if (FProcess.state() == QProcess::NotRunning)
            break;
    }
    return fail("pyftpdlib on port " + QString::number(FPort) + " does not greet; stderr: "
                + QString::fromUtf8(FProcess.readAllStandardError()));
}

bool PyFtpServer::fail(const QString& message)
{
    FError = message;
    stop();
    return false;
}
