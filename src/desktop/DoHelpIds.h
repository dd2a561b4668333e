#pragma once

#include <QString>

class QIODevice;
class QObject;
class QWidget;

// The help-id export: the help context numbers of the three editing windows,
// for the author of the help file.
//
// File format, one entry per line, each line ended by CR LF:
//   "// Form: <window name>" before each window's entries, then
//   <prefix><component name>=<help context>;
// with the prefixes "HELPMAIN_" (main window), "HELPPROP_" (script properties
// dialog) and "HELPBRW_" (browse type dialog).

// Writes the file anew (an existing one is replaced) with the entries of
// mainWindow, of a properties dialog and of a browse type dialog made for the
// export only and never shown, then tells the user in an information box
// "Help Ids saved to file " CR fileName. Raises Exception with the system's
// reason when the file cannot be created or written; nothing is shown then.
void SaveHelpIds(const QString& fileName, QWidget& mainWindow);

// Writes the entries of component and of what it owns to file:
//  - component itself when it is a named window;
//  - each named menu item it owns (a submenu of a menu bar or menu, or an
//    action placed in a menu), with its help context;
//  - each named windowed control it owns, then what that control owns.
// A window that carries a designed order (widgetbase/ControlProperties.h) owns
// the parts named there, in that order, and they own nothing themselves;
// any other object owns its children in the order they were made. Labels,
// tool buttons, splitters, menus as a whole, other windows, actions outside
// menus and Qt's own inner parts (named "qt_...") write nothing and are not
// descended into; nor is a control without a name.
void WriteHelpIds(const QObject& component, QIODevice& file, const QString& prefix);
