#include "app/MainUnit.h"

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "app/SplitterBar.h"
#include "app/WindowRunFrontEnd.h"
#include "desktop/About.h"
#include "desktop/DoHelpIds.h"
#include "desktop/HelpViewer.h"
#include "desktop/RegExtn.h"
#include "desktop/regextd.h"
#include "dialogs/Properties.h"
#include "runlog/Common.h"
#include "script/FTPclass.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/GridUtils.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QUrl>

namespace {

// The program's icon, for the main window and the run log alike.
QIcon ProgramWindowIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(ProgramIconImage(size));
    return icon;
}

const QString SettingsPath = QStringLiteral("Software\\Tallowby Utilities Pty Ltd\\vellomat\\");
const QString CaptionPrefix = QStringLiteral("FTP script : ");
const QString WarningCaption = QStringLiteral("Warning");
const QString ScriptExtension = QStringLiteral(".ftp");
const QString ScriptFileType = QStringLiteral("Tallowby FTP command script");
const QString LogSection = QStringLiteral("LogForm");
const QString SettingsSection = QStringLiteral("Settings");
const QString AllowChangeName = QStringLiteral("AllowChange");
const char OwnHintProperty[] = "vellomatOwnHint";

// Where changing scripts is allowed, as the settings file lists it.
QString AllowChangeKeyLine()
{
    return QStringLiteral("[HKEY_CURRENT_USER\\") + SettingsPath + SettingsSection + QLatin1Char(']');
}

QString AllowChangeValueLine()
{
    return QLatin1Char('"') + AllowChangeName + QStringLiteral("\"=dword:00000001");
}

// How to turn changing scripts on: the menu entry, or the lines of the
// settings file.
QString AllowChangeHowTo(const QString& separator)
{
    return QStringLiteral("turn it on with File > Allow changing scripts..., or add the line%1%2%1under%1%3%1in%1%4")
        .arg(separator, AllowChangeValueLine(), AllowChangeKeyLine(),
             QDir::toNativeSeparators(TRegistry::StoreFile(TRootKey::CurrentUser)));
}

// The window state as the settings number it: 0 normal, 1 minimised,
// 2 maximised.
int WindowStateNumber(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

Qt::WindowState WindowStateOf(int number)
{
    switch (number) {
    case 1: return Qt::WindowMinimized;
    case 2: return Qt::WindowMaximized;
    default: return Qt::WindowNoState;
    }
}

QStringList LocalFiles(const QMimeData* data)
{
    QStringList files;
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

void RunAction(QAction* action)
{
    // A disabled action does nothing when run.
    if (action->isEnabled())
        action->trigger();
}

} // namespace

TCommandLine TCommandLine::OfApplication()
{
    return {QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1)};
}

TFormMain::TFormMain(TCommandLine commandLine, QWidget* parent)
    : QMainWindow(parent),
      FCommandLine(std::move(commandLine)),
      FDotsPerInch(ScreenDotsPerInch()),
      FScript(std::make_unique<TFTPset>())
{
    setObjectName(QStringLiteral("FormMain"));
    FScript->ApplyNewScriptDefaults();
    SetHelpContext(this, 100001);
    setContextMenuPolicy(Qt::NoContextMenu);
    CreateActions();
    CreateToolBar();
    CreateMenus();
    CreateControls();
    FFrontEnd = std::make_unique<TWindowRunFrontEnd>(*statusBar(), *ProgressBar);
    FRunDriver = new TRunDriver(*FFrontEnd, this);
    move(210, 67);
    resize(Scaled(433), Scaled(427));
    setMinimumSize(Scaled(433), Scaled(400));

    FOpenDialog.Filter = QStringLiteral("FTP command set (*.ftp)|*.ftp|Any file (*.*)|*.*");
    FOpenDialog.FilterIndex = 1;
    FOpenDialog.HelpContext = 100004;
    FSaveDialog.Title = QStringLiteral("Save FTP commands");
    FSaveDialog.DefaultExt = QStringLiteral("ftp");
    FSaveDialog.Filter = QStringLiteral("FTP source file (*.ftp)|*.ftp");
    FSaveDialog.HelpContext = 100003;

    FormCreate();
}

TFormMain::~TFormMain()
{
    FormDestroy();
    delete FRunDriver;   // it calls back into the front end and the window
}

void TFormMain::FormCreate()
{
    FRegisterExtensions = std::make_unique<TRegisterExtensions>();
    setAcceptDrops(true);
    setWindowTitle(CaptionPrefix + QStringLiteral("Untitled"));
    // A faulty stored value is reported; the values after it keep their
    // defaults and the window opens all the same.
    RunGuarded([this] { RestoreSettings(); });
    ShowRecentScripts();
    ExplainEditing();
    QGuiApplication::setWindowIcon(ProgramWindowIcon());
    SetActions();
}

void TFormMain::RestoreSettings()
{
    TRegistryX registry;
    registry.SetBasePath(SettingsPath);
    registry.RestoreFormLocation(QStringLiteral("MainForm"), *this);
    setWindowState(WindowStateOf(registry.ReadIntegerDef(QStringLiteral("MainForm"),
                                                         QStringLiteral("WindowState"), 0)));
    const QString host = registry.ReadStringDef(QStringLiteral("Settings"), QStringLiteral("LastSystem"), {});
    if (!host.isEmpty())
        EditHost->setText(host);
    const QString user = registry.ReadStringDef(QStringLiteral("Settings"), QStringLiteral("LastUser"), {});
    if (!user.isEmpty())
        EditUser->setText(user);
    FAllowChange = registry.ReadBoolDef(SettingsSection, AllowChangeName, false);
    FRecent.Read(registry);
    const TFormRect log = registry.ReadFormLocation(LogSection);
    SetRunLogPlacement(this, [this] { return ProgressStrip(); },
                       QRect(QPoint(log.Left, log.Top), QPoint(log.Right - 1, log.Bottom - 1)));
}

QRect TFormMain::ProgressStrip() const
{
    // Where the progress bar shows during a transfer, also while it is hidden.
    return {PanelBottom->mapToGlobal(QPoint(0, 0)), QSize(PanelBottom->width(), ProgressBar->height())};
}

void TFormMain::FormDestroy()
{
    FRegisterExtensions.reset();
    RunGuarded([this] { SaveSettings(); });
    SetRunLogPlacement(nullptr, {});
}

void TFormMain::SaveSettings()
{
    TRegistryX registry;
    registry.SetBasePath(SettingsPath);
    const int state = WindowStateNumber(windowState());
    if (state == 0)
        registry.SaveFormLocation(QStringLiteral("MainForm"), *this);
    registry.WriteIntegerTo(QStringLiteral("MainForm"), QStringLiteral("WindowState"), state);
    FRecent.Write(registry);
    if (const QRect log = RunLogPlacement(); !log.isEmpty())
        registry.WriteFormLocation(LogSection, {log.x(), log.y(), log.x() + log.width(), log.y() + log.height()});
    if (!EditHost->text().isEmpty())
        registry.WriteStringTo(QStringLiteral("Settings"), QStringLiteral("LastSystem"), EditHost->text());
    if (!EditUser->text().isEmpty())
        registry.WriteStringTo(QStringLiteral("Settings"), QStringLiteral("LastUser"), EditUser->text());
}

void TFormMain::FormShow()
{
    HandleCommandLine();
    SetActions();
    FocusFirstEmptyField();
}

void TFormMain::FocusFirstEmptyField()
{
    for (QLineEdit* field : {EditHost, EditUser, EditPassword})
        if (field->text().isEmpty()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    if (!FParameters->FocusFirstField())
        EditPassword->setFocus(Qt::OtherFocusReason);
}

void TFormMain::ExplainEditing()
{
    FileAllowChange->setVisible(!FAllowChange);
    // Greyed, the actions say why and how to turn changing on; the tool
    // tips keep to lines of their own.
    const auto off = [](const QString& name, const QString& what) {
        const QString why = QStringLiteral(": changing scripts is off;");
        return QStringList{name + why + u'\n' + AllowChangeHowTo(QStringLiteral("\n")),
                           what + why + u' ' + AllowChangeHowTo(QStringLiteral(" "))};
    };
    const QList<QPair<QAction*, QStringList>> hints = {
        {FileNew, off(QStringLiteral("New"), QStringLiteral("New is not available"))},
        {FileSave, off(QStringLiteral("Save"), QStringLiteral("Save is not available"))},
        {FileSaveAs, off(QStringLiteral("Save As"), QStringLiteral("Save As is not available"))},
        {FileProperties, off(QStringLiteral("Properties (read only)"),
                             QStringLiteral("Properties shows the script read only"))}};
    for (const auto& [action, hint] : hints) {
        // The action's own hint, kept for when changing is turned on.
        if (!action->property(OwnHintProperty).isValid())
            action->setProperty(OwnHintProperty, QStringList{action->toolTip(), action->statusTip()});
        const QStringList shown = FAllowChange ? action->property(OwnHintProperty).toStringList() : hint;
        action->setToolTip(shown.value(0));
        action->setStatusTip(shown.value(1));
    }
}

void TFormMain::FileAllowChangeExecute()
{
    if (FAllowChange || FRunInProgress)
        return;
    const QString question =
        QStringLiteral("Scripts are shown read only: New, Save and Save As are off, and Properties only shows a "
                       "script. Allowing changes turns them on, now and whenever vellomat starts. It is kept in your "
                       "settings file\n%1\nas the line\n%2\nunder\n%3\n\nAllow changing scripts?")
            .arg(QDir::toNativeSeparators(TRegistry::StoreFile(TRootKey::CurrentUser)), AllowChangeValueLine(),
                 AllowChangeKeyLine());
    if (Prompts().MessageBox(question, QStringLiteral("Allow changing scripts"), TMsgIcon::Question,
                             TMsgButton::Yes | TMsgButton::No, TMsgButton::No)
        != TMsgButton::Yes)
        return;
    TRegistryX registry;
    registry.SetBasePath(SettingsPath);
    registry.WriteIntegerTo(SettingsSection, AllowChangeName, 1);
    FAllowChange = true;
    ExplainEditing();
    SetActions();
    // A settings file that cannot be written is passed over without a word
    // (regextd.h); the user is told that the choice lasts this session only.
    if (!registry.ReadBoolDef(SettingsSection, AllowChangeName, false))
        Prompts().MessageBox(QStringLiteral("Changing scripts is allowed until vellomat ends, but the settings "
                                            "file\n%1\ncould not be written, so it is not kept.")
                                 .arg(QDir::toNativeSeparators(TRegistry::StoreFile(TRootKey::CurrentUser))),
                             QStringLiteral("Allow changing scripts"), TMsgIcon::Warning, TMsgButton::OK);
}

void TFormMain::HandleCommandLine()
{
    QString startup;
    for (const QString& argument : FCommandLine.Arguments) {
        if (argument.toUpper() == QLatin1String("/HELPID"))
            ExportHelpIds(ExecutableWithExtension(QStringLiteral("HID")));
        else
            startup = StartupFileName(argument);
    }
    if (startup.isEmpty())
        startup = ExecutableWithExtension(QStringLiteral("ftp"));
    if (QFileInfo(startup).isFile())
        OpenFile(startup);
}

QString TFormMain::StartupFileName(const QString& argument) const
{
    // A bare name is looked for beside the program. A name with a folder part
    // is made absolute now, because a run's LCD moves the current folder.
    if (!argument.contains(QLatin1Char('/')))
        return QFileInfo(FCommandLine.ExecutablePath).absolutePath() + QLatin1Char('/') + argument;
    return QFileInfo(argument).absoluteFilePath();
}

QString TFormMain::ExecutableWithExtension(const QString& ext) const
{
    const QFileInfo program(FCommandLine.ExecutablePath);
    return program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QLatin1Char('.') + ext;
}

void TFormMain::FormCloseQuery(bool& canClose)
{
    if (!FRunInProgress) {
        canClose = CanCloseFile();
        return;
    }
    // The run's waits are on the stack below this request: the window must
    // outlive them, so it closes only once the run has returned
    // (FileRunExecute). The question is asked once; a stop under way needs
    // none.
    canClose = false;
    if (FCloseAfterRun || FAskingToQuit)
        return;
    if (!FStopping) {
        FAskingToQuit = true;
        const TMsgButton answer = Prompts().MessageBox(QStringLiteral("A script is running. Stop it and quit?"),
                                                       QStringLiteral("Quit"), TMsgIcon::Question,
                                                       TMsgButton::Yes | TMsgButton::No, TMsgButton::No);
        FAskingToQuit = false;
        if (answer != TMsgButton::Yes)
            return;
    }
    FCloseAfterRun = true;
    FileStopExecute();
}

void TFormMain::FormResize()
{
    // The minimum size itself is the window's minimumSize, set at construction.
    ResizeControlsBox();
}

void TFormMain::DropFiles(const QStringList& localFiles)
{
    if (localFiles.isEmpty() || FRunInProgress)
        return;
    if (localFiles.size() > 1) {
        Prompts().MessageBox(QStringLiteral("Can only open one file."), QStringLiteral("Open"),
                             TMsgIcon::Error, TMsgButton::OK);
        return;
    }
    if (CanCloseFile())
        OpenFile(localFiles.first());
}

void TFormMain::OpenFile(const QString& fileName)
{
    auto script = std::make_unique<TFTPset>();
    script->SetFileName(fileName);
    script->LoadFromFile();
    FScript = std::move(script);
    RememberScript(fileName);
    SetCaptionFromFileName();
    SetActions();
    ResetControlsFromProperties();
    if (!FScript->GetDefaultHost().isEmpty())
        EditHost->setText(FScript->GetDefaultHost());
    if (!FScript->GetDefaultUser().isEmpty())
        EditUser->setText(FScript->GetDefaultUser());
    ResizeControlsBox();
    FocusFirstEmptyField();
}

bool TFormMain::CanCloseFile()
{
    if (!FScript->IsModified())
        return true;
    switch (Prompts().MessageBox(QStringLiteral("Do you want to save changes?"), WarningCaption,
                                 TMsgIcon::Warning, TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel)) {
    case TMsgButton::No:
        return true;
    case TMsgButton::Yes:
        RunAction(FileSave);
        return !FScript->IsModified();
    default:
        return false;
    }
}

// A run waits for its sockets by processing events; a modal box opened from
// one of them would hold the run still until it closes. So everything that
// may open one (a dialog, a question, an error box) is off during a run.
void TFormMain::SetActions()
{
    const bool idle = !FRunInProgress;
    FileRun->setEnabled(idle && FScript->CommandCount() > 0 && !EditHost->text().isEmpty()
                        && !EditUser->text().isEmpty() && !EditPassword->text().isEmpty());
    FileNew->setEnabled(idle && FAllowChange);
    FileSave->setEnabled(idle && FAllowChange);
    FileSaveAs->setEnabled(idle && FAllowChange);
    FileOpen->setEnabled(idle);
    FileProperties->setEnabled(idle);
    FileRegisterExtention->setEnabled(idle);
    FileAllowChange->setEnabled(idle);
    // Exit asks during a run (FormCloseQuery).
    FileExit->setEnabled(true);
    FileStop->setEnabled(!idle && !FStopping);
    for (QAction* entry : std::as_const(FRecentActions))
        entry->setEnabled(idle);
    FParameters->AllowEditing(idle);
    SetCaptionFromFileName();
}

void TFormMain::SetCaptionFromFileName()
{
    const QString name = FScript->GetFileName().isEmpty() ? QStringLiteral("Untitled")
                                                         : QFileInfo(FScript->GetFileName()).fileName();
    // A leading "*" while the document holds changes not saved.
    setWindowTitle((FScript->IsModified() ? QStringLiteral("*") : QString()) + CaptionPrefix + name);
}

void TFormMain::FileNewExecute()
{
    if (FRunInProgress || !CanCloseFile())
        return;
    FScript = std::make_unique<TFTPset>();
    FScript->ApplyNewScriptDefaults();
    ResetControlsFromProperties();
    SetActions();
}

void TFormMain::FileOpenExecute()
{
    if (!CanCloseFile())
        return;
    FOpenDialog.InitialFolder = OpenFolder();
    const std::optional<QString> chosen = Prompts().OpenFileName(FOpenDialog);
    if (!chosen)
        return;
    FOpenDialog.FileName = *chosen;
    OpenFile(*chosen);
}

QString TFormMain::OpenFolder() const
{
    // The folder of the script opened or saved last, in this session or an
    // earlier one, while it exists.
    for (const QString& recent : FRecent.Files())
        if (const QFileInfo folder(QFileInfo(recent).absolutePath()); folder.isDir())
            return folder.absoluteFilePath();
    return QDir::homePath();
}

void TFormMain::FileSaveExecute()
{
    if (FScript->GetFileName().isEmpty())
        RunAction(FileSaveAs);
    else {
        FScript->SaveToFile();
        RememberScript(FScript->GetFileName());
    }
    SetCaptionFromFileName();
}

void TFormMain::FileSaveAsExecute()
{
    const std::optional<QString> chosen = Prompts().SaveFileName(FSaveDialog);
    if (!chosen)
        return;
    FSaveDialog.FileName = *chosen;
    if (QFileInfo::exists(*chosen)) {
        const QString question = QStringLiteral("File\n%1\nalready exists, do you want to overwrite it?").arg(*chosen);
        if (Prompts().MessageBox(question, WarningCaption, TMsgIcon::Warning,
                                 TMsgButton::OK | TMsgButton::Cancel) != TMsgButton::OK)
            return;
    }
    SaveUnderName(*chosen);
    RememberScript(*chosen);
    SetCaptionFromFileName();
}

void TFormMain::RememberScript(const QString& path)
{
    FRecent.Add(path);
    ShowRecentScripts();
}

void TFormMain::ShowRecentScripts()
{
    qDeleteAll(std::exchange(FRecentActions, {}));
    QAction* before = FileExit;
    const QStringList& files = FRecent.Files();
    for (qsizetype i = 0; i < files.size(); ++i) {
        QString name = QFileInfo(files[i]).fileName();
        auto* entry = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name.replace(u'&', QStringLiteral("&&"))),
                                  MenuItemFile);
        entry->setStatusTip(files[i]);
        entry->setToolTip(files[i]);
        entry->setEnabled(!FRunInProgress);
        const QString path = files[i];
        connect(entry, &QAction::triggered, this, Guarded([this, path] { OpenRecentScript(path); }));
        FRecentActions << entry;
    }
    if (!FRecentActions.isEmpty())
        FRecentActions << MenuItemFile->insertSeparator(before);
    for (QAction* entry : std::as_const(FRecentActions))
        if (!entry->isSeparator())
            MenuItemFile->insertAction(FRecentActions.last(), entry);
}

void TFormMain::OpenRecentScript(const QString& path)
{
    if (FRunInProgress)
        return;
    if (!QFileInfo(path).isFile()) {
        FRecent.Remove(path);
        ShowRecentScripts();
        Prompts().MessageBox(QStringLiteral("The script\n%1\nno longer exists; it is taken off the list.").arg(path),
                             QStringLiteral("Open"), TMsgIcon::Warning, TMsgButton::OK);
        return;
    }
    if (CanCloseFile())
        OpenFile(path);
}

void TFormMain::SaveUnderName(const QString& fileName)
{
    // The document takes the new name only with a save that succeeded, so a
    // later Save never writes to a place that failed.
    const QString previous = FScript->GetFileName();
    FScript->SetFileName(fileName);
    try {
        FScript->SaveToFile();
    } catch (...) {
        FScript->SetFileName(previous);
        throw;
    }
}

void TFormMain::FilePropertiesExecute()
{
    if (!EditScriptProperties(FScript.get(), FAllowChange))
        return;
    SetActions();
    ResetControlsFromProperties();
    ResizeControlsBox();
}

void TFormMain::FileExitExecute()
{
    close();
}

void TFormMain::FileRunExecute()
{
    if (FRunInProgress)
        return;
    // The run processes events while it waits: the actions show it from
    // before the first wait to after the last. Run itself never raises.
    FRunInProgress = true;
    SetActions();
    FRunDriver->Run(*FScript, EditHost->text(), EditUser->text(), EditPassword->text());
    FRunInProgress = false;
    FStopping = false;
    FFrontEnd->ShowStopping(false);
    SetActions();
    // Asked for during the run: the close comes from the event loop, with
    // nothing of the run left on the stack.
    if (std::exchange(FCloseAfterRun, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TFormMain::FileStopExecute()
{
    if (!FRunInProgress || FStopping)
        return;
    // The run may take a while to end (a server slow to answer QUIT): Stop
    // shows at once that it was heard.
    FStopping = true;
    SetActions();
    FFrontEnd->ShowStopping(true);
    FRunDriver->Stop();
}

void TFormMain::MenuItemFileClick()
{
    FileRegisterExtention->setVisible(!FRegisterExtensions->IsRegistered(ScriptExtension));
}

void TFormMain::FileRegisterExtentionExecute()
{
    if (!FRegisterExtensions->IsRegistered(ScriptExtension))
        FRegisterExtensions->RegisterExtension(FCommandLine.ExecutablePath, ScriptExtension, ScriptFileType,
                                               QStringLiteral("open"), QString(), QString(), 0);
}

void TFormMain::HelpContentsExecute()
{
    ShowHelpContext(ApplicationHelpFile(), HelpContextOf(this));
}

void TFormMain::HelpAboutExecute()
{
    if (!FAboutBox)
        FAboutBox = new TAboutBox(this);
    FAboutBox->show();
    FAboutBox->raise();
    FAboutBox->activateWindow();
}

void TFormMain::ExportHelpIds(const QString& fileName)
{
    // A failed export is reported and the start goes on.
    RunGuarded([&] { SaveHelpIds(fileName, *this); });
}

void TFormMain::ResetControlsFromProperties()
{
    FParameters->Reset();
    ShowInstructions();
}

void TFormMain::ShowInstructions()
{
    QStringList lines;
    for (int i = 0; i < FScript->CommentCount(); ++i)
        lines << FScript->GetComment(i);
    MemoInstructions->setPlainText(lines.join(QLatin1Char('\n')));
}

// The panel's own (ParameterPanel.cpp).
void TFormMain::OnChangedParameter(QObject* sender)
{
    FParameters->OnChangedParameter(sender);
}

// The panel's own (ParameterPanel.cpp).
void TFormMain::OnClickBrowser(QObject* sender)
{
    FParameters->OnClickBrowser(sender);
}

// The panel fits itself (ParameterPanel.cpp); the window knows its room.
void TFormMain::ResizeControlsBox()
{
    FParameters->FitHeight(ParameterRoom());
}

int TFormMain::ParameterRoom() const
{
    return centralWidget()->height() - PanelTop->height() - SplitterMain->height() - InstructionsLeastHeight();
}

// The front end's (WindowRunFrontEnd.cpp).
void TFormMain::SetStatusMessage(const QString& text, bool remember)
{
    FFrontEnd->SetStatusMessage(text, remember);
}

void TFormMain::ShowHintInStatusBar()
{
    // An ended hint is empty, which brings the remembered text back.
    SetStatusMessage(FHint, false);
}

bool TFormMain::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        FHint = static_cast<QStatusTipEvent*>(event)->tip();
        RunGuarded([this] { ShowHintInStatusBar(); });
        return true;
    }
    return QMainWindow::event(event);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    // After a menu closed with Escape, the menu bar keeps the keyboard and
    // takes the next Escape for itself, to leave the menus; during a run that
    // Escape stops the run as well.
    if (watched == menuBar() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier)
        RunAction(FileStop);
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    RunGuarded([this] { FormShow(); });
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    bool canClose = false;
    RunGuarded([&] { FormCloseQuery(canClose); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}

void TFormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    RunGuarded([this] { FormResize(); });
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FRunInProgress && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event)
{
    // The path is taken whole: a cut name would open a different file.
    const QStringList files = LocalFiles(event->mimeData());
    event->acceptProposedAction();
    RunGuarded([&] { DropFiles(files); });
}
