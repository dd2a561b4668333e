#pragma once

// Names out of the lines of a listing.
//
// - An MLSD line names a regular file when its type fact is "file"
//   (ListingEntries.h): "type=file;size=12; a b.txt" names "a b.txt".
// - An NLST line is a name; a server may put the folder that was asked for
//   before it ("F/name" for NLST F), and only that folder is taken off.
// - A name from a listing chooses a local file: only a plain file name may
//   be taken (IsPlainFileName); whatever else a server lists is skipped.

#include <QString>

// The name of a regular file's MLSD line; empty for any other entry or a
// line without facts.
QString FileNameOfFactsLine(const QString& line);
// The name of an NLST line of the listing of folder (empty: the current
// one); a line that names another folder stays as it is.
QString NameOfNameLine(const QString& line, const QString& folder);

// Not empty, not "." or "..", no "/" and no control character (NUL, CR,
// LF, ESC ...): a name that stays inside the folder it is put in.
bool IsPlainFileName(const QString& name);
