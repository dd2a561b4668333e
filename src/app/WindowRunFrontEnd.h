#pragma once

#include "run/RunDriver.h"
#include "run/TransferFigures.h"

#include <QString>

class QLabel;
class QProgressBar;
class QStatusBar;

// The main window as a run's front end: its status line (a shown text over a
// remembered one), its progress bar with the percentage done, a second,
// permanent section of the status bar with the rate and time left of the
// transfer in progress ("12.4 MB/s, 0:42 left", at the rate of its last few
// seconds: TTransferRate), the run log window, the wait
// cursor and the ignore-error question as a message box with OK and Cancel.
class TWindowRunFrontEnd : public TRunFrontEnd {
public:
    TWindowRunFrontEnd(QStatusBar& statusBar, QProgressBar& progressBar);

    // An empty text shows the remembered one instead.
    void SetStatusMessage(const QString& text, bool remember) override;
    // While on, the status line says "Stopping..." whatever the run shows
    // (the texts to remember are still remembered); off shows the
    // remembered text again.
    void ShowStopping(bool stopping);
    void AddRunLogLine(const QString& text) override;
    void FinishRunLog() override;
    void StartProgress() override;
    void SetProgress(qint64 position, qint64 total) override;
    void HideProgress() override;
    void SetBusy(bool busy) override;
    bool AskIgnoreError(const QString& question) override;
    // A padlock in the status bar while the connection is protected.
    void SetSecure(bool secure) override;
    // Asked once per certificate and host: Yes is remembered with the
    // window's settings (section TrustedCertificates, one value per host).
    bool TrustCertificate(const QString& host, const QString& reason, const QString& fingerprint) override;
    bool TrustHostKey(const QString& host, const QString& reason, const QString& fingerprint) override;

private:
    QStatusBar& FStatusBar;
    QProgressBar& FProgressBar;
    QLabel* FPadlock = nullptr;
    QLabel* FRateSection = nullptr;   // the status bar's
    TTransferRate FRate;
    QString FStatusText;   // the remembered text
    bool FBusy = false;
    bool FStopping = false;
};
