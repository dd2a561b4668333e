/*
 * Keeps and reclaims the part of an unfinished download together with its text record, both named
 * from the target's HiddenStem. TakeKeptPart opens the record and the part through OpenOwn and
 * compares the parsed record with the current remote stamp. It then either returns the part's
 * handle, positioned at its end, or closes both files and removes both names. KeepPartial renames
 * the temporary file into place and writes a new record with O_EXCL; KeptRecordText and
 * ParseKeptRecord define the record's format.
 */
#include "ftp/ResumeRecord.h"

#include "ftp/LocalFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPartSuffix = QStringLiteral(".part");
const QString kRecordSuffix = QStringLiteral(".part.info");
constexpr qint64 kRecordBytes = 64 * 1024;

QByteArray FileSystemName(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray ReadAll(int handle)
{
    QByteArray text;
    char buffer[4096];
    // Reading stops once 64 KiB have been gathered, so a huge file under the record's name cannot
    // grow the buffer without bound; at most one more 4096-byte chunk can be added.
    while (text.size() < kRecordBytes) {
        const ssize_t n = ::read(handle, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    return text;
}

bool WriteAll(int handle, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(handle, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One of the kept files, opened without following a link and checked on the
// open file. -1 when it is missing or not the user's own (then foreign).
int OpenOwn(const QString& path, int access, bool& foreign)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO placed under the name. It is cleared again
    // only after fstat has accepted the file.
    const int handle = ::open(FileSystemName(path).constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) {
        // Only a missing file counts as absent. Any other failure, such as ELOOP from O_NOFOLLOW
        // on a symbolic link, or EACCES, marks the slot as foreign.
        if (errno != ENOENT)
            foreign = true;
        return -1;
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0 || !IsOwnPrivateFile(status)) {
        ::close(handle);
        foreign = true;
        return -1;
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

} // namespace

QString KeptPartPath(const QString& target)
{
    return HiddenStem(target) + kPartSuffix;
}

QString KeptRecordPath(const QString& target)
{
    return HiddenStem(target) + kRecordSuffix;
}

TKeptPart TakeKeptPart(const QString& target, const TRemoteStamp& stamp)
{
    TKeptPart kept;
    const int record = OpenOwn(KeptRecordPath(target), O_RDONLY, kept.Foreign);
    const int part = OpenOwn(KeptPartPath(target), O_WRONLY, kept.Foreign);
    // NoneThere is reported only when both are missing and nothing foreign was seen. A single
    // leftover file still goes through the discard below.
    if (record < 0 && part < 0 && !kept.Foreign) {
        kept.NoneThere = true;
        return kept;
    }
    TRemoteStamp recorded;
    // An unknown current stamp never matches, not even an equal record, so a part is resumed only
    // when both the size and the time were obtained.
    const bool matches = record >= 0 && ParseKeptRecord(ReadAll(record), recorded) && stamp.Known() && recorded == stamp;
    if (record >= 0)
        ::close(record);
    struct stat status {};
    // The part must be non-empty and strictly shorter than the remote size. With Size 1000, a
    // 400-byte part is resumed at 400, while a 1000-byte or empty part is discarded.
    if (part >= 0 && matches && ::fstat(part, &status) == 0 && status.st_size > 0 && status.st_size < stamp.Size
        && ::lseek(part, 0, SEEK_END) >= 0) {
        kept.Handle = part;
        kept.Length = status.st_size;
        return kept;
    }
    if (part >= 0)
        ::close(part);
    DiscardPartial(target);
    return kept;
}

bool KeepPartial(const QString& temporary, const QString& target, const TRemoteStamp& stamp)
{
    const QString part = KeptPartPath(target);
    const QByteArray record = FileSystemName(KeptRecordPath(target));
    ::unlink(record.constData());   // a part without its record is never taken
    // When the temporary file already is the kept part's path, it stays where it is and needs no
    // rename.
    if (temporary != part && ::rename(FileSystemName(temporary).constData(), FileSystemName(part).constData()) != 0)
        return false;
    // O_EXCL together with O_NOFOLLOW refuses a record name that has reappeared, or is a link,
    // after the unlink above, instead of writing through it.
    const int handle = ::open(record.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = handle >= 0 && WriteAll(handle, KeptRecordText(stamp));
    if (handle >= 0)
        written = ::close(handle) == 0 && written;
    if (written)
        return true;
    if (handle >= 0)
        ::unlink(record.constData());
    ::unlink(FileSystemName(part).constData());
    return false;
}

// Only the names go: a file behind a name that is not the user's own stays
// as it is, and another user's name in a sticky folder stays too.
void DiscardPartial(const QString& target)
{
    ::unlink(FileSystemName(KeptRecordPath(target)).constData());
    ::unlink(FileSystemName(KeptPartPath(target)).constData());
}

QByteArray KeptRecordText(const TRemoteStamp& stamp)
{
    const QStringList fields = {stamp.Host, QString::number(stamp.Port), stamp.Path, QString::number(stamp.Size),
                                stamp.Time};
    return (fields.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool ParseKeptRecord(const QByteArray& text, TRemoteStamp& stamp)
{
    const QStringList fields = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Five fields, each ended by a newline, split into six with the last one empty. A missing
    // final newline or an extra line fails.
    if (fields.size() != 6 || !fields[5].isEmpty())
        return false;
    bool portOk = false, sizeOk = false;
    stamp = {fields[0], fields[1].toInt(&portOk), fields[2], fields[3].toLongLong(&sizeOk), fields[4]};
    return portOk && sizeOk;
}

QDateTime ModificationTimeUtc(const QString& time)
{
    // Read as UTC from the start: a local time on the way asks the system's
    // zone files again for each file.
    const QDate date = QDate::fromString(time.left(8), QStringLiteral("yyyyMMdd"));
    const QTime clock = QTime::fromString(time.mid(8, 6), QStringLiteral("HHmmss"));
    // Fewer than 14 characters give an invalid time, and a fraction after the seconds is ignored.
    return time.size() < 14 ? QDateTime() : QDateTime(date, clock, Qt::UTC);
}

QString ModificationTimeOf(const QString& reply)
{
    // Only a 213 reply whose text is 14 digits, with an optional fraction and trailing blanks,
    // yields a time; anything else after the digits gives an empty result.
    static const QRegularExpression time(QStringLiteral("^213 +(\\d{14}(\\.\\d+)?)\\s*$"));
    const QRegularExpressionMatch match = time.match(reply);
    return match.hasMatch() ? match.captured(1) : QString();
}
