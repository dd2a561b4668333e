#pragma once

// Local files of the transfers.
//
// - TLocalSource opens an upload's file once, without blocking: a pipe or a
//   FIFO whose writer has not come yet never holds up the caller, and its
//   reads tell "nothing yet" apart from the end of the data.
// - TLocalTarget writes a download into a hidden temporary file beside the
//   target (".<name>.<random>.part") and puts it in the target's place only
//   on Commit; without Commit it removes the temporary file and the target
//   stays as it was. The new file gets the mode a plain create would give
//   (0666 less the umask), or the mode of the file it replaces.
// - A target told to keep its part (KeepOnFailure) leaves what was written,
//   when anything was, as the kept part of a later download (see
//   ResumeRecord.h) instead of removing it; ContinueKept writes on after
//   such a part instead of into a fresh temporary file.
// - Every failure raises ELocalFileError: its message names the operation
//   and the file (Cannot open file "<name>". <reason>), Reason() the
//   absolute path and the system's reason ("/home/u/x.bin: No such file or
//   directory").

#include "ftp/ResumeRecord.h"
#include "platform/Exception.h"

#include <QString>

class ELocalFileError : public Exception {
public:
    ELocalFileError(const QString& message, const QString& reason) : Exception(message), FReason(reason) {}
    QString Reason() const { return FReason; }

private:
    QString FReason;
};

// "<absolute folder>/.<name>": the start of the hidden files beside a
// target, its name cut so that any short suffix still gives a valid name.
QString HiddenStem(const QString& target);

class TLocalSource {
public:
    explicit TLocalSource(const QString& path);
    ~TLocalSource();
    TLocalSource(const TLocalSource&) = delete;
    TLocalSource& operator=(const TLocalSource&) = delete;

    // The size of a regular file; 0 for a pipe, FIFO or device, whose size
    // is known only at its end.
    qint64 Size() const { return FSize; }
    // Up to length bytes; 0 at the end of the data; -1 when nothing has come
    // within waitMs (only a pipe, FIFO or device waits).
    qint64 Read(char* into, qint64 length, int waitMs);

private:
    QString FPath;
    int FHandle = -1;
    bool FRegular = true;
    qint64 FSize = 0;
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
    QString TemporaryPath() const { return FTemporary; }
    // Bytes in the temporary file.
    qint64 Length() const;

    // Writes on after the first length bytes of the kept part.
    void ContinueKept(qint64 length);
    // Empties the file, to write from the start again.
    void StartOver();
    void KeepOnFailure(const TRemoteStamp& stamp) { FKeepStamp = stamp; }

private:
    [[noreturn]] void Raise(const char* what, int error) const;
    void Discard();

    QString FTarget;
    QString FTemporary;
    int FHandle = -1;
    bool FCommitted = false;
    TRemoteStamp FKeepStamp;   // unknown: nothing is kept
};
