#include "runlog/Common.h"

#include "runlog/RunLog.h"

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
    // Brought forward when it comes back and when a new run begins, not at
    // every line, which would snatch it over whatever the user moved on top.
    const bool bringForward = !TheFormLog->isVisible() || TheFormLog->ButtonOK->isEnabled();
    TheFormLog->ButtonOK->setEnabled(false);
    TheFormLog->show();
    if (bringForward)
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
