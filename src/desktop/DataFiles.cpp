/*
 * Resolves shipped data files and the program icon, looking beside the executable first, then in
 * the share tree one level above its folder.
 */
#include "desktop/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString Installed(const QString& underShare, const QString& programFolder = ProgramFolder())
{
    // cleanPath folds the "..", e.g. program folder /opt/v/bin with "vellomat/x" gives
    // /opt/v/share/vellomat/x.
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/") + underShare);
}

} // namespace

QString FindDataFile(const QString& name)
{
    return FindDataFile(name, ProgramFolder());
}

QString FindDataFile(const QString& name, const QString& programFolder)
{
    const QString beside = programFolder + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = Installed(QStringLiteral("vellomat/") + name, programFolder);
    // With neither found the path beside the program comes back, so the caller's message names a
    // place to look.
    return QFileInfo::exists(installed) ? installed : beside;
}

QIcon ProgramIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("vellomat"));
    if (!themed.isNull())
        return themed;
    for (const QString& file : {Installed(QStringLiteral("icons/hicolor/256x256/apps/vellomat.png")),
                                ProgramFolder() + QStringLiteral("/vellomat.png")})
        if (QFileInfo::exists(file))
            return QIcon(file);
    return {};
}
