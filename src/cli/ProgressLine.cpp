/*
 * Builds one terminal progress line: a bar and percentage when the total is known, then the text,
 * cut one column short of width.
 */
#include "cli/ProgressLine.h"

#include <QtGlobal>

namespace {

constexpr int BarCells = 20;

QString Bar(qint64 position, qint64 total)
{
    const qint64 done = qBound<qint64>(0, position, total);
    // In long double: a product of two byte counts overflows 64 bits.
    const int percent = int((long double)done * 100 / total);
    const int cells = int((long double)done * BarCells / total);
    return QLatin1Char('[') + QString(cells, QLatin1Char('#')) + QString(BarCells - cells, QLatin1Char('-'))
         + QStringLiteral("] %1% ").arg(percent, 3);
}

} // namespace

QString ProgressLine(qint64 position, qint64 total, const QString& text, int width)
{
    const QString line = (total > 0 ? Bar(position, total) : QString()) + text;
    // The qMax matters: left() returns the whole string for a negative count, so width 0 would
    // otherwise print the full line.
    return line.left(qMax(0, width - 1));
}
