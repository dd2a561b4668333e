#pragma once

#include "app/ParameterPanel.h"
#include "app/RecentScripts.h"
#include "platform/Prompts.h"
#include "run/RunDriver.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QToolBar;
class TAboutBox;
class TFTPset;
class TRegisterExtensions;
class TSplitterBar;
class TWindowRunFrontEnd;

// Where the program was started from and with what: the main window reads the
// start-up script from it when first shown.
struct TCommandLine {
    QString ExecutablePath;   // absolute path of the program file
    QStringList Arguments;    // without the program name
    static TCommandLine OfApplication();
};

// The main window: Host/User/Password fields, the parameter panel, the
// script's instructions, the File and Help menus with their actions, tool bar
// and status line. It always holds exactly one script document, replaced by
// New and Open (menu, drop, command line) after CanCloseFile agreed.
//
// Settings (see desktop/regextd.h), below "Software\Tallowby Utilities Pty
// Ltd\vellomat\": the window's size, its state, the last host and user, and
// the run log's place and size ("LogForm") and the recent scripts ("Recent",
// shown in the File menu) are read at construction and
// written at destruction; "Settings"/"AllowChange"
// (default off) allows New, Save, Save As and changes in Properties. While it
// is off, the tool tips and status tips of those actions name the settings
// file and the line that turns it on, and File > "Allow changing scripts..."
// (shown only then) explains it and, on Yes, writes the value and turns the
// actions on at once. The password is never stored.
//
// File > Open starts in the folder of the script opened or saved last
// (the recent list), else in the home folder.
//
// Run runs the script through the window's run driver (run/RunDriver.h), with
// the window's TWindowRunFrontEnd (WindowRunFrontEnd.h) as its front end:
// status line, progress bar, run log and the ignore-error question. The
// parameter panel is a TParameterPanel (ParameterPanel.h) the window owns.
// While a run is in progress everything that may open a modal box is
// disabled (Run, New, Open, Save, Save As, Properties, Register extension,
// Allow changing scripts and the parameter panel's browse buttons), but Exit,
// which asks first (below); the parameter fields are read-only (the run reads
// them as it goes), a dropped file is refused, and Stop (tool bar, File menu,
// Escape anywhere in the program) is enabled until it is chosen: the status
// line then says "Stopping..." until the run has ended. Help and the About box stay
// available: both open without blocking, so the run goes on while they show.
// A close request (the close box, Exit, Ctrl+Q) asks "A script is running.
// Stop it and quit?": Yes stops the run and the window closes once the run
// has returned; No lets it go on.
//
// Every slot catches what its handler raises and shows it in the error box, so
// no exception crosses the event loop. Sizes designed at 96 dots per inch are
// scaled to the screen once, at construction.
class TFormMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TFormMain(TCommandLine commandLine = TCommandLine::OfApplication(),
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    // The open document; New and Open replace it, so keep no reference.
    TFTPset& Script() { return *FScript; }
    const TFTPset& Script() const { return *FScript; }
    bool AllowChange() const { return FAllowChange; }

    // Document life.
    void OpenFile(const QString& fileName);
    // True when the document may be dropped: it is unmodified, or the user
    // answered No, or Yes and the save succeeded.
    bool CanCloseFile();
    // Enables Run (a command, host, user and password present) and New, Save
    // and Save As (editing allowed); during a run, Stop (until it is chosen),
    // Exit and none of the other actions and buttons that may open a modal
    // box (see above).
    void SetActions();

    // Window events.
    void FormShow();
    void FormCloseQuery(bool& canClose);
    void FormResize();
    // Opens the one local file dropped; more than one is refused.
    void DropFiles(const QStringList& localFiles);

    // Actions.
    void FileNewExecute();
    void FileOpenExecute();
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FilePropertiesExecute();
    void FileRunExecute();
    void FileStopExecute();
    void FileRegisterExtentionExecute();
    void FileAllowChangeExecute();
    void FileExitExecute();
    void HelpContentsExecute();
    // Shows the About box without blocking; one box, brought forward when
    // it is open already.
    void HelpAboutExecute();
    void MenuItemFileClick();

    // Parameter panel: one row per parameter (prompt label, value field and,
    // with a browse string, a "..." button), bound by tag = index + 1. Also
    // shows the script's comments as the instructions.
    void ResetControlsFromProperties();
    void OnChangedParameter(QObject* sender);
    void OnClickBrowser(QObject* sender);
    // Fits the panel's height to its rows, within the room the window leaves.
    void ResizeControlsBox();

    // Status line: an empty text shows the remembered one instead.
    void SetStatusMessage(const QString& text, bool remember);
    void ShowHintInStatusBar();

    TRunDriver& RunDriver() { return *FRunDriver; }
    bool RunInProgress() const { return FRunInProgress; }

    static constexpr int ParameterRowHeight = TParameterPanel::RowHeight;
    static constexpr int SplitterMinSize = TParameterPanel::MinimumHeight;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Construction (MainLayout.cpp).
    void CreateControls();
    void CreateTopPanel(QWidget* client);
    int DesignedFieldHeight() const;
    void CreateBottomPanel(QWidget* client);
    void CreateActions();
    void CreateToolBar();
    void CreateMenus();
    QAction* NewAction(const char* name, const QString& caption, const QString& hint,
                       int helpContext, void (TFormMain::*handler)());
    int Scaled(int designPixels) const;

    void FormCreate();
    void FormDestroy();
    void RestoreSettings();
    void SaveSettings();
    void HandleCommandLine();
    QString StartupFileName(const QString& argument) const;
    QString ExecutableWithExtension(const QString& ext) const;
    void ReplaceScript();
    void SaveUnderName(const QString& fileName);
    // The first empty of Host, User and Password, else the first parameter.
    void FocusFirstEmptyField();
    // The File menu's list of recent scripts; a missing one chosen is taken
    // off it with a message.
    void RememberScript(const QString& path);
    void ShowRecentScripts();
    void OpenRecentScript(const QString& path);
    // The hints of the actions that changing scripts turns on, and the
    // menu entry that turns it on.
    void ExplainEditing();
    QString OpenFolder() const;
    void SetCaptionFromFileName();
    void ShowInstructions();
    void ExportHelpIds(const QString& fileName);
    // The height the window leaves for the parameter box.
    int ParameterRoom() const;
    // What the pane under the parameters keeps when they take room.
    int InstructionsLeastHeight() const;
    // The strip of the window the run log must not cover when it first shows.
    QRect ProgressStrip() const;

    TCommandLine FCommandLine;
    int FDotsPerInch = 96;
    bool FShown = false;

    // Fields of the window, as the run and the panel use them.
    std::unique_ptr<TFTPset> FScript;
    QString FHint;
    bool FAllowChange = false;
    std::unique_ptr<TRegisterExtensions> FRegisterExtensions;
    QPointer<TAboutBox> FAboutBox;
    TRecentScripts FRecent;
    QList<QAction*> FRecentActions;   // in the File menu, before Exit
    std::unique_ptr<TWindowRunFrontEnd> FFrontEnd;
    TRunDriver* FRunDriver = nullptr;
    bool FRunInProgress = false;
    bool FStopping = false;        // Stop was chosen during this run
    bool FCloseAfterRun = false;   // a close request agreed to stop the run
    bool FAskingToQuit = false;

    // Dialogs; each keeps the name last picked, as a reopened dialog shows it.
    TFileDialogOptions FOpenDialog;
    TFileDialogOptions FSaveDialog;

    // Controls.
    QToolBar* ToolBar = nullptr;
    QWidget* PanelTop = nullptr;
    QLabel* LabelHost = nullptr;
    QLineEdit* EditHost = nullptr;
    QLabel* LabelUser = nullptr;
    QLineEdit* EditUser = nullptr;
    QLabel* LabelPassword = nullptr;
    QLineEdit* EditPassword = nullptr;
    TParameterPanel* FParameters = nullptr;
    QScrollArea* ScrollBoxParameters = nullptr;   // the panel's
    TSplitterBar* SplitterMain = nullptr;         // the panel's
    QWidget* PanelBottom = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* MemoInstructions = nullptr;
    QMenu* MenuItemFile = nullptr;
    QMenu* MenuItemHelp = nullptr;

    // Actions.
    QAction* FileNew = nullptr;
    QAction* FileOpen = nullptr;
    QAction* FileSave = nullptr;
    QAction* FileSaveAs = nullptr;
    QAction* FileProperties = nullptr;
    QAction* FileRun = nullptr;
    QAction* FileStop = nullptr;
    QAction* FileRegisterExtention = nullptr;
    QAction* FileAllowChange = nullptr;
    QAction* FileExit = nullptr;
    QAction* HelpContents = nullptr;
    QAction* HelpAbout = nullptr;
};
