/*
 * Runs hostile_ftpd.py as a child process and reads back what it reports. start builds the command
 * line (script, home, log file, options, then the scenario last) and waits for a "PORT n" line on
 * standard output. On any failure it records the text and stops the process through fail. commands
 * reads the log file that the script writes in the temporary log folder.
 */
#include "support/HostileFtpServer.h"

#include "support/TestPaths.h"

#include <QDeadlineTimer>
#include <QFile>

namespace {
const QString python = QStringLiteral("/usr/bin/python3");
}

HostileFtpServer::HostileFtpServer(const QString& scenario, const QStringList& options)
    : FScenario(scenario), FOptions(options)
{
}

QString HostileFtpServer::host() const
{
    return FOptions.contains("--ipv6") ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
}

HostileFtpServer::~HostileFtpServer()
{
    stop();
}

bool HostileFtpServer::start()
{
    if (!FHome.isValid() || !FLogFolder.isValid())
        return fail("cannot create a temporary folder");
    FProcess.setProgram(python);
    FProcess.setArguments(QStringList{QStringLiteral(VELLOMAT_TEST_SUPPORT_DIR "/hostile_ftpd.py"), "--home",
                                      FHome.path(), "--log", FLogFolder.filePath("commands.log")}
                          + FOptions + QStringList{FScenario});
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start();
    if (!FProcess.waitForStarted(StartTimeoutMs))
        return fail(python + " does not start: " + FProcess.errorString());

    const QDeadlineTimer deadline(StartTimeoutMs);
    // Each wait is at least 1 ms as the deadline runs out. The loop also ends when the script
    // exits before it prints a line.
    while (!FProcess.canReadLine() && FProcess.state() != QProcess::NotRunning && !deadline.hasExpired())
        FProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
    if (line.startsWith("PORT "))
        FPort = quint16(line.mid(5).toUInt());
    // A missing or unparsable port leaves FPort at 0: "PORT 40123" gives 40123, and any other
    // first line gives 0.
    if (FPort == 0)
        return fail("the hostile server (" + FScenario + ") did not report its port; output: " + line
                    + QString::fromUtf8(FProcess.readAllStandardError()));
    return true;
}

void HostileFtpServer::stop()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.closeWriteChannel();  // the script exits on end of input
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

QStringList HostileFtpServer::commands() const
{
    // Each log line holds one command, hex-encoded; a missing log yields an empty list.
    QFile log(FLogFolder.filePath("commands.log"));
    QStringList lines;
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    while (!log.atEnd()) {
        const QByteArray hex = log.readLine().trimmed();
        lines << QString::fromUtf8(QByteArray::fromHex(hex));
    }
    return lines;
}

bool HostileFtpServer::fail(const QString& message)
{
    FError = message;
    stop();
    return false;
}
