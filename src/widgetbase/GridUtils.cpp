/*
 * Scales designed lengths to the screen's density, and stretches a table's column to fill the
 * viewport.
 */
#include "widgetbase/GridUtils.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>

int ScaleToScreen(int value, int dotsPerInch)
{
    // The qint64 product keeps a large value times the density from overflowing int; 100 at 144
    // dots per inch gives 150.
    return int(qint64(value) * dotsPerInch / 96);
}

int ScaleToScreen(int value)
{
    return ScaleToScreen(value, ScreenDotsPerInch());
}

int ScreenDotsPerInch()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

void StretchGridColumn(QTableView& grid, int col)
{
    int width = grid.viewport()->width();
    for (int c = 0; c < col; ++c)
        width -= grid.columnWidth(c);
    grid.setColumnWidth(col, qMax(0, width));
}
