// The main window's Run and Stop actions, and the window as the run's front
// end: run log, progress bar, busy cursor and the ignore-error question. The
// status line is in StatusLine.cpp.

#include "app/MainUnit.h"

#include "runlog/Common.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>

#include <limits>

namespace {

// A progress bar counts in int: byte counts of 2 GiB and more are scaled
// down, both alike, until the total fits.
struct TBarRange {
    int Value;
    int Maximum;
};

TBarRange BarRange(qint64 position, qint64 total)
{
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    return {int(qBound<qint64>(0, position, total) >> shift), int(total >> shift)};
}

} // namespace

void TFormMain::FileRunExecute()
{
    if (FRunInProgress)
        return;
    // The run processes events while it waits: the actions show it from
    // before the first wait to after the last. Run itself never raises.
    FRunInProgress = true;
    SetActions();
    FRunDriver->Run(*FScript, EditHost->text(), EditUser->text(), EditPassword->text());
    FRunInProgress = false;
    SetActions();
}

void TFormMain::FileStopExecute()
{
    FRunDriver->Stop();
}

void TFormMain::AddRunLogLine(const QString& text)
{
    ::AddRunLogLine(text);
}

void TFormMain::FinishRunLog()
{
    ::FinishRunLog();
}

void TFormMain::StartProgress()
{
    ProgressBar->setValue(ProgressBar->minimum());
    ProgressBar->show();
}

void TFormMain::SetProgress(qint64 position, qint64 total)
{
    if (total <= 0)
        return;
    const TBarRange range = BarRange(position, total);
    ProgressBar->setRange(0, range.Maximum);
    ProgressBar->setValue(range.Value);
    // During a run the event loop is not free to paint for a while.
    ProgressBar->repaint();
}

void TFormMain::HideProgress()
{
    ProgressBar->hide();
}

void TFormMain::SetBusy(bool busy)
{
    if (busy == FBusy)
        return;
    FBusy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool TFormMain::AskIgnoreError(const QString& question)
{
    return Prompts().MessageBox(question, QStringLiteral("Warning"), TMsgIcon::Question,
                                TMsgButton::OK | TMsgButton::Cancel, TMsgButton::Cancel)
        == TMsgButton::OK;
}
