// The main window's controls, actions, tool bar and menus, at the sizes they
// are designed with at 96 dots per inch, scaled to the screen.

#include "app/MainUnit.h"

#include "app/ErrorBox.h"
#include "app/ParameterPanel.h"
#include "app/SplitterBar.h"
#include "app/ToolImages.h"
#include "dialogs/DesignedLayout.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/GridUtils.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A hint is "short|long": the short part is the tool tip, the long part goes
// to the status line; a hint without "|" serves as both.
void ApplyHint(QAction* action, const QString& hint)
{
    // With the hint "New|Create a new script file", bar is 3: the tool tip gets "New" and the
    // status tip gets "Create a new script file". A negative index means there is no bar, so the
    // whole hint goes to both.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// A panel whose controls keep to the edges they are anchored to.
class TAnchoredPanel final : public QWidget {
public:
    // The layout is given the panel, its designed size and the screen's dots per inch. Controls
    // are placed into it afterwards through Layout.Place.
    TAnchoredPanel(QWidget* parent, QSize designed, int dotsPerInch)
        : QWidget(parent), Layout(*this, designed, 0, dotsPerInch)
    {
    }

    // Public so that the window's builder can place controls on the panel (see newEdit in
    // CreateTopPanel).
    TDesignedLayout Layout;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Applied after the base handler on every size change, so the anchored controls follow the
        // panel's new width.
        Layout.Apply();
    }
};

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    // Labels are positioned absolutely, not by a layout. adjustSize then sizes each one to its
    // text, so only the position has to be given.
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(at);
    label->adjustSize();
    return label;
}

// The window's parts in their designed order, which the help-id export lists.
const QStringList DesignedOrder = {
    "StatusBar", "ScrollBoxParameters", "ToolBar", "ToolButtonNew", "ToolButtonOpen", "ToolButtonSave",
    "ToolButtonProperties", "ToolButton5", "ToolButtonRun", "ToolButtonStop", "SplitterMain", "PanelBottom",
    "MemoInstructions", "ProgressBar", "PanelTop", "LabelHost", "LabelUser", "LabelPassword", "EditHost",
    "EditUser", "EditPassword", "MainMenu", "MenuItemFile", "FileNew", "FileOpen", "FileSave", "FileSaveAs",
    "FileProperties", "FileRun", "FileStop", "FileRegisterExtention", "FileAllowChange", "FileExit", "MenuItemHelp",
    "HelpContents", "HelpAbout"};

} // namespace

// Every designed pixel value in this file passes through here, with the dots per inch that the
// window read once at construction.
int TFormMain::Scaled(int designPixels) const
{
    return ScaleToScreen(designPixels, FDotsPerInch);
}

void TFormMain::CreateControls()
{
    // A zero-margin, zero-spacing column, so the four parts below sit edge to edge.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(client);

    CreateTopPanel(client);
    // The panel reaches the script through a function, not a reference, so it always gets the
    // script FScript holds at the time of the call. OpenFile and FileNew replace that script.
    FParameters = new TParameterPanel(client, FDotsPerInch, [this]() -> TFTPset& { return *FScript; }, this);
    ScrollBoxParameters = FParameters->Box();
    SplitterMain = FParameters->Splitter();
    CreateBottomPanel(client);
    // Called only after both panels exist. The neighbours name the host label and fields and the
    // bottom panel, and InstructionsLeastHeight reads the memo and the progress bar.
    FParameters->SetNeighbours(
        {LabelHost, EditHost, {EditHost, EditUser, EditPassword}, PanelBottom, InstructionsLeastHeight()});
    // Only the bottom panel gets a stretch factor, so extra height goes to it and not to the top
    // panel, the parameter box or the splitter.
    layout->addWidget(PanelTop);
    layout->addWidget(ScrollBoxParameters);
    layout->addWidget(SplitterMain);
    layout->addWidget(PanelBottom, 1);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // At least the designed 19 pixels, scaled, or the font's height plus 5 if that is more. A
    // 20-pixel font gives 25 unless Scaled(19) is larger.
    bar->setFixedHeight(qMax(Scaled(19), bar->fontMetrics().height() + 5));
    bar->setSizeGripEnabled(true);
    SetHelpContext(bar, 100011);
    // Done last: by now the actions, tool bar and menus created earlier in the constructor exist
    // too, so every name in DesignedOrder has its part.
    SetDesignedOrder(this, DesignedOrder);
}

void TFormMain::CreateTopPanel(QWidget* client)
{
    // The rows keep their designed 21 pixels unless the font needs more; a
    // larger font moves the rows apart by what each field grew.
    const int fieldHeight = DesignedFieldHeight();
    // If the font needs 24-pixel fields, grown is 3. The panel's designed height becomes 92 + 9 =
    // 101, the User row moves down by 3 and the Password row by 6.
    const int grown = fieldHeight - 21;
    const auto rowTop = [grown](int designedTop, int row) { return designedTop + row * grown; };
    auto* panel = new TAnchoredPanel(client, {433, 92 + 3 * grown}, FDotsPerInch);
    PanelTop = panel;
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    PanelTop->setFixedHeight(Scaled(92 + 3 * grown));

    // Alt+H opens the Help menu: the Host field takes Alt+O.
    LabelHost = NewLabel(PanelTop, "LabelHost", QStringLiteral("H&ost"), {Scaled(7), Scaled(rowTop(14, 0))});
    LabelUser = NewLabel(PanelTop, "LabelUser", QStringLiteral("&User"), {Scaled(7), Scaled(rowTop(41, 1))});
    LabelPassword = NewLabel(PanelTop, "LabelPassword", QStringLiteral("&Password"),
                             {Scaled(7), Scaled(rowTop(68, 2))});

    // The fields stretch with the window, keeping their distance to its right edge.
    const auto newEdit = [this, panel](const char* name, QRect designed, int helpContext) {
        auto* edit = new QLineEdit(PanelTop);
        edit->setObjectName(QLatin1String(name));
        panel->Layout.Place(edit, designed, TopLeft | TAnchor::Right);
        SetHelpContext(edit, helpContext);
        // Any keystroke may enable or disable Run, because SetActions needs the host, user and
        // password all non-empty.
        connect(edit, &QLineEdit::textChanged, this, Guarded([this] { SetActions(); }));
        return edit;
    };
    // The designed tops 10, 37 and 64 sit 4 pixels above the labels' tops of 14, 41 and 68. The
    // host field is 163 wide and the other two are 98.
    EditHost = newEdit("EditHost", {158, rowTop(10, 0), 163, fieldHeight}, 100006);
    EditUser = newEdit("EditUser", {158, rowTop(37, 1), 98, fieldHeight}, 100007);
    EditPassword = newEdit("EditPassword", {158, rowTop(64, 2), 98, fieldHeight}, 100008);
    EditPassword->setEchoMode(QLineEdit::Password);
    // Enter after the password runs the script, when it can run.
    connect(EditPassword, &QLineEdit::returnPressed, this, [this] {
        // Run is enabled only while no run is going, the script has commands and all three fields
        // are filled. In any other case Enter here does nothing.
        if (FileRun->isEnabled())
            FileRun->trigger();
    });

    // The buddies make each label's & key move focus to its field.
    LabelHost->setBuddy(EditHost);
    LabelUser->setBuddy(EditUser);
    LabelPassword->setBuddy(EditPassword);
    // When grown is 0, the labels keep their designed places. Otherwise each label is centred on
    // its field: a field at y 50 that is 30 high, with a 16-high label, puts the label at 50 + 7 =
    // 57.
    if (grown > 0) {
        for (QLabel* label : {LabelHost, LabelUser, LabelPassword})
            label->move(label->x(), label->buddy()->y() + (label->buddy()->height() - label->height()) / 2);
    }
}

// The least designed height that holds a line of the current font in a field
// with the room the designed 21 pixels leave around the usual 14-pixel line.
int TFormMain::DesignedFieldHeight() const
{
    // Measured on a fresh QLineEdit, so the default field font counts, not any font set on this
    // window. For example, if needed is 25 and Scaled returns its input unchanged, the loop stops
    // at 25.
    const int needed = QLineEdit().fontMetrics().height() + 7;
    int height = 21;
    while (Scaled(height) < needed)
        ++height;
    return height;
}

void TFormMain::CreateBottomPanel(QWidget* client)
{
    PanelBottom = new QWidget(client);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setMinimumHeight(0);
    // An Ignored vertical policy and a zero minimum let the layout shrink this panel freely. The
    // least height it needs goes to the parameter panel and to ParameterRoom instead.
    PanelBottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto* layout = new QVBoxLayout(PanelBottom);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ProgressBar = new QProgressBar(PanelBottom);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    // The fixed height keeps ProgressBar->height() meaningful while the bar is hidden.
    // InstructionsLeastHeight and ProgressStrip both read it.
    ProgressBar->setFixedHeight(qMax(Scaled(16), ProgressBar->fontMetrics().height() + 2));
    ProgressBar->hide();
    SetHelpContext(ProgressBar, 100010);

    MemoInstructions = new QPlainTextEdit(PanelBottom);
    MemoInstructions->setObjectName(QStringLiteral("MemoInstructions"));
    MemoInstructions->setReadOnly(true);
    // The memo is read-only and never takes focus, so Tab moves between the fields and the
    // parameters only.
    MemoInstructions->setFocusPolicy(Qt::NoFocus);
    MemoInstructions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoInstructions->setMinimumHeight(0);
    MemoInstructions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    QPalette palette = MemoInstructions->palette();
    // The text's background takes the Button colour, so the read-only instructions sit on the
    // window's face colour rather than an input colour.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    MemoInstructions->setPalette(palette);
    SetHelpContext(MemoInstructions, 100009);

    layout->addWidget(ProgressBar);
    layout->addWidget(MemoInstructions, 1);
}

int TFormMain::InstructionsLeastHeight() const
{
    // The progress bar's strip and three lines of instructions.
    const int lines = 3 * MemoInstructions->fontMetrics().lineSpacing();
    // For example, a line spacing of 16 gives 48; a frame width of 1 and a document margin of 4
    // give 10; with a 16-pixel bar that makes 74, unless Scaled(SplitterMinSize) is larger.
    const int frame = 2 * MemoInstructions->frameWidth() + 2 * int(MemoInstructions->document()->documentMargin());
    return qMax(Scaled(SplitterMinSize), ProgressBar->height() + lines + frame);
}

QAction* TFormMain::NewAction(const char* name, const QString& caption, const QString& hint,
                              int helpContext, void (TFormMain::*handler)())
{
    // The action belongs to the window. An empty hint sets no tips and a help context of 0 sets
    // none. The handler runs through Guarded, so an exception from any File or Help handler ends
    // in the error box.
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        ApplyHint(action, hint);
    if (helpContext)
        SetHelpContext(action, helpContext);
    connect(action, &QAction::triggered, this, Guarded([this, handler] { (this->*handler)(); }));
    addAction(action);   // shortcuts work while the menus are closed
    return action;
}

void TFormMain::CreateActions()
{
    // Must run before CreateToolBar and CreateMenus, which place these actions, and before
    // CreateControls, whose Enter handler reads FileRun.
    FileNew = NewAction("FileNew", QStringLiteral("&New"), QStringLiteral("New|Create a new script file"),
                        100022, &TFormMain::FileNewExecute);
    FileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    FileNew->setIcon(ToolImage(tiNew));

    FileOpen = NewAction("FileOpen", QStringLiteral("&Open"), QStringLiteral("Open|Open a script file"),
                         100021, &TFormMain::FileOpenExecute);
    FileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    FileOpen->setIcon(ToolImage(tiOpen));

    FileSave = NewAction("FileSave", QStringLiteral("&Save"),
                         QStringLiteral("Save|Save current script file"), 100023,
                         &TFormMain::FileSaveExecute);
    FileSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    FileSave->setIcon(ToolImage(tiSave));

    FileSaveAs = NewAction("FileSaveAs", QStringLiteral("Save &As..."),
                           QStringLiteral("Save As|Save current script file with different name"),
                           100024, &TFormMain::FileSaveAsExecute);

    FileProperties = NewAction("FileProperties", QStringLiteral("&Properties"),
                               QStringLiteral("Properties|Comments, Command script and parameters"),
                               100026, &TFormMain::FilePropertiesExecute);
    FileProperties->setIcon(ToolImage(tiProperties));

    FileRun = NewAction("FileRun", QStringLiteral("&Run"), QStringLiteral("Run|Run FTP script"), 100027,
                        &TFormMain::FileRunExecute);
    // Alt with either the main Return key or the keypad Enter runs the script.
    FileRun->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    FileRun->setIcon(ToolImage(tiRun));
    // Starts disabled; SetActions enables it once the script and all three fields allow a run.
    FileRun->setEnabled(false);

    // Enabled only during a run; Escape reaches it from the log window too.
    FileStop = NewAction("FileStop", QStringLiteral("S&top"), QStringLiteral("Stop|Stop the running script"), 100029,
                         &TFormMain::FileStopExecute);
    FileStop->setShortcut(QKeySequence(Qt::Key_Escape));
    FileStop->setShortcutContext(Qt::ApplicationShortcut);
    FileStop->setIcon(ToolImage(tiStop));
    FileStop->setEnabled(false);

    FileRegisterExtention = NewAction("FileRegisterExtention", QStringLiteral("Register ftp extension"),
                                      QStringLiteral("Register extension"), 100028,
                                      &TFormMain::FileRegisterExtentionExecute);
    // Hidden until the File menu opens. MenuItemFileClick then shows it only while the extension
    // is not registered.
    FileRegisterExtention->setVisible(false);

    FileAllowChange = NewAction("FileAllowChange", QStringLiteral("A&llow changing scripts..."),
                                QStringLiteral("Allow changing scripts|Turn on New, Save, Save As and changes in "
                                               "Properties, kept in your settings"),
                                100030, &TFormMain::FileAllowChangeExecute);

    FileExit = NewAction("FileExit", QStringLiteral("E&xit"), QStringLiteral("Exit|Exit application"),
                         100025, &TFormMain::FileExitExecute);
    FileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // With no hint and a help context of 0, NewAction sets no tips and no help context for this
    // action.
    HelpContents = NewAction("HelpContents", QStringLiteral("&Contents"), QString(), 0,
                             &TFormMain::HelpContentsExecute);
    HelpAbout = NewAction("HelpAbout", QStringLiteral("&About"), QString(), 0, &TFormMain::HelpAboutExecute);
}

void TFormMain::CreateToolBar()
{
    ToolBar = addToolBar(QStringLiteral("Tools"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    // Fixed in place, and its toggle action is hidden too, so no menu offers to hide or move the
    // tool bar.
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->toggleViewAction()->setVisible(false);
    // The icons stay 16 by 16 at any dots per inch; only the bar and button sizes are scaled.
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setFixedHeight(Scaled(29));
    ToolBar->setContentsMargins(Scaled(5) - 1, 0, 0, 0);
    // A light line above and a darker one below, with no spacing between buttons, so the gaps come
    // only from the fixed button sizes and the separator.
    ToolBar->setStyleSheet(QStringLiteral("QToolBar { border-top: 1px solid palette(midlight);"
                                          " border-bottom: 1px solid palette(mid); spacing: 0px; }"));
    SetHelpContext(ToolBar, 100005);

    // widgetForAction returns the button only after addAction, so the button is named and sized
    // afterwards. NoFocus keeps the keyboard in the fields when a button is clicked.
    const auto addButton = [this](QAction* action, const char* name) {
        ToolBar->addAction(action);
        QWidget* button = ToolBar->widgetForAction(action);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(Scaled(23), Scaled(22));
        button->setFocusPolicy(Qt::NoFocus);
    };
    addButton(FileNew, "ToolButtonNew");
    addButton(FileOpen, "ToolButtonOpen");
    addButton(FileSave, "ToolButtonSave");
    addButton(FileProperties, "ToolButtonProperties");
    // The separator's widget gets the name ToolButton5 and a scaled 8-pixel width, matching its
    // place in DesignedOrder.
    QWidget* separator = ToolBar->widgetForAction(ToolBar->addSeparator());
    separator->setObjectName(QStringLiteral("ToolButton5"));
    separator->setFixedWidth(Scaled(8));
    addButton(FileRun, "ToolButtonRun");
    addButton(FileStop, "ToolButtonStop");
}

void TFormMain::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    bar->installEventFilter(this);   // Escape during a run (eventFilter)

    MenuItemFile = bar->addMenu(QStringLiteral("&File"));
    MenuItemFile->setObjectName(QStringLiteral("MenuItemFile"));
    SetHelpContext(MenuItemFile, 100020);
    // ShowRecentScripts later inserts the recent scripts, with a separator of their own, between
    // the separator added next and Exit.
    MenuItemFile->addActions({FileNew, FileOpen, FileSave, FileSaveAs, FileProperties, FileRun, FileStop,
                              FileRegisterExtention, FileAllowChange});
    MenuItemFile->addSeparator();
    MenuItemFile->addAction(FileExit);
    // Refreshes the register entry's visibility every time the File menu opens, through Guarded.
    connect(MenuItemFile, &QMenu::aboutToShow, this, Guarded([this] { MenuItemFileClick(); }));

    MenuItemHelp = bar->addMenu(QStringLiteral("&Help"));
    MenuItemHelp->setObjectName(QStringLiteral("MenuItemHelp"));
    MenuItemHelp->addActions({HelpContents, HelpAbout});
}
