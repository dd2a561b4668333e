// TSocketComponent: TLS on the connected socket (see TlsLink.h).

#include "ftp/SockComp.h"

#include "ftp/TlsLink.h"

#include <poll.h>

void TSocketComponent::StartTls(TTlsContext& context, const QString& host)
{
    StatusMessage(8, QStringLiteral("TLS Handshake"));
    // The new link replaces any earlier one in FTls; FailTls resets it again, so after a throw
    // from this method FTls is null.
    FTls = std::make_unique<TTlsLink>(context, FSocket, host);
    TimerOn();
    // The catch stops the timer on every exit by exception, whether it comes from FailTls, from
    // WaitForHandshake or from the link, and rethrows it unchanged.
    try {
        for (;;) {
            const TTlsLink::TStep step = FTls->Handshake();
            if (step == TTlsLink::Done)
                break;
            // FailTls always throws, so a Failed step never reaches the wait below.
            if (step == TTlsLink::Failed)
                FailTls(ConnectionReason(QStringLiteral("TLS handshake failed: ") + FTls->ErrorText()),
                        QStringLiteral("TLS Handshake Failed"));
            WaitForHandshake(step);
        }
    } catch (...) {
        TimerOff();
        throw;
    }
    TimerOff();

    // Reached only after Done. An empty reason means the certificate verified or its fingerprint
    // is already trusted by the context.
    const QString reason = FTls->UntrustedReason();
    if (reason.isEmpty())
        return;
    const QString fingerprint = FTls->PeerFingerprint();
    bool trust = false;
    // Without a fingerprint or a handler, trust stays false and the connection fails below.
    if (!fingerprint.isEmpty() && OnUntrustedCertificate)
        OnUntrustedCertificate(reason, fingerprint, trust);
    if (trust) {
        // Recording the fingerprint in the context lets later links made with the same context
        // pass UntrustedReason without asking again.
        context.TrustFingerprint(fingerprint);
        return;
    }
    QString text = host + QStringLiteral(": the server's certificate is not trusted: ") + reason;
    if (!fingerprint.isEmpty())
        text += QStringLiteral(". SHA-256 fingerprint: ") + TTlsContext::DisplayedFingerprint(fingerprint);
    FailTls(text, QStringLiteral("Certificate Not Trusted"));
}

bool TSocketComponent::TlsEndedWithoutClose() const
{
    return FTls && FTls->EndedWithoutClose();
}

void TSocketComponent::WaitForHandshake(int step)
{
    // Pumping first lets a cancel or an expired timer take effect before the next wait on the
    // socket.
    PumpMessages();
    if (FCanceled) {
        FCanceled = false;
        FailTls(QString(), QStringLiteral("TLS Handshake Canceled"));
    }
    if (FTimedOut)
        FailTls(ConnectionReason(QStringLiteral("the TLS handshake timed out")), QStringLiteral("TLS Handshake Timed out"));
    // WantRead polls for POLLIN; any other step polls for POLLOUT.
    WaitForSocketReady(step == TTlsLink::WantRead ? POLLIN : POLLOUT);
}

// The connection is of no use without TLS: it is closed, without a word in
// clear text.
void TSocketComponent::FailTls(const QString& reason, const QString& message)
{
    FFailureReason = reason;
    // Resetting frees the link without calling Shutdown, so no close_notify goes out before the
    // socket is closed.
    FTls.reset();
    RequestCloseSocket();
    throw ESockError(message);
}
