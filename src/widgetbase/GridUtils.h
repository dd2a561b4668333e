#pragma once

class QTableView;

// A length designed at 96 dots per inch, for a screen of dotsPerInch:
// value * dotsPerInch / 96, multiplying first and dropping the remainder.
int ScaleToScreen(int value, int dotsPerInch);

// The same for the primary screen (see ScreenDotsPerInch).
int ScaleToScreen(int value);

// The primary screen's logical dots per inch, 96 when there is no screen. Qt
// may already scale the whole window for a dense screen; it then reports the
// logical density left over, so lengths are never scaled twice.
int ScreenDotsPerInch();

// Widens column col so that it fills what the viewport's width leaves after
// the columns before it (never below 0). Qt draws grid lines inside the cells,
// so unlike grids that draw them between cells there is no line width to take
// off.
void StretchGridColumn(QTableView& grid, int col);
