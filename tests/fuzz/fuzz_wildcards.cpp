// The wildcard matcher against fnmatch(3) with FNM_PERIOD, on ASCII
// patterns and names. Input: pattern NUL name.
//
// Intended differences, where the comparison is skipped:
// - a backslash quotes only "*", "?", "[" and "]" here (fnmatch: any
//   character), so patterns with one are not compared;
// - "[[:class:]]", "[=c=]" and "[.c.]" inside a set are plain characters
//   here, not classes, equivalents or collating symbols;
// - an unclosed "[" is a plain character here, as POSIX has it; glibc
//   matches nothing when such a pattern ends in "-" ("[a-" against "[a-"),
//   so those are not compared;
// - a leading "." is matched only by a pattern that starts with "."
//   (fnmatch: by a literal "." in first place; "[.]x" matches ".x" neither
//   here nor there, the same).

#include "FuzzInput.h"

#include "run/Wildcards.h"

#include <fnmatch.h>

namespace {

bool HasPosixSetSyntax(const QByteArray& pattern)
{
    return pattern.contains("[:") || pattern.contains("[=") || pattern.contains("[.");
}

// A "]" first in a set (after any negation) is a member, not its end.
bool EndsInUnclosedRange(const QByteArray& pattern)
{
    if (!pattern.endsWith('-'))
        return false;
    for (qsizetype open = pattern.indexOf('['); open >= 0; open = pattern.indexOf('[', open + 1)) {
        qsizetype first = open + 1;
        if (first < pattern.size() && (pattern[first] == '!' || pattern[first] == '^'))
            ++first;
        if (pattern.indexOf(']', first + 1) < 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = InputBytes(data, size);
    for (char& c : bytes)
        c = char(c & 0x7f);
    const qsizetype split = bytes.indexOf('\0');
    if (split < 0)
        return 0;
    const QByteArray pattern = bytes.left(split);
    const QByteArray name = bytes.mid(split + 1).replace('\0', 'x');
    const QString patternText = QString::fromLatin1(pattern);
    const QString nameText = QString::fromLatin1(name);

    const bool matches = MatchesWildcard(patternText, nameText);
    if (!HasWildcards(patternText))
        FUZZ_CHECK(matches == (nameText == WithoutWildcardQuotes(patternText)));
    if (pattern.contains('\\') || HasPosixSetSyntax(pattern) || EndsInUnclosedRange(pattern))
        return 0;
    const bool reference = ::fnmatch(pattern.constData(), name.constData(), FNM_PERIOD) == 0;
    if (matches != reference) {
        std::fprintf(stderr, "pattern \"%s\" name \"%s\": here %d, fnmatch %d\n", pattern.constData(),
                     name.constData(), matches, reference);
        FUZZ_CHECK(!"the matcher and fnmatch differ");
    }
    return 0;
}
