#pragma once

// TStopSignals: SIGINT and SIGTERM as requests to stop, while the object
// lives (one at a time). The signal handler only writes a byte to a pipe;
// the byte is read on the thread's events (a socket notifier), which then
// calls OnSignal. A wait that polls file descriptors itself can watch
// ReadFd() to end on a signal. The destructor puts the former handlers back.

#include "platform/Event.h"

#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    explicit TStopSignals(QObject* owner = nullptr);
    ~TStopSignals() override;

    TEvent<> OnSignal;
    // Becomes readable when a signal has come and was not yet taken.
    int ReadFd() const;
    // True once any signal has come.
    bool Received() const { return FReceived; }
    // Takes the signals that came so far; true when there was one.
    bool Take();

private:
    QSocketNotifier* FNotifier = nullptr;
    bool FReceived = false;
};
