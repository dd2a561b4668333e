/*
 * Resolves the XDG base folders from the environment on each call: a single folder falls back to a
 * path below the home folder, and a colon-separated list keeps only its absolute entries or falls
 * back to fixed defaults.
 */
#include "platform/XdgFolders.h"

#include <QDir>

namespace {

QString HomeFolder(const char* variable, const QString& belowHome)
{
    const QString folder = qEnvironmentVariable(variable);
    // An unset or empty variable reads as an empty string, which is not absolute, so it takes the
    // same fallback as a relative path such as "cfg".
    return QDir::isAbsolutePath(folder) ? folder : QDir::homePath() + belowHome;
}

QStringList FolderList(const char* variable, const QStringList& fallback)
{
    QStringList folders;
    for (const QString& folder : qEnvironmentVariable(variable).split(QLatin1Char(':')))
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    // For "rel::/opt" only "/opt" is kept; for "rel:" nothing is, so the fallback applies.
    return folders.isEmpty() ? fallback : folders;
}

} // namespace

QString XdgConfigHome()
{
    return HomeFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QStringList XdgConfigDirs()
{
    return FolderList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
}

QString XdgDataHome()
{
    return HomeFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QStringList XdgDataDirs()
{
    return FolderList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QString XdgStateHome()
{
    return HomeFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
}
