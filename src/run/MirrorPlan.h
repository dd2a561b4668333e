#pragma once

// What a MIRROR does, decided from the two trees before anything is moved,
// so that the whole of it (files and bytes) is known for its progress.
//
// A file of the source is transferred when the target has none of that
// path, or one of another size or modification time (with --newer-only:
// only when the source's is later). Times compare within the coarser
// precision of the two sides, and a side without a time compares by size
// alone. Folders of the source that the target lacks are made, parents
// first. With --delete, what the target has and the source has not is
// removed: files, then folders, deepest first. Symbolic links (when not
// followed) and other entries are skipped and told; a path that is a file
// on one side and a folder on the other is a conflict: told, left as it is.

#include "run/MirrorOptions.h"
#include "session/RemoteEntry.h"

#include <QList>

// An entry of a tree: its path relative to the tree's top, "/" between parts.
struct TTreeEntry {
    QString Path;
    TEntryKind Kind = TEntryKind::Other;
    qint64 Size = -1;
    QDateTime Modified;
    int PrecisionSeconds = 0;   // how coarse Modified is (a LIST line's minutes)
};

struct TMirrorPlan {
    QStringList FoldersToMake;        // parents first
    QList<TTreeEntry> FilesToSend;    // source entries, by path
    QStringList FilesToDelete;
    QStringList FoldersToDelete;      // deepest first
    QStringList Skipped;              // links and others, by path
    QStringList Conflicts;            // a file on one side, a folder on the other
    int Unchanged = 0;
    qint64 BytesToSend = 0;
};

// Entries left out by the options' excludes and includes must already be
// gone from both lists (and the contents of an excluded folder).
TMirrorPlan PlanMirror(const QList<TTreeEntry>& source, const QList<TTreeEntry>& target, const TMirrorOptions& options);
