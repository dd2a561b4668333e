// The command list of the properties dialog: its menu and shortcuts, the
// in-place editor over a line, and the editor's insert menu.

#include "dialogs/Properties.h"

#include "dialogs/HelperCommands.h"
#include "dialogs/StringGrid.h"
#include "script/FTPclass.h"
#include "script/IgnoreFlag.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {

// Tag on an insert-menu entry whose payload replaces the whole editor line; entries tagged 0 are
// inserted at the cursor instead, as MenuItemCommandPopUpClick decides with TagOf.
constexpr int WholeLineTag = 1;

// Wraps a parameter name the way commands refer to it, so "host" becomes "%%host%%".
QString Placeholder(const QString& name)
{
    return QStringLiteral("%%") + name + QStringLiteral("%%");
}

} // namespace

void TFormProperties::AppendCommandLine(const QString& text)
{
    auto* line = new QListWidgetItem(text);
    // Every line gets the same height, at least the scaled 13 design pixels and at least the
    // editor's own minimum height, so the editor laid over a line fits it and the list's uniform
    // item sizes hold.
    line->setSizeHint(QSize(1, qMax(FLayout.Scaled(13), EditCommand->minimumSizeHint().height())));
    ListBoxCommands->addItem(line);
}

int TFormProperties::SelectedCommand() const
{
    const QList<QListWidgetItem*> selected = ListBoxCommands->selectedItems();
    // The list allows a single selection, so the first selected item is the only one; -1 means
    // nothing is selected.
    return selected.isEmpty() ? -1 : ListBoxCommands->row(selected.first());
}

void TFormProperties::SelectCommand(int index)
{
    ListBoxCommands->setCurrentRow(index);
}

bool TFormProperties::CanAddCommand() const
{
    return FAllowChange;
}

bool TFormProperties::CanRemoveCommand() const
{
    return FAllowChange && SelectedCommand() >= 0;
}

bool TFormProperties::CanEditCommand() const
{
    // Unlike the other rules this ignores FAllowChange, so a view-only dialog can still open a
    // line in the editor; EndCommandEdit then never keeps the text.
    return SelectedCommand() >= 0;
}

bool TFormProperties::CanMoveCommandUp() const
{
    return FAllowChange && SelectedCommand() > 0;
}

bool TFormProperties::CanMoveCommandDown() const
{
    const int index = SelectedCommand();
    // With 3 lines, index 2 is the last one and 2 < 2 fails, so it cannot move down.
    return FAllowChange && index >= 0 && index < ListBoxCommands->count() - 1;
}

bool TFormProperties::CanToggleIgnoreError() const
{
    return FAllowChange && SelectedCommand() >= 0;
}

void TFormProperties::PopupMenuCommandsPopup()
{
    MenuItemAddCommand->setEnabled(CanAddCommand());
    MenuItemRemoveCommand->setEnabled(CanRemoveCommand());
    MenuItemEditCommand->setEnabled(CanEditCommand());
    MenuItemMoveCommandUp->setEnabled(CanMoveCommandUp());
    MenuItemMoveCommandDown->setEnabled(CanMoveCommandDown());
    MenuItemIgnoreCommandError->setEnabled(CanToggleIgnoreError());
    const int index = SelectedCommand();
    // value() yields an empty string for an index beyond the flags, which reads as not set.
    MenuItemIgnoreCommandError->setChecked(index >= 0 && IgnoreFlagIsSet(FIgnoreFlags.value(index)));
}

void TFormProperties::MenuItemAddCommandClick()
{
    if (!CanAddCommand())
        return;
    // The flag is appended before the line so FIgnoreFlags stays parallel to the list rows.
    FIgnoreFlags << IgnoreFlag(false);
    AppendCommandLine(QString());
    SelectCommand(ListBoxCommands->count() - 1);
    MenuItemEditCommandClick();
    // Set only after the editor is open, so EndCommandEdit removes this line again if the edit is
    // dropped or ends blank; no change is marked until then.
    FEditingNewCommand = true;
}

void TFormProperties::MenuItemRemoveCommandClick()
{
    if (!CanRemoveCommand())
        return;
    const int index = SelectedCommand();
    FIgnoreFlags.removeAt(index);
    delete ListBoxCommands->takeItem(index);
    SetChanged();
    // The selection stays at the same position or moves to the new last line: removing index 2 of
    // 3 lines selects index 1.
    if (ListBoxCommands->count() > 0)
        SelectCommand(qMin(index, ListBoxCommands->count() - 1));
}

void TFormProperties::ListBoxCommandsSwapRows(int a, int b)
{
    // Only the texts and the matching flags trade places; the items stay where they are, so
    // callers move the selection themselves.
    QListWidgetItem* first = ListBoxCommands->item(a);
    QListWidgetItem* second = ListBoxCommands->item(b);
    const QString text = first->text();
    first->setText(second->text());
    second->setText(text);
    FIgnoreFlags.swapItemsAt(a, b);
    SetChanged();
}

void TFormProperties::MenuItemMoveCommandUpClick()
{
    if (!CanMoveCommandUp())
        return;
    const int index = SelectedCommand();
    ListBoxCommandsSwapRows(index, index - 1);
    SelectCommand(index - 1);
}

void TFormProperties::MenuItemMoveCommandDownClick()
{
    if (!CanMoveCommandDown())
        return;
    const int index = SelectedCommand();
    ListBoxCommandsSwapRows(index, index + 1);
    SelectCommand(index + 1);
}

void TFormProperties::MenuItemIgnoreCommandErrorClick()
{
    if (!CanToggleIgnoreError())
        return;
    QString& mark = FIgnoreFlags[SelectedCommand()];
    // The menu is refreshed afterwards so the check mark shows the new state.
    mark = IgnoreFlag(!IgnoreFlagIsSet(mark));
    SetChanged();
    PopupMenuCommandsPopup();
}

void TFormProperties::ListBoxCommandsDblClick()
{
    if (SelectedCommand() >= 0)
        MenuItemEditCommandClick();
}

void TFormProperties::MenuItemEditCommandClick()
{
    if (!CanEditCommand())
        return;
    // Remembered so EndCommandEdit writes back to this line even if the selection changes
    // meanwhile.
    FEditedCommand = SelectedCommand();
    QListWidgetItem* line = ListBoxCommands->item(FEditedCommand);
    ListBoxCommands->scrollToItem(line);
    EditCommand->setText(line->text());
    EditCommand->selectAll();
    // A line wider than the list is edited within the list's bounds.
    const QRect item = ListBoxCommands->visualItemRect(line) & ListBoxCommands->viewport()->rect();
    // The clipped rectangle is in viewport coordinates and is mapped into the dialog, since the
    // editor is a child of the dialog, not of the list.
    const QPoint at = ListBoxCommands->viewport()->mapTo(this, item.topLeft());
    EditCommand->setGeometry(QRect(at, item.size()));
    SetButtonRoles(false);
    EditCommand->show();
    EditCommand->raise();
    EditCommand->setFocus(Qt::OtherFocusReason);
}

bool TFormProperties::EditCommandKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndCommandEdit(true);
        return true;
    }
    if (key == Qt::Key_Escape) {
        // Marks the edit as dropped, so no later end of this edit can keep its text.
        FCancelEdit = true;
        EndCommandEdit(false);
        return true;
    }
    return false;
}

void TFormProperties::EditCommandExit()
{
    // Hiding the editor moves the focus away from it; that is no second end.
    if (EditCommand->isVisible())
        EndCommandEdit(true);
}

void TFormProperties::EndCommandEdit(bool accept)
{
    // Read before the editor is hidden, because hiding moves the focus away.
    const bool hadFocus = EditCommand->hasFocus();
    QListWidgetItem* line = ListBoxCommands->item(FEditedCommand);
    // A line can only be kept when accepted, permitted, not cancelled and still present.
    const bool commit = accept && FAllowChange && !FCancelEdit && line;
    // Kept empty, a new line would go to the server as an empty command.
    const bool dropNewLine = FEditingNewCommand && line && (!commit || EditCommand->text().trimmed().isEmpty());
    // Text is written and the change marked only when it differs, so confirming an unchanged line
    // leaves FChanged alone.
    if (commit && !dropNewLine && EditCommand->text() != line->text()) {
        line->setText(EditCommand->text());
        SetChanged();
    }
    // The state is cleared before hide(), so the focus loss that hide() causes finds no open edit.
    FEditingNewCommand = false;
    FCancelEdit = false;
    FEditedCommand = -1;
    SetButtonRoles(true);
    EditCommand->hide();
    if (dropNewLine) {
        // The flag is removed at the line's current row before the item is deleted, keeping both
        // lists parallel.
        FIgnoreFlags.removeAt(ListBoxCommands->row(line));
        delete line;
    }
    // Left by a click elsewhere, the focus stays where the user put it.
    if (hadFocus)
        ListBoxCommands->setFocus(Qt::OtherFocusReason);
}

void TFormProperties::AddInsertEntry(const QString& caption, const QString& payload, bool wholeLine)
{
    QString shown = caption.isEmpty() ? payload : caption;
    // A single "&" would be read as a mnemonic marker, so it is doubled to show literally.
    shown.replace(u'&', QStringLiteral("&&"));
    QAction* entry = PopupMenuCommandEdit->addAction(shown);
    entry->setData(payload);
    SetTag(entry, wholeLine ? WholeLineTag : 0);
    entry->setEnabled(!EditCommand->isReadOnly());
}

void TFormProperties::PopupMenuCommandEditPopup()
{
    // Rebuilt each time it opens, so it follows the grid's current names and the stored commands.
    PopupMenuCommandEdit->clear();
    const TStringGrid& grid = *StringGridParameters;
    // Rows start at 1, so row 0 is never offered; unnamed rows are skipped, and a row without a
    // prompt shows its placeholder as caption.
    for (int row = 1; row < grid.RowCount(); ++row) {
        const QString name = grid.Cell(NameCol, row);
        if (!name.isEmpty())
            AddInsertEntry(grid.Cell(PromptCol, row), Placeholder(name), false);
    }
    PopupMenuCommandEdit->addSeparator();
    for (int i = 0; i < FScript->BuiltInParameterCount(); ++i)
        AddInsertEntry(FScript->BuiltInParameterPrompt(i), Placeholder(FScript->BuiltInParameterName(i)),
                       false);
    // The stored-command section and its separator appear only when ReadHelperCommands returns a
    // list.
    if (const std::optional<QList<THelperCommand>> stored = ReadHelperCommands()) {
        PopupMenuCommandEdit->addSeparator();
        for (const THelperCommand& command : *stored)
            AddInsertEntry(command.Caption, command.Text, true);
    }
}

void TFormProperties::MenuItemCommandPopUpClick(QAction* entry)
{
    if (EditCommand->isReadOnly())
        return;
    const QString payload = entry->data().toString();
    // insert() replaces any selected text; right after the editor opens, all text is selected, so
    // an inserted placeholder then replaces the whole line too.
    if (TagOf(entry) == WholeLineTag)
        EditCommand->setText(payload);
    else
        EditCommand->insert(payload);
}
