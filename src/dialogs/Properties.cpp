/*
 * A dialog that edits a script's connection settings, comments, parameters and commands.
 * EditScriptProperties builds it, Load copies the script into the controls, and the dialog runs
 * modally. Only an accepted dialog has WriteBack replace the script's settings and lists with what
 * the controls hold. OK checks the parameter grid and accepts only when FChanged is set, so an
 * unchanged dialog is rejected and nothing is written. When changes are not allowed, FormShow
 * makes the same controls read-only.
 */
#include "dialogs/Properties.h"

#include "dialogs/FormParts.h"
#include "dialogs/StringGrid.h"
#include "script/FTPclass.h"
#include "script/IgnoreFlag.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/GridUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// What the script file can keep as a key name: the profile format ends a key
// at "=", takes a line opening with "[" for a section and trims blanks.
bool IsStorableName(const QString& name)
{
    // Callers pass only non-empty names, so front and back exist; "Host" passes, while "a=b", "[x"
    // and " Host" do not.
    return !name.contains(u'=') && !name.startsWith(u'[') && name.front() > u' ' && name.back() > u' ';
}

} // namespace

bool EditScriptProperties(TFTPset* script, bool allowChange)
{
    if (!script)
        return false;
    TFormProperties form(QApplication::activeWindow());
    form.Load(*script, allowChange);
    // Cancel, Escape and an OK with nothing changed all end here, leaving the script untouched.
    if (form.exec() != QDialog::Accepted)
        return false;
    form.WriteBack();
    return form.Changed();
}

TFormProperties::TFormProperties(QWidget* parent)
    : QDialog(parent), FLayout(*this, {465, 457}, 7, ScreenDotsPerInch())
{
    setObjectName(QStringLiteral("FormProperties"));
    setWindowTitle(QStringLiteral("Properties"));
    SetHelpContext(this, 200001);
    CreateControls();
    // The browse column stays hidden but keeps its values, which WriteBack hands back to the
    // script.
    StringGridParameters->setColumnHidden(BrowseCol, true);
    // Wider than designed by the room the connection controls take beside
    // the default host and user; the controls on the right move along.
    const QSize size = FLayout.WindowSize() + QSize(FLayout.Scaled(ConnectionRoom), 0);
    resize(size);
    // The starting size is also the minimum, so the anchored controls never get less room than
    // designed.
    setMinimumSize(size);
}

TFormProperties::~TFormProperties()
{
    // The controls outlive this body and still signal as they go (a
    // selection, a removed row): nothing may reach the half-destroyed form.
    for (QObject* control : findChildren<QObject*>())
        disconnect(control, nullptr, this, nullptr);
}

void TFormProperties::Load(TFTPset& script, bool allowChange)
{
    FScript = &script;
    FAllowChange = allowChange;
    EditDefaultHost->setText(script.GetDefaultHost());
    EditDefaultUser->setText(script.GetDefaultUser());
    // findData matches the script's word against each item's data rather than its shown text.
    int security = ComboSecurity->findData(script.GetSecurity());
    if (security < 0) {
        // A word this version does not know stays as it is.
        ComboSecurity->addItem(script.GetSecurity(), script.GetSecurity());
        security = ComboSecurity->count() - 1;
    }
    ComboSecurity->setCurrentIndex(security);
    CheckPassive->setChecked(script.GetPassive());
    int protocol = ComboProtocol->findData(script.GetProtocol());
    if (protocol < 0) {
        ComboProtocol->addItem(script.GetProtocol(), script.GetProtocol());
        protocol = ComboProtocol->count() - 1;
    }
    ComboProtocol->setCurrentIndex(protocol);
    ShowWhatApplies();
    QStringList comments;
    for (int i = 0; i < script.CommentCount(); ++i)
        comments << script.GetComment(i);
    SetCommentLines(comments);
    FillParameters();
    FillCommands();
}

void TFormProperties::FillParameters()
{
    const TFTPset& script = *FScript;
    // Row 0 is the header, so this clears every parameter row; each loaded row is marked, and one
    // empty row is added last for typing a new parameter.
    StringGridParameters->SetRowCount(1);
    for (int i = 0; i < script.ParameterCount(); ++i) {
        StringGridParameters->AppendRow();
        const int row = StringGridParameters->RowCount() - 1;
        StringGridParameters->SetCell(NameCol, row, script.GetParameterName(i));
        StringGridParameters->SetCell(PromptCol, row, script.GetParameterPrompt(i));
        StringGridParameters->SetCell(ValueCol, row, script.GetParameterValue(i));
        StringGridParameters->SetCell(BrowseCol, row, script.GetParameterBrowse(i));
        StringGridParameters->SetRowMark(row, true);
    }
    StringGridParameters->AppendRow();
}

void TFormProperties::FillCommands()
{
    const TFTPset& script = *FScript;
    ListBoxCommands->clear();
    FIgnoreFlags.clear();
    for (int i = 0; i < script.CommandCount(); ++i) {
        // FIgnoreFlags runs parallel to the list's rows, index for index; WriteBack reads it with
        // value(i), which gives a default flag for a row without one.
        FIgnoreFlags << IgnoreFlag(script.GetIgnoreError(i));
        AppendCommandLine(script.GetCommand(i));
    }
    PopupMenuCommandsPopup();
}

// The memo shows the lines joined; a last empty line needs a line end of its
// own to be seen, and a text's final line end starts no line.
void TFormProperties::SetCommentLines(const QStringList& lines)
{
    // Lines "a" and "" become "a\n" plus "\n"; CommentLines then splits "a\n\n" into "a", "", ""
    // and drops the last, giving "a", "" back. An empty list gives "" and reads back as no lines.
    QString text = lines.join(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        text += u'\n';
    MemoComments->setPlainText(text);
}

QStringList TFormProperties::CommentLines() const
{
    QStringList lines = MemoComments->toPlainText().split(u'\n');
    // split always returns at least one element, so last() is safe to call here.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TFormProperties::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show made by the program runs FormShow; a show from the window system, such as
    // restoring a minimized window, would otherwise clear FChanged again.
    if (!event->spontaneous())
        FormShow();
}

void TFormProperties::FormShow()
{
    // Filling the controls has run their change handlers.
    FChanged = false;
    if (!FAllowChange) {
        MenuItemEditCommand->setText(QStringLiteral("&Show"));
        EditCommand->setReadOnly(true);
        MemoComments->setReadOnly(true);
        ComboSecurity->setEnabled(false);
        CheckPassive->setEnabled(false);
        ComboProtocol->setEnabled(false);
        // Said in the caption and shown as read-only fields are.
        setWindowTitle(QStringLiteral("Properties - Read only"));
        for (QWidget* control : std::initializer_list<QWidget*>{StringGridParameters, ListBoxCommands, MemoComments}) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Button));
            control->setPalette(palette);
        }
    } else {
        StringGridParameters->SetEditable(true);
    }
    StringGridParameters->setColumnHidden(BrowseCol, true);
    PopupMenuCommandsPopup();
}

void TFormProperties::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FLayout.Apply();
    FormResize();
}

void TFormProperties::FormResize()
{
    StretchGridColumn(*StringGridParameters, ValueCol);
}

void TFormProperties::ShowWhatApplies()
{
    // Any protocol other than "sftp", an unknown one included, counts as FTP.
    const bool ftp = ComboProtocol->currentData().toString() != QLatin1String("sftp");
    const QString tip = ftp ? QString() : QStringLiteral("Does not apply to SFTP");
    for (QWidget* control : std::initializer_list<QWidget*>{ComboSecurity, CheckPassive}) {
        // In read-only mode these stay disabled whatever the protocol.
        control->setEnabled(ftp && FAllowChange);
        control->setToolTip(tip);
    }
}

QList<QPair<QString, QString>> TFormProperties::SecurityChoices()
{
    return {{QStringLiteral("none"), QStringLiteral("None")},
            {QStringLiteral("explicit"), QStringLiteral("Explicit TLS (AUTH TLS)")},
            {QStringLiteral("implicit"), QStringLiteral("Implicit TLS")}};
}

void TFormProperties::EditDefaultHostChange()
{
    // Any edit sets the flag, even one undone later, and OK then accepts.
    SetChanged();
}

void TFormProperties::EditDefaultUserChange()
{
    SetChanged();
}

void TFormProperties::MemoCommentsChange()
{
    SetChanged();
}

QString TFormProperties::ParameterNamesProblem() const
{
    const TStringGrid& grid = *StringGridParameters;
    const int rows = grid.RowCount();
    // Rows start at 1 to skip the header. Names compare without regard to case, so "Host" and
    // "HOST" clash. Duplicates are reported before unstorable names.
    for (int i = 1; i < rows; ++i) {
        const QString name = grid.Cell(NameCol, i);
        if (name.isEmpty())
            continue;
        for (int j = 1; j < rows; ++j)
            if (j != i && name.compare(grid.Cell(NameCol, j), Qt::CaseInsensitive) == 0)
                return QStringLiteral("Parameter names must be unique. Parameter %1 occurs more than once.")
                    .arg(name);
    }
    for (int i = 1; i < rows; ++i) {
        const QString name = grid.Cell(NameCol, i);
        if (!name.isEmpty() && !IsStorableName(name))
            return QStringLiteral(
                       "Parameter name \"%1\" cannot be kept in a script file: a name must not hold "
                       "\"=\", begin with \"[\", or begin or end with a blank.")
                .arg(name);
    }
    return {};
}

int TFormProperties::NamelessParameterRow() const
{
    const TStringGrid& grid = *StringGridParameters;
    // A row counts only when it is unnamed and unmarked and holds a prompt or a value; a fully
    // empty row is left to WriteBack, which skips it.
    for (int row = 1; row < grid.RowCount(); ++row)
        if (grid.Cell(NameCol, row).isEmpty() && !grid.RowMark(row)
            && !(grid.Cell(PromptCol, row).isEmpty() && grid.Cell(ValueCol, row).isEmpty()))
            return row;
    // Row 0 is the header, so 0 can stand for none, and ButtonOKClick's if relies on that.
    return 0;
}

void TFormProperties::ButtonOKClick()
{
    if (const int row = NamelessParameterRow()) {
        TStringGrid& grid = *StringGridParameters;
        QStringList typed;
        for (int col : {PromptCol, ValueCol})
            if (!grid.Cell(col, row).isEmpty())
                typed << QLatin1Char('"') + grid.Cell(col, row) + QLatin1Char('"');
        // The row number shown is the grid row, so the first parameter is row 1.
        ShowInputError(QStringLiteral("Parameter row %1 (%2) has no name, so it cannot be kept. Type a name for it, "
                                      "or empty the row to drop it.")
                           .arg(row)
                           .arg(typed.join(QStringLiteral(", "))));
        // Where the name goes, ready for typing.
        grid.setFocus(Qt::OtherFocusReason);
        grid.SetCurrentCell(NameCol, row);
        // Opens the editor on the name cell unless a cell editor is already open.
        if (!grid.IsEditing())
            grid.edit(grid.currentIndex());
        return;
    }
    const QString problem = ParameterNamesProblem();
    if (!problem.isEmpty()) {
        ShowInputError(problem);
        return;
    }
    // Rejecting when nothing changed makes EditScriptProperties return false without calling
    // WriteBack.
    if (FChanged)
        accept();
    else
        reject();
}

void TFormProperties::WriteBack()
{
    TFTPset& script = *FScript;
    script.SetDefaultHost(EditDefaultHost->text());
    script.SetDefaultUser(EditDefaultUser->text());
    script.SetSecurity(ComboSecurity->currentData().toString());
    script.SetPassive(CheckPassive->isChecked());
    script.SetProtocol(ComboProtocol->currentData().toString());

    // Deleting from the last index down keeps the remaining indexes valid; each list is then
    // rebuilt from the controls, so order and removals follow the dialog.
    for (int i = script.CommentCount() - 1; i >= 0; --i)
        script.DeleteComment(i);
    const QStringList comments = CommentLines();
    for (int i = 0; i < comments.size(); ++i)
        script.SetComment(i, comments[i]);

    for (int i = script.ParameterCount() - 1; i >= 0; --i)
        script.DeleteParameter(i);
    const TStringGrid& grid = *StringGridParameters;
    // Unnamed rows are skipped, which drops the empty typing row and any row emptied by the user.
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString name = grid.Cell(NameCol, row);
        if (!name.isEmpty())
            script.SetParameter(name, grid.Cell(PromptCol, row), grid.Cell(ValueCol, row),
                                grid.Cell(BrowseCol, row));
    }

    for (int i = script.CommandCount() - 1; i >= 0; --i)
        script.DeleteCommand(i);
    for (int i = 0; i < ListBoxCommands->count(); ++i)
        script.SetCommand(i, ListBoxCommands->item(i)->text(), IgnoreFlagIsSet(FIgnoreFlags.value(i)));
}

void TFormProperties::SetButtonRoles(bool on)
{
    ButtonOK->setDefault(on);
    FCancelRole = on;
}

void TFormProperties::keyPressEvent(QKeyEvent* event)
{
    // While FCancelRole is off, Escape is ignored here and does not close the dialog.
    if (event->key() == Qt::Key_Escape && !FCancelRole) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormProperties::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditCommand) {
        // A key that EditCommandKeyDown reports as handled is consumed and never reaches the
        // editor.
        if (event->type() == QEvent::KeyPress && EditCommandKeyDown(static_cast<QKeyEvent*>(event)->key()))
            return true;
        if (event->type() == QEvent::FocusOut) {
            // A menu, or another window for a while, takes the focus without
            // the user leaving the editor.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                EditCommandExit();
        }
    }
    return QDialog::eventFilter(watched, event);
}
