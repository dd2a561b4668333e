// Placeholder expansion against a plain reference: each name in the order
// added replaces all of its placeholders (replace-all on the text as the
// names before it left it), passes repeat until one replaces nothing, at
// most maxPasses. Input: one byte for maxPasses, then text NUL name NUL
// value NUL name NUL value ...

#include "FuzzInput.h"

#include "script/Placeholders.h"

namespace {

// Where the reference stops comparing: far below the expander's own
// bounds, so that those never decide.
constexpr qsizetype kReferenceLimit = TPlaceholderExpander::MaxGrowth / 16;

QString Upper(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        c = c.toUpper();
    return upper;
}

struct TReference {
    QString Text;
    bool Complete = false;
    bool TooLarge = false;
};

TReference Expand(const QString& text, const QList<QPair<QString, QString>>& names, int maxPasses)
{
    TReference result{text};
    const auto anyLeft = [&] {
        const QString upper = Upper(result.Text);
        return std::any_of(names.cbegin(), names.cend(), [&](const auto& entry) { return upper.contains(entry.first); });
    };
    for (int pass = 0; pass < maxPasses; ++pass) {
        bool replaced = false;
        for (const auto& [placeholder, value] : names) {
            const QString upper = Upper(result.Text);
            QString next;
            qsizetype from = 0;
            for (qsizetype at = upper.indexOf(placeholder); at >= 0; at = upper.indexOf(placeholder, from)) {
                next += result.Text.mid(from, at - from) + value;
                from = at + placeholder.size();
                replaced = true;
                if (next.size() > text.size() + kReferenceLimit) {
                    result.TooLarge = true;
                    return result;
                }
            }
            result.Text = next + result.Text.mid(from);
        }
        if (!replaced) {
            result.Complete = true;
            return result;
        }
    }
    result.Complete = !anyLeft();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int maxPasses = 1 + data[0] % 6;
    const QStringList fields = InputFields(data + 1, size - 1);
    const QString text = fields.value(0);

    TPlaceholderExpander expander;
    QList<QPair<QString, QString>> names;   // placeholder (upper case), value
    for (qsizetype i = 1; i + 1 < fields.size(); i += 2) {
        expander.Add(fields[i], fields[i + 1]);
        const QString placeholder = QStringLiteral("%%") + Upper(fields[i]) + QStringLiteral("%%");
        if (std::none_of(names.cbegin(), names.cend(), [&](const auto& entry) { return entry.first == placeholder; }))
            names.append({placeholder, fields[i + 1]});
    }

    bool complete = false;
    const QString expanded = expander.Expand(text, maxPasses, &complete);
    if (!complete)
        FUZZ_CHECK(expanded == text);
    const TReference reference = Expand(text, names, maxPasses);
    if (reference.TooLarge)
        return 0;
    if (complete != reference.Complete || (complete && expanded != reference.Text)) {
        std::fprintf(stderr, "passes %d, expander %d \"%s\", reference %d \"%s\"\n", maxPasses, complete,
                     qPrintable(expanded), reference.Complete, qPrintable(reference.Text));
        FUZZ_CHECK(!"the expander and the reference differ");
    }
    return 0;
}
