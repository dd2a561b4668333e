#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Expands placeholders ("%%name%%", the name in any letter case) in a text.
//
// The names apply one after the other, in the order they were added: each
// replaces all of its placeholders in the text as the names before it left
// it, from left to right as a plain replace-all does (a replaced placeholder
// is gone before the next one is looked for, and what its value brought in is
// not looked at by the same name again), then the next name works on the
// result. With names b then a, "%%a%%b%%" becomes "%%a" followed by b's value.
// A value may bring in placeholders: those of later names are replaced in
// the same pass; those of earlier names, of its own name, and those formed
// where a value meets its neighbours, in the next pass. Passes repeat until
// one replaces nothing (complete) or maxPasses passes were made.
//
// Names are matched by upper-casing text and name one UTF-16 unit at a time,
// a conversion that keeps the length of the text. The text is held as a list
// of units with an index, per name, of where its placeholders start; a
// replacement looks only at its own surroundings to keep the index up to
// date, so the text is never searched again from its start and the work stays
// linear in the size of the text.
//
// An expansion is incomplete, and Expand returns the text as given, when the
// passes run out (a value that names itself, directly or through others),
// when the text would at any step grow by more than MaxGrowth characters
// (placeholders waiting for a later name count too), or when the work done
// would pass a multiple of that (which bounds crafted name sets).
class TPlaceholderExpander {
public:
    static constexpr qsizetype MaxGrowth = qsizetype(1) << 20;

    // A name added before (in any letter case) keeps its value and place.
    void Add(const QString& name, const QString& value);

    QString Expand(const QString& text, int maxPasses, bool* complete = nullptr) const;

private:
    class TRun;
    friend class TRun;

    struct TEntry {
        QString Value;
        QString Placeholder;   // "%%NAME%%", upper case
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
