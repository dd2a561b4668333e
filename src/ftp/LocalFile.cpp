#include "ftp/LocalFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTemporaryNameTries = 8;
// Room left for the target's own name in a temporary name: the dot, the
// random part and ".part" must fit in the system's 255 bytes as well.
constexpr qsizetype kTemporaryStemBytes = 200;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString AbsolutePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void RaiseFileError(const char* what, const QString& path, int error)
{
    const QString reason = SystemReason(error);
    throw ELocalFileError(
        QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), reason),
        AbsolutePath(path) + QStringLiteral(": ") + reason);
}

QByteArray FileSystemName(const QString& path)
{
    return QFile::encodeName(path);
}

// The target's name, cut so that the temporary name beside it stays a
// valid name however long the target's is.
QString TemporaryStem(const QString& fileName)
{
    QString stem = fileName;
    while (FileSystemName(stem).size() > kTemporaryStemBytes)
        stem.chop(1);
    return stem;
}

} // namespace

QString HiddenStem(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + TemporaryStem(info.fileName());
}

// ---------------------------------------------------------------------------
// TLocalSource

TLocalSource::TLocalSource(const QString& path) : FPath(path)
{
    if (path.isEmpty())
        RaiseFileError("Cannot open file", path, ENOENT);
    FHandle = ::open(FileSystemName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FHandle < 0)
        RaiseFileError("Cannot open file", path, errno);
    struct stat status {};
    if (::fstat(FHandle, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(FHandle);
        FHandle = -1;
        RaiseFileError("Cannot open file", path, error);
    }
    FRegular = S_ISREG(status.st_mode);
    FSize = FRegular ? qint64(status.st_size) : 0;
}

TLocalSource::~TLocalSource()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

qint64 TLocalSource::Read(char* into, qint64 length, int waitMs)
{
    if (!FRegular) {
        // A FIFO without a writer reads as empty, so only a read after the
        // source said it is ready may count as its end.
        pollfd watch{FHandle, POLLIN, 0};
        const int ready = ::poll(&watch, 1, waitMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return -1;
        if (ready < 0)
            RaiseFileError("Cannot read file", FPath, errno);
    }
    const ssize_t n = ::read(FHandle, into, size_t(length));
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EINTR)
        return -1;
    RaiseFileError("Cannot read file", FPath, errno);
}

// ---------------------------------------------------------------------------
// TLocalTarget

TLocalTarget::TLocalTarget(const QString& target) : FTarget(target)
{
    if (target.isEmpty())
        throw ELocalFileError(QStringLiteral("Cannot create file \"\". The local file name is empty"),
                              QStringLiteral("The local file name is empty"));
    struct stat existing {};
    const bool replaces = ::stat(FileSystemName(target).constData(), &existing) == 0;
    if (replaces && S_ISDIR(existing.st_mode))
        Raise("Cannot create file", EISDIR);

    const QString stem = HiddenStem(target) + QLatin1Char('.');
    int error = EEXIST;
    for (int tries = 0; tries < kTemporaryNameTries && error == EEXIST; ++tries) {
        FTemporary = stem + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".part");
        FHandle = ::open(FileSystemName(FTemporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = FHandle < 0 ? errno : 0;
    }
    if (FHandle < 0) {
        FTemporary.clear();
        Raise("Cannot create file", error);
    }
    if (replaces)
        ::fchmod(FHandle, existing.st_mode & 07777);
}

TLocalTarget::~TLocalTarget()
{
    Discard();
}

void TLocalTarget::Write(const char* bytes, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(FHandle, bytes, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Raise("Cannot write file", errno);
        }
        bytes += n;
        length -= n;
    }
}

void TLocalTarget::Commit()
{
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0)  // a full disk may tell only now
        Raise("Cannot write file", errno);
    if (::rename(FileSystemName(FTemporary).constData(), FileSystemName(FTarget).constData()) != 0)
        Raise("Cannot create file", errno);
    FCommitted = true;
    DiscardPartial(FTarget);
}

qint64 TLocalTarget::Length() const
{
    struct stat status {};
    return FHandle >= 0 && ::fstat(FHandle, &status) == 0 ? qint64(status.st_size) : 0;
}

void TLocalTarget::ContinueKept(qint64 length)
{
    const QString part = KeptPartPath(FTarget);
    const int handle = ::open(FileSystemName(part).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0)
        Raise("Cannot open file", errno);
    if (::ftruncate(handle, off_t(length)) != 0 || ::lseek(handle, 0, SEEK_END) < 0) {
        const int error = errno;
        ::close(handle);
        Raise("Cannot write file", error);
    }
    ::close(FHandle);
    ::unlink(FileSystemName(FTemporary).constData());
    FHandle = handle;
    FTemporary = part;
}

void TLocalTarget::StartOver()
{
    if (::ftruncate(FHandle, 0) != 0 || ::lseek(FHandle, 0, SEEK_SET) < 0)
        Raise("Cannot write file", errno);
}

void TLocalTarget::Discard()
{
    const bool keep = FKeepStamp.Known() && Length() > 0;
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
    if (FCommitted || FTemporary.isEmpty())
        return;
    if (keep && KeepPartial(FTemporary, FTarget, FKeepStamp))
        return;
    ::unlink(FileSystemName(FTemporary).constData());
    if (FTemporary == KeptPartPath(FTarget))
        DiscardPartial(FTarget);
}

void TLocalTarget::Raise(const char* what, int error) const
{
    RaiseFileError(what, FTarget, error);
}
