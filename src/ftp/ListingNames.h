#pragma once

// Names out of the lines of a listing.
//
// - An MLSD line is facts, one blank, the name: "type=file;size=12; a b.txt"
//   names "a b.txt". Its type fact (any letter case) tells a regular file
//   ("file") from folders and the rest.
// - An NLST line is a name; a server may put the folder that was asked for
//   before it, so the name is what follows the last "/".

#include <QString>

// The name of a regular file's MLSD line; empty for any other entry or a
// line without facts.
QString FileNameOfFactsLine(const QString& line);
QString NameOfNameLine(const QString& line);

// The lines of a listing's bytes: split at LF, a CR before it dropped,
// empty lines left out, each decoded as UTF-8. Appends to lines.
void SplitListing(const QByteArray& bytes, QStringList& lines);
