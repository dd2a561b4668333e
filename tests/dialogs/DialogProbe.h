#pragma once

// Helpers of the dialog tests: typing into grid cells, reading a grid's
// rows, and opening a control's context menu as the user does.

#include "dialogs/StringGrid.h"
#include "support/ui/FindControl.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

// Focuses the grid and makes (col, row) current, which opens the cell's
// editor when the grid is editable; returns that editor, or null.
inline QLineEdit* OpenCellEditor(TStringGrid& grid, int col, int row)
{
    grid.setFocus(Qt::OtherFocusReason);
    grid.SetCurrentCell(col, row);
    if (!grid.IsEditing())
        QTest::keyClick(&grid, Qt::Key_F2);
    for (QLineEdit* editor : grid.viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

// Replaces the cell's text by typing, as a user who selected the cell does.
inline bool TypeIntoCell(TStringGrid& grid, int col, int row, const QString& text)
{
    QLineEdit* editor = OpenCellEditor(grid, col, row);
    if (!editor)
        return false;
    editor->selectAll();
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        QTest::keyClicks(editor, text);
    return true;
}

// The cells of the rows below the header, "|" between the cells of one row.
inline QStringList GridRows(const TStringGrid& grid)
{
    QStringList rows;
    for (int row = 1; row < grid.RowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < grid.columnCount(); ++col)
            cells << grid.Cell(col, row);
        rows << cells.join(u'|');
    }
    return rows;
}

// Asks control for its context menu as the right mouse button does and
// returns the menu that opened, or null.
inline QMenu* OpenContextMenu(QWidget& control, const char* menuName)
{
    // A scrolled control is clicked on its viewport.
    auto* scrolled = qobject_cast<QAbstractScrollArea*>(&control);
    QWidget* target = scrolled ? scrolled->viewport() : &control;
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(target, &request);
    QMenu* menu = Find<QMenu>(*control.window(), menuName);
    return menu && menu->isVisible() ? menu : nullptr;
}

// The entry of an open menu with that text (mnemonic marks not counting).
inline QAction* MenuEntry(const QMenu& menu, const QString& text)
{
    for (QAction* entry : menu.actions())
        if (entry->text().remove(u'&') == text)
            return entry;
    return nullptr;
}

// Clicks an entry of an open menu with the mouse.
inline void ClickEntry(QMenu& menu, QAction* entry)
{
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(entry).center());
}

// The visible texts of a menu's entries, separators as "-".
inline QStringList MenuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* entry : menu.actions())
        texts << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    return texts;
}
