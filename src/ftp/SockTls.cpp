// TSocketComponent: TLS on the connected socket (see TlsLink.h).

#include "ftp/SockComp.h"

#include "ftp/TlsLink.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

// How long an upload's end waits for the peer to close its side.
constexpr int kPeerCloseBoundMs = 5000;

} // namespace

void TSocketComponent::StartTls(TTlsContext& context, const QString& host)
{
    StatusMessage(8, QStringLiteral("TLS Handshake"));
    FTls = std::make_unique<TTlsLink>(context, FSocket, host);
    TimerOn();
    try {
        for (;;) {
            const TTlsLink::TStep step = FTls->Handshake();
            if (step == TTlsLink::Done)
                break;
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

    const QString reason = FTls->UntrustedReason();
    if (reason.isEmpty())
        return;
    const QString fingerprint = FTls->PeerFingerprint();
    bool trust = false;
    if (!fingerprint.isEmpty() && OnUntrustedCertificate)
        OnUntrustedCertificate(reason, fingerprint, trust);
    if (trust) {
        context.TrustFingerprint(fingerprint);
        return;
    }
    QString text = host + QStringLiteral(": the server's certificate is not trusted: ") + reason;
    if (!fingerprint.isEmpty())
        text += QStringLiteral(". SHA-256 fingerprint: ") + TTlsContext::DisplayedFingerprint(fingerprint);
    FailTls(text, QStringLiteral("Certificate Not Trusted"));
}

void TSocketComponent::WaitForHandshake(int step)
{
    PumpMessages();
    if (FCanceled) {
        FCanceled = false;
        FailTls(QString(), QStringLiteral("TLS Handshake Canceled"));
    }
    if (FTimedOut)
        FailTls(ConnectionReason(QStringLiteral("the TLS handshake timed out")), QStringLiteral("TLS Handshake Timed out"));
    WaitForSocketReady(step == TTlsLink::WantRead ? POLLIN : POLLOUT);
}

// The connection is of no use without TLS: it is closed, without a word in
// clear text.
void TSocketComponent::FailTls(const QString& reason, const QString& message)
{
    FFailureReason = reason;
    FTls.reset();
    RequestCloseSocket();
    throw ESockError(message);
}

// A close with unread input resets the connection, and the peer may lose the
// data before it: a TLS 1.3 server sends session tickets at any time. So
// close_notify goes first, and what still comes is read (tickets are kept
// for the next data connection) until the peer closes.
void TSocketComponent::EndTlsStream()
{
    if (!FTls || FSocket == INVALID_SOCKET)
        return;
    FTls->Shutdown();
    const QDeadlineTimer deadline(kPeerCloseBoundMs);
    char scratch[4096];
    while (!deadline.hasExpired() && !FCanceled) {
        const qint64 n = FTls->Read(scratch, sizeof scratch);
        if (n == 0 || (n < 0 && FTls->Error() != EAGAIN))
            break;
        if (n < 0) {
            PumpMessages();
            WaitForSocketReady(FTls->Waiting() == TTlsLink::WantWrite ? POLLOUT : POLLIN);
        }
    }
    FTls.reset();
}
