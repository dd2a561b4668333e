#pragma once

// Local files of the transfers.
//
// - TLocalSource opens an upload's file once, without blocking: a pipe or a
//   FIFO whose writer has not come yet never holds up the caller, and its
//   reads tell "nothing yet" apart from the end of the data.
// - TLocalTarget writes a download into a hidden temporary file beside the
//   target and puts it in the target's place only on Commit, after the data
//   reached the disk when it replaces a file (the file is synced before the
//   rename, the folder after it; a new name is synced at the end of the run
//   by SyncFinishedFiles); without Commit it removes the temporary file and
//   the target stays as it was. The new file gets the mode a plain create would give
//   (0666 less the umask), or the mode of the file it replaces; until then
//   the temporary file is 0600.
// - The temporary file is ".<name>.part-<n>", n one of a few slots, held
//   with an exclusive flock while it is written. A slot file that is the
//   running user's own regular file, older than the download and not locked
//   is left from a download that was killed: it is removed when a download
//   of the target next comes to its slot. Another user's file, or one a live download holds,
//   stays.
// - A target that is a symbolic link is written through: the file it names
//   (following every link) is replaced, beside it go the temporary file and
//   the kept part, and the link stays. A link whose file does not exist is
//   refused, as is a link that another user put in a sticky folder that
//   all may write (unless the folder is that user's), as the kernel's
//   protected_symlinks would.
// - A target that exists and is no regular file (a device, a FIFO, a socket,
//   directly or through links) is written as it is: opened for writing, no
//   temporary file, no part, no rename. A FIFO that nobody reads fails at
//   once instead of waiting for a reader; a reader that goes away fails the
//   write (EPIPE, no SIGPIPE). A folder fails (EISDIR).
// - A target told to keep its part (KeepOnFailure) leaves what was written,
//   when anything was, as the kept part of a later download (see
//   ResumeRecord.h, mode 0600) instead of removing it; TakeKeptPart writes
//   on after such a part, when it is the user's own and matches, instead of
//   into the temporary file.
// - A regular target keeps the server's modification time when one was
//   given (SetModificationTime), as the file it stands for has.
// - Every failure raises ELocalFileError: its message names the operation
//   and the file (Cannot open file "<name>". <reason>), Reason() the
//   absolute path and the reason ("/home/u/x.bin: No such file or
//   directory").

#include "ftp/ResumeRecord.h"
#include "platform/Exception.h"

#include <QString>

#include <ctime>

struct stat;

class ELocalFileError : public Exception {
public:
    ELocalFileError(const QString& message, const QString& reason) : Exception(message), FReason(reason) {}
    QString Reason() const { return FReason; }

private:
    QString FReason;
};

// Syncs the file systems of the new files that Commit put in place since
// the last call; empty, or the first failure ("<folder>: <reason>").
QString SyncFinishedFiles();

// "<absolute folder>/.<name>": the start of the hidden files beside a
// target, its name cut so that any short suffix still gives a valid name.
QString HiddenStem(const QString& target);

// A regular file of the effective user with one link, not writable by group
// or others.
bool IsOwnPrivateFile(const struct stat& status);

class TLocalSource {
public:
    explicit TLocalSource(const QString& path);
    ~TLocalSource();
    TLocalSource(const TLocalSource&) = delete;
    TLocalSource& operator=(const TLocalSource&) = delete;

    // The size of a regular file; 0 for a pipe, FIFO or device, whose size
    // is known only at its end.
    qint64 Size() const { return FSize; }
    // Nanoseconds since the epoch, as the file was opened.
    qint64 Modified() const { return FModified; }
    QString AbsolutePath() const;
    // Reads (and SendTo) go on from offset of a regular file.
    void SkipTo(qint64 offset);
    // Up to length bytes; 0 at the end of the data; -1 when nothing has come
    // within waitMs (only a pipe, FIFO or device waits).
    qint64 Read(char* into, qint64 length, int waitMs);
    bool IsRegular() const { return FRegular; }
    // Up to length bytes of a regular file from where the reads stand
    // straight to a connected socket (sendfile(2)), never through this
    // process, and without SIGPIPE: the count sent, 0 at the end of the
    // file, -1 with errno set when the socket failed (EAGAIN: it is full),
    // kReadInstead when the file cannot be sent this way (nothing was sent;
    // Read goes on from the same place and tells a failure of the file).
    static constexpr qint64 kReadInstead = -2;
    qint64 SendTo(int socket, qint64 length);

private:
    QString FPath;
    int FHandle = -1;
    bool FRegular = true;
    qint64 FSize = 0;
    qint64 FModified = 0;
};

class TLocalTarget {
public:
    explicit TLocalTarget(const QString& target);
    ~TLocalTarget();
    TLocalTarget(const TLocalTarget&) = delete;
    TLocalTarget& operator=(const TLocalTarget&) = delete;

    void Write(const char* bytes, qint64 length);
    // Replaces the target by what was written; a kept part of it is gone then.
    void Commit();
    // Bytes in the temporary file.
    qint64 Length() const;

    // Writes on after the kept part when it may be taken (see ResumeRecord.h)
    // and returns its length; otherwise 0, the kept part discarded. When one
    // that is not the user's own was discarded, *discarded says so in a line.
    qint64 TakeKeptPart(const TRemoteStamp& stamp, QString* discarded = nullptr);
    // Empties the file, to write from the start again.
    void StartOver();
    void KeepOnFailure(const TRemoteStamp& stamp) { FKeepStamp = stamp; }
    // The modification time the file gets on Commit, as MDTM gives it
    // (YYYYMMDDHHMMSS[.sss], UTC); empty or unreadable: the time of writing.
    void SetModificationTime(const QString& time) { FModified = time; }
    // A device, FIFO or socket, written as it is.
    bool WritesDirectly() const { return FDirect; }
    // Up to length bytes straight from a connected socket into the file
    // (splice(2) through a pipe of its own), never through this process:
    // the count, 0 at the peer's end, -1 with errno set when the socket
    // failed (EAGAIN: nothing there yet), kWriteInstead when the target
    // cannot be written this way (nothing was taken from the socket; Write
    // it). A failure of the file raises as Write does.
    static constexpr qint64 kWriteInstead = -2;
    qint64 SpliceFrom(int socket, qint64 length);

private:
    [[noreturn]] void Raise(const char* what, int error) const;
    [[noreturn]] void RaiseBecause(const char* what, const QString& reason) const;
    QString LinkedFile(const struct stat& named) const;
    void OpenDirectly(const struct stat& named);
    void CreateTemporary();
    void Discard();
    bool OpenPipe();

    QString FTarget;   // as given, for messages
    QString FFinal;    // the file replaced: the target, or the file its link names
    QString FTemporary;
    int FHandle = -1;
    bool FDirect = false;
    bool FCommitted = false;
    bool FNoKeptPart = false;   // none was there when it was looked for
    unsigned FFinalMode = 0;
    timespec FStart {};
    TRemoteStamp FKeepStamp;   // unknown: nothing is kept
    QString FModified;
    int FPipe[2] = {-1, -1};   // of SpliceFrom, made on first use
    bool FNoSplice = false;    // SpliceFrom cannot be used
};
