#pragma once

// Bounded retries of a run: how long it waits before a retry, and how the
// wait is told. What may be tried again is the session's to say (the
// outcome's Retryable): only a connection with its login and a transfer (a
// download then goes on from what it kept), never a raw command.
// - The wait before retry n (1 for the first) is the delay doubled n - 1
//   times, at most MaxRetryDelaySeconds.
// - WaitBeforeRetry processes events while it waits, as the engine's
//   waits do, so Stop and the command line's time-out end it.

#include <functional>

#include <QString>

struct TRetrySettings {
    static constexpr int DefaultDelaySeconds = 5;
    static constexpr int MaxRetryDelaySeconds = 300;

    int Retries = 0;                        // per command, for the whole run
    int DelaySeconds = DefaultDelaySeconds;
};

int RetryDelaySeconds(int delaySeconds, int retry);

// "Retrying in 10 s (attempt 2 of 3): <reason>"; attempts counts the first.
QString RetryLine(int delaySeconds, int attempt, int attempts, const QString& reason);

// False when stopped() ended the wait early.
bool WaitBeforeRetry(int seconds, const std::function<bool()>& stopped);
