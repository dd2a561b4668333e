#include "script/Placeholders.h"

namespace {

const QString kMark = QStringLiteral("%%");

bool MatchesUpper(const QString& upper, qsizetype at, const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (upper[at + i] != name[i].toUpper())
            return false;
    }
    return true;
}

} // namespace

QString UpperKeepingLength(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        c = c.toUpper();
    return upper;
}

TPlaceholderReplacer::TPlaceholderReplacer(const QString& text)
    : FText(text), FUpper(UpperKeepingLength(text)), FMaxLength(text.size() + MaxGrowth)
{
}

// Every "%%NAME%%" starts at some "%%", so trying each "%%" in turn finds the
// first placeholder without building the pattern.
qsizetype TPlaceholderReplacer::Find(const QString& name) const
{
    const qsizetype length = name.size() + 2 * kMark.size();
    for (qsizetype p = FUpper.indexOf(kMark); p >= 0; p = FUpper.indexOf(kMark, p + 1)) {
        if (p + length > FUpper.size())
            return -1;
        if (MatchesUpper(FUpper, p + kMark.size(), name)
            && QStringView(FUpper).sliced(p + length - kMark.size(), kMark.size()) == kMark)
            return p;
    }
    return -1;
}

bool TPlaceholderReplacer::Replace(const QString& name, const QString& value)
{
    if (FExhausted)
        return false;
    const qsizetype placeholderLength = name.size() + 2 * kMark.size();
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
