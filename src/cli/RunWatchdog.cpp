#include "cli/RunWatchdog.h"

#include <QTimer>

namespace {

// Checking a clock a few times per period keeps the time to react within a
// quarter of it, without restarting a timer on every packet.
constexpr qint64 ChecksPerPeriod = 4;
constexpr qint64 LongestCheckMs = 1000;

} // namespace

TRunWatchdog::TRunWatchdog(qint64 timeoutMs, std::function<void()> onExpired, QObject* owner)
    : QObject(owner), FTimeoutMs(timeoutMs), FOnExpired(std::move(onExpired)), FTimer(new QTimer(this))
{
    FTimer->setInterval(int(qBound<qint64>(1, timeoutMs / ChecksPerPeriod, LongestCheckMs)));
    connect(FTimer, &QTimer::timeout, this, [this] { Check(); });
}

void TRunWatchdog::Start()
{
    FExpired = false;
    FLastSign.start();
    FTimer->start();
}

void TRunWatchdog::Stop()
{
    FTimer->stop();
}

void TRunWatchdog::Check()
{
    if (!FLastSign.hasExpired(FTimeoutMs))
        return;
    FTimer->stop();
    FExpired = true;
    if (FOnExpired)
        FOnExpired();
}
