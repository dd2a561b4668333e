/*
 * Carries the run's requests out in the window: status text, run log, progress bar with a transfer
 * rate beside it, busy cursor, a padlock that SetSecure shows or hides, and the questions about
 * ignoring errors and trusting host keys and certificates. The constructor adds the rate label and
 * the padlock to the status bar as permanent widgets owned by it. SetStatusMessage keeps a
 * remembered text that an empty message brings back, and while ShowStopping is on, every message
 * shows as "Stopping...". StartProgress restarts the rate measure that each SetProgress then feeds
 * and reads.
 */
#include "app/WindowRunFrontEnd.h"

#include "app/ToolImages.h"
#include "desktop/regextd.h"
#include "ftp/TlsLink.h"
#include "platform/Prompts.h"
#include "runlog/Common.h"

#include <QGuiApplication>
#include <QLabel>
#include <QtMath>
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
    // Example: a total of 6442450944 bytes needs shift 2, giving a maximum of 1610612736; a
    // position of 3221225472 becomes 805306368.
    while ((total >> shift) > std::numeric_limits<int>::max())
        ++shift;
    // The position is clamped to 0..total first, so a count past the total shows a full bar.
    return {int(qBound<qint64>(0, position, total) >> shift), int(total >> shift)};
}

const QString kTrustedSection = QStringLiteral("TrustedCertificates");

} // namespace

TWindowRunFrontEnd::TWindowRunFrontEnd(QStatusBar& statusBar, QProgressBar& progressBar)
    : FStatusBar(statusBar),
      FProgressBar(progressBar)
{
    FProgressBar.setTextVisible(true);
    FProgressBar.setFormat(QStringLiteral("%p%"));
    FRateSection = new QLabel(&FStatusBar);
    FRateSection->setObjectName(QStringLiteral("StatusRate"));
    // A gap between a long status message and the rate, which sit side by side.
    FRateSection->setIndent(FRateSection->fontMetrics().averageCharWidth());
    FStatusBar.addPermanentWidget(FRateSection);
    FPadlock = new QLabel(&FStatusBar);
    FPadlock->setObjectName(QStringLiteral("LabelSecure"));
    // Rounded up to a whole scale, so the padlock is drawn at least as densely as the status bar's
    // screen; it is drawn only once, here.
    FPadlock->setPixmap(PadlockImage(int(qCeil(FStatusBar.devicePixelRatioF()))));
    FPadlock->setToolTip(QStringLiteral("The connection is encrypted (TLS)"));
    FPadlock->setAccessibleName(QStringLiteral("Encrypted connection"));
    FStatusBar.addPermanentWidget(FPadlock);
    // Hidden until SetSecure(true).
    FPadlock->hide();
}

void TWindowRunFrontEnd::SetSecure(bool secure)
{
    FPadlock->setVisible(secure);
}

// ssh's own question: the key is kept in known_hosts, where ssh finds it too.
bool TWindowRunFrontEnd::TrustHostKey(const QString& host, const QString& reason, const QString& fingerprint)
{
    Q_UNUSED(host);
    const QString question = QStringLiteral("%1. Its fingerprint is %2. Trust it and add it to ~/.ssh/known_hosts?")
                                 .arg(reason, fingerprint);
    // Only a Yes answer returns true.
    return Prompts().MessageBox(question, QStringLiteral("Host key"), TMsgIcon::Warning,
                                TMsgButton::Yes | TMsgButton::No, TMsgButton::No)
        == TMsgButton::Yes;
}

bool TWindowRunFrontEnd::TrustCertificate(const QString& host, const QString& reason, const QString& fingerprint)
{
    // Trusted fingerprints are stored per host, as one comma-separated value under the host's name
    // in the TrustedCertificates section.
    TRegistryX settings;
    QStringList trusted = settings.ReadStringDef(kTrustedSection, host, QString())
                              .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A fingerprint already stored for this host is accepted without asking; the same certificate
    // on another host is asked about again.
    if (trusted.contains(fingerprint))
        return true;
    const QString question = QStringLiteral("The server's certificate is not trusted: %1. SHA-256 fingerprint: %2. "
                                            "Trust this certificate for %3?")
                                 .arg(reason, TTlsContext::DisplayedFingerprint(fingerprint), host);
    if (Prompts().MessageBox(question, QStringLiteral("Certificate"), TMsgIcon::Warning,
                             TMsgButton::Yes | TMsgButton::No, TMsgButton::No)
        != TMsgButton::Yes)
        return false;
    // Appended, so a host can have several trusted certificates; a No stores nothing, and the next
    // connection asks again.
    trusted << fingerprint;
    settings.WriteStringTo(kTrustedSection, host, trusted.join(QLatin1Char(',')));
    return true;
}

void TWindowRunFrontEnd::SetStatusMessage(const QString& text, bool remember)
{
    if (remember)
        FStatusText = text;
    // While stopping, a remembered text is still stored, and it shows once ShowStopping(false)
    // clears the flag.
    FStatusBar.showMessage(FStopping ? QStringLiteral("Stopping...") : text.isEmpty() ? FStatusText : text);
    // During a run the event loop is not free to paint for a while.
    FStatusBar.repaint();
}

void TWindowRunFrontEnd::ShowStopping(bool stopping)
{
    FStopping = stopping;
    // An empty, unremembered message redraws the line: "Stopping..." while on, the remembered text
    // once off.
    SetStatusMessage(QString(), false);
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
    FRate.Start();
}

void TWindowRunFrontEnd::SetProgress(qint64 position, qint64 total)
{
    if (total <= 0)
        return;
    const TBarRange range = BarRange(position, total);
    FProgressBar.setRange(0, range.Maximum);
    FProgressBar.setValue(range.Value);
    // The rate is given the unscaled byte position, not the bar's value.
    FRate.Note(position);
    FRateSection->setText(FRate.Text(position, total));
    // During a run the event loop is not free to paint for a while.
    FProgressBar.repaint();
    FRateSection->repaint();
}

void TWindowRunFrontEnd::HideProgress()
{
    FProgressBar.hide();
    // Clearing the rate leaves its permanent section in place but empty.
    FRateSection->clear();
}

void TWindowRunFrontEnd::SetBusy(bool busy)
{
    // Repeated calls with the same state are ignored, so each busy period pushes exactly one
    // override cursor and pops it once.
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
    // Any answer but OK returns false.
    return Prompts().MessageBox(question, QStringLiteral("Warning"), TMsgIcon::Question,
                                TMsgButton::OK | TMsgButton::Cancel, TMsgButton::Cancel)
        == TMsgButton::OK;
}
