#pragma once

#include <QString>
#include <QStringView>

// The script format treats the characters with codes 0 to 32 (controls and
// the space) as blanks when it trims command lines, names and list items.

inline bool IsControlOrSpace(QChar c) { return c.unicode() <= 32; }

// The text without characters of codes 0 to 32 at its start.
inline QString TrimControlLeft(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && IsControlOrSpace(text[start]))
        ++start;
    return text.mid(start).toString();
}

// The text without the characters at either end for which drop is true.
template <typename TDrop>
QStringView TrimWhere(QStringView text, TDrop drop)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && drop(text[start]))
        ++start;
    while (end > start && drop(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// The text without characters of codes 0 to 32 at either end.
inline QString TrimControl(QStringView text)
{
    return TrimWhere(text, IsControlOrSpace).toString();
}
