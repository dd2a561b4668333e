#pragma once

// TNetAddress: an IPv4 or IPv6 socket address (address and port), or none.
// Parsing and formatting use numeric forms only; names are looked up by the
// socket component.

#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>

class TNetAddress {
public:
    TNetAddress() = default;
    // From a socket address of the system; an unknown family gives none.
    static TNetAddress FromSockaddr(const sockaddr* address, socklen_t length);
    // "127.0.0.1", "::1" or "[::1]"; none when the text is no numeric address.
    static TNetAddress FromText(const QString& text, quint16 port = 0);
    static TNetAddress LocalOf(int socket);  // getsockname
    static TNetAddress PeerOf(int socket);   // getpeername

    bool IsValid() const { return FLength != 0; }
    int Family() const { return IsValid() ? FStorage.ss_family : AF_UNSPEC; }
    bool IsIPv6() const { return Family() == AF_INET6; }
    quint16 Port() const;
    void SetPort(quint16 port);
    // The numeric address without brackets or port: "127.0.0.1", "::1". An
    // IPv4 address mapped into IPv6 reads as IPv4.
    QString HostText() const;
    // The same host, ports aside (an IPv4-mapped IPv6 address equals its IPv4 form).
    bool SameHost(const TNetAddress& other) const;
    // A wildcard address of the same family ("0.0.0.0", "::").
    bool IsAny() const;

    const sockaddr* Sockaddr() const { return reinterpret_cast<const sockaddr*>(&FStorage); }
    socklen_t Length() const { return FLength; }

private:
    // The IPv4 address in network order, also of an IPv4-mapped IPv6 one;
    // false when it has none.
    bool IPv4Of(in_addr_t& address) const;

    sockaddr_storage FStorage{};
    socklen_t FLength = 0;
};
