// Shows the main window as a user meets it and saves a picture of each state:
// WindowShots OUTPUT_FOLDER [PROGRAM], where PROGRAM (build/vellomat) gives
// the About box its version texts; FONT_POINTS in the environment sets the
// size of the program's font, as a desktop's larger system font does. Run it on a virtual screen with a window manager
// (scripts/window-screenshots.sh): the pictures take in the windows' frames,
// and the run's picture both the window and the log beside it.
//
//   window-12-parameters.png        a script of twelve parameters, as opened
//   window-12-parameters-large.png  the same window made larger
//   run-in-progress.png             an upload halfway, the log beside
//   properties-typing.png           the Properties dialog, typing in the grid
//   about.png                       the About box
//   greyed-new-tooltip.png          New greyed with fresh settings, its tool tip
//   file-menu-allow-changing.png    the File menu's Allow changing scripts...
//   allow-changing-question.png     what it asks
//   allow-changing-on.png           the actions turned on at once
//   browse-proposed.png             "..." on a %%fileflr%% value: the picker
//   close-question.png              the close box during a run
//   run-stopping.png                Escape after a menu closed: Stopping...
//   ignore-error-question.png       a failure's question with its reason
//   properties-nameless-row.png     OK on a parameter row without a name

#include "app/MainUnit.h"
#include "platform/widgets/DialogPrompts.h"
#include "desktop/About.h"
#include "dialogs/Properties.h"
#include "dialogs/StringGrid.h"
#include "runlog/Common.h"
#include "runlog/RunLog.h"
#include "script/FTPclass.h"
#include "support/ScriptedFtpServer.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Lets the window system and the window manager catch up.
void Settle(int ms = 600)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void SaveFrame(const QWidget& window, const QString& path)
{
    const QRect frame = window.frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(path);
}

// The part of the screen that holds all of the windows, with a margin.
void SaveScreenAround(const QList<const QWidget*>& windows, const QString& path)
{
    QRect area;
    for (const QWidget* window : windows)
        area |= window->frameGeometry();
    area = area.adjusted(-8, -8, 8, 8) & QGuiApplication::primaryScreen()->geometry();
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
}

QString WriteSampleScript(const QString& folder)
{
    TFTPset script;
    script.SetComment(0, QStringLiteral("Publishes the nightly build and its papers to the download server."));
    script.SetComment(1, QStringLiteral("Fill in the folders and files below, then press Run."));
    script.SetComment(2, QStringLiteral("Fields with \"...\" open a file or folder picker."));
    const struct {
        const char *Name, *Prompt, *Value, *Browse;
    } parameters[] = {
        {"build", "Build archive", "build.bin", "Archives (*.bin;*.zip)|*.bin;*.zip"},
        {"remote", "Remote folder", "/pub/nightly", ""},
        {"notes", "Release notes", "notes.txt", "Text files (*.txt)|*.txt"},
        {"reports", "Folder on the server that receives the nightly reports", "/pub/reports", ""},
        {"checksum", "Checksum file", "build.sha256", "*.sha256"},
        {"manual", "Manual (PDF)", "manual.pdf", "PDF files (*.pdf)|*.pdf"},
        {"changelog", "Change log", "CHANGES", ""},
        {"licence", "Licence text", "LICENSE", ""},
        {"archive", "Archive folder", "/pub/archive", ""},
        {"mirror", "Mirror folder", "/mirror/nightly", ""},
        {"local", "Local work folder", "/tmp", "."},
        {"tag", "Release tag", "nightly-2026-12-07", ""},
    };
    for (const auto& p : parameters)
        script.SetParameter(QLatin1String(p.Name), QLatin1String(p.Prompt), QLatin1String(p.Value),
                            QLatin1String(p.Browse));
    script.SetCommand(0, QStringLiteral("TYPE I"), false);
    script.SetCommand(1, QStringLiteral("PUT %%build%% build.bin"), false);
    script.SetCommand(2, QStringLiteral("PWD"), false);
    script.SetFileName(folder + QStringLiteral("/nightly.ftp"));
    script.SaveToFile();
    return script.GetFileName();
}

void ShowTwelveParameters(TFormMain& window, const QString& folder)
{
    window.show();
    Settle();
    SaveFrame(window, folder + QStringLiteral("/window-12-parameters.png"));
    window.resize(window.width() + 220, window.height() + 160);
    Settle();
    SaveFrame(window, folder + QStringLiteral("/window-12-parameters-large.png"));
    window.resize(window.width() - 220, window.height() - 160);
    Settle();
}

// Types the connection as a user does and presses Alt+Enter; the picture is
// taken from inside the upload, once it is about half done.
void ShowRunInProgress(TFormMain& window, ScriptedFtpServer& server, const QString& folder)
{
    const auto type = [&](const char* name, const QString& text) {
        auto* field = window.findChild<QLineEdit*>(QLatin1String(name));
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    type("EditHost", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    type("EditUser", QStringLiteral("deploy"));
    type("EditPassword", QStringLiteral("secret"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    bool taken = false;
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &window, [&](const QString& text) {
        if (taken || !text.startsWith(QLatin1String("Sent ")) || bar->value() < bar->maximum() / 2)
            return;
        taken = true;
        Settle(300);
        SaveScreenAround({&window, FormLog()}, folder + QStringLiteral("/run-in-progress.png"));
    });
    window.activateWindow();
    Settle(200);
    QTest::keyClick(&window, Qt::Key_Return, Qt::AltModifier);
    Settle();
}

void ShowPropertiesTyping(TFormMain& window, const QString& folder)
{
    TFormProperties properties(&window);
    properties.Load(window.Script(), true);
    properties.show();
    Settle();
    auto* grid = properties.findChild<TStringGrid*>(QStringLiteral("StringGridParameters"));
    const QRect cell = grid->visualRect(grid->model()->index(2, TFormProperties::PromptCol));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Release notes (plain te"));
    Settle();
    SaveFrame(properties, folder + QStringLiteral("/properties-typing.png"));
}

void ShowAbout(TFormMain& window, const QString& folder, const QString& program)
{
    TAboutBox about(&window, program);
    about.show();
    Settle();
    SaveFrame(about, folder + QStringLiteral("/about.png"));
}

// Takes a picture of the next modal box to open (a message box or a file
// dialog), then answers it.
void ShootNextBox(const QString& path, QMessageBox::StandardButton answer = QMessageBox::NoButton)
{
    auto* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [=] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        Settle(400);
        SaveFrame(*box, path);
        if (auto* message = qobject_cast<QMessageBox*>(box))
            message->button(answer)->click();
        else if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
    });
    poll->start();
}

void ClickMenuEntry(TFormMain& window, const char* menuName, const char* actionName)
{
    QMenuBar* bar = window.menuBar();
    auto* menu = window.findChild<QMenu*>(QLatin1String(menuName));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    Settle(200);
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(window.findChild<QAction*>(QLatin1String(actionName))).center());
}

// Fresh settings: New greyed with its tool tip; the File menu's entry, its
// question and the actions it turns on.
void ShowAllowChanging(TFormMain& window, const QString& folder)
{
    auto* newButton = window.findChild<QToolButton*>(QStringLiteral("ToolButtonNew"));
    QTest::mouseMove(newButton);
    Settle(1500);
    QList<const QWidget*> shown{&window};
    for (const QWidget* tip : QApplication::topLevelWidgets())
        if (tip->isVisible() && tip->objectName() == QLatin1String("qtooltip_label"))
            shown << tip;
    SaveScreenAround(shown, folder + QStringLiteral("/greyed-new-tooltip.png"));
    QToolTip::hideText();

    QMenuBar* bar = window.menuBar();
    auto* file = window.findChild<QMenu*>(QStringLiteral("MenuItemFile"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    Settle(200);
    QAction* allow = window.findChild<QAction*>(QStringLiteral("FileAllowChange"));
    QTest::mouseMove(file, file->actionGeometry(allow).center());
    Settle();
    SaveScreenAround({&window, file}, folder + QStringLiteral("/file-menu-allow-changing.png"));
    QTest::keyClick(file, Qt::Key_Escape);
    QTest::keyClick(bar, Qt::Key_Escape);

    ShootNextBox(folder + QStringLiteral("/allow-changing-question.png"), QMessageBox::Yes);
    ClickMenuEntry(window, "MenuItemFile", "FileAllowChange");
    Settle();
    SaveFrame(window, folder + QStringLiteral("/allow-changing-on.png"));
}

// A parameter whose value starts with %%fileflr%%, as the demo's does.
void ShowBrowseProposal(TFormMain& window, const QString& work, const QString& folder)
{
    TFTPset script;
    script.SetComment(0, QStringLiteral("Pick the file to upload with the \"...\" button."));
    script.SetParameter(QStringLiteral("file"), QStringLiteral("File to upload"),
                        QStringLiteral("%%fileflr%%demo-upload.txt"), QStringLiteral("Any file (*.*)|*.*"));
    script.SetCommand(0, QStringLiteral("PUT \"%%file%%\" uploaded.txt"), false);
    QDir().mkpath(work + QStringLiteral("/scripts"));
    script.SetFileName(work + QStringLiteral("/scripts/demo.ftp"));
    script.SaveToFile();
    QFile(work + QStringLiteral("/scripts/demo-upload.txt")).open(QIODevice::WriteOnly);
    window.OpenFile(script.GetFileName());
    Settle();
    ShootNextBox(folder + QStringLiteral("/browse-proposed.png"));
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == QLatin1String("..."))
            QTest::mouseClick(button, Qt::LeftButton);
}

// During an upload: the close box asks, then Alt+H, Escape and one more
// Escape stop the run.
void ShowCloseAndStop(TFormMain& window, const QString& script, const QString& folder)
{
    window.OpenFile(script);
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    int step = 0;
    const auto onStatus = [&](const QString& text) {
        if (!text.startsWith(QLatin1String("Sent ")))
            return;
        if (step == 0 && bar->value() > bar->maximum() / 5) {
            step = 1;
            ShootNextBox(folder + QStringLiteral("/close-question.png"), QMessageBox::No);
            window.windowHandle()->close();
        } else if (step == 1 && bar->value() > bar->maximum() / 2) {
            step = 2;
            window.activateWindow();
            Settle(200);
            const auto keyTarget = [&] {
                QWidget* popup = QApplication::activePopupWidget();
                QWidget* focus = QApplication::focusWidget();
                return popup ? popup : focus ? focus : static_cast<QWidget*>(&window);
            };
            QTest::keyClick(keyTarget(), Qt::Key_H, Qt::AltModifier);
            Settle(200);
            QTest::keyClick(keyTarget(), Qt::Key_Escape);
            QTest::keyClick(keyTarget(), Qt::Key_Escape);
            Settle(400);   // the run ends only once this handler has returned
            SaveScreenAround({&window}, folder + QStringLiteral("/run-stopping.png"));
        }
    };
    const QMetaObject::Connection watch =
        QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &window, onStatus);
    window.activateWindow();
    Settle(200);
    QTest::keyClick(&window, Qt::Key_Return, Qt::AltModifier);
    QObject::disconnect(watch);
    Settle();
}

void ShowIgnoreErrorQuestion(TFormMain& window, ScriptedFtpServer& server, const QString& work, const QString& folder)
{
    server.setReply(QStringLiteral("DELE"), ScriptedReply::text("550 old-build.zip: No such file or directory.\r\n"));
    TFTPset script;
    script.SetCommand(0, QStringLiteral("DELE old-build.zip"), true);
    script.SetCommand(1, QStringLiteral("PWD"), false);
    script.SetFileName(work + QStringLiteral("/cleanup.ftp"));
    script.SaveToFile();
    window.OpenFile(script.GetFileName());
    ShootNextBox(folder + QStringLiteral("/ignore-error-question.png"), QMessageBox::Ok);
    window.activateWindow();
    Settle(200);
    QTest::keyClick(&window, Qt::Key_Return, Qt::AltModifier);
    Settle();
}

// Values typed into the empty last row, no name, then OK.
void ShowNamelessRow(TFormMain& window, const QString& folder)
{
    TFormProperties properties(&window);
    properties.Load(window.Script(), true);
    properties.show();
    Settle();
    auto* grid = properties.findChild<TStringGrid*>(QStringLiteral("StringGridParameters"));
    const int last = grid->rowCount() - 1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(last, TFormProperties::PromptCol)).center());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Archive copy"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/pub/archive"));
    ShootNextBox(folder + QStringLiteral("/properties-nameless-row.png"), QMessageBox::Ok);
    properties.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    properties.reject();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // A larger system font, as a desktop's settings would give it.
    if (const int points = qEnvironmentVariableIntValue("FONT_POINTS"); points > 0) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    const QString program = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    {
        QFile big(work.filePath(QStringLiteral("build.bin")));
        if (!big.open(QIODevice::WriteOnly) || !big.resize(qint64(64) << 20))
            return 1;
    }
    ScriptedFtpServer server;
    if (!server.start())
        return 1;
    server.setKeepStoredContent(false);

    TFormMain window({work.filePath(QStringLiteral("vellomat")), {WriteSampleScript(work.path())}});
    ShowTwelveParameters(window, folder);
    ShowRunInProgress(window, server, folder);
    FreeRunLog();
    ShowPropertiesTyping(window, folder);
    ShowAbout(window, folder, program);

    TDialogPrompts prompts;
    InstallPrompts(&prompts);
    ShowAllowChanging(window, folder);
    ShowNamelessRow(window, folder);
    ShowBrowseProposal(window, work.path(), folder);
    FreeRunLog();
    ShowCloseAndStop(window, work.path() + QStringLiteral("/nightly.ftp"), folder);
    FreeRunLog();
    ShowIgnoreErrorQuestion(window, server, work.path(), folder);
    InstallPrompts(nullptr);
    return 0;
}
