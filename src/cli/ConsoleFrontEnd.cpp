/*
 * Carries out the run's front-end calls on a console. Log lines go to the log stream unless
 * --quiet hides them, and go as time-stamped copies to the log file when one is given. Failures
 * also go to the failure stream, and transfer progress is drawn as one terminal line that is
 * redrawn in place. Every printed line first clears the progress line and ends the transfer state,
 * so progress reappears only after the next StartProgress. Write failures are reported once
 * through callbacks, and a broken pipe on the log stream is treated as the reader having closed
 * the console.
 */
#include "cli/ConsoleFrontEnd.h"

#include "cli/ProgressLine.h"
#include "ftp/MaskedCommand.h"
#include "platform/OneLine.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int DefaultTerminalWidth = 80;

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// Local time with the UTC offset written as ±HH:MM. An offset of -16200 s gives 270 minutes and
// "-04:30"; an offset of zero gives "+00:00".
QString StampedLine(const QDateTime& when, const QString& text)
{
    const int offset = when.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + TwoDigits(minutes / 60) + QLatin1Char(':') + TwoDigits(minutes % 60) + QLatin1Char(' ') + text;
}

QString ProtocolLogLine(bool sent, const QString& line)
{
    return sent ? QStringLiteral("> ") + OneLine(MaskedCommand(line)) : QStringLiteral("< ") + OneLine(line);
}

TConsoleFrontEnd::TConsoleFrontEnd(const TCliOptions& options, TStreams streams)
    : FQuiet(options.Quiet),
      FVerbose(options.Verbose),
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
    Log(text, false);
}

void TConsoleFrontEnd::AddRunFailureLine(const QString& text)
{
    Activity();
    // Quiet, the output is the run's listings alone ("--quiet > listing.txt"):
    // a failure shows there only when it is the failure stream too.
    Log(text, !FStreams.Failures);
    // With a failure stream, the text is printed there even under --quiet, in addition to the log
    // call above.
    if (FStreams.Failures && !FConsoleClosed)
        Print(text, FStreams.Failures);
}

void TConsoleFrontEnd::AddRunDetailLine(const QString& text, bool listing)
{
    Activity();
    Log(text, listing);
}

void TConsoleFrontEnd::AddProtocolLine(bool sent, const QString& line)
{
    if (FVerbose)
        Log(ProtocolLogLine(sent, line), false);
}

void TConsoleFrontEnd::Log(const QString& text, bool shown)
{
    if ((!FQuiet || shown) && !FConsoleClosed)
        CheckWritten(Print(text, FStreams.Log), FStreams.Log);
    if (FStreams.LogFile)
        CheckWritten(Print(StampedLine(QDateTime::currentDateTime(), text), FStreams.LogFile), FStreams.LogFile);
}

// FOutputFailed lets only the first failure be reported. The errno read here is the one from the
// failed Print, because Print clears errno before writing.
void TConsoleFrontEnd::CheckWritten(bool written, FILE* stream)
{
    if (written || FOutputFailed)
        return;
    FOutputFailed = true;
    // "vellomat --run ... | head": the reader has what it wanted; the
    // console, failure stream and progress included, has nothing more to say.
    if (errno == EPIPE && stream == FStreams.Log && OnOutputClosed) {
        // From now on, Log and AddRunFailureLine print nothing to the console; the log file, if
        // any, is still written.
        FConsoleClosed = true;
        FShowProgress = false;
        OnOutputClosed();
        return;
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    if (OnOutputFailed)
        OnOutputFailed(reason);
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

// The answer is fixed by --on-error: ignore answers yes, and stop answers no.
bool TConsoleFrontEnd::AskIgnoreError(const QString&)
{
    return FIgnoreErrors;
}

// A log line ends the transfer's progress line: it is cleared first, so the
// two never share a terminal line.
bool TConsoleFrontEnd::Print(const QString& text, FILE* stream)
{
    // Ending the transfer state here means a later status text no longer redraws progress until
    // StartProgress is called again.
    ClearProgress();
    FInTransfer = false;
    errno = 0;
    const bool put = std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stream) >= 0;
    return std::fflush(stream) == 0 && put;
}

void TConsoleFrontEnd::DrawProgress()
{
    if (!FShowProgress)
        return;
    const QString line = ProgressLine(FPosition, FTotal, FText, TerminalWidth());
    // "\r\033[K" returns to the first column and erases the line, so each draw replaces the
    // previous one.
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
    // Falls back to 80 columns when the progress stream is not a terminal or reports zero columns.
    if (::ioctl(fileno(FStreams.Progress), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultTerminalWidth;
}
