#include "ftp/LocalFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <mutex>
#include <utility>
#include <vector>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Downloads of one target that may run at once, in processes of their own.
constexpr int kTemporarySlots = 8;
// Room left for the target's own name in a hidden name: the dot and the
// longest suffix must fit in the system's 255 bytes as well.
constexpr qsizetype kTemporaryStemBytes = 200;
// Links followed from a target before it counts as a loop, as the kernel does.
constexpr int kMaxLinks = 40;

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString AbsolutePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

[[noreturn]] void RaiseFileError(const char* what, const QString& path, const QString& reason)
{
    throw ELocalFileError(
        QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(what), QDir::toNativeSeparators(path), reason),
        AbsolutePath(path) + QStringLiteral(": ") + reason);
}

[[noreturn]] void RaiseFileError(const char* what, const QString& path, int error)
{
    RaiseFileError(what, path, SystemReason(error));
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

bool Older(const timespec& time, const timespec& than)
{
    return time.tv_sec < than.tv_sec || (time.tv_sec == than.tv_sec && time.tv_nsec < than.tv_nsec);
}

// The mode a plain create gives: 0666 less the umask, which only the
// process status tells without changing it.
unsigned CreationMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mask;
            }
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file left by a download that was killed: the user's own
// regular file, older than this download, and no live download holds its
// lock. The name goes only while it still names the file that was checked.
bool RemoveIfStale(const QString& path, const timespec& start)
{
    const QByteArray name = FileSystemName(path);
    const int handle = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT;
    struct stat status {};
    struct stat now {};
    const bool stale = ::fstat(handle, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
        && status.st_nlink == 1 && Older(status.st_mtim, start) && ::flock(handle, LOCK_EX | LOCK_NB) == 0
        && ::lstat(name.constData(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino
        && ::unlink(name.constData()) == 0;
    ::close(handle);
    return stale;
}

// Folders of new files put in place without a sync of their own, one per
// file system: a sync of each at the end of a run covers all of them at the
// cost of one. A MIRROR's connections download on threads of their own.
std::mutex FoldersToSyncMutex;

std::vector<std::pair<dev_t, QByteArray>>& FoldersToSync()
{
    static std::vector<std::pair<dev_t, QByteArray>> folders;
    return folders;
}

void SyncLater(dev_t device, const QString& folder)
{
    const std::lock_guard lock(FoldersToSyncMutex);
    auto& folders = FoldersToSync();
    for (const auto& known : folders) {
        if (known.first == device)
            return;
    }
    folders.emplace_back(device, FileSystemName(folder));
}

// Writes to a FIFO or socket whose reader went away fail with EPIPE instead
// of ending the program: SIGPIPE is held back for this thread meanwhile, and
// one that the write raised is taken off again.
template <typename TWrite>
ssize_t WithoutSigpipe(TWrite write)
{
    sigset_t pipeSignal, pending, former;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &former);
    const ssize_t n = write();
    const int error = errno;
    if (n < 0 && error == EPIPE && !pendingBefore) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &former, nullptr);
    errno = error;
    return n;
}

// An MDTM time (YYYYMMDDHHMMSS[.sss], UTC) as the system keeps it.
std::optional<timespec> TimeOfModification(const QString& time)
{
    if (time.size() < 14)
        return std::nullopt;
    const QDateTime when = ModificationTimeUtc(time);
    if (!when.isValid())
        return std::nullopt;
    const QString fraction = time.mid(15).left(9).leftJustified(9, QLatin1Char('0'));
    return timespec{time_t(when.toSecsSinceEpoch()), long(fraction.toLong())};
}

} // namespace

QString SyncFinishedFiles()
{
    const std::lock_guard lock(FoldersToSyncMutex);
    QString failure;
    for (const auto& [device, folder] : FoldersToSync()) {
        const int handle = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if ((handle < 0 || ::syncfs(handle) != 0) && errno != ENOENT && failure.isEmpty())
            failure = QFile::decodeName(folder) + QStringLiteral(": ") + SystemReason(errno);
        if (handle >= 0)
            ::close(handle);
    }
    FoldersToSync().clear();
    return failure;
}

QString HiddenStem(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + TemporaryStem(info.fileName());
}

bool IsOwnPrivateFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1
        && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// ---------------------------------------------------------------------------
// TLocalSource

TLocalSource::TLocalSource(const QString& path) : FPath(path)
{
    // A line with one name ("PUT a.txt") splits into two empty ones.
    if (path.isEmpty())
        throw ELocalFileError(QStringLiteral("Cannot open file \"\". The local file name is empty"),
                              QStringLiteral("The local file name is empty"));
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
    FModified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

QString TLocalSource::AbsolutePath() const
{
    return ::AbsolutePath(FPath);
}

void TLocalSource::SkipTo(qint64 offset)
{
    if (!FRegular || ::lseek(FHandle, off_t(offset), SEEK_SET) < 0)
        RaiseFileError("Cannot read file", FPath, FRegular ? errno : ESPIPE);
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

// sendfile(2) raises SIGPIPE on a connection the peer closed, as a write
// does. What it fails with for the file, not the socket, is left to Read.
qint64 TLocalSource::SendTo(int socket, qint64 length)
{
    if (!FRegular)
        return kReadInstead;
    const ssize_t n = WithoutSigpipe([&] { return ::sendfile(socket, FHandle, nullptr, size_t(length)); });
    if (n >= 0)
        return n;
    switch (errno) {
    case EINVAL:      // a file system that cannot
    case ENOSYS:
    case EOPNOTSUPP:
    case EIO:         // the file's failures
    case ENOMEM:
    case EOVERFLOW:
        return kReadInstead;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// TLocalTarget

TLocalTarget::TLocalTarget(const QString& target) : FTarget(target), FFinal(target)
{
    if (target.isEmpty())
        throw ELocalFileError(QStringLiteral("Cannot create file \"\". The local file name is empty"),
                              QStringLiteral("The local file name is empty"));
    ::clock_gettime(CLOCK_REALTIME, &FStart);
    const QByteArray name = FileSystemName(target);
    struct stat named {};
    const bool exists = ::stat(name.constData(), &named) == 0;
    const int missing = exists ? 0 : errno;
    if (exists && S_ISDIR(named.st_mode))
        Raise("Cannot create file", EISDIR);
    struct stat entry {};
    const bool link = ::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
    // Creating the file a dangling link names would put a file wherever the
    // link's owner chose.
    if (link && missing == ENOENT)
        RaiseBecause("Cannot create file", QStringLiteral("It is a symbolic link to a file that does not exist"));
    if (link && !exists)
        Raise("Cannot create file", missing);
    if (link)
        FFinal = LinkedFile(named);
    if (exists && !S_ISREG(named.st_mode)) {
        OpenDirectly(named);
        return;
    }
    FFinalMode = exists ? unsigned(named.st_mode & 07777) : CreationMode();
    CreateTemporary();
}

TLocalTarget::~TLocalTarget()
{
    Discard();
    for (int end : FPipe) {
        if (end >= 0)
            ::close(end);
    }
}

// The file at the end of the target's links, each link checked as the
// kernel's protected_symlinks checks the links it follows. A device or FIFO
// reached through a link whose text is no path (/dev/stdout to a pipe) is
// opened through the target's own name.
QString TLocalTarget::LinkedFile(const struct stat& named) const
{
    QByteArray path = FileSystemName(FTarget);
    if (!path.startsWith('/'))
        path = FileSystemName(QDir::currentPath()) + '/' + path;
    for (int links = 0;; ++links) {
        struct stat entry {};
        if (::lstat(path.constData(), &entry) != 0)
            break;
        if (!S_ISLNK(entry.st_mode)) {
            const QString final = QFileInfo(QFile::decodeName(path)).canonicalFilePath();
            struct stat found {};
            if (!final.isEmpty() && ::lstat(FileSystemName(final).constData(), &found) == 0
                && found.st_dev == named.st_dev && found.st_ino == named.st_ino)
                return final;
            break;
        }
        if (links == kMaxLinks)
            Raise("Cannot open file", ELOOP);
        const QByteArray folder = path.lastIndexOf('/') > 0 ? path.left(path.lastIndexOf('/')) : QByteArray("/");
        struct stat shared {};
        if (::stat(folder.constData(), &shared) == 0 && (shared.st_mode & S_ISVTX) && (shared.st_mode & S_IWOTH)
            && entry.st_uid != ::geteuid() && entry.st_uid != shared.st_uid)
            RaiseBecause("Cannot open file",
                         QStringLiteral("It is a symbolic link of another user in a folder that all may write"));
        QByteArray text(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), text.data(), size_t(text.size()));
        if (length <= 0 || length >= text.size())
            break;
        text.truncate(length);
        path = text.startsWith('/') ? text : folder + '/' + text;
    }
    if (!S_ISREG(named.st_mode))
        return FTarget;
    RaiseBecause("Cannot create file", QStringLiteral("Where its symbolic link leads cannot be told"));
}

void TLocalTarget::OpenDirectly(const struct stat& named)
{
    FDirect = true;
    FHandle = ::open(FileSystemName(FFinal).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (FHandle < 0) {
        if (errno == ENXIO && S_ISFIFO(named.st_mode))
            RaiseBecause("Cannot open file", QStringLiteral("No process reads from the FIFO"));
        if (errno == ENXIO && S_ISSOCK(named.st_mode))
            RaiseBecause("Cannot open file", QStringLiteral("It is a socket"));
        Raise("Cannot open file", errno);
    }
    // A slow reader makes the download wait, as it would any writer.
    ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
}

// The first free slot is taken; a slot held by a file that a killed
// download left is freed on the way.
void TLocalTarget::CreateTemporary()
{
    const QString stem = HiddenStem(FFinal) + QStringLiteral(".part-");
    int error = EEXIST;
    for (int slot = 0; slot < kTemporarySlots && FHandle < 0; ++slot) {
        const QString path = stem + QString::number(slot);
        const QByteArray name = FileSystemName(path);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int handle = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (handle >= 0) {
                ::flock(handle, LOCK_EX | LOCK_NB);
                FHandle = handle;
                FTemporary = path;
                break;
            }
            error = errno;
            if (error != EEXIST || !RemoveIfStale(path, FStart))
                break;
        }
        if (error != EEXIST)
            break;
    }
    if (FHandle < 0)
        Raise("Cannot create file", error);
}

void TLocalTarget::Write(const char* bytes, qint64 length)
{
    while (length > 0) {
        const ssize_t n = FDirect ? WithoutSigpipe([&] { return ::write(FHandle, bytes, size_t(length)); })
                                  : ::write(FHandle, bytes, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Raise("Cannot write file", errno);
        }
        bytes += n;
        length -= n;
    }
}

// A pipe of 1 MiB: with the system's 64 KiB one a download costs twice the
// CPU time and is no faster than reading the socket into a buffer.
bool TLocalTarget::OpenPipe()
{
    constexpr int kPipeBytes = 1 << 20;
    FNoSplice = FDirect || (::fcntl(FHandle, F_GETFL) & O_APPEND);
    if (FNoSplice)
        return false;
    if (::pipe2(FPipe, O_CLOEXEC) == 0 && ::fcntl(FPipe[1], F_SETPIPE_SZ, kPipeBytes) >= kPipeBytes)
        return true;
    for (int& end : FPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    FNoSplice = true;
    return false;
}

qint64 TLocalTarget::SpliceFrom(int socket, qint64 length)
{
    if (FNoSplice || (FPipe[0] < 0 && !OpenPipe()))
        return kWriteInstead;
    const ssize_t n = ::splice(socket, nullptr, FPipe[1], nullptr, size_t(length), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n < 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        FNoSplice = true;
        return kWriteInstead;
    }
    for (ssize_t left = n; left > 0;) {
        const ssize_t written = ::splice(FPipe[0], nullptr, FHandle, nullptr, size_t(left), SPLICE_F_MOVE);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that takes no splice: what the pipe holds is written.
            FNoSplice = true;
            char bytes[65536];
            while (left > 0) {
                const ssize_t taken = ::read(FPipe[0], bytes, size_t(qMin<qint64>(left, qint64(sizeof bytes))));
                if (taken <= 0)
                    Raise("Cannot write file", taken < 0 ? errno : EIO);
                Write(bytes, taken);
                left -= taken;
            }
            break;
        }
        if (written <= 0)
            Raise("Cannot write file", written < 0 ? errno : EIO);
        left -= written;
    }
    return n;
}

void TLocalTarget::Commit()
{
    const int handle = FHandle;
    FHandle = -1;
    if (FDirect) {
        FCommitted = true;
        if (::close(handle) != 0)
            Raise("Cannot write file", errno);
        return;
    }
    ::fchmod(handle, mode_t(FFinalMode));
    if (const std::optional<timespec> modified = TimeOfModification(FModified)) {
        const timespec times[2] = {{0, UTIME_NOW}, *modified};
        ::futimens(handle, times);   // a time the file system refuses is no failure
    }
    // A file that takes an old one's place must be on the disk before the
    // rename: after a crash the name holds the old file or the new one,
    // whole. A new name risks nothing of the user's; it is synced with the
    // others at the end of the run (SyncFinishedFiles).
    struct stat old {};
    const QByteArray final = FileSystemName(FFinal);
    const bool replaces = ::lstat(final.constData(), &old) == 0;
    struct stat written {};
    if (!replaces && ::fstat(handle, &written) == 0) {
        SyncLater(written.st_dev, QFileInfo(FFinal).absolutePath());
        // A large file's writing starts now, while the next files come, so
        // that little is left for the sync at the end of the run; small
        // ones are written together by that sync.
        constexpr off_t kEarlyWriteBytes = 256 * 1024;
        if (written.st_size >= kEarlyWriteBytes)
            ::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else if (::fsync(handle) != 0 && errno != EINVAL) {
        const int error = errno;
        ::close(handle);
        Raise("Cannot write file", error);
    }
    if (::close(handle) != 0)  // a full disk may tell only now
        Raise("Cannot write file", errno);
    if (::rename(FileSystemName(FTemporary).constData(), final.constData()) != 0)
        Raise("Cannot create file", errno);
    FCommitted = true;
    // The rename itself; the file is in place either way, so a folder that
    // cannot be synced is no failure.
    if (replaces) {
        const int folder = ::open(FileSystemName(QFileInfo(FFinal).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    if (!FNoKeptPart)
        DiscardPartial(FFinal);
}

qint64 TLocalTarget::Length() const
{
    struct stat status {};
    return FHandle >= 0 && ::fstat(FHandle, &status) == 0 ? qint64(status.st_size) : 0;
}

qint64 TLocalTarget::TakeKeptPart(const TRemoteStamp& stamp, QString* discarded)
{
    if (FDirect)
        return 0;
    const TKeptPart kept = ::TakeKeptPart(FFinal, stamp);
    FNoKeptPart = kept.NoneThere;
    if (kept.Foreign && discarded)
        *discarded = QStringLiteral("Discarded a kept part that is not the running user's own: ") + KeptPartPath(FFinal);
    if (kept.Handle < 0)
        return 0;
    ::unlink(FileSystemName(FTemporary).constData());
    ::close(FHandle);
    FHandle = kept.Handle;
    FTemporary = KeptPartPath(FFinal);
    return kept.Length;
}

void TLocalTarget::StartOver()
{
    if (FDirect)
        return;
    if (::ftruncate(FHandle, 0) != 0 || ::lseek(FHandle, 0, SEEK_SET) < 0)
        Raise("Cannot write file", errno);
}

void TLocalTarget::Discard()
{
    const bool keep = !FDirect && !FCommitted && FKeepStamp.Known() && Length() > 0;
    if (FHandle >= 0) {
        // Whatever a record vouches for is on the disk before the record.
        if (keep && (::fchmod(FHandle, 0600) != 0 || ::fsync(FHandle) != 0))
            FKeepStamp = {};
        ::close(FHandle);
    }
    FHandle = -1;
    if (FDirect || FCommitted || FTemporary.isEmpty())
        return;
    if (keep && FKeepStamp.Known() && KeepPartial(FTemporary, FFinal, FKeepStamp))
        return;
    ::unlink(FileSystemName(FTemporary).constData());
    if (FTemporary == KeptPartPath(FFinal))
        DiscardPartial(FFinal);
}

void TLocalTarget::Raise(const char* what, int error) const
{
    RaiseFileError(what, FTarget, error);
}

void TLocalTarget::RaiseBecause(const char* what, const QString& reason) const
{
    RaiseFileError(what, FTarget, reason);
}
