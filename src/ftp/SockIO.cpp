// TSocketComponent: sending, line and byte reads, the command-and-reply
// exchange and file streaming.

#include "ftp/SockComp.h"

#include "ftp/LineEnds.h"
#include "ftp/LocalFile.h"
#include "ftp/TlsLink.h"
#include "platform/AsciiDigit.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMaxReplyDigits = 10;

QString WithoutLineEnd(QString line)
{
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}
constexpr int kMessageTooLong = 10040;
// The longest a read of a pipe without data holds up the event pump.
constexpr int kSourceWaitMs = 2;
// How long the end of an upload waits for the peer to close its side.
constexpr int kPeerCloseBoundMs = 5000;
// A call of splice(2) moves up to 1 MiB: 256 KiB cost half again the CPU
// time, and 64 KiB (a pipe of the system's default size) twice, as much as
// copying. sendfile(2) takes the same chunks: from 64 KiB to 4 MiB they
// cost the same, and 1 MiB makes a sixteenth of the packet events.
constexpr qint64 kDirectChunk = 1 << 20;
// What is copied goes through the inline 64 KiB buffer, a packet event per
// send or receive. Sending, 16 KiB to 1 MiB were as fast; receiving, 1 MiB
// cost a third less CPU time, but a plain binary download is spliced
// instead. Under TLS a read takes one record (16 KiB); taking the records
// already there in one chunk gained nothing measurable.
// The socket buffers are left to the system, which grows them as the
// connection needs: setting SO_SNDBUF or SO_RCVBUF (1 to 8 MiB) stops that
// and gained nothing here. Nagle's algorithm stays on: commands go one at
// a time, so it never holds one back, and TCP_NODELAY on data connections
// changed nothing.

// Disarms the time-out timer however the guarded operation ends.
class TTimerGuard {
public:
    explicit TTimerGuard(TSocketComponent& component) : FComponent(component) {}
    ~TTimerGuard() { FComponent.TimerOff(); }
    TTimerGuard(const TTimerGuard&) = delete;
    TTimerGuard& operator=(const TTimerGuard&) = delete;

private:
    TSocketComponent& FComponent;
};

} // namespace

QString NthField(const QString& text, QChar separator, int n)
{
    if (text.isEmpty() || n < 1)
        return QString();
    qsizetype start = 0;
    for (int field = 1; field < n; ++field) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            return QString();
        start = at + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

int TSocketComponent::ReplyNumberOf(const QString& line)
{
    qsizetype digits = 0;
    while (digits < line.size() && digits < kMaxReplyDigits && IsAsciiDigit(line.at(digits)))
        ++digits;
    if (digits == 0)
        return 0;
    const qint64 value = line.left(digits).toLongLong();
    return value > INT_MAX ? 0 : int(value);
}

// ---------------------------------------------------------------------------
// Socket calls

// Linux tells a reset once: the call that sees it consumes it, and later
// calls read an end of file. So a hard error is kept and told again.
// A connection closed for good has no handle: it reads and sends like one
// that is not connected.
bool TSocketComponent::Unusable()
{
    if (FPendingError != 0)
        FWsaLastError = FPendingError;
    else if (FSocket == INVALID_SOCKET)
        FWsaLastError = WSAENOTCONN;
    return FPendingError != 0 || FSocket == INVALID_SOCKET;
}

qint64 TSocketComponent::PeekInto(char* into, qint64 length)
{
    if (Unusable())
        return -1;
    if (FTls) {
        const qint64 n = FTls->Peek(into, length);
        if (n < 0)
            NoteTlsError();
        return n;
    }
    const ssize_t n = ::recv(FSocket, into, size_t(length), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        NoteReceiveError(errno);
    return n;
}

qint64 TSocketComponent::ReceiveInto(char* into, qint64 length)
{
    if (Unusable())
        return -1;
    qint64 n = 0;
    if (FTls) {
        n = FTls->Read(into, length);
        if (n < 0)
            NoteTlsError();
    } else {
        n = ::recv(FSocket, into, size_t(length), MSG_DONTWAIT);
        if (n < 0)
            NoteReceiveError(errno);
    }
    RearmRead();
    return n;
}

qint64 TSocketComponent::SendFrom(const char* bytes, qint64 length)
{
    if (Unusable())
        return -1;
    if (FTls) {
        const qint64 n = FTls->Write(bytes, length);
        if (n < 0) {
            SetLastErrorFromErrno(FTls->Error());
            KeepTlsErrorText();
        }
        return n;
    }
    const ssize_t n = ::send(FSocket, bytes, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        NoteSendError(errno);
    return n;
}

void TSocketComponent::NoteSendError(int posixError)
{
    // Linux says EPIPE for a handle that was never connected, too.
    if (posixError == EPIPE && FLinkState != TLinkState::Connected)
        FWsaLastError = WSAENOTCONN;
    else
        SetLastErrorFromErrno(posixError);
}

// A TLS read that only waits is a would-block; anything else is a hard
// error of the connection, kept like a reset.
void TSocketComponent::NoteTlsError()
{
    NoteReceiveError(FTls->Error());
    KeepTlsErrorText();
}

// OpenSSL's words for a hard error, for the failure reason.
void TSocketComponent::KeepTlsErrorText()
{
    if (FTls->Error() != EAGAIN && !FTls->ErrorText().isEmpty())
        FTlsErrorText = FTls->ErrorText();
}

// ---------------------------------------------------------------------------
// Sending

void TSocketComponent::SendBuffer(const char* bytes, int length)
{
    StatusMessage(4, QStringLiteral("Sending Buffer"));
    TimerOn();
    TTimerGuard timer(*this);
    if (!FCanceled) {
        if (length <= 0)
            length = int(::strnlen(bytes, SOCKET_BUFFER_SIZE - 1));
        const char* tail = bytes;
        qint64 remaining = length;
        do {
            const qint64 sent = SendFrom(tail, remaining);
            if (sent == 0)
                break;
            if (sent < 0) {
                QString text;
                CheckSocketError(WSAEWOULDBLOCK, text);
                WaitForSocket(true);
                continue;
            }
            tail += sent;
            remaining -= sent;
        } while (remaining > 0 && !FCanceled);
    }
    if (FCanceled) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
}

// The whole text, whatever its length: a cut line would leave its tail to be
// read as the next command.
void TSocketComponent::Write(const QString& text)
{
    StatusMessage(8, QStringLiteral("Write"));
    const QByteArray bytes = text.toUtf8();
    if (!bytes.isEmpty())
        SendBuffer(bytes.constData(), int(qMin<qsizetype>(bytes.size(), INT_MAX)));
}

// The one place where lines go onto a connection: a line break or NUL inside
// would put a line of its own there.
void TSocketComponent::Writeln(const QString& text)
{
    StatusMessage(8, QStringLiteral("Writeln"));
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0))) {
        FFailureReason = QStringLiteral("The command contains a line break or a NUL character");
        throw EInvalidCommand(FFailureReason);
    }
    Write(text + QStringLiteral("\r\n"));
    if (OnProtocolLine)
        OnProtocolLine(true, text);
}

// ---------------------------------------------------------------------------
// Reading

QString TSocketComponent::Read(int count)
{
    if (8 <= ReportLevel)
        StatusMessage(8, QStringLiteral("Read( ") + QString::number(count) + QStringLiteral(" )"));
    count = qBound(0, count, 0xFFFF);
    if (count == 0) {
        const qint64 waiting = PeekInto(FBuffer, SOCKET_BUFFER_SIZE);
        if (waiting < 0) {
            QString text;
            CheckSocketError(WSAEWOULDBLOCK, text);
            return QString();
        }
        count = int(waiting);
    } else {
        do {
            const qint64 waiting = PeekInto(FBuffer, SOCKET_BUFFER_SIZE);
            if (waiting >= count)
                break;
            if (waiting == 0)
                return QString();
            if (waiting < 0) {
                QString text;
                CheckSocketError(WSAEWOULDBLOCK, text);
                WaitForSocket(false);
            } else {
                ::usleep(1000);  // part of it is here: give the rest time to come
            }
            PumpMessages();
        } while (!FCanceled);
    }
    if (FCanceled) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
    const qint64 received = count > 0 ? ReceiveInto(FBuffer, count) : 0;
    return QString::fromUtf8(FBuffer, qsizetype(qMax<qint64>(received, 0)));
}

QString TSocketComponent::ReadLn()
{
    StatusMessage(8, QStringLiteral("ReadLn"));
    TimerOn();
    TTimerGuard timer(*this);
    const QString line = ReadLine(-1);
    if (OnProtocolLine && !line.isEmpty())
        OnProtocolLine(false, WithoutLineEnd(line));
    return line;
}

QString TSocketComponent::ReadLnWithin(int boundMs)
{
    StatusMessage(8, QStringLiteral("ReadLn"));
    const QString line = ReadLine(qMax(boundMs, 0));
    if (OnProtocolLine && !line.isEmpty())
        OnProtocolLine(false, WithoutLineEnd(line));
    return line;
}

QString TSocketComponent::ReadLine(int boundMs)
{
    const bool bounded = boundMs >= 0;
    const QDeadlineTimer deadline(bounded ? boundMs : 0);
    qint64 taken = 0;
    qint64 lineFeedAt = -1;
    for (;;) {
        // Events first: a cancel must be seen even when the line is waiting.
        PumpMessages();
        if (FCanceled && !bounded)
            break;
        if (bounded && deadline.hasExpired())
            return QString();
        const qint64 space = SOCKET_BUFFER_SIZE - taken;
        if (space == 0) {
            const QString text = QStringLiteral("Reply line longer than %1 bytes").arg(SOCKET_BUFFER_SIZE);
            FLastError = kMessageTooLong;
            if (OnError)
                OnError(this, quint16(kMessageTooLong), text);
            throw ESockError(text);
        }
        const qint64 peeked = PeekInto(FBuffer + taken, space);
        if (peeked == 0)
            return QString();  // the peer closed before the line ended
        if (peeked > 0) {
            // The bytes before offset taken were searched already.
            const void* found = std::memchr(FBuffer + taken, '\n', size_t(peeked));
            if (found) {
                lineFeedAt = static_cast<const char*>(found) - FBuffer;
                break;
            }
            const qint64 received = ReceiveInto(FBuffer + taken, peeked);
            if (received > 0)
                taken += received;
        } else if (bounded) {
            if (FWsaLastError != WSAEWOULDBLOCK)
                return QString();  // a reply that no longer comes raises nothing here
            WaitForSocket(false);
        } else if (!WaitAfterReceiveError()) {
            break;
        }
    }
    if (FCanceled && !bounded) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket readln aborted"));
    }
    if (lineFeedAt < 0)
        return QString();
    const qint64 received = ReceiveInto(FBuffer + taken, lineFeedAt + 1 - taken);
    return QString::fromUtf8(FBuffer, qsizetype(taken + qMax<qint64>(received, 0)));
}

bool TSocketComponent::DataAvailable()
{
    StatusMessage(8, QStringLiteral("Data Available"));
    char probe;
    return PeekInto(&probe, 1) >= 1;
}

void TSocketComponent::ClearInput()
{
    StatusMessage(8, QStringLiteral("Clearing Input"));
    ReceiveInto(FBuffer, SOCKET_BUFFER_SIZE);
}

QString TSocketComponent::Transaction(const QString& command)
{
    StatusMessage(8, QStringLiteral("Transaction"));
    FReplyNumber = 0;
    Writeln(command);
    FLastReply = ReadLn();
    if (!FLastReply.isEmpty()) {
        StatusMessage(1, FLastReply);
        FReplyNumber = ReplyNumberOf(FLastReply);
    }
    return FLastReply;
}

// ---------------------------------------------------------------------------
// File streaming

void TSocketComponent::SendFile(const QString& fileName)
{
    StatusMessage(8, QStringLiteral("SendFile"));
    TLocalSource source(fileName);
    SendFile(source);
}

// To the end of the source, whatever size it reported: a pipe reports none.
void TSocketComponent::SendFile(TLocalSource& source)
{
    TimerOn();
    TTimerGuard timer(*this);
    // Converted, a chunk may grow to twice its size.
    const qint64 chunkSize = ConvertLineEnds ? SOCKET_BUFFER_SIZE / 2 : SOCKET_BUFFER_SIZE;
    bool direct = SendFilesDirectly && source.IsRegular() && !ConvertLineEnds && !FTls;
    while (!FCanceled) {
        if (direct) {
            const qint64 sent = SendFileChunk(source);
            if (sent == 0)
                break;
            if (sent == TLocalSource::kReadInstead)
                direct = false;
            else
                TimerOn();
            continue;
        }
        const qint64 chunk = source.Read(FBuffer, chunkSize, kSourceWaitMs);
        if (chunk == 0)
            break;
        if (chunk < 0) {  // a pipe whose writer has nothing yet
            FPumpClock.invalidate();
            PumpWhileStreaming();
            continue;
        }
        if (ConvertLineEnds) {
            const QByteArray wire = ToWireLineEnds(FBuffer, chunk);
            SendChunk(wire.constData(), wire.size());
        } else {
            SendChunk(FBuffer, chunk);
        }
        TimerOn();
    }
    if (FCanceled) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
}

void TSocketComponent::SendChunk(const char* bytes, qint64 length)
{
    SendLoop(length, [&](qint64 done) { return SendFrom(bytes + done, length - done); });
}

qint64 TSocketComponent::SendFileChunk(TLocalSource& source)
{
    return SendLoop(kDirectChunk, [&](qint64 done) {
        if (Unusable())
            return qint64(-1);
        const qint64 sent = source.SendTo(FSocket, kDirectChunk - done);
        if (sent == -1)
            NoteSendError(errno);
        return sent;
    });
}

qint64 TSocketComponent::SendLoop(qint64 length, const std::function<qint64(qint64)>& send)
{
    qint64 done = 0;
    while (done < length && !FCanceled) {
        const qint64 sent = send(done);
        if (sent == 0 || sent == TLocalSource::kReadInstead)
            return done > 0 ? done : sent;
        if (sent > 0) {
            FBytesSent += sent;
            done += sent;
            if (OnPacketSent)
                OnPacketSent(this);
        } else {
            QString text;
            CheckSocketError(WSAEWOULDBLOCK, text);
            WaitForSocket(true);
            FPumpClock.invalidate();
        }
        PumpWhileStreaming();
    }
    return done;
}

void TSocketComponent::CaptureFile(const QString& fileName)
{
    StatusMessage(8, QStringLiteral("CaptureFile"));
    TLocalTarget target(fileName);
    CaptureFile(target);
    target.Commit();
}

// Until the peer closes; a connection error raises, it is no end of file.
void TSocketComponent::CaptureFile(TLocalTarget& target)
{
    CaptureData([&](const char* bytes, qint64 length) { target.Write(bytes, length); });
}

void TSocketComponent::CaptureData(const std::function<void(const char*, qint64)>& write, TLocalTarget* spliceInto,
                                   qint64 spliceLimit)
{
    FBytesRecvd = 0;
    TimerOn();
    TTimerGuard timer(*this);
    TLineEndDecoder decoder;
    bool splicing = spliceInto && !ConvertLineEnds && !FTls;
    while (!FCanceled) {
        if (splicing && spliceLimit >= 0 && FBytesRecvd >= spliceLimit)
            splicing = false;
        qint64 received = 0;
        if (splicing) {
            received = SpliceChunk(*spliceInto, spliceLimit >= 0 ? qMin(kDirectChunk, spliceLimit - FBytesRecvd)
                                                                  : kDirectChunk);
            if (received == TLocalTarget::kWriteInstead) {
                splicing = false;
                continue;
            }
        } else {
            received = ReceiveInto(FBuffer, SOCKET_BUFFER_SIZE);
            if (received > 0 && ConvertLineEnds) {
                const QByteArray local = decoder.Decode(FBuffer, received);
                write(local.constData(), local.size());
            } else if (received > 0) {
                write(FBuffer, received);
            }
        }
        if (received > 0) {
            FBytesRecvd += received;
            if (OnPacketRecvd)
                OnPacketRecvd(this);
            TimerOn();
        } else if (received < 0) {
            if (!WaitAfterReceiveError())
                break;
            FPumpClock.invalidate();
        } else {
            break;  // the peer closed: the data is complete
        }
        PumpWhileStreaming();
    }
    if (FCanceled) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
    const QByteArray rest = decoder.Finish();
    write(rest.constData(), rest.size());
}

qint64 TSocketComponent::SpliceChunk(TLocalTarget& target, qint64 length)
{
    if (Unusable())
        return -1;
    const qint64 n = target.SpliceFrom(FSocket, length);
    if (n == -1)
        NoteReceiveError(errno);
    RearmRead();
    return n;
}

// The end of a stream this side sent. A close with unread input resets the
// connection, and the peer may lose the data before it (a TLS 1.3 server
// sends session tickets at any time); and the side that closes first keeps
// the port in TIME_WAIT, which slows every later search for a free data
// port. So close_notify and the end of sending go first, and what still
// comes is read (tickets are kept for the next data connection) until the
// peer closes.
void TSocketComponent::EndSending()
{
    if (FSocket == INVALID_SOCKET)
        return;
    if (FTls)
        FTls->Shutdown();
    ::shutdown(FSocket, SHUT_WR);
    const QDeadlineTimer deadline(kPeerCloseBoundMs);
    char scratch[4096];
    while (!deadline.hasExpired() && !FCanceled) {
        qint64 n = 0;
        int error = 0;
        if (FTls) {
            n = FTls->Read(scratch, sizeof scratch);
            error = n < 0 ? FTls->Error() : 0;
        } else {
            n = ::recv(FSocket, scratch, sizeof scratch, MSG_DONTWAIT);
            error = n < 0 ? errno : 0;
        }
        if (n == 0 || (n < 0 && error != EAGAIN && error != EINTR))
            break;
        if (n < 0) {
            PumpMessages();
            WaitForSocketReady(FTls && FTls->Waiting() == TTlsLink::WantWrite ? POLLOUT : POLLIN);
        }
    }
    FTls.reset();
}
