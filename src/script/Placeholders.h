#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Expands placeholders ("%%name%%", the name in any letter case) in a text.
//
// Names are matched by upper-casing text and name one UTF-16 unit at a time,
// a conversion that keeps the length of the text. A placeholder is looked up
// where it starts, so the work is linear in the size of the result: the text
// is never searched again from its start after a replacement.
//
// A value may hold further placeholders; each value is expanded once, when
// first needed, and reused. Once the text has been expanded it is scanned
// again, because a value next to its neighbours can form a new placeholder;
// that repeats until a scan replaces nothing (complete) or maxPasses scans
// were made.
//
// An expansion is incomplete, and Expand returns the text as given, when a
// value names itself (directly or through other values), when a scan changes
// nothing although it replaced placeholders, when the passes run out, or
// when the result would grow by more than MaxGrowth characters (or the work
// done would pass a multiple of that, which bounds crafted name sets).
class TPlaceholderExpander {
public:
    static constexpr qsizetype MaxGrowth = qsizetype(1) << 20;

    // A name added before (in any letter case) keeps its value.
    void Add(const QString& name, const QString& value);

    QString Expand(const QString& text, int maxPasses, bool* complete = nullptr) const;

private:
    class TRun;
    friend class TRun;

    struct TEntry {
        QString Value;
    };

    QList<TEntry> FEntries;
    QHash<QString, int> FIndexByUpperName;
    qsizetype FMaxNameLength = 0;
    bool FNameHoldsPercent = false;
};

// Upper case of one UTF-16 unit; ASCII, by far the most common, skips the
// Unicode tables.
inline QChar UpperUnit(QChar c)
{
    if (c.unicode() < 0x80)
        return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - (u'a' - u'A')) : c;
    return c.toUpper();
}

// Upper case of each UTF-16 unit on its own; the result is as long as text.
QString UpperKeepingLength(QStringView text);
