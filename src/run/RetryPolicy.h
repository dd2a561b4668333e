#pragma once

// Bounded retries of a run: what is safe to try again, how long to wait
// before, and how the wait is told.
//
// - Only two things are tried again. The connection with its login, when
//   it was refused, timed out or the server answered 421. A transfer whose
//   data connection failed or whose server answered 425, 426, 450 or 451
//   (a download then goes on from what it kept), as long as the control
//   connection is still there. Never a raw command: it
//   may have done its work before its reply was lost.
// - The wait before retry n (1 for the first) is the delay doubled n - 1
//   times, at most MaxRetryDelaySeconds.
// - WaitBeforeRetry processes events while it waits, as the engine's
//   waits do, so Stop and the command line's time-out end it.

#include <functional>

#include <QString>

class TFtpClient;

struct TRetrySettings {
    static constexpr int DefaultDelaySeconds = 5;
    static constexpr int MaxRetryDelaySeconds = 300;

    int Retries = 0;                        // per command, for the whole run
    int DelaySeconds = DefaultDelaySeconds;
};

int RetryDelaySeconds(int delaySeconds, int retry);

// message: that of the error Connect raised (a rejected login raises its
// reply line, while the closing steps after it may leave another reason).
bool IsRetryableConnectFailure(const TFtpClient& ftp, const QString& message);
// Why a connection failed, for the retry's line: the 421 reply, else the
// client's reason.
QString ConnectFailureReason(const TFtpClient& ftp, const QString& message);
bool IsRetryableTransferFailure(const TFtpClient& ftp);

// "Retrying in 10 s (attempt 2 of 3): <reason>"; attempts counts the first.
QString RetryLine(int delaySeconds, int attempt, int attempts, const QString& reason);

// False when stopped() ended the wait early.
bool WaitBeforeRetry(int seconds, const std::function<bool()>& stopped);
