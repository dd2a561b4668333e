#pragma once

#include <QTableWidget>
#include <functional>

// A grid of text cells addressed the way a string grid is: grid row 0 is the
// fixed header row (the table's horizontal header) and grid rows 1 to
// RowCount() - 1 are the table's rows 0 to rowCount() - 1. No column is fixed.
// Every cell holds an item, so any cell can be read. Col() and Row() give the
// current cell; Row() is 0 when there is none.
//
// Editing (SetEditable): a cell opens its in-place editor as soon as it becomes
// current, on F2 or double-click, or on a typed key, so the editor is always at
// hand. OnGetEditText runs as an editor opens and may change the text it shows.
// Every change typed in the editor is written into the cell at once and then
// reported through OnSetEditText, so the cells always hold what the user sees;
// Escape puts the cell's text back as the editor found it (reported the same
// way) and closes the editor. A click on the current cell opens its editor at
// once, so no key typed after a click is lost.
//
// Tab and Shift+Tab walk the selectable cells of a row and on into the next
// (previous) row; past the last (first) cell they do nothing, and an open
// editor keeps its text and caret. Ctrl+Tab and Ctrl+Shift+Tab leave the grid
// for the window's next (previous) control.
//
// OnSelectCell may refuse a cell: the current cell is never moved there by the
// keyboard or the mouse.
//
// StateChanged is emitted whenever what decides a grid action may have
// changed: the current cell, the row count, the focus entering or leaving the
// grid (its editor included), or the editable switch.
class TStringGrid : public QTableWidget {
    Q_OBJECT

public:
    TStringGrid(const QStringList& headers, QWidget* parent);

    int RowCount() const { return rowCount() + 1; }
    // Rows beyond count are removed, new ones added empty; the header stays.
    void SetRowCount(int count);
    void AppendRow();
    int Row() const;
    int Col() const;
    void SetCurrentCell(int col, int row);

    // Row 0 is the header.
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    bool IsRowEmpty(int row) const;

    // Exchanges every cell of the two rows and their marks; the current cell
    // stays put.
    void SwapRows(int a, int b);
    // A mark the owner keeps on a row (none at first); it moves with the
    // row's cells.
    bool RowMark(int row) const;
    void SetRowMark(int row, bool marked);
    // Moves the current row by delta (-1 up, 1 down) through swapRows, the
    // owner's handler of row swaps, and the current cell along with it.
    void MoveCurrentRow(int delta, const std::function<void(int a, int b)>& swapRows);
    // Appends an empty row when the last row holds any text, so that there is
    // always a row to type a new entry into.
    void KeepEmptyLastRow();
    // The rules of the row-move actions: the grid has the focus, is editable,
    // and the current row has a neighbour that is not the header.
    bool CanMoveCurrentRowUp() const;
    bool CanMoveCurrentRowDown() const;

    bool IsEditable() const { return FEditable; }
    void SetEditable(bool editable);
    // A cell's editor is open.
    bool IsEditing() const { return state() == EditingState; }
    // The focus is on the grid or on its editor.
    bool HasFocusWithin() const;

    std::function<void(int col, int row, QString& text)> OnGetEditText;
    std::function<void(int col, int row, const QString& text)> OnSetEditText;
    std::function<bool(int col, int row)> OnSelectCell;

signals:
    void StateChanged();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class TCellEditorDelegate;

    bool CanSelect(const QModelIndex& index) const;
    void FillRow(int tableRow);
    // From the editor: the text it opens with, and each edit typed in it.
    QString EditTextFor(const QModelIndex& index);
    void EditorTextEdited(const QModelIndex& index, const QString& text);
    // Moves the focus on from the grid, as Tab does in a dialog.
    void LeaveByTab(bool forward);
    // The next (previous) selectable cell; invalid past the end.
    QModelIndex NextTabCell(bool forward) const;
    // Makes that cell current; false at the end.
    bool TabToCell(bool forward);

    bool FEditable = false;
};
