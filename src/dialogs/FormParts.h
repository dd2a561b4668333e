#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QMenu;
class QWidget;

// Small parts that the dialogs are built from.

// An action of a dialog: named, carrying its help context, and with a
// shortcut that acts only while the focus is in scope or one of its children,
// so that two controls of one dialog can give the same key different meanings.
QAction* NewFormAction(QWidget& scope, const char* name, const QString& caption, const QKeySequence& shortcut,
                       int helpContext = 0);

// A popup menu entry of its own name that stands for a dialog action, as a
// designed menu item linked to an action does: it shows the action's caption
// and shortcut, follows its enabled state, takes its help context and
// triggers it. The entry belongs to the menu's owner, so the help-id export
// finds it under its name.
QAction* AddLinkedEntry(QMenu& menu, QAction& action, const char* name);

// Tells the user why the dialog cannot close yet: an error box with an OK
// button, through the installed prompts.
void ShowInputError(const QString& message);
