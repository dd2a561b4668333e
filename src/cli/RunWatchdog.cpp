#include "cli/RunWatchdog.h"

#include <QDeadlineTimer>
#include <QTimer>

namespace {

// Checking a clock a few times per period keeps the time to react within a
// quarter of it, without restarting a timer on every packet.
constexpr qint64 ChecksPerPeriod = 4;
constexpr qint64 LongestCheckMs = 1000;

} // namespace

qint64 TRunWatchdog::SteadyNow()
{
    return QDeadlineTimer::current().deadline();
}

TRunWatchdog::TRunWatchdog(qint64 timeoutMs, std::function<void()> onExpired, QObject* owner, TClock now)
    : QObject(owner),
      FTimeoutMs(timeoutMs),
      FOnExpired(std::move(onExpired)),
      FNow(std::move(now)),
      FTimer(new QTimer(this))
{
    FTimer->setInterval(int(qBound<qint64>(1, timeoutMs / ChecksPerPeriod, LongestCheckMs)));
    connect(FTimer, &QTimer::timeout, this, [this] { Check(); });
}

void TRunWatchdog::Start()
{
    FExpired = false;
    FWatching = true;
    FLastSign = FNow();
    FTimer->start();
}

void TRunWatchdog::Stop()
{
    FWatching = false;
    FTimer->stop();
}

void TRunWatchdog::Check()
{
    if (FWatching && Paused && Paused())
        Sign();
    if (!FWatching || FNow() - FLastSign < FTimeoutMs)
        return;
    Stop();
    FExpired = true;
    if (FOnExpired)
        FOnExpired();
}
