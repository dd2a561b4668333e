#pragma once

// The trees a MIRROR compares, walked folder by folder through a lister:
// the local file system here, a session's listings in the run.

#include "run/MirrorPlan.h"

#include <QHash>

#include <functional>

// Lists the folder at a path relative to the top ("" for the top itself):
// each entry with its own name as Path. False ends the walk: the listing
// failed and the lister has said why.
using TFolderLister = std::function<bool(const QString& folder, QList<TTreeEntry>& entries)>;

// A server may list a folder inside every folder for ever: a tree ends at
// these bounds, with a reason in beyondBound.
constexpr int MaxTreeDepth = 256;
constexpr qsizetype MaxTreeEntries = 1000000;

// Every entry under the top that the options take, with paths relative to
// it; an excluded folder is not listed. False when a listing failed (the
// lister said why) or the tree went beyond its bounds.
bool WalkTree(const TFolderLister& list, const TMirrorOptions& options, QList<TTreeEntry>& tree,
              QString& beyondBound);

// The folders a remote walk has entered through followed links, so that a
// link that leads back into the walk's own folders is not followed round
// for ever. Folders are paths relative to the top; real paths are absolute
// ones the server tells (empty: it did not). A server that tells a path as
// the client named it, not as it is, gets the bound on links within links.
class TFollowedFolders {
public:
    static constexpr int MaxLinksDeep = 8;

    explicit TFollowedFolders(QString topReal) : FTop(std::move(topReal)) {}
    // Whether the link at path (relative) in folder, leading to the folder
    // real, may be followed; it is then taken as entered.
    bool MayFollow(const QString& folder, const QString& path, const QString& real);

private:
    QString RealOf(const QString& folder) const;

    QString FTop;
    QHash<QString, QString> FEntered;   // a followed link's path -> its real folder
};

// A lister of the local folder top: symbolic links are Link entries, or
// what they point to when followed (a link to a folder the walk has entered
// already stays a Link, so a walk always ends). A folder that cannot be read fails
// with its reason in error.
TFolderLister LocalLister(const QString& top, bool followLinks, QString& error);
