#pragma once

// TSocketComponent: one non-blocking IPv4 or IPv6 TCP socket with a 64 KiB inline
// buffer, asynchronous notifications, a time-out timer and status reports.
// It is the base of the FTP client (control connection) and the class of every
// data connection.
//
// Contract for callers:
// - Everything runs on the thread that owns the component. Every wait
//   (look-up, connect, accept, reads, file streaming) pumps
//   QCoreApplication::processEvents(), so handlers and timer ticks run inside
//   those waits and may call back into the component. The loops re-test their
//   flags (cancel, time-out, notification) after every pump.
// - Socket notifications arrive as events numbered WM_SOCKET_EVENT (1125) and
//   WM_SOCKET_DONE (1126) at a hidden QObject and are dispatched by
//   HandleSocketMessage(msg, wParam, lParam): network event in the low 16 bits
//   of lParam, WinSock error number in the high 16 bits. A read notification
//   is posted again only after the next recv; the close notification comes
//   once, after the input before it has been read. Notifications of a handle
//   that has been closed meanwhile are dropped.
// - Waits poll() the socket for the event they need and pump events between
//   polls; a connect or accept that has completed is acted on in the wait
//   that sees it (OnConnect still fires there), not a notification later.
// - A failed, timed-out or canceled connect leaves the component ready for
//   the next Connect (it takes a fresh handle).
// - OnStatus also reports "Destroy" from the destructor (level 8), to the
//   subscribers still alive (see Event.h).
// - Failures raise ESockError (EAbortError when canceled); a failing socket call
//   fires OnError(Sender, number, text) first. Error numbers are WinSock
//   numbers (errno values are mapped), so texts read "10061:Connection refused".
// - "Not Connected" and "No Timer" are raised as the general Exception.
// - No operation lets SIGPIPE through: sends use MSG_NOSIGNAL and a send on a
//   closed connection raises the mapped ESockError (10054 after the peer
//   went away, 10057 on a handle that is not connected).
// - ReadLn of a line longer than the buffer fires OnError(10040) and raises
//   ESockError "Reply line longer than 65536 bytes". ReadLn processes events
//   at least once per call, so a cancel is seen even when the line is waiting.
// - A connection error that a peek or a read sees (a reset, say) stays with
//   the connection: every later read raises it, also after the close
//   notification it causes has replaced the handle, until the next Connect.
//   It is never taken for an end of file.
// - FailureReason(): why the last failure of this socket happened, one line,
//   set before OnError, OnConnectionFailed or OnInvalidHost fires: the peer,
//   its port and the system's reason ("127.0.0.1 port 21: Connection
//   refused"), or "<host>: the host is not known". Never cleared here.
// - Writeln refuses a line that holds a CR, LF or NUL before anything is
//   sent (EInvalidCommand, reason "The command contains a line break or a
//   NUL character"); a line is sent whole, whatever its length.
// - SendFile reads its source to the end, whatever size it reported; a pipe
//   or FIFO is read without blocking while events are pumped. SendFile and
//   CaptureFile arm the time-out again after every chunk. With
//   ConvertLineEnds, LF goes out as CR LF and CR LF comes in as LF; the byte
//   counters count the bytes on the wire.
// - Plain bytes may bypass this process: with SendFilesDirectly a regular
//   file goes out by sendfile(2), and CaptureData moves a binary download
//   into a regular target's file by splice(2). Both take up to 1 MiB a call,
//   one packet event each, as the copying loops have per send and receive.
// - CaptureFile(name) writes through a temporary file that replaces the
//   named one only when the peer closed normally (see TLocalTarget).
// - Listen binds ListenAddress (any IPv4 address when none); a failing bind
//   or listen fires OnError and raises ESockError. Accept takes connections
//   only from AcceptPeer's host (anyone when none), closing others and
//   waiting on.
// - Connect takes a numeric IPv4 or IPv6 address (brackets allowed) as it
//   is; a name is looked up and its addresses are tried IPv6 first, each
//   with a head start of 250 ms before the next begins beside it; the first
//   connection made wins, and when none is, the last failure is the reason.

#include "platform/Event.h"
#include "ftp/NetAddress.h"
#include "platform/Exception.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include <netinet/in.h>

class QSocketNotifier;
class TTlsContext;
class TTlsLink;
class QTimer;

class ESockError : public Exception {
public:
    using Exception::Exception;
};

class EAbortError : public ESockError {
public:
    using ESockError::ESockError;
};

// A line that would put more than one line onto the connection.
class EInvalidCommand : public Exception {
public:
    using Exception::Exception;
};

class TLocalSource;
class TLocalTarget;

// Notification messages of the hidden window.
constexpr int WM_SOCKET_EVENT = 1125;
constexpr int WM_SOCKET_DONE = 1126;

// Network events (low 16 bits of lParam).
constexpr int FD_READ = 1;
constexpr int FD_OOB = 2;
constexpr int FD_ACCEPT = 8;
constexpr int FD_CONNECT = 16;
constexpr int FD_CLOSE = 32;
// Read, out-of-band, accept, connect and close; not write.
constexpr int SOCKET_EVENT_MASK = 61;

// WinSock error numbers used by the logic.
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAECONNRESET = 10054;

using TSocket = int;
constexpr TSocket INVALID_SOCKET = -1;

constexpr int SOCKET_BUFFER_SIZE = 65536;

// The characters between the (n-1)-th and the n-th separator (n counts from 1);
// empty for an empty text or an n beyond the number of fields.
QString NthField(const QString& text, QChar separator, int n);

// Maps a POSIX errno value to the WinSock error number of the same meaning
// (EWOULDBLOCK and EINPROGRESS -> 10035, ECONNREFUSED -> 10061, EPIPE -> 10054
// ...). Values without a counterpart map to 20000 + errno, which reads as
// "Unknown Error No. 2xxxx" and never collides with a number of the table.
int WinsockErrorFromErrno(int posixError);

// Window-timer stand-in. The timer restarts only when Enabled or Interval is
// set to a different value, or OnTimer is set: arming an armed timer keeps its
// countdown. Interval 0, Enabled false or no OnTimer means no timer runs.
class TThreadTimer : public QObject {
    Q_OBJECT
public:
    explicit TThreadTimer(QObject* owner = nullptr);
    ~TThreadTimer() override;

    quint32 Interval() const { return FInterval; }
    void SetInterval(quint32 milliseconds);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    void SetOnTimer(std::function<void(QObject*)> handler);

protected:
    // One tick: calls OnTimer(this). An exception from the handler is reported
    // on stderr and swallowed; it never crosses the event loop.
    virtual void Timer();

private:
    void UpdateTimer();

    quint32 FInterval = 1000;
    bool FEnabled = true;
    std::function<void(QObject*)> FOnTimer;
    QTimer* FTimer = nullptr;
};

class TSocketComponent : public QObject {
    Q_OBJECT
public:
    explicit TSocketComponent(QObject* owner = nullptr);
    ~TSocketComponent() override;

    // Published state.
    QString Host;
    int Port = 0;
    int TimeOut = 0;      // milliseconds; 0 = no time-out at all
    int ReportLevel = 0;  // highest status level reported through OnStatus
    QString Proxy;        // when set, connected to instead of Host
    int ProxyPort = 0;
    TNetAddress ListenAddress;  // none: any local IPv4 address
    TNetAddress AcceptPeer;     // none: accept anyone; else only this host
    bool ConvertLineEnds = false; // ASCII type: LF <-> CR LF in file streaming
    // SendFile sends a regular file by sendfile(2), never copying it through
    // this process (not under TLS or ConvertLineEnds). Off, it reads and
    // sends: a receiver on this same machine then copies bytes that are
    // still in the shared cache instead of the file's pages, which costs it
    // a third more time (measured with vsftpd and pyftpdlib).
    bool SendFilesDirectly = false;
    // False for a connection that is never opened again (a data connection):
    // closing it takes no fresh handle, and reads and sends on it then
    // report "not connected" (10057).
    bool RenewHandleOnClose = true;

    // Events (see Event.h); each is tested before it is called, so an event
    // nobody subscribed to keeps its "no handler" behaviour.
    TEvent<QObject*> OnConnect;  // socket-level connect completed
    TEvent<QObject*> OnDisconnect;
    TEvent<QObject*> OnHostResolved;
    TEvent<QObject*> OnConnectionFailed;
    TEvent<QObject*> OnPacketSent;
    TEvent<QObject*> OnPacketRecvd;
    TEvent<QObject*, quint16, const QString&> OnError;
    TEvent<bool&> OnInvalidHost;         // may fix Host and set Handled: one retry
    TEvent<bool&> OnConnectionRequired;  // may connect and set Handled
    TEvent<QObject*, const QString&> OnStatus;
    // A TLS peer whose certificate did not verify: (reason, SHA-256
    // fingerprint as 64 hex digits, Trust). Trust true accepts it for the
    // rest of the session.
    TEvent<const QString&, const QString&, bool&> OnUntrustedCertificate;
    TEvent<bool, const QString&> OnProtocolLine;  // (sent, line without CR LF)

    bool Connected() const { return FConnected; }
    QString Status() const { return FStatus; }
    QString LastReply() const { return FLastReply; }
    int ReplyNumber() const { return FReplyNumber; }
    int LastError() const { return FLastError; }
    qint64 SocketBytesSent() const { return FBytesSent; }
    qint64 SocketBytesRecvd() const { return FBytesRecvd; }
    const QStringList& WinsockInfo() const { return FWinsockInfo; }
    TSocket Socket() const { return FSocket; }
    QString FailureReason() const { return FFailureReason; }
    // This socket's own address and its peer's (none when there is none).
    TNetAddress LocalAddress() const;
    TNetAddress PeerAddress() const;

    // Connection.
    virtual void Connect();     // resolve, connect; raises ESockError on failure
    virtual void Disconnect();  // RequestCloseSocket
    virtual void Abort();       // Cancel
    void Cancel();
    void CheckConnection();
    void ResolveHost();
    void RequestCloseSocket();  // close, OnDisconnect, then a fresh socket

    // Errors and status.
    void LookupErrorMessage(int error, QString& text);
    void CheckSocketError(int tolerated, QString& text);
    void StatusMessage(int level, const QString& text);

    // Time-out timer.
    void TimerOn();
    void TimerOff();
    void TimerTriggered();

    // Dispatch of one notification of the hidden window.
    void HandleSocketMessage(int msg, quintptr wParam, qint64 lParam);

    // Input and output.
    virtual QString Transaction(const QString& command);  // returns the reply line with its CR LF
    virtual TSocket Accept();
    void SendBuffer(const char* bytes, int length);  // length 0: up to the first zero byte
    void Write(const QString& text);                 // sent as UTF-8
    void Writeln(const QString& text);
    QString Read(int count);  // 0: everything waiting
    // One line including its LF. Empty when the peer closed before an LF.
    // A line longer than the buffer raises ESockError.
    QString ReadLn();
    bool DataAvailable();
    void ClearInput();
    void SendFile(const QString& fileName);
    void SendFile(TLocalSource& source);
    void CaptureFile(const QString& fileName);
    void CaptureFile(TLocalTarget& target);
    // CaptureFile's loop, each chunk handed to write. With a regular file as
    // spliceInto, the plain bytes of a binary transfer go straight into it
    // instead, at most spliceLimit of them (negative: all); what comes
    // beyond goes to write.
    void CaptureData(const std::function<void(const char*, qint64)>& write, TLocalTarget* spliceInto = nullptr,
                     qint64 spliceLimit = -1);
    void Listen(bool acceptMessage);
    QString LocalAddressText();  // "127,0,0,1"
    QString LocalPortText();     // ",19,137" for port 5001

    // Makes an accepted socket this component's socket, closing the
    // listening one (active-mode data connections).
    void AdoptSocket(TSocket accepted);
    // TLS on the connected socket from now on: the handshake (waited for as
    // every wait, with cancel and time-out), then the certificate, which
    // must verify for host (a name or a numeric address), or carry a
    // fingerprint the context trusts, or be accepted by
    // OnUntrustedCertificate. A failure closes the socket, sets
    // FailureReason and raises ESockError; nothing is sent before.
    void StartTls(TTlsContext& context, const QString& host);
    bool TlsActive() const { return FTls != nullptr; }
    // The peer ended the TLS stream without close_notify (see TlsLink.h);
    // known until the socket is closed.
    bool TlsEndedWithoutClose() const;
    // The end of a stream this side sent: close_notify under TLS, the end
    // of sending, then the peer's close is awaited (bounded by 5 s, ended by
    // cancel), so that nothing sent is lost to a reset and the peer's side
    // keeps the closed port. The handle is closed after it as usual.
    void EndSending();
    // Linger on with time 0 resets the connection on close; off delivers all data.
    void SetLinger(bool on);

protected:
    // Internal hook called on a read notification.
    std::function<void(QObject*)> FOnDataArrival;

    char FBuffer[SOCKET_BUFFER_SIZE + 1];
    QStringList FWinsockInfo;
    qint64 FBytesSent = 0;
    bool FCanceled = false;
    bool FDestroying = false;
    int FLastError = 0;
    QString FStatus;
    TThreadTimer* FTimer = nullptr;
    bool FEventOK = false;
    bool FTimedOut = false;
    qint64 FBytesTotal = 0;
    qint64 FBytesRecvd = 0;
    bool FEventDone = false;
    TNetAddress FAddress;
    QString FLastReply;
    int FReplyNumber = 0;
    TSocket FSocket = INVALID_SOCKET;
    QObject* FSocketWindow = nullptr;
    bool FConnected = false;
    QString FFailureReason;

protected:
    // The reply number of a line: its leading decimal digits (at most 10),
    // 0 when there are none or they overflow a 32-bit integer.
    static int ReplyNumberOf(const QString& line);
    // A non-blocking peek; a failure stores the WinSock number for CheckSocketError.
    qint64 PeekInto(char* into, qint64 length);
    // One line read within boundMs, for replies that may no longer come:
    // cancel requests and socket errors do not raise, they end the read
    // with an empty result, as the deadline does.
    QString ReadLnWithin(int boundMs);
    // Connects to the first of the addresses that takes the connection
    // (several: see RaceConnects); false with FEventError set when none did,
    // or on cancel or time-out.
    bool ConnectToAny(const QList<TNetAddress>& candidates);
    // A connection error that is kept (see the contract); 0 when none.
    int PendingError() const { return FPendingError; }
    // "<peer> port <port>: <description>", the form of a connection's reason.
    QString ConnectionReason(const QString& description) const;

private:
    class TSocketWindow;
    friend class TSocketWindow;

    // What the notifiers watch for the current handle.
    enum class TLinkState { Idle, Connecting, Connected, Listening };

    void InitWinsock();
    void RecordWinsockInfo();
    void CreateSocket(bool withLinger, int family = AF_INET);
    // A fresh handle of the given family unless the current one is of it
    // and still untried.
    void PrepareHandle(int family);
    void AttachHandle(TSocket socket, TLinkState state);
    void DetachHandle();
    bool CloseSocketHandle();
    void RegisterSocket(int eventMask, int message);
    void UpdateNotifiers();
    void OnReadReady();
    void OnWriteReady();
    // lParam of a notification: the event in the low 16 bits, the error above.
    static qint64 SocketEventParam(int event, int error);
    void PostSocketMessage(int msg, quintptr wParam, int event, int error, quint64 generation);
    void RearmRead();
    void LookupFinished(int lookupId, const QList<TNetAddress>& addresses);
    // One connect attempt to FAddress, waited for; false when it failed (the
    // reason is in FEventError) or was stopped or timed out.
    bool TryConnect();
    bool RaceConnects(const QList<TNetAddress>& candidates);
    void AdoptConnected(int handle, const TNetAddress& address);
    void StartConnect();

    // Waiting without spinning: poll() on the socket until it is ready or
    // at most 10 ms have passed, so the callers still pump and still see
    // cancel and time-out. Returns the events that are ready (0: none).
    short WaitForSocketReady(short events);
    void WaitForSocket(bool forWrite);
    // Blocks until some event is posted or due (a look-up's answer, a timer).
    void WaitForPostedEvents();
    // Reads how the connect in progress ended (SO_ERROR) and moves the link
    // state on; returns the errno value, 0 when connected.
    int EndConnectAttempt();
    // Acts on a finished connect at once, as its notification would.
    void TakeConnectResult(int posixError);
    // Until a connection waits on the listener (taken in the pass that
    // sees it), or cancel.
    void WaitForIncomingConnection();
    // After a failed peek or receive: false when the socket is not connected
    // (the reading loop ends), raises any other error but would-block, and
    // waits briefly for input otherwise.
    bool WaitAfterReceiveError();
    void PumpMessages();
    void PumpWhileStreaming();
    void SetLastErrorFromErrno(int posixError);
    // Stores a failed peek's or receive's error; a hard one is kept.
    void NoteReceiveError(int posixError);
    // The line reader of ReadLn and ReadLnWithin (boundMs < 0: no bound).
    QString ReadLine(int boundMs);
    bool TakeAcceptedFromPeer(TSocket& accepted);

    // True, with the error to tell set, when the connection has a kept
    // failure or is closed for good.
    bool Unusable();
    // Socket calls; a failure stores the WinSock number for CheckSocketError.
    qint64 ReceiveInto(char* into, qint64 length);
    qint64 SendFrom(const char* bytes, qint64 length);
    void NoteSendError(int posixError);
    void SendChunk(const char* bytes, qint64 length);
    // sendfile(2) of up to one chunk: the bytes sent, 0 at the end of the
    // file, TLocalSource::kReadInstead.
    qint64 SendFileChunk(TLocalSource& source);
    // Up to length bytes, send(done) sending what is left after done: a
    // packet event per call that sent bytes, a wait while the socket is
    // full. The bytes sent; 0 or kReadInstead when send gave it first.
    qint64 SendLoop(qint64 length, const std::function<qint64(qint64)>& send);
    // As ReceiveInto, by TLocalTarget::SpliceFrom.
    qint64 SpliceChunk(TLocalTarget& target, qint64 length);

    // The handshake's wait; raises when canceled or timed out.
    void WaitForHandshake(int step);
    [[noreturn]] void FailTls(const QString& reason, const QString& message);

    void NoteTlsError();
    void KeepTlsErrorText();

    std::unique_ptr<TTlsLink> FTls;
    QString FTlsErrorText;  // OpenSSL's reason for the last hard TLS error
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    TLinkState FLinkState = TLinkState::Idle;
    int FEventMask = 0;
    int FNotifyMessage = WM_SOCKET_EVENT;
    bool FReadArmed = false;      // a read notification may be posted
    bool FAcceptArmed = false;    // an accept notification may be posted
    bool FCloseNotified = false;  // the one close notification was posted
    bool FConnectTried = false;   // a handle takes one connect attempt only
    bool FLingerOn = false;
    QElapsedTimer FPumpClock;     // time of the last pump of a streaming loop
    quint64 FGeneration = 0;      // tells notifications of a closed handle apart
    int FWsaLastError = 0;        // stand-in of WSAGetLastError
    int FPendingError = 0;        // a kept connection error (WinSock number)
    int FEventError = 0;          // error number of the last notification
    QList<TNetAddress> FResolved;  // of the last look-up, in the order to try
    int FFamily = AF_INET;          // of the current handle
    int FLookupId = -1;
};
