/*
 * Holds the recent list in memory as a QStringList and copies it to and from the settings' slots.
 * Add turns a path into an absolute one first, while Remove and Read take paths as given.
 */
#include "app/RecentScripts.h"

#include "desktop/regextd.h"

#include <QFileInfo>

namespace {

const QString Section = QStringLiteral("Recent");

QString ValueName(int index)
{
    return QStringLiteral("File%1").arg(index + 1);
}

} // namespace

void TRecentScripts::Add(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    FFiles.removeAll(absolute);
    FFiles.prepend(absolute);
    // Add prepends, so trimming from the end drops the oldest entry.
    while (FFiles.size() > Capacity)
        FFiles.removeLast();
}

void TRecentScripts::Remove(const QString& path)
{
    FFiles.removeAll(path);
}

void TRecentScripts::Read(TRegistryX& registry)
{
    FFiles.clear();
    for (int i = 0; i < Capacity; ++i) {
        const QString path = registry.ReadStringDef(Section, ValueName(i), QString());
        // Empty slots and repeats are skipped, so gaps close up.
        if (!path.isEmpty() && !FFiles.contains(path))
            FFiles << path;
    }
}

void TRecentScripts::Write(TRegistryX& registry) const
{
    // Every slot is written, so that a shorter list leaves no old names.
    for (int i = 0; i < Capacity; ++i)
        registry.WriteStringTo(Section, ValueName(i), FFiles.value(i));
}
