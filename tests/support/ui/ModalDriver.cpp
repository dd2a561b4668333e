/*
 * Polls the top-level widgets on a 10 ms timer to find the named dialog and runs the action on it
 * once. After that it only waits for the dialog to close, or rejects it once the timeout passes.
 */
#include "support/ui/ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

TModalDriver::TModalDriver(const QString& dialogName, std::function<void(QDialog&)> action, int timeoutMs)
    : FDialogName(dialogName), FAction(std::move(action)), FTimeoutMs(timeoutMs)
{
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
    FClock.start();
}

void TModalDriver::Poll()
{
    QDialog* dialog = nullptr;
    // The last visible match wins; qobject_cast gives null for a window of that name that is not a
    // QDialog.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == FDialogName)
            dialog = qobject_cast<QDialog*>(window);
    if (FRan) {
        if (!dialog) {
            FTimer.stop();
        } else if (FClock.elapsed() > FTimeoutMs) {
            FTimedOut = true;
            dialog->reject();
        }
        return;
    }
    if (!dialog) {
        if (FClock.elapsed() > FTimeoutMs) {
            FTimedOut = true;
            FTimer.stop();
        }
        return;
    }
    FRan = true;
    // The timeout after the action counts from this moment, not from construction.
    FClock.restart();
    ActivateForKeys(*dialog);
    FAction(*dialog);
}

bool ActivateForKeys(QWidget& window)
{
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, 2000);
}
