#include "script/Placeholders.h"

#include <utility>

namespace {

constexpr qsizetype kMarkLength = 2;   // "%%"
// Work allowed per character of the longest result: scanning and copying
// of a sane expansion stays far below it.
constexpr qsizetype kWorkPerResultChar = 8;

bool IsMarkAt(QStringView text, qsizetype at)
{
    return at >= 0 && at + kMarkLength <= text.size() && text[at] == u'%' && text[at + 1] == u'%';
}

} // namespace

QString UpperKeepingLength(QStringView text)
{
    QString upper(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        upper[i] = UpperUnit(text[i]);
    return upper;
}

void TPlaceholderExpander::Add(const QString& name, const QString& value)
{
    const QString key = UpperKeepingLength(name);
    if (FIndexByUpperName.contains(key))
        return;
    FIndexByUpperName.insert(key, FEntries.size());
    FEntries.append(TEntry{value});
    FMaxNameLength = qMax(FMaxNameLength, name.size());
    FNameHoldsPercent = FNameHoldsPercent || name.contains(u'%');
}

// The state of one Expand call: the values expanded so far and the work
// left. A scan keeps its own stack of sources (the text, then the value being
// expanded inside it, and so on), so a long chain of values cannot exhaust
// the call stack.
class TPlaceholderExpander::TRun {
public:
    TRun(const TPlaceholderExpander& owner, qsizetype maxLength)
        : FOwner(owner), FMaxLength(maxLength), FWorkLeft(kWorkPerResultChar * maxLength),
          FStates(owner.FEntries.size(), TState::Pending), FExpanded(owner.FEntries.size())
    {
    }

    // One scan of text into result, counting the placeholders replaced.
    // False when the expansion cannot finish within the bounds.
    bool Scan(const QString& text, QString& result, int& replacements);

private:
    enum class TState { Pending, Expanding, Done };

    struct TFrame {
        QStringView Source;
        int Entry = -1;          // whose value Source is; -1 for the text
        qsizetype Copied = 0;    // Source before this is in Out already
        QString Out;
    };

    struct TMatch {
        int Entry = -1;
        qsizetype Start = 0, End = 0;
    };

    TMatch NextMatch(const TFrame& frame);
    int EntryNamedAt(QStringView source, qsizetype nameStart, qsizetype& nameEnd);
    bool Charge(qsizetype work);
    bool Append(QString& out, QStringView part);

    const TPlaceholderExpander& FOwner;
    const qsizetype FMaxLength;
    qsizetype FWorkLeft;
    QList<TState> FStates;
    QList<QString> FExpanded;
};

bool TPlaceholderExpander::TRun::Charge(qsizetype work)
{
    FWorkLeft -= work;
    return FWorkLeft >= 0;
}

bool TPlaceholderExpander::TRun::Append(QString& out, QStringView part)
{
    if (out.size() + part.size() > FMaxLength || !Charge(part.size()))
        return false;
    out.append(part);
    return true;
}

// The entry whose placeholder name starts at nameStart, or -1. Without a
// "%" in any name, only the first "%" after nameStart can close the name.
int TPlaceholderExpander::TRun::EntryNamedAt(QStringView source, qsizetype nameStart,
                                            qsizetype& nameEnd)
{
    const QStringView window =
        source.sliced(nameStart, qMin(source.size() - nameStart, FOwner.FMaxNameLength + kMarkLength));
    for (qsizetype at = window.indexOf(u'%'); at >= 0; at = window.indexOf(u'%', at + 1)) {
        if (IsMarkAt(window, at)) {
            if (!Charge(at))
                return -1;
            const int entry = FOwner.FIndexByUpperName.value(UpperKeepingLength(window.first(at)), -1);
            if (entry >= 0) {
                nameEnd = nameStart + at;
                return entry;
            }
        }
        if (!FOwner.FNameHoldsPercent)
            break;
    }
    return -1;
}

TPlaceholderExpander::TRun::TMatch TPlaceholderExpander::TRun::NextMatch(const TFrame& frame)
{
    const QStringView source = frame.Source;
    for (qsizetype p = source.indexOf(u"%%", frame.Copied); p >= 0; p = source.indexOf(u"%%", p + 1)) {
        qsizetype nameEnd = 0;
        const int entry = EntryNamedAt(source, p + kMarkLength, nameEnd);
        if (entry >= 0)
            return TMatch{entry, p, nameEnd + kMarkLength};
        if (FWorkLeft < 0)
            break;
    }
    return TMatch{};
}

bool TPlaceholderExpander::TRun::Scan(const QString& text, QString& result, int& replacements)
{
    replacements = 0;
    QList<TFrame> stack{TFrame{text, -1, 0, {}}};
    if (!Charge(text.size()))
        return false;
    for (;;) {
        TFrame& frame = stack.last();
        const TMatch match = NextMatch(frame);
        if (FWorkLeft < 0)
            return false;
        if (match.Entry < 0) {
            if (!Append(frame.Out, frame.Source.sliced(frame.Copied)))
                return false;
            if (stack.size() == 1) {
                result = std::move(frame.Out);
                return true;
            }
            const int entry = frame.Entry;
            FExpanded[entry] = std::move(frame.Out);
            FStates[entry] = TState::Done;
            stack.removeLast();
            if (!Append(stack.last().Out, FExpanded[entry]))
                return false;
            continue;
        }
        ++replacements;
        if (!Append(frame.Out, frame.Source.sliced(frame.Copied, match.Start - frame.Copied)))
            return false;
        frame.Copied = match.End;
        switch (FStates[match.Entry]) {
        case TState::Done:
            if (!Append(frame.Out, FExpanded[match.Entry]))
                return false;
            break;
        case TState::Expanding:
            return false;   // the value names itself
        case TState::Pending: {
            const QString& value = FOwner.FEntries[match.Entry].Value;
            if (!Charge(value.size()))
                return false;
            FStates[match.Entry] = TState::Expanding;
            stack.append(TFrame{value, match.Entry, 0, {}});
            break;
        }
        }
    }
}

QString TPlaceholderExpander::Expand(const QString& text, int maxPasses, bool* complete) const
{
    if (complete)
        *complete = true;
    if (!text.contains(u"%%"))
        return text;
    TRun run(*this, text.size() + MaxGrowth);
    QString current = text;
    for (int pass = 0; pass < maxPasses; ++pass) {
        QString next;
        int replacements = 0;
        if (!run.Scan(current, next, replacements))
            break;
        if (replacements == 0)
            return current;
        // Placeholders replaced and the text unchanged: every further scan
        // would do the same.
        if (next == current)
            break;
        current = std::move(next);
    }
    if (complete)
        *complete = false;
    return text;
}
