#include "script/Placeholders.h"

namespace {

constexpr qsizetype kMarkLength = 2;   // "%%"

bool MatchesUpper(QStringView upper, QStringView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (upper[i] != UpperUnit(name[i]))
            return false;
    }
    return true;
}

bool IsMarkAt(QStringView text, qsizetype at)
{
    return at + kMarkLength <= text.size() && text[at] == u'%' && text[at + 1] == u'%';
}

} // namespace

QString UpperKeepingLength(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        c = UpperUnit(c);
    return upper;
}

TPlaceholderReplacer::TPlaceholderReplacer(const QString& text)
    : FText(text), FUpper(UpperKeepingLength(text)), FMaxLength(text.size() + MaxGrowth)
{
}

// Every "%%NAME%%" starts at some "%", so trying each "%" in turn finds the
// first placeholder without building the pattern for each name.
qsizetype TPlaceholderReplacer::Find(const QString& name) const
{
    const QStringView upper(FUpper);
    const qsizetype length = name.size() + 2 * kMarkLength;
    for (qsizetype p = upper.indexOf(u'%'); p >= 0 && p + length <= upper.size();
         p = upper.indexOf(u'%', p + 1)) {
        if (IsMarkAt(upper, p) && MatchesUpper(upper.sliced(p + kMarkLength, name.size()), name)
            && IsMarkAt(upper, p + kMarkLength + name.size()))
            return p;
    }
    return -1;
}

bool TPlaceholderReplacer::Replace(const QString& name, const QString& value)
{
    if (FExhausted)
        return false;
    const qsizetype placeholderLength = name.size() + 2 * kMarkLength;
    QString upperValue;
    for (qsizetype p = Find(name); p >= 0; p = Find(name)) {
        if (FReplacementsLeft == 0 || FText.size() - placeholderLength + value.size() > FMaxLength) {
            FExhausted = true;
            return false;
        }
        if (upperValue.isNull())
            upperValue = UpperKeepingLength(value);
        FText.replace(p, placeholderLength, value);
        FUpper.replace(p, placeholderLength, upperValue);
        --FReplacementsLeft;
    }
    return true;
}
