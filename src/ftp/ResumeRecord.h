#pragma once

// What a download that did not finish leaves for the next try, and whether
// that try may go on from it.
//
// - A kept part lives beside its target as a hidden file ".<name>.part"
//   (the name cut like the temporary file's), with a record ".<name>.part.info"
//   that names the remote file (host, port, path) and its size and
//   modification time (as MDTM gave it) when the download began. Both are
//   written with mode 0600.
// - TakeKeptPart opens the kept part to write on after it when its record
//   names the same remote file with the same size and time and the part is
//   shorter than the file. Part and record count only when they are the
//   running user's own: regular files of the effective user, with one link,
//   not writable by group or others, as fstat tells of the files opened
//   (with O_NOFOLLOW, never for writing before the check, never truncated),
//   so a name swapped after a look cannot slip in. A part or record that is
//   not the user's own (planted in a shared folder, a hard link, a symbolic
//   link) is told as Foreign. Whatever is not taken is discarded: its names
//   are removed where the folder allows it, and the download starts at 0.
// - KeepPartial moves a temporary file into the kept place and writes its
//   record; DiscardPartial removes both names. Neither raises: a part that
//   cannot be kept is only a download that starts at 0 next time.

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TRemoteStamp {
    QString Host;
    int Port = 0;
    QString Path;
    qint64 Size = 0;
    QString Time;   // as MDTM answers it: YYYYMMDDHHMMSS[.sss]

    // Both size and time are known: only then may a part be kept.
    bool Known() const { return Size > 0 && !Time.isEmpty(); }
    bool operator==(const TRemoteStamp& other) const = default;
};

QString KeptPartPath(const QString& target);
QString KeptRecordPath(const QString& target);

struct TKeptPart {
    int Handle = -1;        // open for writing, at its end; -1: start at 0
    qint64 Length = 0;
    bool Foreign = false;   // a part or record was there that is not the user's own
    bool NoneThere = false; // neither part nor record was there: nothing to discard
};

// The caller owns Handle.
TKeptPart TakeKeptPart(const QString& target, const TRemoteStamp& stamp);
// False when the part could not be moved or its record not written (then
// nothing is kept).
bool KeepPartial(const QString& temporary, const QString& target, const TRemoteStamp& stamp);
void DiscardPartial(const QString& target);

// The text of a record: one field a line, in the order of TRemoteStamp. A
// record that does not read back whole matches nothing: ParseKeptRecord is
// false for it.
QByteArray KeptRecordText(const TRemoteStamp& stamp);
bool ParseKeptRecord(const QByteArray& text, TRemoteStamp& stamp);

// The time of an MDTM reply ("213 20260102030405"); empty when it has none.
QString ModificationTimeOf(const QString& reply);
// Such a time to the second, as UTC; invalid when it is none.
QDateTime ModificationTimeUtc(const QString& time);
