#pragma once

// Plain blocking POSIX sockets on 127.0.0.1 as the far end of the engine's
// connections. They need no event loop, so they work while the engine waits,
// and every call is bounded by a time-out.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

class TRawConnection {
public:
    explicit TRawConnection(int fd = -1) : FFd(fd) {}
    ~TRawConnection() { Close(); }
    TRawConnection(TRawConnection&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TRawConnection& operator=(TRawConnection&& other) noexcept
    {
        std::swap(FFd, other.FFd);
        return *this;
    }

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }

    bool Send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(FFd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // One line including its LF, or what came before the peer closed or the
    // time ran out.
    QByteArray ReadLine(int timeoutMs = 5000) const
    {
        QByteArray line;
        char c;
        while (WaitReadable(timeoutMs) && ::recv(FFd, &c, 1, 0) == 1) {
            line.append(c);
            if (c == '\n')
                break;
        }
        return line;
    }

    // Everything until the peer closes (or the time runs out).
    QByteArray ReadAll(int timeoutMs = 5000) const
    {
        QByteArray all;
        char chunk[65536];
        while (WaitReadable(timeoutMs)) {
            const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            all.append(chunk, n);
        }
        return all;
    }

    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    // Closes with a reset instead of an orderly end of stream.
    void Reset()
    {
        const linger option{1, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        Close();
    }

private:
    bool WaitReadable(int timeoutMs) const
    {
        pollfd watch{FFd, POLLIN, 0};
        return ::poll(&watch, 1, timeoutMs) == 1;
    }

    int FFd;
};

class TRawListener {
public:
    explicit TRawListener(int backlog = 8)
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(FFd, backlog);
        socklen_t length = sizeof address;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
    }
    ~TRawListener() { Close(); }

    quint16 Port() const { return FPort; }

    // The next connection; closed (IsOpen false) when none came in time.
    TRawConnection Accept(int timeoutMs = 5000) const
    {
        pollfd watch{FFd, POLLIN, 0};
        if (::poll(&watch, 1, timeoutMs) != 1)
            return TRawConnection();
        return TRawConnection(::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC));
    }

    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
    quint16 FPort = 0;
};

// Starts a connect to a local port without waiting for it to complete.
inline TRawConnection RawConnectStart(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return TRawConnection(fd);
}

// Connects to a local port; closed when that fails.
inline TRawConnection RawConnect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return TRawConnection();
    }
    return TRawConnection(fd);
}

// Waits without processing events until the kernel reports one of events
// (poll flags; errors and hang-ups always count) on fd. True when it did
// within timeoutMs.
inline bool WaitForSocketState(int fd, short events, int timeoutMs = 5000)
{
    pollfd watch{fd, events, 0};
    return ::poll(&watch, 1, timeoutMs) > 0;
}

// The bytes the kernel holds for reading on fd.
inline int PendingBytes(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}
