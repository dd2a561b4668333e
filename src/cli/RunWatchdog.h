#pragma once

// TRunWatchdog: ends a wait that makes no progress. Once started, it calls
// OnExpired (once) when no Sign() has come for the given time; Stop() ends
// the watch. It needs the thread's events processed, as the run's waits do,
// the wait for a local command included: a timer calls Check() a few times
// per period. The clock is a seam: tests pass their own and call Check().

#include <QObject>
#include <functional>

class QTimer;

class TRunWatchdog : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a monotonic clock.
    using TClock = std::function<qint64()>;
    static qint64 SteadyNow();

    TRunWatchdog(qint64 timeoutMs, std::function<void()> onExpired, QObject* owner = nullptr,
                 TClock now = SteadyNow);

    // While this answers true the watch counts as signed: a wait the run
    // chose itself is no silence.
    std::function<bool()> Paused;

    void Start();
    void Sign() { FLastSign = FNow(); }
    void Stop();
    // Calls OnExpired when the watch runs and no sign came for the time out.
    void Check();
    bool Expired() const { return FExpired; }
    qint64 TimeoutMs() const { return FTimeoutMs; }

private:
    qint64 FTimeoutMs;
    std::function<void()> FOnExpired;
    TClock FNow;
    QTimer* FTimer;
    qint64 FLastSign = 0;
    bool FWatching = false;
    bool FExpired = false;
};
