/*
 * Keeps one run-log window, created on first use. Showing it or adding a line disables its OK
 * button until FinishRunLog enables it again, and FreeRunLog deletes it so that the next use
 * creates another.
 */
#include "run/Common.h"

#include "run/RunLog.h"

#include <QPushButton>

namespace {

TFormLog* TheFormLog = nullptr;

} // namespace

TFormLog* FormLog()
{
    return TheFormLog;
}

void ShowRunLog()
{
    if (!TheFormLog)
        TheFormLog = new TFormLog;
    TheFormLog->ButtonOK->setEnabled(false);
    TheFormLog->show();
    TheFormLog->raise();
}

void AddRunLogLine(const QString& text)
{
    ShowRunLog();
    TheFormLog->AppendLine(text);
}

void FinishRunLog()
{
    if (!TheFormLog)
        ShowRunLog();
    TheFormLog->ButtonOK->setEnabled(true);
}

void FreeRunLog()
{
    delete TheFormLog;
    TheFormLog = nullptr;
}
