#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QWidget;

// Small parts that the dialogs are built from.

// An action of a dialog: named, carrying its help context, and with a
// shortcut that acts only while the focus is in scope or one of its children,
// so that two controls of one dialog can give the same key different meanings.
QAction* NewFormAction(QWidget& scope, const char* name, const QString& caption, const QKeySequence& shortcut,
                       int helpContext = 0);

// Tells the user why the dialog cannot close yet: an error box with an OK
// button, through the installed prompts.
void ShowInputError(const QString& message);
