#pragma once

#include "dialogs/DesignedLayout.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TFTPset;
class TStringGrid;

// Runs the script properties dialog on script: default host and user,
// parameters (name, prompt, value, browse string), commands with their
// ignore-error marks, and comments. The dialog edits copies; True exactly when
// the user confirmed a change with OK, and script has then been rewritten from
// the dialog (and is marked modified by its own setters). OK without a change
// acts as Cancel. allowChange false shows comments, parameters and commands
// for viewing only; host and user stay editable. A null script returns false.
bool EditScriptProperties(TFTPset* script, bool allowChange);

// The dialog. OK is refused, with an error box and the dialog left open, while
// two parameters share a name (letter case not counting, as the document
// looks names up that way) or a name could not be stored in a script file
// (it holds "=", begins with "[", or begins or ends with a blank), and while a
// row that never had a name holds a prompt or a value: the message names the
// row, and its name cell is made ready for typing. A row whose name was
// emptied (a parameter removed) and an empty row are dropped.
//
// Commands are edited in place: Enter or leaving the editor keeps the edit,
// Escape drops it. A line just added is removed again when its edit is
// dropped or ends blank, and counts as a change only once it is kept. While the editor is open, Enter and Escape belong to it
// instead of the OK and Cancel buttons. Its context menu inserts "%%name%%"
// for the grid's parameters and the built-in ones, or replaces the whole line
// by a stored command (see HelperCommands.h).
class TFormProperties : public QDialog {
    Q_OBJECT

public:
    explicit TFormProperties(QWidget* parent = nullptr);
    ~TFormProperties() override;

    // Fills the controls from script (kept, not owned) for the permission.
    void Load(TFTPset& script, bool allowChange);
    // Rewrites the script from the controls: host and user, then comments,
    // parameters and commands, each emptied first.
    void WriteBack();
    bool Changed() const { return FChanged; }

    void FormShow();
    void FormResize();
    void ButtonOKClick();
    void EditDefaultHostChange();
    void EditDefaultUserChange();
    void MemoCommentsChange();

    // Parameter grid.
    void StringGridParametersGetEditText(int col, int row, QString& text);
    void StringGridParametersSetEditText(int col, int row, const QString& text);
    bool StringGridParametersSelectCell(int col, int row) const;
    void StringGridParametersSwapRows(int a, int b);
    void ActionBrowserDetailsExecute();
    void ActionParameterMoveUpExecute();
    void ActionParameterMoveDownExecute();
    void ActionBrowserDetailsUpdate();
    void ActionParameterMoveUpUpdate();
    void ActionParameterMoveDownUpdate();

    // Command list.
    void ListBoxCommandsSwapRows(int a, int b);
    void MenuItemAddCommandClick();
    void MenuItemRemoveCommandClick();
    void MenuItemEditCommandClick();
    void MenuItemMoveCommandUpClick();
    void MenuItemMoveCommandDownClick();
    void MenuItemIgnoreCommandErrorClick();
    void PopupMenuCommandsPopup();
    void ListBoxCommandsDblClick();

    // In-place command editor and its insert menu.
    void EditCommandExit();
    // True when the key was the editor's to handle.
    bool EditCommandKeyDown(int key);
    void EndCommandEdit(bool accept);
    void PopupMenuCommandEditPopup();
    void MenuItemCommandPopUpClick(QAction* entry);

    static constexpr int NameCol = 0, PromptCol = 1, ValueCol = 2, BrowseCol = 3;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction (PropertiesLayout.cpp).
    void CreateControls();
    QLabel* NewLabel(const char* name, const QString& text, QRect designed);
    QLineEdit* NewEdit(const char* name, QRect designed);
    void CreateConnectionControls();
    static constexpr int ConnectionRoom = 90;  // design pixels
    // The script's security words with their captions, in the combo box's order.
    static QList<QPair<QString, QString>> SecurityChoices();
    // Security and passive mode are FTP's: shown as not applying to SFTP.
    void ShowWhatApplies();
    void CreateParameterGrid();
    void CreateCommandList();
    void CreateCommandEditor();
    void CreateButtons();
    void CreateGridActions();
    void CreateCommandMenu();
    void ChainTabOrder();

    void FillParameters();
    void FillCommands();
    void UpdateGridActions();
    void SetChanged() { FChanged = true; }
    // The first reason the parameter names cannot be written, or empty.
    QString ParameterNamesProblem() const;
    // The first row that was typed into but never named, or 0.
    int NamelessParameterRow() const;
    QStringList CommentLines() const;
    void SetCommentLines(const QStringList& lines);
    void AppendGridRow();

    // Appends a line as high as the in-place editor needs.
    void AppendCommandLine(const QString& text);
    int SelectedCommand() const;
    void SelectCommand(int index);
    // The rules of the command menu, which its shortcuts follow as well.
    bool CanAddCommand() const;
    bool CanRemoveCommand() const;
    bool CanEditCommand() const;
    bool CanMoveCommandUp() const;
    bool CanMoveCommandDown() const;
    bool CanToggleIgnoreError() const;
    // OK and Cancel answer Enter and Escape, or leave them to the editor.
    void SetButtonRoles(bool on);
    void AddInsertEntry(const QString& caption, const QString& payload, bool wholeLine);

    // Fields, as the dialog's handlers use them.
    bool FChanged = false;
    TFTPset* FScript = nullptr;
    QString FOldCellText;
    QStringList FIgnoreFlags;
    bool FCancelEdit = false;
    bool FAllowChange = true;
    bool FCancelRole = true;
    int FEditedCommand = -1;   // the line the open editor belongs to
    bool FEditingNewCommand = false;   // that line was just added
    TDesignedLayout FLayout;

    // Controls.
    QLabel* LabelHost = nullptr;
    QLineEdit* EditDefaultHost = nullptr;
    QLabel* LabelUser = nullptr;
    QLineEdit* EditDefaultUser = nullptr;
    QLabel* LabelSecurity = nullptr;
    QComboBox* ComboSecurity = nullptr;
    QCheckBox* CheckPassive = nullptr;
    QLabel* LabelProtocol = nullptr;
    QComboBox* ComboProtocol = nullptr;
    QLabel* LabelParameters = nullptr;
    TStringGrid* StringGridParameters = nullptr;
    QLabel* LabelCommands = nullptr;
    QLineEdit* EditCommand = nullptr;
    QListWidget* ListBoxCommands = nullptr;
    QLabel* LabelComments = nullptr;
    QPlainTextEdit* MemoComments = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // Menus and actions.
    QMenu* PopupMenuStringgrid = nullptr;
    QAction* ActionBrowserDetails = nullptr;
    QAction* ActionParameterMoveUp = nullptr;
    QAction* ActionParameterMoveDown = nullptr;
    QMenu* PopupMenuCommands = nullptr;
    QAction* MenuItemAddCommand = nullptr;
    QAction* MenuItemRemoveCommand = nullptr;
    QAction* MenuItemEditCommand = nullptr;
    QAction* MenuItemMoveCommandUp = nullptr;
    QAction* MenuItemMoveCommandDown = nullptr;
    QAction* MenuItemIgnoreCommandError = nullptr;
    QMenu* PopupMenuCommandEdit = nullptr;
};
