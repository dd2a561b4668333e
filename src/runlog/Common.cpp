#include "runlog/Common.h"

#include "runlog/RunLog.h"

#include <QPointer>
#include <QPushButton>

namespace {

TFormLog* TheFormLog = nullptr;

struct TPlacement {
    QPointer<QWidget> Window;
    std::function<QRect()> KeepClear;
    QRect Stored;
};

TPlacement Placement;

} // namespace

void SetRunLogPlacement(QWidget* window, std::function<QRect()> keepClear, QRect stored)
{
    Placement = {window, std::move(keepClear), stored};
    if (TheFormLog)
        TheFormLog->SetPlacement(window, Placement.KeepClear, stored);
}

QRect RunLogPlacement()
{
    return TheFormLog ? TheFormLog->Placement() : QRect();
}

TFormLog* FormLog()
{
    return TheFormLog;
}

void ShowRunLog()
{
    if (!TheFormLog) {
        TheFormLog = new TFormLog;
        TheFormLog->SetPlacement(Placement.Window, Placement.KeepClear, Placement.Stored);
    }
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
