#pragma once

// TRunWatchdog: ends a wait that makes no progress. Once started, it calls
// OnExpired (once) when no Sign() has come for the given time; Stop() ends
// the watch. It needs the thread's events processed, as the run's waits do,
// the wait for a local command included.

#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

class TRunWatchdog : public QObject {
    Q_OBJECT
public:
    TRunWatchdog(qint64 timeoutMs, std::function<void()> onExpired, QObject* owner = nullptr);

    void Start();
    void Sign() { FLastSign.restart(); }
    void Stop();
    bool Expired() const { return FExpired; }
    qint64 TimeoutMs() const { return FTimeoutMs; }

private:
    void Check();

    qint64 FTimeoutMs;
    std::function<void()> FOnExpired;
    QTimer* FTimer;
    QElapsedTimer FLastSign;
    bool FExpired = false;
};
