#pragma once

// An entry of a folder listing with what a tree walk needs to know of it,
// whatever the protocol: FTP's MLSD facts or LIST line, SFTP's attributes.

#include <QDateTime>
#include <QString>

enum class TEntryKind { File, Folder, Link, Other };

struct TRemoteEntry {
    QString Name;               // as listed: the caller checks it is a plain name
    TEntryKind Kind = TEntryKind::Other;
    qint64 Size = -1;           // -1: not known
    QDateTime Modified;         // UTC; invalid: not known
    // 0: to the second. A LIST line gives minutes (60) or only the day
    // (86400), cut to them: the real time lies within that many seconds
    // after Modified, in a zone the server does not tell (taken as UTC).
    int ModifiedPrecisionSeconds = 0;
    // A resolved link to a folder: that folder's absolute path as the
    // server tells it; empty where it does not.
    QString Target;
};

// A listed entry's time as MDTM gives it ("yyyyMMddHHmmss"), where the
// listing told it to the second; empty where it did not.
inline QString ExactTimeText(const TRemoteEntry& entry)
{
    if (!entry.Modified.isValid() || entry.ModifiedPrecisionSeconds != 0)
        return {};
    return entry.Modified.toUTC().toString(QStringLiteral("yyyyMMddHHmmss"));
}
