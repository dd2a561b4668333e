#include "app/WindowRunFrontEnd.h"

#include "platform/Prompts.h"
#include "run/TransferFigures.h"
#include "runlog/Common.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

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

TWindowRunFrontEnd::TWindowRunFrontEnd(QStatusBar& statusBar, QProgressBar& progressBar)
    : FStatusBar(statusBar),
      FProgressBar(progressBar)
{
    FProgressBar.setTextVisible(true);
    FProgressBar.setFormat(QStringLiteral("%p%"));
    FRateSection = new QLabel(&FStatusBar);
    FRateSection->setObjectName(QStringLiteral("StatusRate"));
    FStatusBar.addPermanentWidget(FRateSection);
}

void TWindowRunFrontEnd::SetStatusMessage(const QString& text, bool remember)
{
    if (remember)
        FStatusText = text;
    FStatusBar.showMessage(text.isEmpty() ? FStatusText : text);
    // During a run the event loop is not free to paint for a while.
    FStatusBar.repaint();
}

void TWindowRunFrontEnd::AddRunLogLine(const QString& text)
{
    ::AddRunLogLine(text);
}

void TWindowRunFrontEnd::FinishRunLog()
{
    ::FinishRunLog();
}

void TWindowRunFrontEnd::StartProgress()
{
    FProgressBar.setValue(FProgressBar.minimum());
    FProgressBar.show();
    FTransferClock.start();
}

void TWindowRunFrontEnd::SetProgress(qint64 position, qint64 total)
{
    if (total <= 0)
        return;
    const TBarRange range = BarRange(position, total);
    FProgressBar.setRange(0, range.Maximum);
    FProgressBar.setValue(range.Value);
    if (FTransferClock.isValid())
        FRateSection->setText(TransferRateText(position, total, FTransferClock.elapsed()));
    // During a run the event loop is not free to paint for a while.
    FProgressBar.repaint();
    FRateSection->repaint();
}

void TWindowRunFrontEnd::HideProgress()
{
    FProgressBar.hide();
    FRateSection->clear();
}

void TWindowRunFrontEnd::SetBusy(bool busy)
{
    if (busy == FBusy)
        return;
    FBusy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

bool TWindowRunFrontEnd::AskIgnoreError(const QString& question)
{
    return Prompts().MessageBox(question, QStringLiteral("Warning"), TMsgIcon::Question,
                                TMsgButton::OK | TMsgButton::Cancel, TMsgButton::Cancel)
        == TMsgButton::OK;
}
