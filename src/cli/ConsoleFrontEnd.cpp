#include "cli/ConsoleFrontEnd.h"

#include "cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int DefaultTerminalWidth = 80;

} // namespace

TConsoleFrontEnd::TConsoleFrontEnd(const TCliOptions& options, TStreams streams)
    : FQuiet(options.Quiet),
      FIgnoreErrors(options.OnError == TOnError::Ignore),
      FStreams(streams),
      FShowProgress(streams.ProgressIsTerminal && !options.Quiet)
{
}

void TConsoleFrontEnd::Activity()
{
    if (OnActivity)
        OnActivity();
}

void TConsoleFrontEnd::SetStatusMessage(const QString& text, bool remember)
{
    Activity();
    // During a transfer the remembered texts are its progress.
    if (FInTransfer && remember && !text.isEmpty()) {
        FText = text;
        DrawProgress();
    }
}

void TConsoleFrontEnd::AddRunLogLine(const QString& text)
{
    Activity();
    if (!FQuiet)
        Print(text, FStreams.Log);
}

void TConsoleFrontEnd::AddRunFailureLine(const QString& text)
{
    Activity();
    Print(text, FStreams.Log);
    if (FStreams.Failures)
        Print(text, FStreams.Failures);
}

void TConsoleFrontEnd::FinishRunLog()
{
    ClearProgress();
    FInTransfer = false;
}

void TConsoleFrontEnd::StartProgress()
{
    Activity();
    FInTransfer = true;
    FPosition = FTotal = 0;
    FText.clear();
}

void TConsoleFrontEnd::SetProgress(qint64 position, qint64 total)
{
    Activity();
    FPosition = position;
    FTotal = total;
}

void TConsoleFrontEnd::HideProgress()
{
    FTotal = 0;
}

void TConsoleFrontEnd::SetBusy(bool)
{
}

bool TConsoleFrontEnd::AskIgnoreError(const QString&)
{
    return FIgnoreErrors;
}

// A log line ends the transfer's progress line: it is cleared first, so the
// two never share a terminal line.
void TConsoleFrontEnd::Print(const QString& text, FILE* stream)
{
    ClearProgress();
    FInTransfer = false;
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

void TConsoleFrontEnd::DrawProgress()
{
    if (!FShowProgress)
        return;
    const QString line = ProgressLine(FPosition, FTotal, FText, TerminalWidth());
    std::fputs(("\r\033[K" + line).toUtf8().constData(), FStreams.Progress);
    std::fflush(FStreams.Progress);
    FLineDrawn = true;
}

void TConsoleFrontEnd::ClearProgress()
{
    if (!FLineDrawn)
        return;
    std::fputs("\r\033[K", FStreams.Progress);
    std::fflush(FStreams.Progress);
    FLineDrawn = false;
}

int TConsoleFrontEnd::TerminalWidth() const
{
    winsize size{};
    if (::ioctl(fileno(FStreams.Progress), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultTerminalWidth;
}
