// Replies as the client reads them: the input is what the server sends, fed
// over a socket pair to TFtpClient, whose replies are read one after the
// other until the stream ends. A reply's code is read only when it is three
// digits 1xx-5xx; no line and no reply is longer than its bound.

#include "FuzzInput.h"

#include "ftp/FtpClient.h"
#include "ftp/FtpReplies.h"
#include "ftp/SockComp.h"

#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The shortest lines possible, each its own reply: the most replies an
// input of the fuzzer's largest size can hold.
constexpr int kMostReplies = 200000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > SOCKET_BUFFER_SIZE * 2)
        return 0;   // more than the socket pair holds without a reader
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        std::abort();
    const int buffer = int(size) + 65536;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (size > 0 && ::write(ends[1], data, size) != ssize_t(size))
        std::abort();
    ::shutdown(ends[1], SHUT_WR);
    {
        TFtpClient client;
        client.AdoptSocket(ends[0]);
        for (int replies = 0; replies < kMostReplies; ++replies) {
            QString reply;
            try {
                reply = client.Transaction(QStringLiteral("NOOP"));
            } catch (const Exception&) {
                break;   // a line or reply past its bound: the connection is refused
            }
            char sent[4096];   // the NOOPs, so that the client never waits to send
            while (::recv(ends[1], sent, sizeof sent, MSG_DONTWAIT) > 0) {
            }
            if (reply.isEmpty())
                break;   // the stream ended
            FUZZ_CHECK(reply.size() <= SOCKET_BUFFER_SIZE);
            FUZZ_CHECK(reply.endsWith(QLatin1Char('\n')));
            const QStringList lines = client.ReplyLines();
            FUZZ_CHECK(!lines.isEmpty() && lines.first() == WithoutLineEnd(reply));
            FUZZ_CHECK(lines.size() <= TFtpClient::MaxReplyLines);
            for (const QString& line : lines)
                FUZZ_CHECK(line.size() < SOCKET_BUFFER_SIZE && !line.contains(QLatin1Char('\n')));
            if (HasReplyCode(reply)) {
                const int code = client.ReplyNumber();
                FUZZ_CHECK(code >= 100 && code <= 599 && code == reply.left(3).toInt());
            }
        }
    }
    ::close(ends[1]);
    return 0;
}
