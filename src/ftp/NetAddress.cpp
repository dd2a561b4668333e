/*
 * Builds and reads IPv4 and IPv6 socket addresses held in a sockaddr_storage, where an FLength of
 * zero means no address. Every way of making one (from text, getsockname or getpeername) ends in
 * FromSockaddr, which accepts only the two families and copies exactly that family's structure.
 * The readers take the family from the stored ss_family and reinterpret the storage to match.
 * HostText and SameHost go through IPv4Of, so an IPv4-mapped IPv6 address behaves as its IPv4
 * form.
 */
#include "ftp/NetAddress.h"

#include <arpa/inet.h>
#include <cstring>

TNetAddress TNetAddress::FromSockaddr(const sockaddr* address, socklen_t length)
{
    TNetAddress result;
    if (!address)
        return result;
    // A length shorter than the family's structure is refused. A longer one, such as a whole
    // sockaddr_storage from getsockname, is accepted because only the family's size is copied.
    const bool known = (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in)))
        || (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6)));
    if (!known)
        return result;
    result.FLength = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::memcpy(&result.FStorage, address, result.FLength);
    return result;
}

TNetAddress TNetAddress::FromText(const QString& text, quint16 port)
{
    QString host = text.trimmed();
    // Brackets are removed only in pairs: "[::1]" becomes "::1", while "[::1" is left as it is and
    // fails both parses.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QByteArray bytes = host.toLatin1();
    TNetAddress result;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    // inet_pton takes only the dotted quad, never the short forms inet_addr allows.
    if (::inet_pton(AF_INET, bytes.constData(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        result = FromSockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    } else if (::inet_pton(AF_INET6, bytes.constData(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        result = FromSockaddr(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    }
    // Text that is neither form leaves result invalid, and no port is set on it.
    if (result.IsValid())
        result.SetPort(port);
    return result;
}

TNetAddress TNetAddress::LocalOf(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return FromSockaddr(reinterpret_cast<const sockaddr*>(&address), length);
}

TNetAddress TNetAddress::PeerOf(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return FromSockaddr(reinterpret_cast<const sockaddr*>(&address), length);
}

quint16 TNetAddress::Port() const
{
    if (Family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&FStorage)->sin_port);
    if (Family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&FStorage)->sin6_port);
    return 0;
}

void TNetAddress::SetPort(quint16 port)
{
    if (Family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(&FStorage)->sin_port = htons(port);
    else if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&FStorage)->sin6_port = htons(port);
}

bool TNetAddress::IPv4Of(in_addr_t& address) const
{
    if (Family() == AF_INET) {
        address = reinterpret_cast<const sockaddr_in*>(&FStorage)->sin_addr.s_addr;
        return true;
    }
    if (Family() == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&FStorage)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(&address, v6.s6_addr + 12, sizeof address);
            return true;
        }
    }
    return false;
}

QString TNetAddress::HostText() const
{
    char text[INET6_ADDRSTRLEN] = {};
    in_addr_t v4 = 0;
    if (IPv4Of(v4)) {
        in_addr address{};
        address.s_addr = v4;
        ::inet_ntop(AF_INET, &address, text, sizeof text);
    } else if (Family() == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&FStorage)->sin6_addr, text, sizeof text);
    }
    // Without a valid address the zeroed buffer gives an empty string.
    return QString::fromLatin1(text);
}

bool TNetAddress::SameHost(const TNetAddress& other) const
{
    in_addr_t mine = 0;
    in_addr_t theirs = 0;
    const bool mineV4 = IPv4Of(mine);
    const bool theirsV4 = other.IPv4Of(theirs);
    if (mineV4 || theirsV4)
        return mineV4 && theirsV4 && mine == theirs;
    if (Family() != AF_INET6 || other.Family() != AF_INET6)
        return false;
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&FStorage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.FStorage);
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
}

bool TNetAddress::IsAny() const
{
    in_addr_t v4 = 0;
    if (Family() == AF_INET && IPv4Of(v4))
        return v4 == INADDR_ANY;
    if (Family() == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&FStorage)->sin6_addr);
    return false;
}
