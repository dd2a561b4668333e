/*
 * Provides a table whose rows are addressed as a string grid (row 0 is the header and row n is
 * table row n - 1), with an in-place editor that writes every typed change straight into its cell.
 * The delegate gives each opened cell a TCellEditor: the editor's opening text comes from
 * EditTextFor, each user edit goes through EditorTextEdited into SetCell and then to
 * OnSetEditText, and its event filter handles Tab, Ctrl+Tab and Escape while the editor has the
 * keys. When no editor has the keys, focusNextPrevChild and keyPressEvent handle the same Tab
 * keys. CanSelect asks OnSelectCell and is consulted by moveCursor, mousePressEvent and
 * NextTabCell. Owners refresh their actions from StateChanged.
 */
#include "dialogs/StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// A frameless line edit over one cell, remembering the text it opened with.
class TCellEditor final : public QLineEdit {
public:
    TCellEditor(QWidget* parent, const QModelIndex& index) : QLineEdit(parent), Cell(index)
    {
        setFrame(false);
    }

    // Persistent, so it follows its cell through model changes and becomes invalid if the row is
    // removed; every write from the editor checks isValid first.
    const QPersistentModelIndex Cell;
    // The text Escape writes back; it is replaced whenever the cell changes from outside while the
    // editor is open.
    QString OpenedText;
    // False until the first setEditorData call, which tells the initial fill apart from later
    // refreshes.
    bool Opened = false;
};

// Qt reports Shift+Tab as Key_Backtab, so both codes count as Tab.
bool IsTabKey(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
}

bool IsForwardTab(const QKeyEvent& key)
{
    // Backtab and Shift+Tab both give false, meaning backward.
    return key.key() == Qt::Key_Tab && !(key.modifiers() & Qt::ShiftModifier);
}

} // namespace

// The in-place editor writes each typed change straight into its cell, so
// there is nothing left to commit when it closes; Escape puts back the text
// the cell had when the editor opened.
class TCellEditorDelegate final : public QStyledItemDelegate {
public:
    explicit TCellEditorDelegate(TStringGrid& grid) : QStyledItemDelegate(&grid), FGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        auto* editor = new TCellEditor(parent, index);
        TStringGrid* grid = &FGrid;
        // textEdited fires only for user edits, not for setText, so filling the editor in
        // setEditorData reports no change.
        QObject::connect(editor, &QLineEdit::textEdited, grid, [grid, editor](const QString& text) {
            if (editor->Cell.isValid())
                grid->EditorTextEdited(editor->Cell, text);
        });
        return editor;
    }

    void setEditorData(QWidget* widget, const QModelIndex& index) const override
    {
        auto* editor = static_cast<TCellEditor*>(widget);
        if (!editor->Opened) {
            editor->Opened = true;
            // OnGetEditText may have altered this text; selecting all of it lets the first typed
            // key replace it.
            editor->OpenedText = FGrid.EditTextFor(index);
            editor->setText(editor->OpenedText);
            editor->selectAll();
            return;
        }
        // The cell changed under the editor; resetting an equal text would
        // only throw away the caret.
        const QString text = index.data(Qt::EditRole).toString();
        if (editor->text() != text) {
            // A text set from outside becomes the new baseline for Escape.
            editor->OpenedText = text;
            editor->setText(text);
        }
    }

    // Left empty so that closing the editor writes nothing: the cell already holds the last typed
    // or restored text.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* editor = static_cast<TCellEditor*>(object);
            const auto* key = static_cast<QKeyEvent*>(event);
            // Alt+Tab is left to the base filter.
            if (IsTabKey(*key) && !(key->modifiers() & Qt::AltModifier)) {
                // Ctrl+Tab leaves the grid even at the first or last cell, so the end check below
                // applies to a plain Tab only.
                const bool leave = key->modifiers() & Qt::ControlModifier;
                // Past the first or last cell the editor stays as it is, its
                // text and caret untouched, so the next key adds to the text.
                if (!leave && !FGrid.NextTabCell(IsForwardTab(*key)).isValid())
                    return true;
                // NoHint keeps the view from moving the current cell itself; TabToCell or
                // LeaveByTab chooses where it goes, and with the CurrentChanged trigger the new
                // current cell opens its own editor.
                emit closeEditor(editor, NoHint);
                if (leave)
                    FGrid.LeaveByTab(IsForwardTab(*key));
                else
                    FGrid.TabToCell(IsForwardTab(*key));
                return true;
            }
            // The cell is rewritten only if the text differs; the event then goes on to the base
            // filter, which closes the editor.
            if (key->key() == Qt::Key_Escape && editor->text() != editor->OpenedText &&
                editor->Cell.isValid())
                FGrid.EditorTextEdited(editor->Cell, editor->OpenedText);
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TStringGrid& FGrid;
};

// Zero table rows, so RowCount() starts at 1, the header alone.
TStringGrid::TStringGrid(const QStringList& headers, QWidget* parent)
    : QTableWidget(0, int(headers.size()), parent)
{
    setHorizontalHeaderLabels(headers);
    verticalHeader()->hide();
    // Rows as low as a line of text allows; the style's default is roomier.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 7);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    // The last shown column takes whatever width the others leave.
    horizontalHeader()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Tab is handled by the overridden focusNextPrevChild and keyPressEvent, not by the view's own
    // cell stepping.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setItemDelegate(new TCellEditorDelegate(*this));
    // Starts read-only; SetEditable also sets the edit triggers and emits StateChanged.
    SetEditable(false);

    // Row insertions and removals change what the move actions allow.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &TStringGrid::StateChanged);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TStringGrid::StateChanged);
    // focusChanged is application-wide; the signal is emitted only when the focus crosses the
    // grid's edge, not when it passes between the grid and its editor.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
        if (inside(old) != inside(now))
            emit StateChanged();
    });
}

void TStringGrid::SetRowCount(int count)
{
    const int first = rowCount();
    // Grid counts include the header: SetRowCount(2) gives 1 table row, so RowCount() is 2; a
    // count of 0 or 1 leaves no table rows.
    setRowCount(qMax(0, count - 1));
    // Only the added rows need items; when shrinking, the loop does not run.
    for (int r = first; r < rowCount(); ++r)
        FillRow(r);
}

void TStringGrid::AppendRow()
{
    SetRowCount(RowCount() + 1);
}

void TStringGrid::FillRow(int tableRow)
{
    // Every cell gets an item because SetCell, RowMark and SetRowMark do nothing on a cell without
    // one.
    for (int c = 0; c < columnCount(); ++c)
        if (!item(tableRow, c))
            setItem(tableRow, c, new QTableWidgetItem);
}

int TStringGrid::Row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

int TStringGrid::Col() const
{
    const QModelIndex current = currentIndex();
    // 0 also stands for "no current cell", so callers tell the cases apart with Row().
    return current.isValid() ? current.column() : 0;
}

void TStringGrid::SetCurrentCell(int col, int row)
{
    setCurrentCell(row - 1, col);
}

QString TStringGrid::Cell(int col, int row) const
{
    if (row == 0) {
        const QTableWidgetItem* header = horizontalHeaderItem(col);
        return header ? header->text() : QString();
    }
    const QTableWidgetItem* cell = item(row - 1, col);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCell(int col, int row, const QString& text)
{
    if (row == 0) {
        setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    // A cell without an item is left unchanged.
    if (QTableWidgetItem* cell = item(row - 1, col))
        cell->setText(text);
}

bool TStringGrid::IsRowEmpty(int row) const
{
    // Covers hidden columns too; for row 0 it checks the header texts.
    for (int c = 0; c < columnCount(); ++c)
        if (!Cell(c, row).isEmpty())
            return false;
    return true;
}

void TStringGrid::SwapRows(int a, int b)
{
    for (int c = 0; c < columnCount(); ++c) {
        const QString first = Cell(c, a);
        SetCell(c, a, Cell(c, b));
        SetCell(c, b, first);
    }
    // The mark is item data rather than text, so the text loop above does not carry it.
    const bool marked = RowMark(a);
    SetRowMark(a, RowMark(b));
    SetRowMark(b, marked);
}

bool TStringGrid::RowMark(int row) const
{
    // Kept under Qt::UserRole on the column-0 item; the header row and a missing item read as
    // unmarked.
    const QTableWidgetItem* cell = row > 0 ? item(row - 1, 0) : nullptr;
    return cell && cell->data(Qt::UserRole).toBool();
}

void TStringGrid::SetRowMark(int row, bool marked)
{
    if (QTableWidgetItem* cell = row > 0 ? item(row - 1, 0) : nullptr)
        cell->setData(Qt::UserRole, marked);
}

void TStringGrid::MoveCurrentRow(int delta, const std::function<void(int a, int b)>& swapRows)
{
    // No range check here: callers test CanMoveCurrentRowUp or CanMoveCurrentRowDown first. With
    // row 3 and delta -1, rows 3 and 2 are swapped and row 2 becomes current in the same column.
    const int row = Row();
    swapRows(row, row + delta);
    SetCurrentCell(Col(), row + delta);
}

void TStringGrid::KeepEmptyLastRow()
{
    // Moving the last filled row down into the empty last row leaves text in the last row; for
    // example, with rows "a" and empty, moving row 1 down adds a new empty row 3.
    if (!IsRowEmpty(RowCount() - 1))
        AppendRow();
}

bool TStringGrid::CanMoveCurrentRowUp() const
{
    // With RowCount() 3 (header and two rows), only row 2 can move up and only row 1 can move
    // down.
    return HasFocusWithin() && FEditable && Row() >= 2 && Row() <= RowCount() - 1;
}

bool TStringGrid::CanMoveCurrentRowDown() const
{
    return HasFocusWithin() && FEditable && Row() >= 1 && Row() <= RowCount() - 2;
}

void TStringGrid::SetEditable(bool editable)
{
    FEditable = editable;
    // CurrentChanged opens an editor whenever a cell becomes current, which is why the editor is
    // always at hand.
    setEditTriggers(editable ? QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                   QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                             : QAbstractItemView::NoEditTriggers);
    // The move actions depend on FEditable, so owners must re-evaluate them.
    emit StateChanged();
}

bool TStringGrid::HasFocusWithin() const
{
    const QWidget* focus = QApplication::focusWidget();
    // The editor is a descendant of the grid, so it counts as inside.
    return focus && (focus == this || isAncestorOf(focus));
}

bool TStringGrid::CanSelect(const QModelIndex& index) const
{
    // Without a handler every cell is selectable; the handler receives grid rows, counted from 1
    // for the first table row.
    return !OnSelectCell || OnSelectCell(index.column(), index.row() + 1);
}

QModelIndex TStringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTableWidget::moveCursor(cursorAction, modifiers);
    // An arrow key toward a refused cell leaves the current cell where it is rather than skipping
    // past the refused cell.
    return next.isValid() && !CanSelect(next) ? currentIndex() : next;
}

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex target = indexAt(event->position().toPoint());
    if (target.isValid() && !CanSelect(target)) {
        // The press is swallowed so that neither the current cell nor the selection changes.
        event->accept();
        return;
    }
    // Taken before the base handler, which may change the current cell.
    const bool wasCurrent = target.isValid() && target == currentIndex();
    QTableWidget::mousePressEvent(event);
    // A click on the current cell opens its editor at once: the view's own
    // delayed opening (it waits out a double click) would swallow the keys
    // typed meanwhile.
    if (wasCurrent && FEditable && !IsEditing() && event->button() == Qt::LeftButton)
        edit(target);
}

bool TStringGrid::focusNextPrevChild(bool next)
{
    // Returning false past the last or first cell keeps the focus in the grid.
    return TabToCell(next);
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    // This handles Ctrl+Tab while the grid itself has the keys; while an editor is open, the
    // delegate's filter does the same.
    if (IsTabKey(*event) && (event->modifiers() & Qt::ControlModifier)) {
        LeaveByTab(IsForwardTab(*event));
        return;
    }
    QTableWidget::keyPressEvent(event);
}

QModelIndex TStringGrid::NextTabCell(bool forward) const
{
    const int cols = columnCount();
    const int step = forward ? 1 : -1;
    // Cells are numbered row by row: with 3 columns, cell (1, 2) is 5 and the next forward is 6,
    // cell (2, 0). With no current cell, -1 makes a forward search start at cell 0 and a backward
    // search find nothing.
    const int current = currentIndex().isValid() ? currentIndex().row() * cols + currentIndex().column() : -1;
    for (int at = current + step; at >= 0 && at < rowCount() * cols; at += step) {
        const QModelIndex cell = model()->index(at / cols, at % cols);
        // Hidden columns and cells refused by OnSelectCell are skipped.
        if (!isColumnHidden(cell.column()) && CanSelect(cell))
            return cell;
    }
    return {};
}

bool TStringGrid::TabToCell(bool forward)
{
    const QModelIndex cell = NextTabCell(forward);
    if (cell.isValid())
        setCurrentIndex(cell);
    return cell.isValid();
}

void TStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableWidget::currentChanged(current, previous);
    emit StateChanged();
}

QString TStringGrid::EditTextFor(const QModelIndex& index)
{
    // Called once as each editor opens.
    QString text = index.data(Qt::EditRole).toString();
    if (OnGetEditText)
        OnGetEditText(index.column(), index.row() + 1, text);
    return text;
}

void TStringGrid::EditorTextEdited(const QModelIndex& index, const QString& text)
{
    const int col = index.column();
    const int row = index.row() + 1;
    // The cell is written before the callback, so the handler already reads the new text through
    // Cell.
    SetCell(col, row, text);
    if (OnSetEditText)
        OnSetEditText(col, row, text);
}

void TStringGrid::LeaveByTab(bool forward)
{
    // Starting from the grid rather than from its editor makes the chain step past the whole grid;
    // the qualified call bypasses the override, which would step through cells.
    setFocus(Qt::OtherFocusReason);
    // The window's focus chain, not the cells.
    QWidget::focusNextPrevChild(forward);
}
