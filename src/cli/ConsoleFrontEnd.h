#pragma once

// TConsoleFrontEnd: a run's front end on a console. Every run-log line goes
// to the output as it happens (with quiet, only failure lines); failure
// lines (with their reasons) go to the failure stream too, quiet or not, so
// that it alone tells why a run failed (unless it is null); transfer
// progress goes to the progress stream as one line redrawn in place, only
// when that stream is a terminal and not quiet; the ignore-error question is
// answered by the --on-error choice. The status line is not shown, but every
// call of the run is a sign of progress for OnActivity (a watchdog).

#include "cli/CliOptions.h"
#include "run/RunDriver.h"

#include <cstdio>
#include <functional>

class TConsoleFrontEnd : public TRunFrontEnd {
public:
    struct TStreams {
        FILE* Log = stdout;
        FILE* Failures = stderr;   // null: the log's file already (2>&1)
        FILE* Progress = stderr;
        bool ProgressIsTerminal = false;
    };

    TConsoleFrontEnd(const TCliOptions& options, TStreams streams);

    std::function<void()> OnActivity;

    void SetStatusMessage(const QString& text, bool remember) override;
    void AddRunLogLine(const QString& text) override;
    void AddRunFailureLine(const QString& text) override;
    void FinishRunLog() override;
    void StartProgress() override;
    void SetProgress(qint64 position, qint64 total) override;
    void HideProgress() override;
    void SetBusy(bool busy) override;
    bool AskIgnoreError(const QString& question) override;

private:
    void Activity();
    void Print(const QString& text, FILE* stream);
    void DrawProgress();
    void ClearProgress();
    int TerminalWidth() const;

    bool FQuiet;
    bool FIgnoreErrors;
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
