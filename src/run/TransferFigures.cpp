#include "run/TransferFigures.h"

#include <chrono>
#include <cmath>

QString FormatBytes(qint64 bytes)
{
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    double value = double(bytes) / 1024;
    int unit = 0;
    // Rounded to one decimal, 1023.96 KB would read "1024.0 KB".
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString FormatRate(double bytesPerSecond)
{
    return FormatBytes(qint64(std::llround(bytesPerSecond))) + QStringLiteral("/s");
}

QString Counted(qint64 count, const char* what)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(what)).arg(count == 1 ? "" : "s");
}

QString FormatTimeLeft(qint64 seconds)
{
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const qint64 hours = seconds / 3600;
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    return QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(seconds / 60 % 60)).arg(twoDigits(seconds % 60));
}

namespace {

QString RateAndTimeLeft(double rate, qint64 position, qint64 total)
{
    const qint64 left = qMax<qint64>(0, total - position);
    const qint64 secondsLeft = qint64(std::ceil(double(left) / rate));
    return FormatRate(rate) + QStringLiteral(", ") + FormatTimeLeft(secondsLeft) + QStringLiteral(" left");
}

qint64 SteadyMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TTransferRate::TTransferRate(TClock clock) : FClock(clock ? std::move(clock) : TClock(SteadyMicroseconds)) {}

void TTransferRate::Start()
{
    FHasBase = false;
    FKnown = false;
    FRate = 0;
}

void TTransferRate::Note(qint64 position)
{
    const qint64 now = FClock();
    // The first position is where the transfer stands (a resumed download
    // starts beyond 0), and the time before it was spent setting up: both
    // only mark where the counting starts. So does a position that went back.
    if (!FHasBase || position < FLastPosition) {
        FHasBase = true;
        FLastTime = now;
        FLastPosition = position;
        return;
    }
    const qint64 elapsed = now - FLastTime;
    // Bytes noted at the same clock tick count with the next sample, which
    // has a time to divide by.
    if (elapsed <= 0)
        return;
    const double sample = double(position - FLastPosition) * 1e6 / double(elapsed);
    // Weighed by the time it covers, so many short samples average as one
    // long one would.
    const double weight = 1 - std::exp(-double(elapsed) / double(WindowMicroseconds));
    FRate = FKnown ? FRate + weight * (sample - FRate) : sample;
    FKnown = true;
    FLastTime = now;
    FLastPosition = position;
}

QString TTransferRate::Text(qint64 position, qint64 total) const
{
    if (!FKnown || FRate <= 0)
        return {};
    return RateAndTimeLeft(FRate, position, total);
}
