/*
 * Builds a fixed set of entries in a folder and checks a listing against them. MakeEntryTree must
 * run first; EntryTreeDifference then compares the listed names with kNames, and each entry's
 * kind, size and modification time with lstat or stat, returning the first mismatch as text or an
 * empty string.
 */
#include "support/EntryTree.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Kept in byte order so it equals the sorted list of listed names; a new entry must go in its
// sorted place.
const char* const kNames[] = {"a b.txt", "link", "old.bin", "sub"};
constexpr time_t kOldTime = 1672628645;  // 2023-01-02 03:04:05 UTC

bool Write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEntryKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return TEntryKind::File;
    if (S_ISDIR(mode))
        return TEntryKind::Folder;
    // Anything that is neither a file, a folder nor a link, such as a socket or a pipe, counts as
    // Other.
    return S_ISLNK(mode) ? TEntryKind::Link : TEntryKind::Other;
}

} // namespace

bool MakeEntryTree(const QString& folder)
{
    const QString old = folder + "/old.bin";
    const utimbuf times{kOldTime, kOldTime};
    // The time is set only after old.bin is written, since writing sets it to now. The link names
    // its target relatively, so it resolves inside folder. mkdir fails if sub already exists.
    return Write(folder + "/a b.txt", "hello world\n") && Write(old, QByteArray(1234, 'x'))
        && ::utime(QFile::encodeName(old).constData(), &times) == 0 && QFile::link("a b.txt", folder + "/link")
        && mkdir(QFile::encodeName(folder + "/sub").constData(), 0755) == 0;
}

QString EntryTreeDifference(const QList<TRemoteEntry>& entries, const QString& folder, bool linksFollowed)
{
    QStringList listed;
    for (const TRemoteEntry& entry : entries)
        listed << entry.Name;
    listed.sort();
    QStringList names;
    for (const char* name : kNames)
        names << QString::fromUtf8(name);
    if (listed != names)
        return "listed " + listed.join(", ");
    for (const TRemoteEntry& entry : entries) {
        const QByteArray path = QFile::encodeName(folder + '/' + entry.Name);
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0
            || (linksFollowed && S_ISLNK(status.st_mode) && ::stat(path.constData(), &status) != 0))
            return entry.Name + ": no stat";
        const qint64 listedTime = entry.Modified.isValid() ? entry.Modified.toSecsSinceEpoch() : -1;
        // An entry with no valid time gets -1 and never fits. Otherwise the file's second must lie
        // in [listed, listed + precision): listed 1000 with precision 60 accepts 1000 to 1059, and
        // a precision of 0 counts as 1.
        const bool timeFits = listedTime >= 0 && listedTime <= status.st_mtim.tv_sec
            && status.st_mtim.tv_sec < listedTime + qMax(1, entry.ModifiedPrecisionSeconds);
        if (entry.Kind != KindOf(status.st_mode) || entry.Size != status.st_size || !timeFits)
            return QStringLiteral("%1: kind %2 size %3 time %4 (precision %5 s); the file's: %6, %7, %8")
                .arg(entry.Name)
                .arg(int(entry.Kind))
                .arg(entry.Size)
                .arg(entry.Modified.toString(Qt::ISODate))
                .arg(entry.ModifiedPrecisionSeconds)
                .arg(int(KindOf(status.st_mode)))
                .arg(qint64(status.st_size))
                .arg(QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC).toString(Qt::ISODate));
    }
    return {};
}
