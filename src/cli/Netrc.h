#pragma once

// The login entries of a netrc file (~/.netrc), as curl and lftp read it:
// whitespace-separated tokens; "machine NAME" starts an entry, "default" the
// entry for every other machine; "login", "password" and "account" take a
// value; "macdef NAME" is followed by a macro up to the next empty line,
// which is skipped; "#" where a keyword is due starts a comment up to the end
// of its line. A value in double quotes may hold blanks ("\" and "\\"
// inside).
//
// The entry for machine is the first "machine" entry of that name (without
// regard to case) whose login is login or empty; when login is empty, the
// first entry of that name. Without one, the "default" entry when it fits
// the same way.

#include <QString>

#include <optional>

struct TNetrcEntry {
    QString Login;      // empty: the entry names none
    QString Password;
};

// The entry of machine in text; none when nothing fits.
std::optional<TNetrcEntry> FindNetrcEntry(const QString& text, const QString& machine, const QString& login);

// The entry of machine in the file; none when the file does not exist or
// nothing fits. Raises EUsageError when an entry fits but the file can be
// read by others (RefuseSharedSecretFile), or cannot be read.
std::optional<TNetrcEntry> ReadNetrcEntry(const QString& fileName, const QString& machine, const QString& login);

// ~/.netrc
QString DefaultNetrcFile();
