#pragma once

#include <QRect>
#include <QString>
#include <functional>

class QWidget;
class TFormLog;

// The run log's operations on the one log window, FormLog. It does not exist
// at program start, is created on first use with no owner, and lives until
// FreeRunLog at program end.
//
// States: not created; shown; hidden. Logging a line shows the window (from
// hidden too) with its OK button disabled; the end of a run enables OK.
// Closing the window hides and empties it, so the next run starts in an
// empty log; while it stays open, the lines of successive runs accumulate.

// Creates FormLog when needed, disables its OK button and shows it. It is
// brought forward when it was hidden or OK was enabled (a new run begins).
void ShowRunLog();

// ShowRunLog, then appends text as the new last line.
void AddRunLogLine(const QString& text);

// Enables OK. A log that was never created is first shown, empty; one that
// exists but is hidden stays hidden.
void FinishRunLog();

// Where the log opens the first time it shows. With stored (the place of its
// frame and its size, from the settings) it opens there when that lies on a
// screen; else beside window: right of it when the screen has room, else
// below, left or above it, and when none has room, on the part of the screen
// below keepClear, a strip of window the log must never cover (global
// coordinates, asked at that time). A null window places nothing.
void SetRunLogPlacement(QWidget* window, std::function<QRect()> keepClear, QRect stored = {});

// The log's place and size for the settings, as SetRunLogPlacement takes
// them; empty while the log never showed.
QRect RunLogPlacement();

// The log window; null before its first use and after FreeRunLog.
TFormLog* FormLog();

// Frees the log window (program end; tests that need a first use again).
void FreeRunLog();
