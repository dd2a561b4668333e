#include "run/RetryPolicy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace {

// How often a retry wait looks at the clock and at stop() when no other
// event wakes it.
constexpr int kWaitTickMs = 50;

} // namespace

int RetryDelaySeconds(int delaySeconds, int retry)
{
    qint64 seconds = qMax(0, delaySeconds);
    for (int n = 1; n < retry && seconds < TRetrySettings::MaxRetryDelaySeconds; ++n)
        seconds *= 2;
    return int(qMin<qint64>(seconds, TRetrySettings::MaxRetryDelaySeconds));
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
