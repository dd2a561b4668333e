#pragma once

// What an upload that did not finish leaves for the next one, and whether
// the next one may go on from what the server has of it. The same for every
// protocol: the session asks the server for the remote file's size and says
// at which offset it sends.
//
// - One record a remote file (host, port, user, absolute path), named by a
//   hash of those, in the user's state folder ($XDG_STATE_HOME/vellomat/
//   uploads, its missing folders made with mode 0700), written with mode
//   0600. It names the local file whose upload began: its absolute path,
//   its size and its modification time to the nanosecond.
// - An upload writes its record once the server has taken it and before
//   its data goes (WriteUploadRecord), and removes it when it succeeded
//   (RemoveUploadRecord): a record left names an upload that began and did
//   not finish.
// - TakeUploadRecord tells where the next upload of a remote file goes on:
//   at the size the server has, when the record there names this same
//   upload (the same remote file, the same local file unchanged) and that
//   size is above 0 and below the local file's; otherwise at 0, and the
//   record there is dropped. A remote file that is merely shorter is no
//   stopped upload of this program's.
// - A record that does not read back whole (cut short by a crash, a name
//   with a line break) matches nothing. Nothing here raises: a record that
//   cannot be written or read is an upload that starts at 0 next time.
// - An upload without a remote path keeps no record: it is never taken,
//   written or removed.

#include <QByteArray>
#include <QString>

#include <functional>

struct TUploadRecord {
    // A smaller file is sent again sooner than its upload is recorded; a
    // pipe, of no size, never is.
    static constexpr qint64 MinimumSize = 64 * 1024;

    QString Host;
    int Port = 0;
    QString User;
    QString RemotePath;     // absolute
    QString LocalPath;      // absolute
    qint64 LocalSize = 0;
    qint64 LocalModified = 0;   // nanoseconds since the epoch

    bool operator==(const TUploadRecord& other) const = default;
};

// Where the record of upload's remote file lives.
QString UploadRecordPath(const TUploadRecord& upload);

// Where upload goes on (0: from the start), see above. remoteSize is asked
// only when the record there matches; 0 or less when the server does not
// tell.
qint64 TakeUploadRecord(const TUploadRecord& upload, const std::function<qint64()>& remoteSize);
// False when the record could not be written whole (then none is there).
bool WriteUploadRecord(const TUploadRecord& upload);
void RemoveUploadRecord(const TUploadRecord& upload);

// The text of a record: one field a line, in the order of TUploadRecord.
// ParseUploadRecord is false for a text that does not read back whole.
QByteArray UploadRecordText(const TUploadRecord& upload);
bool ParseUploadRecord(const QByteArray& text, TUploadRecord& upload);
