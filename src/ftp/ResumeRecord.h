#pragma once

// What a download that did not finish leaves for the next try, and whether
// that try may go on from it.
//
// - A kept part lives beside its target as a hidden file ".<name>.part"
//   (the name cut like the temporary file's), with a record ".<name>.part.info"
//   that names the remote file (host, port, path) and its size and
//   modification time (as MDTM gave it) when the download began.
// - ResumableLength: the kept part's length when its record names the same
//   remote file with the same size and time and the part is shorter than
//   the file; 0 otherwise (no part, no record, anything differs).
// - KeepPartial moves a temporary file into the kept place and writes its
//   record; DiscardPartial removes both. Neither raises: a part that cannot
//   be kept is only a download that starts at 0 next time.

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

qint64 ResumableLength(const QString& target, const TRemoteStamp& stamp);
// False when the part could not be moved or its record not written (then
// nothing is kept).
bool KeepPartial(const QString& temporary, const QString& target, const TRemoteStamp& stamp);
void DiscardPartial(const QString& target);

// The time of an MDTM reply ("213 20260102030405"); empty when it has none.
QString ModificationTimeOf(const QString& reply);
