#pragma once

// File name patterns of PUT and GET lines that stand for several files.
//
// - "*" matches any run of characters (none too), "?" one character,
//   "[...]" one character of the set: single characters and ranges ("a-z"),
//   "!" or "^" first negates it, a "]" right after the opening (or after
//   the negation) belongs to the set. A "[" without a closing "]" is a
//   plain character.
// - A backslash before "*", "?", "[" or "]" quotes that character: it is
//   then literal. Any other backslash is a plain character.
// - A wildcard never matches a leading "." (hidden files, and the
//   temporary files of downloads, are named on purpose or not at all).
// - Letter case counts.

#include <QString>
#include <QStringList>

// Whether name holds an unquoted wildcard ("*", "?", or "[" with a closing
// "]").
bool HasWildcards(const QString& name);
// The name with its quoting backslashes removed: the literal name.
QString WithoutWildcardQuotes(const QString& name);
bool MatchesWildcard(const QString& pattern, const QString& name);

// A pattern path taken apart at its last "/": the folder (empty when there
// is none; "/" for the root) and the pattern of the names in it.
struct TWildcardPath {
    QString Folder;
    QString Pattern;
    static TWildcardPath Split(const QString& path);
};

// Whether a PUT or GET name stands for several files: a wildcard in its
// last part. Folders are taken as written.
bool NamesSeveralFiles(const QString& path);
// Whether a name holds a set ("[...]"). Square brackets are legal in file
// names and older scripts name such files: a name with a set is a pattern
// only when no file of exactly that name exists.
bool HasWildcardSet(const QString& name);
// NamesSeveralFiles for a PUT's local name: not when it has a set and a
// local file of exactly that name exists.
bool NamesSeveralLocalFiles(const QString& path);

// The names that match pattern, sorted by name.
QStringList MatchingNames(const QStringList& names, const QString& pattern);
// The regular files of folder (the current folder when empty) whose names
// match pattern, sorted by name; symbolic links count by what they point to.
QStringList MatchingLocalFiles(const QString& folder, const QString& pattern);
// name inside folder: "." or an empty folder leaves name as it is.
QString InFolder(const QString& folder, const QString& name);
