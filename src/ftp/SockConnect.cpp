// TSocketComponent: host look-up, connecting, listening and accepting.

#include "ftp/SockComp.h"

#include "ftp/WinsockErrors.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>

#include <cerrno>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kLookupResultLength = 4;
constexpr int kHostNotFound = 11001;
constexpr int kConnectionTimedOut = 10060;
// How long one address of several has to connect before the next is tried
// beside it.
constexpr int kConnectHeadStartMs = 250;

const QString kLookupTimedOut = QStringLiteral("Host Lookup Timed Out");
const QString kLookupCanceled = QStringLiteral("Host Lookup Canceled");

// IPv6 addresses first, then IPv4, alternating after that, so that a host
// whose IPv6 route is broken is still reached on the next attempt.
QList<TNetAddress> AddressesToTry(const QHostInfo& info)
{
    QList<TNetAddress> v6;
    QList<TNetAddress> v4;
    if (info.error() != QHostInfo::NoError)
        return {};
    for (const QHostAddress& address : info.addresses()) {
        const TNetAddress candidate = TNetAddress::FromText(address.toString());
        if (candidate.IsIPv6())
            v6 << candidate;
        else if (candidate.IsValid())
            v4 << candidate;
    }
    QList<TNetAddress> ordered;
    for (qsizetype i = 0; i < qMax(v6.size(), v4.size()); ++i) {
        if (i < v6.size())
            ordered << v6.at(i);
        if (i < v4.size())
            ordered << v4.at(i);
    }
    return ordered;
}

} // namespace

void TSocketComponent::ResolveHost()
{
    StatusMessage(8, QStringLiteral("Resolve Host"));
    const QString name = Proxy.isEmpty() ? Host : Proxy;
    FResolved.clear();
    FAddress = TNetAddress::FromText(name);
    if (FAddress.IsValid()) {
        FResolved << FAddress;
        return;
    }

    TimerOn();
    FEventDone = false;
    const int lookup = ++FLookupId;
    QHostInfo::lookupHost(name, FSocketWindow, [this, lookup](const QHostInfo& info) {
        LookupFinished(lookup, AddressesToTry(info));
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
    FAddress = FResolved.value(0);
    if (OnHostResolved)
        OnHostResolved(this);
}

void TSocketComponent::LookupFinished(int lookupId, const QList<TNetAddress>& addresses)
{
    if (lookupId != FLookupId)
        return;
    FResolved = addresses;
    PostSocketMessage(WM_SOCKET_DONE, quintptr(lookupId), kLookupResultLength, addresses.isEmpty() ? kHostNotFound : 0, 0);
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
        if (FResolved.isEmpty()) {
            FFailureReason = (Proxy.isEmpty() ? Host : Proxy) + QStringLiteral(": the host is not known");
            if (retries > 0 || !HandledBy(OnInvalidHost))
                throw ESockError(QStringLiteral("Null Remote Address"));
            ++retries;
        }
    } while (FResolved.isEmpty());

    const quint16 port = quint16(Proxy.isEmpty() ? Port : ProxyPort);
    QList<TNetAddress> candidates = FResolved;
    for (TNetAddress& candidate : candidates)
        candidate.SetPort(port);
    if (ConnectToAny(candidates))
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

bool TSocketComponent::ConnectToAny(const QList<TNetAddress>& candidates)
{
    TimerOn();
    bool connected = false;
    if (candidates.size() == 1) {
        FAddress = candidates.first();
        connected = TryConnect();
    } else {
        connected = RaceConnects(candidates);
    }
    TimerOff();
    return connected;
}

// Several addresses: each attempt has a head start before the next one
// begins beside it, so an address whose packets vanish costs that head
// start, not the time-out; the first connection made wins.
bool TSocketComponent::RaceConnects(const QList<TNetAddress>& candidates)
{
    struct TAttempt {
        int Handle;
        TNetAddress Address;
    };
    std::vector<TAttempt> running;
    qsizetype next = 0;
    int lastError = ECONNREFUSED;
    QElapsedTimer sinceLastStart;
    const auto startNext = [&] {
        const TNetAddress& address = candidates.at(next++);
        FAddress = address;
        const int handle = ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (handle < 0) {
            lastError = errno;
            return;
        }
        if (::connect(handle, address.Sockaddr(), address.Length()) == 0 || errno == EINPROGRESS) {
            running.push_back({handle, address});
            sinceLastStart.start();
            return;
        }
        lastError = errno;
        ::close(handle);
    };
    const auto closeAll = [&] {
        for (const TAttempt& attempt : running)
            ::close(attempt.Handle);
        running.clear();
    };

    FEventOK = true;
    while (!FTimedOut && !FCanceled) {
        if (next < candidates.size() && (running.empty() || sinceLastStart.hasExpired(kConnectHeadStartMs)))
            startNext();
        if (running.empty()) {
            if (next < candidates.size())
                continue;
            break;
        }
        std::vector<pollfd> watch;
        for (const TAttempt& attempt : running)
            watch.push_back({attempt.Handle, POLLOUT, 0});
        const int waitMs = next < candidates.size() ? kConnectHeadStartMs / 10 : 10;
        if (::poll(watch.data(), nfds_t(watch.size()), waitMs) > 0) {
            for (size_t i = watch.size(); i-- > 0;) {
                if (!(watch[i].revents & (POLLOUT | POLLERR | POLLHUP)))
                    continue;
                int error = 0;
                socklen_t length = sizeof error;
                if (::getsockopt(running[i].Handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
                if (error == 0) {
                    const TAttempt winner = running[i];
                    running.erase(running.begin() + qsizetype(i));
                    closeAll();
                    AdoptConnected(winner.Handle, winner.Address);
                    return true;
                }
                lastError = error;
                ::close(running[i].Handle);
                running.erase(running.begin() + qsizetype(i));
            }
        }
        PumpMessages();
    }
    closeAll();
    FEventOK = false;
    FEventError = WinsockErrorFromErrno(lastError);
    return false;
}

// A connection made outside the component's handle becomes its handle, as
// if its own connect had completed.
void TSocketComponent::AdoptConnected(int handle, const TNetAddress& address)
{
    const bool lingerOn = FLingerOn;
    if (FSocket != INVALID_SOCKET)
        CloseSocketHandle();
    FFamily = address.Family();
    AttachHandle(handle, TLinkState::Connected);
    if (lingerOn)
        SetLinger(true);
    RegisterSocket(SOCKET_EVENT_MASK, WM_SOCKET_EVENT);
    FConnectTried = true;
    FAddress = address;
    TakeConnectResult(0);
}

bool TSocketComponent::TryConnect()
{
    FEventDone = false;
    FEventOK = true;
    StartConnect();
    while (!FConnected && !FTimedOut && !FCanceled && FEventOK) {
        if (FLinkState == TLinkState::Connecting && (WaitForSocketReady(POLLOUT) & (POLLOUT | POLLERR | POLLHUP)))
            TakeConnectResult(EndConnectAttempt());
        PumpMessages();
    }
    return FConnected && !FTimedOut && !FCanceled;
}

void TSocketComponent::PrepareHandle(int family)
{
    // After a refused, timed-out or canceled attempt the kernel refuses a
    // second connect on the same handle (ECONNABORTED, EALREADY).
    if (!FConnectTried && FFamily == family && FSocket != INVALID_SOCKET)
        return;
    const bool lingerOn = FLingerOn;
    if (FSocket != INVALID_SOCKET)
        CloseSocketHandle();
    CreateSocket(lingerOn, family);
}

void TSocketComponent::StartConnect()
{
    PrepareHandle(FAddress.Family());
    FConnectTried = true;
    FPendingError = 0;  // what ended the last connection is told already
    if (::connect(FSocket, FAddress.Sockaddr(), FAddress.Length()) == 0) {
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
    FAddress = ListenAddress.IsValid() ? ListenAddress : TNetAddress::FromText(QStringLiteral("0.0.0.0"));
    FAddress.SetPort(quint16(Port));
    PrepareHandle(FAddress.Family());
    FEventDone = false;
    // Data connections this side closed first stay in TIME_WAIT for a
    // minute; without this, the system searches past every one of them for a
    // free port, and many short transfers spend their time in that search.
    const int reuse = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // A data port that cannot be opened is an error now, not a silent wait.
    if (::bind(FSocket, FAddress.Sockaddr(), FAddress.Length()) != 0 || ::listen(FSocket, 1) != 0) {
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
    sockaddr_storage peer{};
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
    const TNetAddress from = TNetAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&peer), length);
    if (AcceptPeer.IsValid() && !AcceptPeer.SameHost(from)) {
        StatusMessage(4, QStringLiteral("Refused a data connection from ") + from.HostText());
        ::close(accepted);
        accepted = INVALID_SOCKET;
        return false;
    }
    FAddress = from;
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
    return LocalAddress().HostText().replace(QLatin1Char('.'), QLatin1Char(','));
}

QString TSocketComponent::LocalPortText()
{
    const quint16 port = LocalAddress().Port();
    return QStringLiteral(",%1,%2").arg(port >> 8).arg(port & 0xFF);
}
