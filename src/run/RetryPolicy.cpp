#include "run/RetryPolicy.h"

#include "ftp/FtpClient.h"
#include "ftp/WinsockErrors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace {

constexpr int kConnectionTimedOut = 10060;
constexpr int kConnectionRefused = 10061;
// How often a retry wait looks at the clock and at stop() when no other
// event wakes it.
constexpr int kWaitTickMs = 50;

// The reply code a failure reason starts with ("426 Connection closed"), 0
// when it starts with none.
int ReplyCodeOf(const QString& reason)
{
    if (reason.size() < 4 || (reason[3] != QLatin1Char(' ') && reason[3] != QLatin1Char('-')))
        return 0;
    bool ok = false;
    const int code = reason.left(3).toInt(&ok);
    return ok ? code : 0;
}

bool EndsWithSocketError(const QString& reason, int error)
{
    return reason.endsWith(QStringLiteral(": ") + SocketErrorDescription(error));
}

} // namespace

int RetryDelaySeconds(int delaySeconds, int retry)
{
    qint64 seconds = qMax(0, delaySeconds);
    for (int n = 1; n < retry && seconds < TRetrySettings::MaxRetryDelaySeconds; ++n)
        seconds *= 2;
    return int(qMin<qint64>(seconds, TRetrySettings::MaxRetryDelaySeconds));
}

bool IsRetryableConnectFailure(const TFtpClient& ftp, const QString& message)
{
    const QString reason = ftp.FailureReason();
    return ReplyCodeOf(message) == 421 || ReplyCodeOf(reason) == 421
        || EndsWithSocketError(reason, kConnectionRefused) || EndsWithSocketError(reason, kConnectionTimedOut);
}

QString ConnectFailureReason(const TFtpClient& ftp, const QString& message)
{
    if (ReplyCodeOf(message) == 421 && ReplyCodeOf(ftp.FailureReason()) != 421)
        return message.trimmed();
    return ftp.FailureReason();
}

bool IsRetryableTransferFailure(const TFtpClient& ftp)
{
    // Without the control connection the same transfer cannot be tried.
    if (!ftp.Connected())
        return false;
    switch (ReplyCodeOf(ftp.FailureReason())) {
    case 425:
    case 426:
    case 450:
    case 451:
        return true;
    default:
        return ftp.DataConnectionFailed();
    }
}

QString RetryLine(int delaySeconds, int attempt, int attempts, const QString& reason)
{
    QString line = QStringLiteral("Retrying in %1 s (attempt %2 of %3)").arg(delaySeconds).arg(attempt).arg(attempts);
    if (!reason.isEmpty())
        line += QStringLiteral(": ") + reason;
    return line;
}

bool WaitBeforeRetry(int seconds, const std::function<bool()>& stopped)
{
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    QTimer tick;   // wakes the wait when nothing else does
    tick.start(kWaitTickMs);
    while (!stopped()) {
        if (deadline.hasExpired())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return false;
}
