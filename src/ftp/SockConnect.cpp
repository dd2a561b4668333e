// TSocketComponent: host look-up, connecting, listening and accepting.

#include "ftp/SockComp.h"

#include "ftp/WinsockErrors.h"

#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kLookupResultLength = 4;  // one IPv4 address
constexpr int kHostNotFound = 11001;
constexpr int kConnectionTimedOut = 10060;

const QString kLookupTimedOut = QStringLiteral("Host Lookup Timed Out");
const QString kLookupCanceled = QStringLiteral("Host Lookup Canceled");

quint32 FirstIPv4Address(const QHostInfo& info, bool& found)
{
    found = false;
    if (info.error() != QHostInfo::NoError)
        return 0;
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            found = true;
            return htonl(address.toIPv4Address());
        }
    }
    return 0;
}

} // namespace

void TSocketComponent::ResolveHost()
{
    StatusMessage(8, QStringLiteral("Resolve Host"));
    const QString name = Proxy.isEmpty() ? Host : Proxy;
    FAddress.sin_addr.s_addr = ::inet_addr(name.toUtf8().constData());
    if (FAddress.sin_addr.s_addr != INADDR_NONE)
        return;

    FAddress.sin_addr.s_addr = 0;
    TimerOn();
    FEventDone = false;
    const int lookup = ++FLookupId;
    QHostInfo::lookupHost(name, FSocketWindow, [this, lookup](const QHostInfo& info) {
        bool found = false;
        const quint32 address = FirstIPv4Address(info, found);
        LookupFinished(lookup, found, address);
    });
    while (!FEventDone && !FTimedOut && !FCanceled)
        WaitForPostedEvents();
    ++FLookupId;  // an answer that comes after this wait is stale
    TimerOff();

    if (FTimedOut) {
        FFailureReason = name + QStringLiteral(": the host look-up timed out");
        throw ESockError(kLookupTimedOut);
    }
    if (FCanceled)
        throw ESockError(kLookupCanceled);
    if (!FEventOK)
        throw ESockError(QStringLiteral("Host Lookup Failed"));
    FAddress.sin_addr.s_addr = FResolvedAddress;
    if (OnHostResolved)
        OnHostResolved(this);
}

void TSocketComponent::LookupFinished(int lookupId, bool found, quint32 address)
{
    if (lookupId != FLookupId)
        return;
    FResolvedAddress = address;
    PostSocketMessage(WM_SOCKET_DONE, quintptr(lookupId), kLookupResultLength, found ? 0 : kHostNotFound, 0);
}

void TSocketComponent::Connect()
{
    StatusMessage(8, QStringLiteral("Connecting"));
    FCanceled = false;
    if (FConnected)
        throw ESockError(QStringLiteral("Already connected"));

    int retries = 0;
    do {
        try {
            ResolveHost();
        } catch (const ESockError& e) {
            // A failed look-up becomes the invalid-host path below.
            if (e.Message() == kLookupTimedOut || e.Message() == kLookupCanceled)
                throw;
        }
        if (FAddress.sin_addr.s_addr == 0) {
            FFailureReason = (Proxy.isEmpty() ? Host : Proxy) + QStringLiteral(": the host is not known");
            if (retries > 0 || !HandledBy(OnInvalidHost))
                throw ESockError(QStringLiteral("Null Remote Address"));
            ++retries;
        }
    } while (FAddress.sin_addr.s_addr == 0);

    FAddress.sin_family = AF_INET;
    FAddress.sin_port = htons(quint16(Proxy.isEmpty() ? Port : ProxyPort));
    FEventDone = false;
    FEventOK = true;
    StartConnect();

    TimerOn();
    while (!FConnected && !FTimedOut && !FCanceled && FEventOK) {
        if (FLinkState == TLinkState::Connecting && (WaitForSocketReady(POLLOUT) & (POLLOUT | POLLERR | POLLHUP)))
            TakeConnectResult(EndConnectAttempt());
        PumpMessages();
    }
    TimerOff();
    if (!FTimedOut && !FCanceled && FEventOK)
        return;

    if (FTimedOut)
        FFailureReason = ConnectionReason(SocketErrorDescription(kConnectionTimedOut));
    else if (!FCanceled)
        FFailureReason = ConnectionReason(SocketErrorDescription(FEventError));
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    if (FTimedOut)
        throw ESockError(QStringLiteral("Connection Timed out"));
    if (FCanceled)
        throw ESockError(QStringLiteral("Connection Canceled"));
    throw ESockError(QStringLiteral("Connection Failed"));
}

void TSocketComponent::StartConnect()
{
    // After a refused, timed-out or canceled attempt the kernel refuses a
    // second connect on the same handle (ECONNABORTED, EALREADY).
    if (FConnectTried) {
        const bool lingerOn = FLingerOn;
        CloseSocketHandle();
        CreateSocket(lingerOn);
    }
    FConnectTried = true;
    FPendingError = 0;  // what ended the last connection is told already
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&FAddress), sizeof FAddress) == 0) {
        FLinkState = TLinkState::Connected;
        FReadArmed = true;
        UpdateNotifiers();
        TakeConnectResult(0);
        return;
    }
    const int error = errno;
    SetLastErrorFromErrno(error);
    if (error == EINPROGRESS) {
        FLinkState = TLinkState::Connecting;
        UpdateNotifiers();
    }
    QString text;
    CheckSocketError(WSAEWOULDBLOCK, text);
}

void TSocketComponent::TakeConnectResult(int posixError)
{
    HandleSocketMessage(WM_SOCKET_EVENT, quintptr(FSocket), SocketEventParam(FD_CONNECT, WinsockErrorFromErrno(posixError)));
}

void TSocketComponent::Listen(bool acceptMessage)
{
    StatusMessage(8, QStringLiteral("Listening"));
    FAddress.sin_addr.s_addr = ListenAddress;
    FAddress.sin_family = AF_INET;
    FAddress.sin_port = htons(quint16(Port));
    FEventDone = false;
    // A data port that cannot be opened is an error now, not a silent wait.
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&FAddress), sizeof FAddress) != 0
        || ::listen(FSocket, 1) != 0) {
        SetLastErrorFromErrno(errno);
        QString text;
        CheckSocketError(WSAEWOULDBLOCK, text);
        throw ESockError(QStringLiteral("Error creating Data Connection"));
    }
    RegisterSocket(FD_ACCEPT, acceptMessage ? WM_SOCKET_DONE : WM_SOCKET_EVENT);
    FLinkState = TLinkState::Listening;
    FAcceptArmed = true;
    UpdateNotifiers();
}

TSocket TSocketComponent::Accept()
{
    StatusMessage(4, QStringLiteral("Accepting"));
    TSocket accepted = INVALID_SOCKET;
    for (;;) {
        WaitForIncomingConnection();
        if (FCanceled)
            throw ESockError(QStringLiteral("Accepting Canceled"));
        if (!FEventOK)
            throw ESockError(QStringLiteral("Error creating Data Connection"));
        if (TakeAcceptedFromPeer(accepted))
            break;
        FEventDone = false;  // the next connection announces itself again
    }
    if (FCanceled) {
        FCanceled = false;
        ::close(accepted);
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
    return accepted;
}

void TSocketComponent::WaitForIncomingConnection()
{
    while (!FEventDone && !FCanceled) {
        if (FLinkState == TLinkState::Listening && (WaitForSocketReady(POLLIN) & (POLLIN | POLLERR | POLLHUP))) {
            HandleSocketMessage(WM_SOCKET_DONE, quintptr(FSocket), SocketEventParam(FD_ACCEPT, 0));
            return;
        }
        if (FLinkState != TLinkState::Listening)
            WaitForSocketReady(0);  // nothing to watch: a bounded pause only
        PumpMessages();
    }
}

// Takes the waiting connection; false when it came from another address
// than AcceptPeer (it is closed, and the listener waits on).
bool TSocketComponent::TakeAcceptedFromPeer(TSocket& accepted)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    accepted = ::accept4(FSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // A notification posted before this accept announced this connection.
    ++FGeneration;
    FAcceptArmed = true;
    UpdateNotifiers();
    if (accepted < 0) {
        // The announced connection is gone (reset before it was taken) or
        // the system refused it: the transfer has no data connection.
        SetLastErrorFromErrno(errno);
        QString text;
        CheckSocketError(WSAEWOULDBLOCK, text);
        throw ESockError(QStringLiteral("Error creating Data Connection"));
    }
    if (AcceptPeer != 0 && peer.sin_addr.s_addr != AcceptPeer) {
        StatusMessage(4, QStringLiteral("Refused a data connection from ")
                             + QString::fromLatin1(::inet_ntoa(peer.sin_addr)));
        ::close(accepted);
        accepted = INVALID_SOCKET;
        return false;
    }
    FAddress = peer;
    return true;
}

void TSocketComponent::AdoptSocket(TSocket accepted)
{
    if (FSocket != INVALID_SOCKET)
        CloseSocketHandle();
    AttachHandle(accepted, TLinkState::Connected);
    RegisterSocket(SOCKET_EVENT_MASK, WM_SOCKET_EVENT);
    FConnected = true;
}

QString TSocketComponent::LocalAddressText()
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&local), &length);
    return QString::fromLatin1(::inet_ntoa(local.sin_addr)).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString TSocketComponent::LocalPortText()
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&local), &length);
    const quint16 port = ntohs(local.sin_port);
    return QStringLiteral(",%1,%2").arg(port >> 8).arg(port & 0xFF);
}
