#pragma once

class QAction;
class QMenu;
class QObject;

// How the desktop units tell the kinds of a window's parts apart.

// Qt's own inner parts of a control (object names beginning with "qt_"), such
// as a scroll area's viewport: no components of the window themselves.
bool IsQtInnerPart(const QObject& object);

// The action is an entry of a menu bar or a menu.
bool InMenu(const QAction& action);

// The menu hangs in a menu bar or another menu; otherwise it is a popup menu.
bool IsSubmenu(const QMenu& menu);
