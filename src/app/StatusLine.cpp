// The main window's status line: a shown text over a remembered one.

#include "app/MainUnit.h"

#include <QStatusBar>

void TFormMain::SetStatusMessage(const QString& text, bool remember)
{
    if (remember)
        FStatusText = text;
    statusBar()->showMessage(text.isEmpty() ? FStatusText : text);
    // During a run the event loop is not free to paint for a while.
    statusBar()->repaint();
}

void TFormMain::ShowHintInStatusBar()
{
    // An ended hint is empty, which brings the remembered text back.
    SetStatusMessage(FHint, false);
}
