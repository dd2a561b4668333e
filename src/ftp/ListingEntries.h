#pragma once

// A folder's entries out of the lines of a listing: kind, size and time.
//
// - An MLSD line is facts, each ending in ";", one blank, the name:
//   "type=file;size=12;modify=20240102030405; a b.txt". Facts and their
//   names in any letter case; type file, dir, or OS.unix=slink (symlink) for
//   a link, anything else Other; cdir and pdir (the folder and its parent)
//   list no entry. modify is YYYYMMDDHHMMSS[.sss], UTC.
// - A LIST line in the Unix form ("-rw-r--r-- 1 owner group 1234 Jan  2
//   03:04 name", the group may be missing, "name -> target" for a link) or
//   the DOS form of IIS ("01-02-24  03:04PM  <DIR>  name", "01-02-2024
//   15:04  1234 name"). A time without a year is in the year that puts it
//   no more than half a year after now; a time from LIST is the server's
//   local one, taken as UTC and told as cut to the minute (or the day when
//   only the year is listed). A "total" line lists no entry.
// - Names are as listed, "." and ".." too: the caller decides.
// - A size too large for 64 bits, or a device's, is -1 (not known).

#include "session/RemoteEntry.h"

#include <QDateTime>
#include <QString>

// What one line of a listing gives: an entry, no entry (a line that lists
// none), or nothing this program can read (the caller tells it).
struct TLineEntry {
    enum TVerdict { Listed, NoEntry, Unreadable };
    TVerdict Verdict = Unreadable;
    TRemoteEntry Entry;   // when Listed
};

TLineEntry EntryOfFactsLine(const QString& line);
// now (UTC) chooses the year of a time listed without one.
TLineEntry EntryOfListLine(const QString& line, const QDateTime& now);
