// Shows the two authoring dialogs filled with a sample script and saves a
// picture of each: DialogShots OUTPUT_FOLDER. Run it on a virtual screen with
// scripts/dialog-screenshots.sh.

#include "dialogs/Properties.h"
#include "dialogs/UnitBrowseType.h"
#include "script/FTPclass.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTimer>

namespace {

// Fills host, user, two comment lines, three parameters with different browse types (none, ".", a
// filter) and five commands in order, so each dialog picture shows every kind of entry.
void FillSample(TFTPset& script)
{
    script.SetDefaultHost(QStringLiteral("ftp.example.org"));
    script.SetDefaultUser(QStringLiteral("deploy"));
    script.SetComment(0, QStringLiteral("Publishes the nightly build."));
    script.SetComment(1, QStringLiteral("Pick the build folder, then press Run."));
    script.SetParameter(QStringLiteral("dir"), QStringLiteral("Remote folder"), QStringLiteral("/pub/nightly"),
                        {});
    script.SetParameter(QStringLiteral("build"), QStringLiteral("Build folder"), QStringLiteral("/home/me/out"),
                        QStringLiteral("."));
    script.SetParameter(QStringLiteral("notes"), QStringLiteral("Release notes"), QStringLiteral("notes.txt"),
                        QStringLiteral("Text files (*.txt)|*.txt"));
    script.SetCommand(0, QStringLiteral("CWD %%dir%%"), false);
    script.SetCommand(1, QStringLiteral("LCD %%build%%"), false);
    script.SetCommand(2, QStringLiteral("PUT build.zip build.zip"), false);
    script.SetCommand(3, QStringLiteral("PUT \"%%notes%%\" notes.txt"), true);
    script.SetCommand(4, QStringLiteral("LCMD rm build.zip"), true);
}

// Shows and activates the window, then runs a local event loop for 300 ms so pending show, layout
// and paint events are handled before grab() renders it; the format follows the .png extension.
void Save(QWidget& window, const QString& path)
{
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    QTimer wait;
    wait.start(300);
    QEventLoop loop;
    QObject::connect(&wait, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
    window.grab().save(path);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The first argument names the output folder; without one the pictures go to the current
    // directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    TFTPset script;
    FillSample(script);
    TFormProperties properties;
    properties.Load(script, true);
    // Selects the third command, "PUT build.zip build.zip", which the second picture then opens
    // for editing.
    properties.findChild<QListWidget*>(QStringLiteral("ListBoxCommands"))->setCurrentRow(2);
    Save(properties, folder + QStringLiteral("/properties.png"));
    // A command open in the in-place editor, in a window made larger.
    properties.resize(properties.width() + 120, properties.height() + 60);
    // Opens the in-place editor on the selected command.
    properties.MenuItemEditCommandClick();
    Save(properties, folder + QStringLiteral("/properties-editing.png"));

    TFormBrowseType browseType;
    // Two filter entries, each a name and its patterns separated by "|", the second with two
    // patterns.
    browseType.Load(QStringLiteral("Text files (*.txt)|*.txt|Logs|*.log;*.out"), true);
    Save(browseType, folder + QStringLiteral("/browsetype.png"));

    TFormBrowseType viewOnly;
    // An empty filter loaded view-only shows the dialog with no entries.
    viewOnly.Load(QString(), false);
    Save(viewOnly, folder + QStringLiteral("/browsetype-none.png"));
    return 0;
}
