// TSocketComponent: construction, notifications, status and error reports,
// the time-out timer and closing. Input and output are in SockIO.cpp, look-up,
// connect, listen and accept in SockConnect.cpp.

#include "ftp/SockComp.h"

#include "ftp/TlsLink.h"
#include "ftp/WinsockErrors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Live components that started the socket layer; the first records its info.
int WinsockUsers = 0;

// Generation 0 marks notifications that belong to no socket handle (look-ups).
constexpr quint64 kAnyGeneration = 0;

// The longest a wait loop blocks in poll() before it pumps events again: a
// posted event (Stop, a timer tick) is handled within this much.
constexpr int kSocketWaitMs = 10;

// A posted event that carries a socket notification shaped like a window message: the message
// number as the event type, the socket handle, the event and error packed by SocketEventParam, and
// the generation of the handle it was posted for.
class TSocketMessage : public QEvent {
public:
    TSocketMessage(int msg, quintptr wParam, qint64 lParam, quint64 generation)
        : QEvent(QEvent::Type(msg)), WParam(wParam), LParam(lParam), Generation(generation)
    {
    }
    const quintptr WParam;
    const qint64 LParam;
    const quint64 Generation;
};

} // namespace

// ---------------------------------------------------------------------------
// TThreadTimer

TThreadTimer::TThreadTimer(QObject* owner) : QObject(owner), FTimer(new QTimer(this))
{
    FTimer->setTimerType(Qt::PreciseTimer);  // a time-out means its interval, not 5 % more
    connect(FTimer, &QTimer::timeout, this, [this] { Timer(); });
}

TThreadTimer::~TThreadTimer()
{
    SetEnabled(false);
}

void TThreadTimer::SetInterval(quint32 milliseconds)
{
    // Setting the same interval again leaves a running timer alone. Any change restarts it from
    // zero through UpdateTimer.
    if (milliseconds == FInterval)
        return;
    FInterval = milliseconds;
    UpdateTimer();
}

void TThreadTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(std::function<void(QObject*)> handler)
{
    // Replacing the handler also restarts a running timer, and an empty handler stops it.
    FOnTimer = std::move(handler);
    UpdateTimer();
}

void TThreadTimer::UpdateTimer()
{
    FTimer->stop();
    // The timer runs only with a non-zero interval, enabled and with a handler. Intervals above
    // INT_MAX are clipped because QTimer takes an int.
    if (FInterval != 0 && FEnabled && FOnTimer)
        FTimer->start(int(qMin<quint32>(FInterval, INT_MAX)));
}

void TThreadTimer::Timer()
{
    if (!FOnTimer)
        return;
    // The handler's exceptions are caught here so that none leaves through the Qt event loop; they
    // are only written to stderr.
    try {
        FOnTimer(this);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vellomat: timer handler failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vellomat: timer handler failed\n");
    }
}

// ---------------------------------------------------------------------------
// The hidden notification window

class TSocketComponent::TSocketWindow : public QObject {
public:
    explicit TSocketWindow(TSocketComponent* component) : FComponent(component) {}

    bool event(QEvent* e) override
    {
        // Event types below WM_SOCKET_EVENT are ordinary Qt events. From there on, only events
        // that really are TSocketMessage are dispatched.
        if (e->type() < WM_SOCKET_EVENT)
            return QObject::event(e);
        const auto* message = dynamic_cast<const TSocketMessage*>(e);
        if (!message)
            return QObject::event(e);
        // A notification of a handle that has been closed since it was posted
        // must not act on the socket that replaced it.
        if (message->Generation != kAnyGeneration && message->Generation != FComponent->FGeneration)
            return true;
        FComponent->HandleSocketMessage(int(e->type()), message->WParam, message->LParam);
        return true;
    }

private:
    TSocketComponent* const FComponent;
};

// ---------------------------------------------------------------------------
// Construction and destruction

TSocketComponent::TSocketComponent(QObject* owner) : QObject(owner)
{
    StatusMessage(8, QStringLiteral("Create"));
    FSocketWindow = new TSocketWindow(this);
    Proxy.clear();
    FTimer = new TThreadTimer(this);
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer([this](QObject*) { TimerTriggered(); });
    TimeOut = 0;
    FCanceled = false;
    FDestroying = false;
    FConnected = false;
    // If InitWinsock throws, FSocketWindow, which has no parent, is deleted here. FTimer goes with
    // this object as its QObject child.
    try {
        InitWinsock();
    } catch (...) {
        delete FSocketWindow;
        throw;
    }
}

TSocketComponent::~TSocketComponent()
{
    StatusMessage(8, QStringLiteral("Destroy"));
    // The qualified call runs this class's own Abort, whatever a derived class overrides.
    TSocketComponent::Abort();
    Cancel();
    delete FTimer;
    FTimer = nullptr;
    // Deleting the window also drops any of its posted notifications that are still pending.
    delete FSocketWindow;
    FSocketWindow = nullptr;
    // FDestroying is set before the close so that RequestCloseSocket neither calls OnDisconnect
    // nor creates a new handle; StatusMessage stops calling OnStatus too.
    FDestroying = true;
    try {
        RequestCloseSocket();
    } catch (...) {
        // A destructor reports nothing; the handle is gone either way.
    }
    // When InitWinsock fails it undoes its own increment, and this destructor then never runs.
    --WinsockUsers;
}

void TSocketComponent::InitWinsock()
{
    StatusMessage(8, QStringLiteral("Initializing Winsock"));
    try {
        ++WinsockUsers;
        if (WinsockUsers == 1)
            RecordWinsockInfo();
        try {
            CreateSocket(true);
            if (FSocket == INVALID_SOCKET)
                throw ESockError(QStringLiteral("No socket"));
        } catch (...) {
            --WinsockUsers;
            throw;
        }
    } catch (...) {
        // Whatever was thrown inside leaves as this one ESockError, with WinsockUsers already
        // restored.
        throw ESockError(QStringLiteral("Initializaton of windows sockets failed"));
    }
}

void TSocketComponent::RecordWinsockInfo()
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    FWinsockInfo << QStringLiteral("Version= 1.1") << QStringLiteral("High Version= 1.1")
                 << QStringLiteral("Description= POSIX sockets") << QStringLiteral("System= Running")
                 << QStringLiteral("Max Sockets= %1").arg(qulonglong(files.rlim_cur))
                 << QStringLiteral("Max Udp pack size= 65507");
}

void TSocketComponent::CreateSocket(bool withLinger, int family)
{
    FFamily = family;
    const int handle = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        SetLastErrorFromErrno(errno);
        QString text;
        // The error is raised unless it maps to WSAEWOULDBLOCK or is not above 10000. In that case
        // the method returns without a handle, which InitWinsock then treats as a failure.
        CheckSocketError(WSAEWOULDBLOCK, text);
        return;
    }
    // A new handle is Idle, so both notifiers stay disabled until the state changes to Connecting,
    // Connected or Listening.
    AttachHandle(handle, TLinkState::Idle);
    if (withLinger)
        SetLinger(true);
    RegisterSocket(SOCKET_EVENT_MASK, WM_SOCKET_EVENT);
}

void TSocketComponent::SetLinger(bool on)
{
    FLingerOn = on;
    // Linger on with a zero time makes close() drop unsent data and reset the connection instead
    // of closing it gracefully.
    const linger option{on ? 1 : 0, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

// ---------------------------------------------------------------------------
// Notifications

void TSocketComponent::AttachHandle(TSocket socket, TLinkState state)
{
    FSocket = socket;
    // The generation changes with every handle, so TSocketWindow drops notifications that were
    // posted for an earlier one.
    ++FGeneration;
    FLinkState = state;
    // A handle attached as Connected is armed for reading at once. From any other state, reading
    // is armed by EndConnectAttempt or RearmRead.
    FReadArmed = state == TLinkState::Connected;
    FAcceptArmed = false;
    FCloseNotified = false;
    FConnectTried = false;
    FLingerOn = false;
    FPendingError = 0;
    FTlsErrorText.clear();
    FReadNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    // Both notifiers start disabled, and only UpdateNotifiers enables them, judging by the state
    // and the event mask.
    FReadNotifier->setEnabled(false);
    connect(FReadNotifier, &QSocketNotifier::activated, this, [this] { OnReadReady(); });
    FWriteNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] { OnWriteReady(); });
    UpdateNotifiers();
}

void TSocketComponent::DetachHandle()
{
    // The TLS layer and the notifiers are released before CloseSocketHandle closes the descriptor,
    // so no notifier is left watching a closed descriptor.
    FTls.reset();
    delete FReadNotifier;
    FReadNotifier = nullptr;
    delete FWriteNotifier;
    FWriteNotifier = nullptr;
    FSocket = INVALID_SOCKET;
    FLinkState = TLinkState::Idle;
}

bool TSocketComponent::CloseSocketHandle()
{
    // The handle is detached even when close fails, so the component never keeps a descriptor that
    // may already be gone.
    const TSocket handle = FSocket;
    DetachHandle();
    if (::close(handle) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

void TSocketComponent::RegisterSocket(int eventMask, int message)
{
    FEventMask = eventMask;
    FNotifyMessage = message;
    UpdateNotifiers();
}

void TSocketComponent::UpdateNotifiers()
{
    if (!FReadNotifier)
        return;
    // Read notifications are wanted while connected until the close has been reported, or while
    // listening and armed for an accept. Write readiness is wanted only while a connect is
    // pending.
    const bool readable = FLinkState == TLinkState::Connected && !FCloseNotified
        && (FEventMask & (FD_READ | FD_CLOSE));
    const bool acceptable = FLinkState == TLinkState::Listening && FAcceptArmed && (FEventMask & FD_ACCEPT);
    FReadNotifier->setEnabled(readable || acceptable);
    FWriteNotifier->setEnabled(FLinkState == TLinkState::Connecting && (FEventMask & FD_CONNECT));
}

void TSocketComponent::RearmRead()
{
    FReadArmed = true;
    // Turns reading back on without recomputing the write notifier; once the close has been
    // reported, it does nothing.
    if (FLinkState == TLinkState::Connected && !FCloseNotified && FReadNotifier && !FReadNotifier->isEnabled())
        FReadNotifier->setEnabled(true);
}

// Read readiness of a connected socket is told apart by a peek: data is a read
// notification (posted again only after the next recv), end of stream or an
// error is the one close notification.
void TSocketComponent::OnReadReady()
{
    try {
        if (FLinkState == TLinkState::Listening) {
            // One accept notification per readiness: the read notifier stays off until
            // FAcceptArmed is set again.
            FAcceptArmed = false;
            UpdateNotifiers();
            PostSocketMessage(FNotifyMessage, quintptr(FSocket), FD_ACCEPT, 0, FGeneration);
            return;
        }
        if (FLinkState != TLinkState::Connected || FCloseNotified) {
            UpdateNotifiers();
            return;
        }
        if (!FReadArmed) {
            // A read notification is still outstanding. Turning the notifier off keeps a socket
            // that stays readable from firing over and over.
            FReadNotifier->setEnabled(false);  // until the next recv
            return;
        }
        // Through PeekInto: a reset that this peek consumes must stay with
        // the connection, or the next read would take it for an end of file.
        char probe;
        const qint64 peeked = PeekInto(&probe, 1);
        if (peeked > 0) {
            FReadArmed = false;
            // Without a hook the notification would change nothing, and a
            // transfer would pay for one event per chunk.
            if ((FEventMask & FD_READ) && FOnDataArrival)
                PostSocketMessage(FNotifyMessage, quintptr(FSocket), FD_READ, 0, FGeneration);
            return;
        }
        // With no data and no pending error the peek would have blocked, so the readiness was
        // spurious and nothing is posted.
        if (peeked < 0 && FPendingError == 0)
            return;  // would block
        // A peek that returns 0 is an orderly end and posts FD_CLOSE with error 0. A failed peek
        // carries the pending error.
        const int error = peeked < 0 ? FPendingError : 0;
        FCloseNotified = true;
        UpdateNotifiers();
        if (FEventMask & FD_CLOSE)
            PostSocketMessage(FNotifyMessage, quintptr(FSocket), FD_CLOSE, error, FGeneration);
    } catch (...) {
        // Nothing may cross the event loop.
    }
}

// Write readiness only matters while a connect is in progress: SO_ERROR then
// tells how it ended.
void TSocketComponent::OnWriteReady()
{
    try {
        if (FLinkState != TLinkState::Connecting) {
            UpdateNotifiers();
            return;
        }
        // EndConnectAttempt already moves the state to Connected or Idle, so the write notifier is
        // off again before the result is posted.
        const int error = EndConnectAttempt();
        PostSocketMessage(FNotifyMessage, quintptr(FSocket), FD_CONNECT, WinsockErrorFromErrno(error),
                          FGeneration);
    } catch (...) {
    }
}

qint64 TSocketComponent::SocketEventParam(int event, int error)
{
    // The event goes in the low 16 bits and the error in the next 16: event 2 with error 5 gives 5
    // × 65536 + 2 = 327682. HandleSocketMessage unpacks it with the same masks.
    return (qint64(error & 0xFFFF) << 16) | (event & 0xFFFF);
}

int TSocketComponent::EndConnectAttempt()
{
    int error = 0;
    socklen_t length = sizeof error;
    // If SO_ERROR cannot be read, the errno of getsockopt stands for the result of the connect.
    if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    FLinkState = error == 0 ? TLinkState::Connected : TLinkState::Idle;
    FReadArmed = error == 0;
    UpdateNotifiers();
    return error;
}

void TSocketComponent::PostSocketMessage(int msg, quintptr wParam, int event, int error, quint64 generation)
{
    // The notification is posted, not delivered, so its handler runs from the event loop after the
    // notifier callback has returned.
    QCoreApplication::postEvent(FSocketWindow, new TSocketMessage(msg, wParam, SocketEventParam(event, error), generation));
}

void TSocketComponent::HandleSocketMessage(int msg, quintptr wParam, qint64 lParam)
{
    Q_UNUSED(wParam);
    try {
        // FEventError and FEventOK are set for every message, including those whose event is
        // ignored below.
        FEventError = int((lParam >> 16) & 0xFFFF);
        FEventOK = FEventError == 0;
        const int event = int(lParam & 0xFFFF);
        if (msg == WM_SOCKET_EVENT) {
            switch (event) {
            case FD_READ:
                if (FOnDataArrival) {
                    try {
                        FOnDataArrival(this);
                    } catch (...) {
                    }
                }
                break;
            case FD_CONNECT:
                // A failed connect only leaves FEventError set; FConnected and OnConnect change
                // only on success.
                if (FEventOK) {
                    FConnected = true;
                    if (OnConnect)
                        OnConnect(this);
                }
                break;
            case FD_CLOSE:
                // Input still waiting keeps the connection open until it is read.
                if (!DataAvailable()) {
                    // The error is saved before the close and stored after it, because a handle
                    // renewed by RequestCloseSocket goes through AttachHandle, which resets
                    // FPendingError to 0.
                    const int error = FEventError;
                    RequestCloseSocket();
                    // The next read reports why the connection ended.
                    FPendingError = error;
                }
                break;
            case FD_ACCEPT:
                FConnected = true;
                break;
            default:
                break;
            }
        } else if (msg == WM_SOCKET_DONE) {
            // WM_SOCKET_DONE only sets FEventDone. For an accept, it also marks the component
            // connected.
            FEventDone = true;
            if (event == FD_ACCEPT)
                FConnected = true;
        }
    } catch (...) {
        // Dispatch swallows everything, as a window procedure must.
    }
}

// ---------------------------------------------------------------------------
// Waiting

void TSocketComponent::PumpMessages()
{
    QCoreApplication::processEvents();
}

// While data flows, a pump per 64 KiB chunk costs about as much as copying
// the chunk, so the streaming loops pump at most once a millisecond; after a
// wait for the socket (clock invalidated) they pump at once, as ever.
void TSocketComponent::PumpWhileStreaming()
{
    if (FPumpClock.isValid() && !FPumpClock.hasExpired(1))
        return;
    PumpMessages();
    FPumpClock.start();
}

void TSocketComponent::WaitForPostedEvents()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

short TSocketComponent::WaitForSocketReady(short events)
{
    // With no events to watch, polling no descriptors only sleeps for kSocketWaitMs.
    if (events == 0) {
        ::poll(nullptr, 0, kSocketWaitMs);
        return 0;
    }
    pollfd watch{FSocket, events, 0};
    // A time-out and a failed poll both return 0, the same as nothing ready.
    return ::poll(&watch, 1, kSocketWaitMs) > 0 ? watch.revents : short(0);
}

void TSocketComponent::WaitForSocket(bool forWrite)
{
    WaitForSocketReady(forWrite ? POLLOUT : POLLIN);
}

// Returns false only for WSAENOTCONN. Any other error that CheckSocketError does not tolerate is
// raised; after a would-block it waits up to kSocketWaitMs for input and returns true.
bool TSocketComponent::WaitAfterReceiveError()
{
    FLastError = FWsaLastError;
    if (FLastError == WSAENOTCONN)
        return false;
    QString text;
    CheckSocketError(WSAEWOULDBLOCK, text);
    WaitForSocket(false);
    return true;
}

void TSocketComponent::SetLastErrorFromErrno(int posixError)
{
    FWsaLastError = WinsockErrorFromErrno(posixError);
}

void TSocketComponent::NoteReceiveError(int posixError)
{
    SetLastErrorFromErrno(posixError);
    // EAGAIN and EINTR pass, and WSAENOTCONN means there is no connection, so none of them is kept
    // for the next read to report.
    if (posixError != EAGAIN && posixError != EINTR && FWsaLastError != WSAENOTCONN)
        FPendingError = FWsaLastError;
}

// ---------------------------------------------------------------------------
// Connection state, status and errors

void TSocketComponent::Disconnect()
{
    StatusMessage(8, QStringLiteral("Disconnecting"));
    RequestCloseSocket();
}

void TSocketComponent::Abort()
{
    StatusMessage(8, QStringLiteral("Abort"));
    Cancel();
}

void TSocketComponent::Cancel()
{
    StatusMessage(8, QStringLiteral("Canceling"));
    FCanceled = true;
}

void TSocketComponent::CheckConnection()
{
    StatusMessage(8, QStringLiteral("Checking Connection"));
    // OnConnectionRequired gets one chance through HandledBy. If it is not handled, or FConnected
    // is still false afterwards, Not Connected is raised.
    int tries = 0;
    while (!FConnected) {
        if (tries > 0 || !HandledBy(OnConnectionRequired))
            throw Exception(QStringLiteral("Not Connected"));
        ++tries;
    }
}

void TSocketComponent::RequestCloseSocket()
{
    StatusMessage(4, QStringLiteral("Request Close Socket"));
    // FConnected is cleared even when there is no handle, and a second call then returns here.
    FConnected = false;
    if (FSocket == INVALID_SOCKET)
        return;
    if (FTls)
        FTls->Shutdown();  // close_notify: the peer sees a whole stream end
    // After a failed close the handle is already detached. CheckSocketError may raise the error,
    // and OnDisconnect and the renewal are skipped in either case.
    if (!CloseSocketHandle()) {
        QString text;
        CheckSocketError(WSAEWOULDBLOCK, text);
        return;
    }
    if (OnDisconnect && !FDestroying)
        OnDisconnect(this);
    // With RenewHandleOnClose, a new handle without linger takes the closed one's place.
    if (!FDestroying && RenewHandleOnClose)
        CreateSocket(false);
}

void TSocketComponent::StatusMessage(int level, const QString& text)
{
    // Only the low byte of level is compared, so a level of 0x108 counts as 8.
    if ((level & 0xFF) > ReportLevel)
        return;
    // FStatus is updated even while destroying or without a handler; only the callback is skipped.
    FStatus = text;
    if (FDestroying || !OnStatus)
        return;
    try {
        OnStatus(this, FStatus);
    } catch (...) {
        // A failing status display must not break the operation it reports.
    }
}

void TSocketComponent::LookupErrorMessage(int error, QString& text)
{
    if (8 <= ReportLevel)
        StatusMessage(8, QStringLiteral("Looking Up Error Message") + text);
    text.clear();
    if (error == 0)
        return;
    // Known codes read "<code>:<description>", others "Unknown Error No. <code>", and error 0
    // leaves the text empty.
    if (const char* description = WinsockErrorDescription(error))
        text = QString::number(error) + QLatin1Char(':') + QLatin1String(description);
    else
        text = QStringLiteral("Unknown Error No. ") + QString::number(error);
}

void TSocketComponent::CheckSocketError(int tolerated, QString& text)
{
    const int error = FWsaLastError;
    FLastError = error;
    // A tolerated code, or one not above 10000, is not raised, and the text comes back empty.
    if (error != tolerated && error > 10000) {
        // The reason names the peer and its port, and a recorded TLS error text takes the place of
        // the socket error's description.
        FFailureReason = ConnectionReason(FTlsErrorText.isEmpty() ? SocketErrorDescription(error)
                                                                  : QStringLiteral("TLS: ") + FTlsErrorText);
        LookupErrorMessage(error, text);
        if (OnError)
            OnError(this, quint16(error), text);
        throw ESockError(text);
    }
    text.clear();
}

QString TSocketComponent::ConnectionReason(const QString& description) const
{
    QString peer = Proxy.isEmpty() ? Host : Proxy;
    if (peer.isEmpty())
        peer = FAddress.HostText();
    int port = Proxy.isEmpty() ? Port : ProxyPort;
    if (port == 0)
        port = FAddress.Port();
    return peer + QStringLiteral(" port ") + QString::number(port) + QStringLiteral(": ") + description;
}

TNetAddress TSocketComponent::LocalAddress() const
{
    // Both queries return an invalid TNetAddress when the system call fails on the handle.
    return TNetAddress::LocalOf(FSocket);
}

TNetAddress TSocketComponent::PeerAddress() const
{
    return TNetAddress::PeerOf(FSocket);
}

// ---------------------------------------------------------------------------
// Time-out timer

void TSocketComponent::TimerOn()
{
    StatusMessage(8, QStringLiteral("Timer On"));
    FTimedOut = false;
    // A negative TimeOut counts as 0, and an interval of 0 keeps TThreadTimer from starting;
    // FTimedOut is still reset.
    FTimer->SetInterval(quint32(qMax(TimeOut, 0)));
    FTimer->SetEnabled(true);
}

void TSocketComponent::TimerOff()
{
    StatusMessage(8, QStringLiteral("Timer Off"));
    FTimer->SetEnabled(false);
}

void TSocketComponent::TimerTriggered()
{
    StatusMessage(8, QStringLiteral("Timer Triggered"));
    // The timer is stopped first, so it fires once per TimerOn. FEventDone is set as a finished
    // event would set it, and Abort marks the component as canceled.
    TimerOff();
    FTimedOut = true;
    FEventDone = true;
    Abort();
}
