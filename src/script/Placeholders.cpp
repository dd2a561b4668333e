#include "script/Placeholders.h"

#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kMarkLength = 2;   // "%%"
// Work allowed per character the text may reach: a replacement costs its
// placeholder, its value and a look at both its edges, which a sane
// expansion keeps far below this.
constexpr qsizetype kWorkPerTextChar = 64;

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
    FEntries.append(TEntry{value, QStringLiteral("%%") + key + QStringLiteral("%%")});
    FMaxNameLength = qMax(FMaxNameLength, name.size());
    FNameHoldsPercent = FNameHoldsPercent || name.contains(u'%');
}

// One Expand call. The text is a doubly linked list of units, so that a
// replacement costs its own size wherever it is. Each name has a list of
// places where one of its placeholders started when it was seen; a place may
// have gone stale since (its units replaced, or changed around it), so each
// is checked against the text when its name's turn comes.
class TPlaceholderExpander::TRun {
public:
    TRun(const TPlaceholderExpander& owner, const QString& text)
        : FOwner(owner), FMaxLength(text.size() + MaxGrowth), FLength(text.size()),
          FWorkLeft(kWorkPerTextChar * FMaxLength), FPlaces(owner.FEntries.size()),
          FValuePlaces(owner.FEntries.size())
    {
        // Unit i is node i + 2, after the head and tail.
        const int units = int(text.size());
        FNodes.resize(size_t(units) + 2);
        FNodes[kHead] = TNode{0, kHead, units > 0 ? 2 : kTail, 0, 0};
        FNodes[kTail] = TNode{0, units > 0 ? units + 1 : kHead, kTail, 0, 0};
        for (int i = 0; i < units; ++i)
            FNodes[size_t(i) + 2] = TNode{text[i].unicode(), i == 0 ? kHead : i + 1, i + 1 < units ? i + 3 : kTail, 0, 0};
        FInitialText = text;
    }

    // False when the expansion cannot finish within the bounds.
    bool Run(int maxPasses);
    QString Result() const;

private:
    static constexpr int kHead = 0;
    static constexpr int kTail = 1;
    static constexpr int kGone = -1;   // Prev of a node no longer in the text

    struct TNode {
        char16_t Unit;
        int Prev, Next;
        // The step that linked this node to the one before it; a placeholder
        // whose inner links are that new was not in the text when the step
        // began.
        int Linked;
        quint32 Generation;   // raised when the node leaves the text
    };

    struct TPlace {
        int Node;
        quint32 Generation;
    };

    struct TValuePlace {
        qsizetype Offset;
        int Entry;
    };

    bool Charge(qsizetype work)
    {
        FWorkLeft -= work;
        return FWorkLeft >= 0;
    }

    // Calls found(entry, end) for every name whose placeholder starts at
    // `at` of units, end being the index after its closing mark.
    template <typename TFound>
    bool PlaceholdersAt(QStringView units, qsizetype at, TFound&& found);
    bool NoteAll(const QString& text);
    void Note(int entry, int node);
    const std::vector<TValuePlace>& ValuePlaces(int entry);

    bool Step(int entry);
    // Whether entry's placeholder starts at node, its inner links older
    // than step; *after is the node that follows it.
    bool PlaceholderAt(int node, int entry, int step, int* after = nullptr);
    bool Replace(int first, int after, int entry);
    bool NoteAcross(int boundary, int firstStart);
    bool AnyLeft();
    int NewNode(char16_t unit);
    void Link(int left, int right);

    const TPlaceholderExpander& FOwner;
    const qsizetype FMaxLength;
    qsizetype FLength;
    qsizetype FWorkLeft;
    QString FInitialText;
    std::vector<TNode> FNodes;
    std::vector<int> FFree;
    std::vector<std::vector<TPlace>> FPlaces;
    std::vector<std::optional<std::vector<TValuePlace>>> FValuePlaces;
    // Names with places to look at in this pass and in the next one.
    std::set<int> FThisPass, FNextPass;
    int FEntryInHand = -1;
    int FStep = 0;
};

template <typename TFound>
bool TPlaceholderExpander::TRun::PlaceholdersAt(QStringView units, qsizetype at, TFound&& found)
{
    const qsizetype nameStart = at + kMarkLength;
    if (nameStart > units.size())
        return true;
    const QStringView window =
        units.sliced(nameStart, qMin(units.size() - nameStart, FOwner.FMaxNameLength + kMarkLength));
    // Without a "%" in any name, only the first "%" after the mark can close it.
    for (qsizetype close = window.indexOf(u'%'); close >= 0; close = window.indexOf(u'%', close + 1)) {
        if (close + 1 < window.size() && window[close + 1] == u'%') {
            if (!Charge(close + 1))
                return false;
            const int entry = FOwner.FIndexByUpperName.value(UpperKeepingLength(window.first(close)), -1);
            if (entry >= 0)
                found(entry, nameStart + close + kMarkLength);
        }
        if (!FOwner.FNameHoldsPercent)
            break;
    }
    return true;
}

void TPlaceholderExpander::TRun::Note(int entry, int node)
{
    FPlaces[size_t(entry)].push_back(TPlace{node, FNodes[size_t(node)].Generation});
    (entry > FEntryInHand ? FThisPass : FNextPass).insert(entry);
}

bool TPlaceholderExpander::TRun::NoteAll(const QString& text)
{
    if (!Charge(text.size()))
        return false;
    for (qsizetype at = text.indexOf(u"%%"); at >= 0; at = text.indexOf(u"%%", at + 1)) {
        if (!PlaceholdersAt(text, at, [&](int entry, qsizetype) { Note(entry, int(at) + 2); }))
            return false;
    }
    return true;
}

const std::vector<TPlaceholderExpander::TRun::TValuePlace>& TPlaceholderExpander::TRun::ValuePlaces(int entry)
{
    std::optional<std::vector<TValuePlace>>& places = FValuePlaces[size_t(entry)];
    if (!places) {
        places.emplace();
        const QString& value = FOwner.FEntries[entry].Value;
        Charge(value.size());
        for (qsizetype at = value.indexOf(u"%%"); at >= 0 && FWorkLeft >= 0; at = value.indexOf(u"%%", at + 1))
            PlaceholdersAt(value, at, [&](int found, qsizetype) { places->push_back(TValuePlace{at, found}); });
    }
    return *places;
}

bool TPlaceholderExpander::TRun::PlaceholderAt(int node, int entry, int step, int* after)
{
    const QString& placeholder = FOwner.FEntries[entry].Placeholder;
    int at = node;
    for (qsizetype k = 0; k < placeholder.size(); ++k) {
        const TNode& n = FNodes[size_t(at)];
        if (at == kTail || (k > 0 && n.Linked >= step) || UpperUnit(QChar(n.Unit)) != placeholder[k]) {
            Charge(k + 1);
            return false;
        }
        at = n.Next;
    }
    Charge(placeholder.size());
    if (after)
        *after = at;
    return true;
}

int TPlaceholderExpander::TRun::NewNode(char16_t unit)
{
    if (FFree.empty()) {
        FNodes.push_back(TNode{unit, kGone, kGone, FStep, 0});
        return int(FNodes.size()) - 1;
    }
    const int node = FFree.back();
    FFree.pop_back();
    FNodes[size_t(node)].Unit = unit;
    FNodes[size_t(node)].Linked = FStep;
    return node;
}

void TPlaceholderExpander::TRun::Link(int left, int right)
{
    FNodes[size_t(left)].Next = right;
    FNodes[size_t(right)].Prev = left;
    FNodes[size_t(right)].Linked = FStep;
}

// The placeholder from first up to after gives way to entry's value. The
// value's own placeholders are noted from its scan; those that cross one of
// its edges (or, for an empty value, the seam it leaves) from a look at the
// units around that edge.
bool TPlaceholderExpander::TRun::Replace(int first, int after, int entry)
{
    const QString& value = FOwner.FEntries[entry].Value;
    const qsizetype placeholderLength = FOwner.FEntries[entry].Placeholder.size();
    FLength += value.size() - placeholderLength;
    if (FLength > FMaxLength || !Charge(value.size() + placeholderLength))
        return false;
    const int left = FNodes[size_t(first)].Prev;
    for (int node = first; node != after;) {
        TNode& n = FNodes[size_t(node)];
        const int next = n.Next;
        n.Prev = n.Next = kGone;
        ++n.Generation;
        FFree.push_back(node);
        node = next;
    }
    QVarLengthArray<int, 64> valueNodes(value.size());
    int previous = left;
    for (qsizetype i = 0; i < value.size(); ++i) {
        valueNodes[i] = NewNode(value[i].unicode());
        Link(previous, valueNodes[i]);
        previous = valueNodes[i];
    }
    Link(previous, after);
    for (const TValuePlace& place : ValuePlaces(entry))
        Note(place.Entry, valueNodes[place.Offset]);
    if (value.isEmpty())
        return NoteAcross(after, -1);
    return NoteAcross(valueNodes[0], -1) && NoteAcross(after, valueNodes[0]);
}

// Notes the placeholders that start before boundary (not before firstStart,
// when given) and reach it.
bool TPlaceholderExpander::TRun::NoteAcross(int boundary, int firstStart)
{
    if (boundary == kTail)
        return true;
    const qsizetype reach = FOwner.FMaxNameLength + 2 * kMarkLength - 1;
    QVarLengthArray<int, 64> nodes;
    for (int at = boundary; nodes.size() < reach && at != firstStart;) {
        at = FNodes[size_t(at)].Prev;
        if (at == kHead)
            break;
        nodes.append(at);
    }
    // Every placeholder starts with a "%": most edges have none before them.
    if (std::none_of(nodes.begin(), nodes.end(), [&](int node) { return FNodes[size_t(node)].Unit == u'%'; }))
        return Charge(nodes.size());
    std::reverse(nodes.begin(), nodes.end());
    const qsizetype boundaryIndex = nodes.size();
    for (int at = boundary; nodes.size() < boundaryIndex + reach && at != kTail; at = FNodes[size_t(at)].Next)
        nodes.append(at);
    QString units(nodes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < nodes.size(); ++i)
        units[i] = QChar(FNodes[size_t(nodes[i])].Unit);
    if (!Charge(units.size()))
        return false;
    for (qsizetype at = 0; at < boundaryIndex; ++at) {
        if (units[at] != u'%' || at + 1 >= units.size() || units[at + 1] != u'%')
            continue;
        const bool ok = PlaceholdersAt(units, at, [&](int entry, qsizetype end) {
            if (end > boundaryIndex)
                Note(entry, nodes[at]);
        });
        if (!ok)
            return false;
    }
    return true;
}

// One name's turn: the leftmost placeholder of each overlapping run first,
// then on from where it ended, as a replace-all over the text would go.
bool TPlaceholderExpander::TRun::Step(int entry)
{
    FEntryInHand = entry;
    ++FStep;
    const std::vector<TPlace> places = std::exchange(FPlaces[size_t(entry)], {});
    const int span = int(FOwner.FEntries[entry].Placeholder.size());
    for (const TPlace& place : places) {
        const TNode& node = FNodes[size_t(place.Node)];
        if (node.Prev == kGone || node.Generation != place.Generation || !PlaceholderAt(place.Node, entry, FStep))
            continue;
        int first = place.Node;
        for (int at = first, back = 0; back < span - 1;) {
            at = FNodes[size_t(at)].Prev;
            if (at == kHead)
                break;
            ++back;
            if (PlaceholderAt(at, entry, FStep)) {
                first = at;
                back = 0;
            }
        }
        while (first != kGone) {
            int after = kTail;
            PlaceholderAt(first, entry, FStep, &after);
            if (!Replace(first, after, entry))
                return false;
            first = kGone;
            for (int at = after, k = 0; k < span && at != kTail; ++k, at = FNodes[size_t(at)].Next) {
                if (PlaceholderAt(at, entry, FStep)) {
                    first = at;
                    break;
                }
            }
        }
        if (FWorkLeft < 0)
            return false;
    }
    return FWorkLeft >= 0;
}

// Whether a place noted for a pass that did not come is still a placeholder.
bool TPlaceholderExpander::TRun::AnyLeft()
{
    for (const int entry : FThisPass) {
        for (const TPlace& place : FPlaces[size_t(entry)]) {
            const TNode& node = FNodes[size_t(place.Node)];
            if (node.Prev != kGone && node.Generation == place.Generation && PlaceholderAt(place.Node, entry, INT_MAX))
                return true;
        }
    }
    return false;
}

bool TPlaceholderExpander::TRun::Run(int maxPasses)
{
    if (!NoteAll(FInitialText))
        return false;
    for (int pass = 0; pass < maxPasses; ++pass) {
        if (FThisPass.empty())
            return true;
        while (!FThisPass.empty()) {
            const int entry = *FThisPass.begin();
            FThisPass.erase(FThisPass.begin());
            if (!Step(entry))
                return false;
        }
        FEntryInHand = -1;
        std::swap(FThisPass, FNextPass);
    }
    return !AnyLeft() && FWorkLeft >= 0;
}

QString TPlaceholderExpander::TRun::Result() const
{
    QString result;
    result.reserve(FLength);
    for (int at = FNodes[kHead].Next; at != kTail; at = FNodes[size_t(at)].Next)
        result.append(QChar(FNodes[size_t(at)].Unit));
    return result;
}

QString TPlaceholderExpander::Expand(const QString& text, int maxPasses, bool* complete) const
{
    if (complete)
        *complete = true;
    if (FEntries.isEmpty() || !text.contains(u"%%"))
        return text;
    TRun run(*this, text);
    if (run.Run(maxPasses))
        return run.Result();
    if (complete)
        *complete = false;
    return text;
}
