/*
 * Writes a one-screen description for the offscreen platform to a temporary JSON file and points
 * QT_QPA_PLATFORM at it; a static object removes the file when the program ends.
 */
#include "support/ui/OffscreenScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

// Removes the screen's description when the test program ends.
struct TConfigFile {
    QString Path;
    ~TConfigFile()
    {
        if (!Path.isEmpty())
            QFile::remove(Path);
    }
};

TConfigFile ConfigFile;

} // namespace

void UseOffscreenScreen(int dotsPerInch)
{
    // The density and the process id in the name keep processes and densities apart: 120 dpi in
    // process 4242 gives vellomat-screen-120-4242.json.
    const QString config = QDir::tempPath() + QStringLiteral("/vellomat-screen-%1-%2.json")
                                                  .arg(dotsPerInch).arg(QCoreApplication::applicationPid());
    ConfigFile.Path = config;
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("{\"screens\":[{\"name\":\"Screen\",\"x\":0,\"y\":0,\"width\":1600,"
                                  "\"height\":1200,\"logicalDpi\":%1,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                       .arg(dotsPerInch)
                       .toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}
