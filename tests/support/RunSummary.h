#pragma once

// Every run ends its log with a summary line ("Run finished: ...", "Run
// failed at command 2 of 3: ...", "Run stopped at command 1 of 2"), which
// holds the run's duration. Tests of a run's other lines compare the log
// without it; tests of the summary take it apart. A transfer that went on
// where an earlier one ended says so in a line of its own.

#include <QRegularExpression>
#include <QStringList>

inline bool IsRunSummary(const QString& line)
{
    static const QRegularExpression summary(
        QStringLiteral("^Run (finished: |failed (at|before) command |stopped (at|before) command )"));
    return summary.match(line).hasMatch();
}

// The lines without a summary at their end.
inline QStringList WithoutRunSummary(QStringList lines)
{
    if (!lines.isEmpty() && IsRunSummary(lines.last()))
        lines.removeLast();
    return lines;
}

// The offset of "Resumed at N bytes" among the lines; -1 when none says so.
inline qint64 ResumedAtOf(const QStringList& lines)
{
    static const QRegularExpression resumed(QStringLiteral("^Resumed at (\\d+) bytes$"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = resumed.match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return -1;
}

// The summary at the end of the lines; empty when there is none.
inline QString RunSummaryOf(const QStringList& lines)
{
    return !lines.isEmpty() && IsRunSummary(lines.last()) ? lines.last() : QString();
}
