// The properties dialog's controls, menus and actions at the places they are
// designed for at 96 dots per inch, scaled to the screen.

#include "dialogs/Properties.h"

#include "dialogs/FormParts.h"
#include "dialogs/StringGrid.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

void TFormProperties::CreateControls()
{
    // Designed rectangles are x, y, width, height in design pixels, which FLayout scales to the
    // screen.
    LabelHost = NewLabel("LabelHost", QStringLiteral("Default host:"), {0, 4, 115, -1});
    EditDefaultHost = NewEdit("EditDefaultHost", {120, 0, 121, 21});
    connect(EditDefaultHost, &QLineEdit::textChanged, this, [this] { EditDefaultHostChange(); });
    LabelUser = NewLabel("LabelUser", QStringLiteral("Default user:"), {0, 29, 115, -1});
    EditDefaultUser = NewEdit("EditDefaultUser", {120, 25, 121, 21});
    connect(EditDefaultUser, &QLineEdit::textChanged, this, [this] { EditDefaultUserChange(); });
    // A buddy lets the label's mnemonic move focus to its edit box.
    LabelHost->setBuddy(EditDefaultHost);
    LabelUser->setBuddy(EditDefaultUser);
    // The security and protocol controls sit to the right of the host and user boxes, from design
    // x 252 on.
    CreateConnectionControls();

    LabelParameters = NewLabel("LabelParameters", QStringLiteral("Parameters"), {0, 55, -1, -1});
    CreateParameterGrid();
    LabelCommands = NewLabel("LabelCommands", QStringLiteral("Commands"), {0, 185, -1, -1});
    CreateCommandList();
    // The editor is created after the list, so as a later sibling it is stacked above it when
    // shown.
    CreateCommandEditor();

    LabelComments = NewLabel("LabelComments", QStringLiteral("Comments"), {0, 348, -1, -1});
    MemoComments = new QPlainTextEdit(this);
    MemoComments->setObjectName(QStringLiteral("MemoComments"));
    // Comment lines are kept as typed, without wrapping; Tab leaves the box instead of inserting a
    // tab.
    MemoComments->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoComments->setTabChangesFocus(true);
    SetHelpContext(MemoComments, 200004);
    FLayout.Place(MemoComments, {0, 367, 463, 90},
                  TAnchor::Left | TAnchor::Top | TAnchor::Right | TAnchor::Bottom);
    connect(MemoComments, &QPlainTextEdit::textChanged, this, [this] { MemoCommentsChange(); });

    // Buttons and actions come after the controls they refer to, and the tab chain last, once
    // every widget in it exists.
    CreateButtons();
    CreateGridActions();
    CreateCommandMenu();
    ChainTabOrder();
}

// How the script's connection is made, beside the default host and user.
void TFormProperties::CreateConnectionControls()
{
    LabelSecurity = NewLabel("LabelSecurity", QStringLiteral("&Security:"), {252, 4, 60, -1});
    ComboSecurity = new QComboBox(this);
    ComboSecurity->setObjectName(QStringLiteral("ComboSecurity"));
    // Each entry shows the caption and carries the script's word as item data, in the order
    // SecurityChoices gives.
    for (const auto& [word, caption] : SecurityChoices())
        ComboSecurity->addItem(caption, word);
    FLayout.Place(ComboSecurity, {312, 0, 170, 21});
    LabelSecurity->setBuddy(ComboSecurity);
    // Any change of security or passive mode counts as a change of the script.
    connect(ComboSecurity, &QComboBox::currentIndexChanged, this, [this] { SetChanged(); });
    CheckPassive = new QCheckBox(QStringLiteral("P&assive mode"), this);
    CheckPassive->setObjectName(QStringLiteral("CheckPassive"));
    FLayout.Place(CheckPassive, {252, 27, 104, 17});
    connect(CheckPassive, &QCheckBox::toggled, this, [this] { SetChanged(); });
    LabelProtocol = NewLabel("LabelProtocol", QStringLiteral("P&rotocol:"), {358, 29, 56, -1});
    ComboProtocol = new QComboBox(this);
    ComboProtocol->setObjectName(QStringLiteral("ComboProtocol"));
    // As with security, the item data holds the lower-case word and the text shows the caption.
    ComboProtocol->addItem(QStringLiteral("FTP"), QStringLiteral("ftp"));
    ComboProtocol->addItem(QStringLiteral("SFTP"), QStringLiteral("sftp"));
    FLayout.Place(ComboProtocol, {416, 25, 66, 21});
    LabelProtocol->setBuddy(ComboProtocol);
    connect(ComboProtocol, &QComboBox::currentIndexChanged, this, [this] {
        // Which connection controls apply is updated before the change is recorded.
        ShowWhatApplies();
        SetChanged();
    });
}

QLabel* TFormProperties::NewLabel(const char* name, const QString& text, QRect designed)
{
    auto* label = new QLabel(text, this);
    // Each label and edit box is a child of the dialog, named for lookup and placed by FLayout in
    // one step.
    label->setObjectName(QLatin1String(name));
    FLayout.Place(label, designed);
    return label;
}

QLineEdit* TFormProperties::NewEdit(const char* name, QRect designed)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    FLayout.Place(edit, designed);
    return edit;
}

void TFormProperties::CreateParameterGrid()
{
    StringGridParameters = new TStringGrid(
        {QStringLiteral("Name"), QStringLiteral("Prompt text"), QStringLiteral("Value"), QString()}, this);
    StringGridParameters->setObjectName(QStringLiteral("StringGridParameters"));
    SetHelpContext(StringGridParameters, 200002);
    // Anchored left, top and right, the grid widens with the dialog but keeps its height.
    FLayout.Place(StringGridParameters, {0, 73, 393, 105}, TopLeft | TAnchor::Right);
    const int widths[] = {82, 161, 137, 2};
    for (int col = 0; col < 4; ++col)
        StringGridParameters->setColumnWidth(col, FLayout.Scaled(widths[col]));
    // The grid calls back into the dialog's handlers when a cell editor opens, when it stores
    // text, and before a cell is selected; the select hook's result decides whether the selection
    // goes ahead.
    StringGridParameters->OnGetEditText = [this](int col, int row, QString& text) {
        StringGridParametersGetEditText(col, row, text);
    };
    StringGridParameters->OnSetEditText = [this](int col, int row, const QString& text) {
        StringGridParametersSetEditText(col, row, text);
    };
    StringGridParameters->OnSelectCell = [this](int col, int row) {
        return StringGridParametersSelectCell(col, row);
    };
}

void TFormProperties::CreateCommandList()
{
    ListBoxCommands = new QListWidget(this);
    ListBoxCommands->setObjectName(QStringLiteral("ListBoxCommands"));
    // A single selection is what SelectedCommand and the command rules rely on.
    ListBoxCommands->setSelectionMode(QAbstractItemView::SingleSelection);
    // Uniform item sizes hold because AppendCommandLine gives every line the same height.
    ListBoxCommands->setUniformItemSizes(true);
    FLayout.Place(ListBoxCommands, {1, 204, 463, 137}, TopLeft | TAnchor::Right);
    connect(ListBoxCommands, &QListWidget::itemDoubleClicked, this, [this] { ListBoxCommandsDblClick(); });
    // The menu's rules also decide whether its shortcuts act, so they follow
    // the selection and the lines at once.
    connect(ListBoxCommands, &QListWidget::itemSelectionChanged, this, [this] { PopupMenuCommandsPopup(); });
    // Inserted and removed rows change the line count that the move and remove rules depend on, so
    // the menu is refreshed then too.
    connect(ListBoxCommands->model(), &QAbstractItemModel::rowsInserted, this,
            [this] { PopupMenuCommandsPopup(); });
    connect(ListBoxCommands->model(), &QAbstractItemModel::rowsRemoved, this,
            [this] { PopupMenuCommandsPopup(); });
}

void TFormProperties::CreateCommandEditor()
{
    EditCommand = new QLineEdit(this);
    EditCommand->setObjectName(QStringLiteral("EditCommand"));
    // Without a frame the editor blends into the list line it covers.
    EditCommand->setFrame(false);
    // The standard line-edit menu is replaced by the insert menu, which aboutToShow rebuilds each
    // time.
    EditCommand->setContextMenuPolicy(Qt::CustomContextMenu);
    // The dialog watches the editor's events through its eventFilter.
    EditCommand->installEventFilter(this);
    FLayout.Place(EditCommand, {103, 178, 121, 21});
    // The designed place is only a starting point; MenuItemEditCommandClick puts the editor over
    // the line being edited.
    EditCommand->hide();

    PopupMenuCommandEdit = new QMenu(this);
    PopupMenuCommandEdit->setObjectName(QStringLiteral("PopupMenuCommandEdit"));
    SetHelpContext(PopupMenuCommandEdit, 200020);
    connect(PopupMenuCommandEdit, &QMenu::aboutToShow, this, [this] { PopupMenuCommandEditPopup(); });
    connect(PopupMenuCommandEdit, &QMenu::triggered, this,
            [this](QAction* entry) { MenuItemCommandPopUpClick(entry); });
    connect(EditCommand, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenuCommandEdit->popup(EditCommand->mapToGlobal(at)); });
}

void TFormProperties::CreateButtons()
{
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    SetHelpContext(ButtonOK, 200005);
    FLayout.Place(ButtonOK, {404, 15, 60, 25}, TAnchor::Top | TAnchor::Right);
    // OK goes through ButtonOKClick, which can refuse and keep the dialog open; Cancel rejects at
    // once.
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    SetHelpContext(ButtonCancel, 200006);
    FLayout.Place(ButtonCancel, {405, 45, 60, 25}, TAnchor::Top | TAnchor::Right);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Called after both buttons exist, since it sets their roles.
    SetButtonRoles(true);
}

void TFormProperties::CreateGridActions()
{
    QWidget& grid = *StringGridParameters;
    ActionBrowserDetails = NewFormAction(grid, "ActionBrowserDetails", QStringLiteral("&Browser ..."),
                                         QKeySequence(Qt::CTRL | Qt::Key_B), 200013);
    // Alt+Up and Alt+Down are also used by the command list's move actions, which are created on
    // the list instead of the grid.
    ActionParameterMoveUp = NewFormAction(grid, "ActionParameterMoveUp", QStringLiteral("Move &up"),
                                          QKeySequence(Qt::ALT | Qt::Key_Up), 200011);
    ActionParameterMoveDown = NewFormAction(grid, "ActionParameterMoveDown", QStringLiteral("Move &down"),
                                            QKeySequence(Qt::ALT | Qt::Key_Down), 200012);
    connect(ActionBrowserDetails, &QAction::triggered, this, [this] { ActionBrowserDetailsExecute(); });
    connect(ActionParameterMoveUp, &QAction::triggered, this, [this] { ActionParameterMoveUpExecute(); });
    connect(ActionParameterMoveDown, &QAction::triggered, this, [this] { ActionParameterMoveDownExecute(); });
    // The grid actions are re-enabled whenever the grid reports a state change, once now for the
    // start, and again before the grid menu opens.
    connect(StringGridParameters, &TStringGrid::StateChanged, this, [this] { UpdateGridActions(); });
    UpdateGridActions();

    PopupMenuStringgrid = new QMenu(this);
    PopupMenuStringgrid->setObjectName(QStringLiteral("PopupMenuStringgrid"));
    SetHelpContext(PopupMenuStringgrid, 200010);
    AddLinkedEntry(*PopupMenuStringgrid, *ActionBrowserDetails, "Browser1");
    AddLinkedEntry(*PopupMenuStringgrid, *ActionParameterMoveUp, "Moveup1");
    AddLinkedEntry(*PopupMenuStringgrid, *ActionParameterMoveDown, "Movedown1");
    StringGridParameters->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGridParameters, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        UpdateGridActions();
        PopupMenuStringgrid->popup(StringGridParameters->viewport()->mapToGlobal(at));
    });
}

void TFormProperties::CreateCommandMenu()
{
    QWidget& list = *ListBoxCommands;
    MenuItemAddCommand =
        NewFormAction(list, "MenuItemAddCommand", QStringLiteral("&Add"), QKeySequence(Qt::Key_Insert));
    MenuItemRemoveCommand =
        NewFormAction(list, "MenuItemRemoveCommand", QStringLiteral("&Remove"), QKeySequence(Qt::Key_Delete));
    MenuItemEditCommand =
        NewFormAction(list, "MenuItemEditCommand", QStringLiteral("&Edit"), QKeySequence(Qt::Key_F2));
    MenuItemMoveCommandUp = NewFormAction(list, "MenuItemMoveCommandUp", QStringLiteral("Move &up"),
                                          QKeySequence(Qt::ALT | Qt::Key_Up));
    MenuItemMoveCommandDown = NewFormAction(list, "MenuItemMoveCommandDown", QStringLiteral("Move &down"),
                                            QKeySequence(Qt::ALT | Qt::Key_Down));
    MenuItemIgnoreCommandError =
        NewFormAction(list, "MenuItemIgnoreCommandError", QStringLiteral("&Ignore error"),
                      QKeySequence(Qt::CTRL | Qt::Key_I));
    // Qt flips a checkable action's mark on trigger; the handler then sets it again from the
    // stored flag.
    MenuItemIgnoreCommandError->setCheckable(true);

    // Each action first refreshes the menu's enabling, then calls its handler, which checks the
    // same Can rules again.
    const auto bind = [this](QAction* item, void (TFormProperties::*handler)()) {
        connect(item, &QAction::triggered, this, [this, handler] {
            // A shortcut acts by the same rules as the menu.
            PopupMenuCommandsPopup();
            (this->*handler)();
        });
    };
    bind(MenuItemAddCommand, &TFormProperties::MenuItemAddCommandClick);
    bind(MenuItemRemoveCommand, &TFormProperties::MenuItemRemoveCommandClick);
    bind(MenuItemEditCommand, &TFormProperties::MenuItemEditCommandClick);
    bind(MenuItemMoveCommandUp, &TFormProperties::MenuItemMoveCommandUpClick);
    bind(MenuItemMoveCommandDown, &TFormProperties::MenuItemMoveCommandDownClick);
    bind(MenuItemIgnoreCommandError, &TFormProperties::MenuItemIgnoreCommandErrorClick);

    PopupMenuCommands = new QMenu(this);
    PopupMenuCommands->setObjectName(QStringLiteral("PopupMenuCommands"));
    PopupMenuCommands->addActions({MenuItemAddCommand, MenuItemRemoveCommand, MenuItemEditCommand});
    PopupMenuCommands->addSeparator();
    PopupMenuCommands->addActions({MenuItemMoveCommandUp, MenuItemMoveCommandDown});
    PopupMenuCommands->addSeparator();
    PopupMenuCommands->addAction(MenuItemIgnoreCommandError);
    // Enabling and the ignore-error mark are set again just before the menu opens.
    connect(PopupMenuCommands, &QMenu::aboutToShow, this, [this] { PopupMenuCommandsPopup(); });
    ListBoxCommands->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBoxCommands, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { PopupMenuCommands->popup(ListBoxCommands->viewport()->mapToGlobal(at)); });
}

void TFormProperties::ChainTabOrder()
{
    // Each widget is chained to the next, from host to user through to OK and Cancel; the command
    // editor sits between the list and the comments.
    const QList<QWidget*> chain = {EditDefaultHost, EditDefaultUser, ComboSecurity, CheckPassive, ComboProtocol,
                                   StringGridParameters, ListBoxCommands, EditCommand, MemoComments, ButtonOK,
                                   ButtonCancel};
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}
