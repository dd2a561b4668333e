#pragma once

#include <QString>

// Replaces placeholders ("%%name%%", the name in any letter case) in one text.
//
// Names are matched by upper-casing text and name one UTF-16 unit at a time,
// a conversion that keeps the length of the text. After each replacement the
// search starts again from the beginning, so a value may bring in further
// placeholders.
//
// A value that holds its own placeholder, directly or through other values,
// would grow the text for ever. Every replacer therefore has a budget: at
// most MaxReplacements replacements, and the text may grow by at most
// MaxGrowth characters. A replacement beyond the budget is not made; the
// replacer keeps the text reached and reports itself exhausted, and every
// later Replace is a no-op. The bounds sit far above what a real command line
// needs and keep the worst case to a fraction of a second.
class TPlaceholderReplacer {
public:
    static constexpr int MaxReplacements = 4096;
    static constexpr qsizetype MaxGrowth = 65536;

    explicit TPlaceholderReplacer(const QString& text);

    // Replaces every placeholder of name by value, which is inserted
    // unchanged. Returns false when the budget ran out.
    bool Replace(const QString& name, const QString& value);

    const QString& Text() const { return FText; }
    bool Exhausted() const { return FExhausted; }

private:
    qsizetype Find(const QString& name) const;

    QString FText;
    QString FUpper;          // FText upper-cased, kept in step with it
    qsizetype FMaxLength;
    int FReplacementsLeft = MaxReplacements;
    bool FExhausted = false;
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
QString UpperKeepingLength(const QString& text);
