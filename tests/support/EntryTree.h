#pragma once

// A folder on a server's side as a tree walk lists it: a file with a blank
// in its name, a subfolder, a symbolic link to the file, and a file last
// changed in an earlier year (which LIST shows with its year only). What a
// session listed of it is checked against the files themselves.

#include "session/RemoteEntry.h"

#include <QList>
#include <QString>

// Makes the entries in folder (which exists); false when it cannot.
bool MakeEntryTree(const QString& folder);

// The first way the listed entries differ from the files of folder, empty
// when they do not: the names, and each one's kind, size and time as lstat
// tells them (stat for a link the server follows), the time within the
// entry's precision.
QString EntryTreeDifference(const QList<TRemoteEntry>& entries, const QString& folder, bool linksFollowed);
