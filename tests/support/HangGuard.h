#pragma once

// HangGuard: keeps a test from hanging on an engine wait loop. Once armed
// and past its deadline it cancels the client's control connection and its
// data connection, and keeps doing so every second, so any pumping loop
// ends. A test asserts !fired() to show the engine ended on its own.

#include <QObject>
#include <QTimer>

class TSocketComponent;

class HangGuard : public QObject {
    Q_OBJECT
public:
    explicit HangGuard(TSocketComponent& client, QObject* parent = nullptr);

    void arm(int milliseconds);
    void disarm();
    bool fired() const { return FFired; }

private:
    void fire();

    TSocketComponent& FClient;
    QTimer FTimer;
    bool FFired = false;
};
