/*
 * Builds a TMirrorPlan by indexing both trees by path and comparing each source entry with the
 * target entry of the same path. With Delete, it also collects the target paths that the source
 * lacks. The lists are then sorted into the order the run carries them out, and BytesToSend adds
 * up the files to send, counting an unknown size (-1) as zero.
 */
#include "run/MirrorPlan.h"

#include <QHash>

#include <algorithm>

namespace {

bool SameTime(const TTreeEntry& a, const TTreeEntry& b)
{
    // Times within the coarser side's precision count as equal: with 60 on one side, 12:00:00 and
    // 12:00:45 are the same.
    const int slack = std::max(a.PrecisionSeconds, b.PrecisionSeconds);
    return std::abs(a.Modified.secsTo(b.Modified)) <= slack;
}

bool KnownTimes(const TTreeEntry& a, const TTreeEntry& b)
{
    return a.Modified.isValid() && b.Modified.isValid();
}

bool NeedsSending(const TTreeEntry& source, const TTreeEntry& target, bool newerOnly)
{
    // Newer-only sends when the source is later by more than the slack: source 12:02, target 12:00
    // and slack 60 give secsTo -120 < -60, so the file is sent. Without both times it falls back
    // to a size difference.
    if (newerOnly)
        return KnownTimes(source, target) ? source.Modified.secsTo(target.Modified)
                                                < -std::max(source.PrecisionSeconds, target.PrecisionSeconds)
                                          : source.Size != target.Size;
    if (source.Size != target.Size)
        return true;
    return KnownTimes(source, target) && !SameTime(source, target);
}

int Depth(const QString& path)
{
    // "a/b/c" has depth 2; a top-level name has depth 0.
    return int(path.count(QLatin1Char('/')));
}

} // namespace

TMirrorPlan PlanMirror(const QList<TTreeEntry>& source, const QList<TTreeEntry>& target, const TMirrorOptions& options)
{
    TMirrorPlan plan;
    // The hashes point into the caller's lists, which must stay unchanged until the plan is built;
    // for a duplicate path, the last entry wins.
    QHash<QString, const TTreeEntry*> atTarget;
    for (const TTreeEntry& entry : target)
        atTarget.insert(entry.Path, &entry);
    QHash<QString, const TTreeEntry*> atSource;
    for (const TTreeEntry& entry : source)
        atSource.insert(entry.Path, &entry);

    for (const TTreeEntry& entry : source) {
        const TTreeEntry* there = atTarget.value(entry.Path);
        switch (entry.Kind) {
        case TEntryKind::Folder:
            if (!there)
                plan.FoldersToMake << entry.Path;
            else if (there->Kind != TEntryKind::Folder)
                plan.Conflicts << entry.Path;
            break;
        case TEntryKind::File:
            if (!there) {
                plan.FilesToSend << entry;
            } else if (there->Kind != TEntryKind::File) {
                plan.Conflicts << entry.Path;
            } else if (NeedsSending(entry, *there, options.NewerOnly)) {
                plan.FilesToSend << entry;
            } else {
                ++plan.Unchanged;
            }
            break;
        default:
            plan.Skipped << entry.Path;
        }
    }
    if (options.Delete) {
        for (const TTreeEntry& entry : target) {
            // A source entry of any kind spares the target entry, so a conflict is never deleted.
            // Target links and others go with the files.
            if (atSource.contains(entry.Path))
                continue;
            if (entry.Kind == TEntryKind::Folder)
                plan.FoldersToDelete << entry.Path;
            else
                plan.FilesToDelete << entry.Path;
        }
    }
    // Parents sort before their children; the deepest folders go first.
    std::sort(plan.FoldersToMake.begin(), plan.FoldersToMake.end());
    std::sort(plan.FilesToSend.begin(), plan.FilesToSend.end(),
              [](const TTreeEntry& a, const TTreeEntry& b) { return a.Path < b.Path; });
    std::sort(plan.FilesToDelete.begin(), plan.FilesToDelete.end());
    // Deepest first, so each folder has lost its subfolders before its own removal; equal depths
    // keep path order.
    std::sort(plan.FoldersToDelete.begin(), plan.FoldersToDelete.end(), [](const QString& a, const QString& b) {
        return Depth(a) != Depth(b) ? Depth(a) > Depth(b) : a < b;
    });
    for (const TTreeEntry& entry : plan.FilesToSend)
        plan.BytesToSend += std::max<qint64>(entry.Size, 0);
    return plan;
}
