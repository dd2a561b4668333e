/*
 * Matches file names against shell-style patterns that may quote characters with backslashes, and
 * builds the file lists of PUT and GET lines. SetEnd finds where a set closes and InSet tests one
 * character against it. HasWildcards, HasWildcardSet and WithoutWildcardQuotes scan with the same
 * quote skipping. MatchesWildcard walks pattern and name together, and MatchingNames,
 * MatchingLocalFiles and InFolder turn its answers into sorted names and joined paths.
 */
#include "run/Wildcards.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool IsQuotable(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']');
}

bool IsQuoteAt(const QString& text, qsizetype i)
{
    return text[i] == QLatin1Char('\\') && i + 1 < text.size() && IsQuotable(text[i + 1]);
}

// Where the set that opens at text[open] closes; -1 when it does not.
qsizetype SetEnd(const QString& text, qsizetype open)
{
    qsizetype i = open + 1;
    // The negation is skipped first, so in "[!]x]" the "]" after it is a member of the set.
    if (i < text.size() && (text[i] == QLatin1Char('!') || text[i] == QLatin1Char('^')))
        ++i;
    // A "]" right after the opening (or after the negation) is a member, so "[]a]" closes at index
    // 3, not at index 1.
    if (i < text.size() && text[i] == QLatin1Char(']'))
        ++i;
    for (; i < text.size(); ++i) {
        // A quoted character is stepped over, so "\]" inside a set never closes it.
        if (IsQuoteAt(text, i))
            ++i;
        else if (text[i] == QLatin1Char(']'))
            return i;
    }
    return -1;
}

// Whether c is in the set text[open..close].
bool InSet(const QString& text, qsizetype open, qsizetype close, QChar c)
{
    qsizetype i = open + 1;
    // SetEnd never closes a set at the character right after "[", so text[open + 1] lies inside
    // the set.
    const bool negated = text[i] == QLatin1Char('!') || text[i] == QLatin1Char('^');
    if (negated)
        ++i;
    bool found = false;
    while (i < close) {
        if (IsQuoteAt(text, i))
            ++i;
        const QChar low = text[i];
        // A range needs a character after the "-" before close, so in "[a-]" both "a" and "-" are
        // single members.
        if (i + 2 < close && text[i + 1] == QLatin1Char('-')) {
            qsizetype high = i + 2;
            if (IsQuoteAt(text, high))
                ++high;
            // Bounds compare UTF-16 code units, so ranges follow code order, not any locale.
            if (c >= low && c <= text[high])
                found = true;
            i = high + 1;
        } else {
            if (c == low)
                found = true;
            ++i;
        }
    }
    return found != negated;
}

} // namespace

bool HasWildcardSet(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (IsQuoteAt(name, i))
            ++i;
        else if (name[i] == QLatin1Char('[') && SetEnd(name, i) > 0)
            return true;
    }
    return false;
}

bool HasWildcards(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (IsQuoteAt(name, i))
            ++i;
        else if (name[i] == QLatin1Char('*') || name[i] == QLatin1Char('?'))
            return true;
        else if (name[i] == QLatin1Char('[') && SetEnd(name, i) > 0)
            return true;
    }
    return false;
}

QString WithoutWildcardQuotes(const QString& name)
{
    QString literal;
    literal.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (IsQuoteAt(name, i))
            ++i;
        literal += name[i];
    }
    return literal;
}

// The usual walk with one remembered "*" to fall back to: linear in most
// patterns, never exponential.
bool MatchesWildcard(const QString& pattern, const QString& name)
{
    if (name.startsWith(QLatin1Char('.')) && !pattern.startsWith(QLatin1Char('.')))
        return false;
    qsizetype p = 0, n = 0;
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        bool step = false;
        qsizetype next = p + 1;
        // Once the pattern has run out, step stays false, so only a remembered star can take the
        // remaining characters.
        if (p < pattern.size()) {
            const QChar c = pattern[p];
            if (c == QLatin1Char('*')) {
                // Remembers where matching resumes after the star and where it began in the name.
                // On a later mismatch the star absorbs one more character. For "a*c" against
                // "abc", "c" fails on "b", the walk retries from n = 2, and it matches.
                starP = ++p;
                starN = n;
                continue;
            }
            if (IsQuoteAt(pattern, p)) {
                // IsQuoteAt guarantees that pattern[p + 1] exists. The quoted character must equal
                // the name's character exactly.
                step = pattern[p + 1] == name[n];
                next = p + 2;
            } else if (c == QLatin1Char('?')) {
                step = true;
            } else if (c == QLatin1Char('[') && SetEnd(pattern, p) > 0) {
                const qsizetype close = SetEnd(pattern, p);
                step = InSet(pattern, p, close, name[n]);
                next = close + 1;
            } else {
                step = c == name[n];
            }
        }
        if (step) {
            p = next;
            ++n;
        } else if (starP >= 0) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

TWildcardPath TWildcardPath::Split(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), path};
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

bool NamesSeveralFiles(const QString& path)
{
    return HasWildcards(TWildcardPath::Split(path).Pattern);
}

bool NamesSeveralLocalFiles(const QString& path)
{
    if (!NamesSeveralFiles(path))
        return false;
    // A name with a set is a pattern only when no file exists at the literal path with its quotes
    // removed.
    return !HasWildcardSet(TWildcardPath::Split(path).Pattern) || !QFileInfo::exists(WithoutWildcardQuotes(path));
}

QStringList MatchingNames(const QStringList& names, const QString& pattern)
{
    QStringList matching;
    for (const QString& name : names) {
        if (MatchesWildcard(pattern, name))
            matching += name;
    }
    // QString ordering compares code units, so upper-case names sort before lower-case ones.
    std::sort(matching.begin(), matching.end());
    return matching;
}

QStringList MatchingLocalFiles(const QString& folder, const QString& pattern)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    QStringList files;
    // Hidden is needed so that a pattern starting with "." can find dot files; isFile follows
    // links and keeps only regular files.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (entry.isFile())
            files += entry.fileName();
    }
    return MatchingNames(files, pattern);
}

QString InFolder(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder == QLatin1String("."))
        return name;
    // Adds a slash only when the folder lacks one, so the root "/" and "x" give "/x".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
