#pragma once

// Only '0'..'9': protocol and template numbers never take the other Unicode
// digits that QChar::isDigit accepts.

#include <QChar>

inline bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
