#pragma once

// TConsoleFrontEnd: a run's front end on a console. Every run-log line goes
// to the output as it happens (with quiet, only the entries of listings,
// which are the run's output rather than its story); failure lines (with
// their reasons, retries, "Error ignored") go to the failure stream too, so
// that it alone tells why a run failed; with quiet they go there alone,
// unless it is null (the output's file already, "2>&1"). Transfer
// progress goes to the progress stream as one line redrawn in place, only
// when that stream is a terminal and not quiet; the ignore-error question is
// answered by the --on-error choice. The status line is not shown, but every
// call of the run is a sign of progress for OnActivity (a watchdog).
//
// The log file (when given) receives every line, quiet or not, each after
// its time stamp (StampedLine). With verbose, the protocol dialogue is part
// of the log: "> " and the command sent (a password masked), "< " and the
// reply line. A line that cannot be written to the log or the log file
// (a full disk) is told once to OnOutputFailed with the system's reason;
// the failure stream still gets what it is given. When the output's reader
// has gone (a closed pipe), OnOutputClosed is told instead, where set, and
// the console says nothing more: only the log file goes on.

#include "cli/CliOptions.h"
#include "run/RunDriver.h"

#include <QDateTime>

#include <cstdio>
#include <functional>

class TConsoleFrontEnd : public TRunFrontEnd {
public:
    struct TStreams {
        FILE* Log = stdout;
        FILE* Failures = stderr;   // null: the log's file already (2>&1)
        FILE* Progress = stderr;
        bool ProgressIsTerminal = false;
        FILE* LogFile = nullptr;   // null: none
    };

    TConsoleFrontEnd(const TCliOptions& options, TStreams streams);

    std::function<void()> OnActivity;
    std::function<void(const QString& reason)> OnOutputFailed;
    std::function<void()> OnOutputClosed;

    // One line of the protocol dialogue (shown with verbose only).
    void AddProtocolLine(bool sent, const QString& line);

    void SetStatusMessage(const QString& text, bool remember) override;
    void AddRunLogLine(const QString& text) override;
    void AddRunFailureLine(const QString& text) override;
    void AddRunDetailLine(const QString& text, bool listing) override;
    void FinishRunLog() override;
    void StartProgress() override;
    void SetProgress(qint64 position, qint64 total) override;
    void HideProgress() override;
    void SetBusy(bool busy) override;
    bool AskIgnoreError(const QString& question) override;

private:
    void Activity();
    // shown: on the output also with quiet.
    void Log(const QString& text, bool shown);
    bool Print(const QString& text, FILE* stream);
    void CheckWritten(bool written, FILE* stream);
    void DrawProgress();
    void ClearProgress();
    int TerminalWidth() const;

    bool FQuiet;
    bool FVerbose;
    bool FIgnoreErrors;
    bool FOutputFailed = false;
    bool FConsoleClosed = false;
    TStreams FStreams;
    bool FShowProgress;

    // The transfer on the progress line: from StartProgress to the next log
    // line or the end of the run.
    bool FInTransfer = false;
    bool FLineDrawn = false;
    qint64 FPosition = 0;
    qint64 FTotal = 0;   // 0: no bar (unknown size)
    QString FText;
};

// A line of the log file: the local time in ISO 8601 with its offset
// ("2026-12-07T02:30:01+01:00"), a blank, the text.
QString StampedLine(const QDateTime& when, const QString& text);

// The protocol line as the log shows it: "> " or "< " before it; the
// arguments of PASS and ACCT are masked, control characters escaped.
QString ProtocolLogLine(bool sent, const QString& line);
