#include "run/TransferFigures.h"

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

QString FormatTimeLeft(qint64 seconds)
{
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const qint64 hours = seconds / 3600;
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    return QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(seconds / 60 % 60)).arg(twoDigits(seconds % 60));
}

QString TransferRateText(qint64 position, qint64 total, qint64 elapsedMs)
{
    if (elapsedMs <= 0 || position <= 0)
        return {};
    const double rate = double(position) * 1000 / double(elapsedMs);
    const qint64 left = qMax<qint64>(0, total - position);
    const qint64 secondsLeft = qint64(std::ceil(double(left) / rate));
    return FormatRate(rate) + QStringLiteral(", ") + FormatTimeLeft(secondsLeft) + QStringLiteral(" left");
}
