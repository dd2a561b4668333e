/*
 * Lists a tree, local or remote, into flat entries with paths relative to its top. WalkTree drives
 * any TFolderLister callback: it joins names to their folder, filters them through the options and
 * descends into the folders it keeps. LocalLister supplies that callback for local folders. When
 * links are followed, TFollowedFolders records the real path behind each followed link so that
 * loops and long link chains are refused.
 */
#include "run/MirrorTree.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace {

QString Joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

TEntryKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return TEntryKind::File;
    if (S_ISDIR(mode))
        return TEntryKind::Folder;
    if (S_ISLNK(mode))
        return TEntryKind::Link;
    return TEntryKind::Other;
}

TTreeEntry EntryOf(const QString& name, const struct stat& info)
{
    TTreeEntry entry;
    entry.Path = name;
    entry.Kind = KindOf(info.st_mode);
    if (entry.Kind == TEntryKind::File)
        entry.Size = info.st_size;
    // Size is kept only for files; others stay -1. The time is in whole seconds, UTC, and
    // PrecisionSeconds stays 0, so the other side's precision sets the slack.
    entry.Modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::UTC);
    return entry;
}

struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

bool WalkTree(const TFolderLister& list, const TMirrorOptions& options, QList<TTreeEntry>& tree,
              QString& beyondBound)
{
    // Each folder's subfolders, in name order, go ahead of the pending ones, so a whole subtree is
    // listed before the next sibling.
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeFirst();
        // The walk checks its bounds before listing each folder, so the entries can pass
        // MaxTreeEntries by one folder's listing before it stops.
        if (folder.count(QLatin1Char('/')) >= MaxTreeDepth) {
            beyondBound = QStringLiteral("the tree is deeper than %1 folders").arg(MaxTreeDepth);
            return false;
        }
        if (tree.size() > MaxTreeEntries) {
            beyondBound = QStringLiteral("the tree holds more than %1 entries").arg(MaxTreeEntries);
            return false;
        }
        QList<TTreeEntry> entries;
        if (!list(folder, entries))
            return false;
        std::sort(entries.begin(), entries.end(), [](const TTreeEntry& a, const TTreeEntry& b) { return a.Path < b.Path; });
        QStringList below;
        for (TTreeEntry& entry : entries) {
            entry.Path = Joined(folder, entry.Path);
            const bool isFolder = entry.Kind == TEntryKind::Folder;
            // A folder that is not taken never reaches below, so nothing inside it is listed.
            if (!options.Takes(entry.Path, isFolder))
                continue;
            if (isFolder)
                below << entry.Path;
            tree << entry;
        }
        pending = below + pending;
    }
    return true;
}

namespace {

// "" and each folder on the way down to folder, folder itself last.
QStringList FoldersDownTo(const QString& folder)
{
    // For "a/b/c" the chain is "", "a", "a/b", "a/b/c".
    QStringList chain{QString()};
    if (folder.isEmpty())
        return chain;
    qsizetype from = 0;
    for (;;) {
        const qsizetype slash = folder.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            break;
        chain << folder.left(slash);
        from = slash + 1;
    }
    chain << folder;
    return chain;
}

bool IsSameOrAbove(const QString& above, const QString& path)
{
    // "/" is above everything. Otherwise the prefix must end at a "/": "/srv/data" is above
    // "/srv/data/x" but not "/srv/database".
    return above == path || above == QLatin1String("/")
        || (path.startsWith(above) && path.at(above.size()) == QLatin1Char('/'));
}

} // namespace

bool TFollowedFolders::MayFollow(const QString& folder, const QString& path, const QString& real)
{
    const QStringList chain = FoldersDownTo(folder);
    // Counts the folders on the way down, this one included, that were entered through a link;
    // reaching MaxLinksDeep refuses the link.
    const auto followed = std::count_if(chain.cbegin(), chain.cend(), [this](const QString& f) { return FEntered.contains(f); });
    if (followed >= MaxLinksDeep)
        return false;
    if (!real.isEmpty()) {
        // A link that leads to the real path of this folder or any folder above it, or above one
        // of those, would list itself again without end.
        for (const QString& f : chain) {
            const QString inside = RealOf(f);
            if (!inside.isEmpty() && IsSameOrAbove(real, inside))
                return false;
        }
    }
    FEntered.insert(path, real);
    return true;
}

QString TFollowedFolders::RealOf(const QString& folder) const
{
    // With FTop "/home/u", an unrecorded "a/b" gives "/home/u/a/b"; if "a" was entered as "/x", it
    // gives "/x/b". An unknown result is empty, and MayFollow skips it.
    if (folder.isEmpty())
        return FTop;
    if (const auto it = FEntered.constFind(folder); it != FEntered.cend())
        return *it;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString above = RealOf(slash < 0 ? QString() : folder.left(slash));
    if (above.isEmpty())
        return {};
    return (above.endsWith(QLatin1Char('/')) ? above : above + QLatin1Char('/')) + folder.mid(slash + 1);
}

TFolderLister LocalLister(const QString& top, bool followLinks, QString& error)
{
    // The folders a walk has entered, by device and inode: a followed link
    // that leads to one of them would never end.
    auto entered = std::make_shared<std::set<std::pair<dev_t, ino_t>>>();
    // error is captured by reference, so it must outlive the lister.
    return [top, followLinks, &error, entered](const QString& folder, QList<TTreeEntry>& entries) {
        const QString path = folder.isEmpty() ? top : top + QLatin1Char('/') + folder;
        const QByteArray encoded = QFile::encodeName(path);
        std::unique_ptr<DIR, TDirCloser> dir(opendir(encoded.constData()));
        if (!dir) {
            error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        struct stat self {};
        // Every folder opened is recorded, so a link to any folder already walked, not only to one
        // above, stays a link.
        if (fstat(dirfd(dir.get()), &self) == 0)
            entered->insert({self.st_dev, self.st_ino});
        for (;;) {
            // Clearing errno lets a null readdir tell the end of the folder (errno 0) apart from a
            // read error.
            errno = 0;
            const dirent* item = readdir(dir.get());
            if (!item)
                break;
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
                continue;
            struct stat info {};
            if (fstatat(dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;   // gone since it was listed
            TTreeEntry entry = EntryOf(QFile::decodeName(item->d_name), info);
            struct stat pointed {};
            // A link that cannot be resolved, or that leads to a folder already entered, stays a
            // Link for the plan to skip. Otherwise it takes the kind, size and time of its target
            // under its own name.
            if (entry.Kind == TEntryKind::Link && followLinks && fstatat(dirfd(dir.get()), item->d_name, &pointed, 0) == 0
                && !(S_ISDIR(pointed.st_mode) && entered->count({pointed.st_dev, pointed.st_ino})))
                entry = EntryOf(entry.Path, pointed);
            entries << entry;
        }
        if (errno != 0) {
            error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    };
}
