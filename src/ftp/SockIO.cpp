// TSocketComponent: sending, line and byte reads, the command-and-reply
// exchange and file streaming.

#include "ftp/SockComp.h"

#include "ftp/LocalFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMaxReplyDigits = 10;
constexpr int kMessageTooLong = 10040;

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
    while (digits < line.size() && digits < kMaxReplyDigits && line.at(digits).isDigit()
           && line.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0)
        return 0;
    const qint64 value = line.left(digits).toLongLong();
    return value > INT_MAX ? 0 : int(value);
}

// ---------------------------------------------------------------------------
// Socket calls

qint64 TSocketComponent::PeekInto(char* into, qint64 length)
{
    const ssize_t n = ::recv(FSocket, into, size_t(length), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        SetLastErrorFromErrno(errno);
    return n;
}

qint64 TSocketComponent::ReceiveInto(char* into, qint64 length)
{
    const ssize_t n = ::recv(FSocket, into, size_t(length), MSG_DONTWAIT);
    if (n < 0)
        SetLastErrorFromErrno(errno);
    RearmRead();
    return n;
}

qint64 TSocketComponent::SendFrom(const char* bytes, qint64 length)
{
    const ssize_t n = ::send(FSocket, bytes, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        // Linux says EPIPE for a handle that was never connected, too.
        if (errno == EPIPE && FLinkState != TLinkState::Connected)
            FWsaLastError = WSAENOTCONN;
        else
            SetLastErrorFromErrno(errno);
    }
    return n;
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

void TSocketComponent::Write(const QString& text)
{
    StatusMessage(8, QStringLiteral("Write"));
    const QByteArray bytes = text.toUtf8();
    const qsizetype length = qMin<qsizetype>(bytes.size(), SOCKET_BUFFER_SIZE);
    std::memcpy(FBuffer, bytes.constData(), size_t(length));
    FBuffer[length] = '\0';
    SendBuffer(FBuffer, 0);
}

void TSocketComponent::Writeln(const QString& text)
{
    StatusMessage(8, QStringLiteral("Writeln"));
    Write(text + QStringLiteral("\r\n"));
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
    qint64 taken = 0;
    qint64 lineFeedAt = -1;
    TimerOn();
    TTimerGuard timer(*this);
    do {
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
        } else if (!WaitAfterReceiveError()) {
            break;
        }
        PumpMessages();
    } while (!FCanceled);
    if (FCanceled) {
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
    QFile file(fileName);
    OpenLocalFile(file, QIODevice::ReadOnly | QIODevice::Unbuffered);
    const qint64 size = file.size();
    qint64 position = 0;
    do {
        if (!FCanceled) {
            const qint64 chunk = ReadLocalFile(file, FBuffer, SOCKET_BUFFER_SIZE);
            if (chunk == 0)
                break;  // the file shrank while it was sent
            position += chunk;
            SendChunk(FBuffer, chunk);
        }
    } while (position < size && !FCanceled);
    file.close();
    if (FCanceled) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
}

void TSocketComponent::SendChunk(const char* bytes, qint64 length)
{
    qint64 remaining = length;
    do {
        const qint64 sent = SendFrom(bytes + (length - remaining), remaining);
        if (sent == 0)
            break;
        if (sent > 0) {
            FBytesSent += sent;
            remaining -= sent;
            if (OnPacketSent)
                OnPacketSent(this);
        } else {
            QString text;
            CheckSocketError(WSAEWOULDBLOCK, text);
            WaitForSocket(true);
            FPumpClock.invalidate();
        }
        PumpWhileStreaming();
    } while (remaining > 0 && !FCanceled);
}

void TSocketComponent::CaptureFile(const QString& fileName)
{
    StatusMessage(8, QStringLiteral("CaptureFile"));
    FBytesRecvd = 0;
    TimerOn();
    TTimerGuard timer(*this);
    QFile file(fileName);
    OpenLocalFile(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    while (!FCanceled) {
        const qint64 received = ReceiveInto(FBuffer, SOCKET_BUFFER_SIZE);
        if (received > 0) {
            WriteLocalFile(file, FBuffer, received);
            FBytesRecvd += received;
            if (OnPacketRecvd)
                OnPacketRecvd(this);
            TimerOn();
        } else if (received < 0) {
            if (!WaitAfterReceiveError())
                break;
            FPumpClock.invalidate();
        } else {
            break;  // the peer closed: the file is complete
        }
        PumpWhileStreaming();
    }
    file.close();
    if (FCanceled) {
        FCanceled = false;
        throw EAbortError(QStringLiteral("Socket send aborted"));
    }
}
