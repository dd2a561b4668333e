#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>


// Drives a dialog that the code under test shows with exec(), so that no test
// waits on it: while the driver lives it looks every 10 ms for a shown dialog
// of the given object name and runs action on it once. Every wait is bounded:
// when no such dialog has shown up within timeoutMs, the driver gives up, and
// when the dialog is still open timeoutMs after the action, it is rejected so
// that exec() returns. Either counts as TimedOut().
class TModalDriver {
public:
    TModalDriver(const QString& dialogName, std::function<void(QDialog&)> action, int timeoutMs = 10000);

    bool Ran() const { return FRan; }
    bool TimedOut() const { return FTimedOut; }

private:
    void Poll();

    QString FDialogName;
    std::function<void(QDialog&)> FAction;
    int FTimeoutMs;
    QTimer FTimer;
    QElapsedTimer FClock;
    bool FRan = false;
    bool FTimedOut = false;
};

// Focuses the window (the offscreen platform leaves that to the test), so
// that keys and shortcuts reach it; false when it did not become active.
bool ActivateForKeys(QWidget& window);
