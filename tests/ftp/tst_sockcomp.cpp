// The socket component against plain POSIX peers on 127.0.0.1.

#include "ftp/LocalFile.h"
#include "ftp/SockComp.h"
#include "ftp/TlsLink.h"

#include "RawPeer.h"
#include "support/DefaultSigpipe.h"
#include "support/TestCertificates.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace {

// Exposes the read-notification hook that the FTP client installs.
class TProbeSocket : public TSocketComponent {
public:
    using TSocketComponent::FOnDataArrival;
    using TSocketComponent::ConnectToAny;
};

// A safety net for waits that only a cancel ends.
void CancelAfter(TSocketComponent& socket, int milliseconds)
{
    // The timer takes the socket as its context object, so Qt drops the call if the socket is
    // destroyed first. Cancel is the only thing that ends a wait with no time-out, so every
    // blocking call below runs under such a guard.
    QTimer::singleShot(milliseconds, &socket, [&socket] { socket.Cancel(); });
}

// Delivers what the sockets and timers have ready now: a notification the
// kernel has cause for is dispatched, and the events it posts are handled.
void PumpReadyEvents()
{
    // A fixed number of rounds, with no waiting. Posted events are flushed, then socket notifiers
    // and timers are polled, and a notification handled in one round may post events that only a
    // later round delivers.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Connects the component to the listener and returns the far end.
TRawConnection ConnectTo(TSocketComponent& socket, const TRawListener& listener)
{
    // A dotted address lets Connect skip the name lookup, as connectDottedAddressWithoutLookup
    // shows.
    socket.Host = QStringLiteral("127.0.0.1");
    socket.Port = listener.Port();
    // The guard is local, so it bounds only the Connect call and dies when this function returns.
    // Accept can follow Connect because the kernel finishes the handshake and queues the
    // connection before anyone accepts it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &socket, [&socket] { socket.Cancel(); });
    guard.start(5000);
    socket.Connect();
    return listener.Accept();
}

// What a peer receives while send runs on the component, closed after it.
QByteArray ReceivedWhile(TSocketComponent& socket, const std::function<void()>& send)
{
    // The reader runs on its own thread because send may block once the socket buffers fill and
    // nobody drains them. ReadAll returns only at end of stream, which the close provides, so the
    // join must come after RequestCloseSocket or it waits forever.
    TRawListener listener;
    TRawConnection peer = ConnectTo(socket, listener);
    QByteArray received;
    std::thread reader([&] { received = peer.ReadAll(); });
    send();
    socket.SetLinger(false);
    socket.RequestCloseSocket();
    reader.join();
    return received;
}

// Catches every Exception, including those thrown as ESockError or EAbortError in the tests below.
// When nothing is thrown, it returns a marker that no expected message equals, so a missing throw
// fails the comparison instead of passing silently.
QString MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no exception>");
}

QByteArray RandomBytes(int size)
{
    // Uninitialized skips the zero fill because every byte is written next. bounded(256) yields
    // 0..255, so all byte values can appear and any reordering or conversion on the way shows up
    // in the byte-for-byte comparisons.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The far end of a TLS connection on a blocking socket: the plain bytes
// until close_notify.
QByteArray ReadAllOverTls(const TRawConnection& peer)
{
    const TestCertificates& certificates = TestCertificates::instance();
    // The server side of a TLS session, using the CA-signed certificate the client is told to
    // trust through TTlsContext::AddCaFile. The fd is blocking, so SSL_accept and SSL_read wait
    // for data, and the loop stops when SSL_read returns zero or less. A failed handshake returns
    // an empty array, so the caller's size comparison fails.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(context, qPrintable(certificates.certificateFile(TestCertificates::Kind::CaSigned)),
                                 SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context, qPrintable(certificates.keyFile(TestCertificates::Kind::CaSigned)),
                                SSL_FILETYPE_PEM);
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, peer.Fd());
    QByteArray all;
    if (SSL_accept(tls) == 1) {
        char chunk[65536];
        int n = 0;
        while ((n = SSL_read(tls, chunk, sizeof chunk)) > 0)
            all.append(chunk, n);
    }
    SSL_free(tls);
    SSL_CTX_free(context);
    return all;
}

// Field 0 is the empty text before the first comma, and the port is high * 256 + low. For example,
// ",117,48" gives 117 * 256 + 48 = 30000.
quint16 PortFromText(const QString& text)  // ",h,l"
{
    return quint16(text.section(QLatin1Char(','), 1, 1).toInt() * 256 + text.section(QLatin1Char(','), 2, 2).toInt());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows that its
// partner fetches with QFETCH.
class TestSockComp : public QObject {
    Q_OBJECT
private slots:
    void connectToSeveralAddresses_data();
    void connectToSeveralAddresses();
    void nthField_data();
    void nthField();
    void lookupErrorMessage_data();
    void lookupErrorMessage();
    void errnoMapping_data();
    void errnoMapping();

    void threadTimerRestartsOnlyOnChange();
    void threadTimerSurvivesThrowingHandler();
    void statusTextsFollowReportLevel_data();
    void statusTextsFollowReportLevel();

    void dispatchConnectAndAccept();
    void dispatchReadCallsHookAndSwallows();
    void closeNotificationIgnoredWhileInputWaits();
    void peerCloseDisconnectsAndRenewsSocket();
    void closedForGoodReadsAndSendsAsNotConnected();

    void readLnTakesOneLineAtATime();
    void readLnAssemblesSplitLine();
    void readLnLongestLineFits();
    void readLnRejectsLineLongerThanBuffer();
    void readLnEmptyWhenPeerClosesMidLine();
    void readLnCanceledThenUsable();
    void readLnTimeOutCancelsPlainComponent();
    void transactionReplyNumbers_data();
    void transactionReplyNumbers();
    void readTakesAllWaiting();

    void connectDottedAddressWithoutLookup();
    void completedConnectActedOnOnce();
    void connectNameFiresHostResolved();
    void connectRefused();
    void connectWhileConnected();
    void connectUnanswered_data();
    void connectUnanswered();
    void invalidHostAskedOnce();
    void invalidHostFixedByHandler();
    void checkConnectionAsksOnce();

    void listenAcceptAndAdopt();
    void acceptCanceledLeavesFlagSet();
    void listenThatCannotBindRaises();

    void sendToResetPeerRaisesMappedError();
    void sendOnUnconnectedSocket();
    void sendFileStreamsAndCounts();
    void sendFileToTheEndAsItChanges_data();
    void sendFileToTheEndAsItChanges();
    void sendFileFromAnOffset_data();
    void sendFileFromAnOffset();
    void directSendLeavesWhatItCannotSend_data();
    void directSendLeavesWhatItCannotSend();
    void directSendToAResetPeerRaisesMappedError();
    void captureFileStreamsAndCounts();
    void captureFileCanceled();
    void localFileErrors();
};

// ---------------------------------------------------------------------------
// Tables

void TestSockComp::nthField_data()
{
    // Fields are counted from 1. The last field runs to the end of the text, so in the PASV reply,
    // field 5 is "117" and field 6 keeps the trailing ")\r\n". An index of zero, an index past the
    // end, and an empty field all give an empty string, so callers cannot tell them apart.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");
    const QString pasv = QStringLiteral("227 Entering Passive Mode (127,0,0,1,117,48)\r\n");
    QTest::newRow("first") << QStringLiteral("a,b,c") << 1 << QStringLiteral("a");
    QTest::newRow("middle") << QStringLiteral("a,b,c") << 2 << QStringLiteral("b");
    QTest::newRow("last runs to the end") << QStringLiteral("a,b,c") << 3 << QStringLiteral("c");
    QTest::newRow("beyond") << QStringLiteral("a,b,c") << 4 << QString();
    QTest::newRow("empty text") << QString() << 1 << QString();
    QTest::newRow("empty field") << QStringLiteral("a,,c") << 2 << QString();
    QTest::newRow("no separator") << QStringLiteral("abc") << 1 << QStringLiteral("abc");
    QTest::newRow("zero") << QStringLiteral("a,b") << 0 << QString();
    QTest::newRow("pasv p1") << pasv << 5 << QStringLiteral("117");
    QTest::newRow("pasv p2") << pasv << 6 << QStringLiteral("48)\r\n");
}

void TestSockComp::nthField()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(NthField(text, QLatin1Char(','), n), field);
}

void TestSockComp::lookupErrorMessage_data()
{
    // A known number comes back as "number:text" and an unknown one as "Unknown Error No. n". Zero
    // yields an empty string.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << 10061 << QStringLiteral("10061:Connection refused");
    QTest::newRow("first entry") << 10004 << QStringLiteral("10004:Interrupted system call");
    QTest::newRow("host not found") << 11001 << QStringLiteral("11001:Host not found");
    QTest::newRow("last entry") << 11004 << QStringLiteral("11004:Valid name, no data record of requested type");
    QTest::newRow("unknown") << 12345 << QStringLiteral("Unknown Error No. 12345");
    QTest::newRow("zero") << 0 << QString();
}

void TestSockComp::lookupErrorMessage()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    TSocketComponent socket;
    // The pre-filled text shows that LookupErrorMessage replaces the argument in every case, and
    // clears it for zero.
    QString message = QStringLiteral("left over");
    socket.LookupErrorMessage(error, message);
    QCOMPARE(message, text);
}

void TestSockComp::errnoMapping_data()
{
    // POSIX errno values are mapped to the Winsock numbers that the messages use. Several values
    // share one number: EWOULDBLOCK and EINPROGRESS both give 10035, and EPIPE gives the reset
    // number 10054.
    QTest::addColumn<int>("posix");
    QTest::addColumn<int>("winsock");
    QTest::newRow("would block") << EWOULDBLOCK << 10035;
    QTest::newRow("connect in progress") << EINPROGRESS << 10035;
    QTest::newRow("refused") << ECONNREFUSED << 10061;
    QTest::newRow("reset") << ECONNRESET << 10054;
    QTest::newRow("broken pipe reads as reset") << EPIPE << 10054;
    QTest::newRow("timed out") << ETIMEDOUT << 10060;
    QTest::newRow("not connected") << ENOTCONN << 10057;
    QTest::newRow("address in use") << EADDRINUSE << 10048;
    QTest::newRow("network unreachable") << ENETUNREACH << 10051;
    QTest::newRow("host unreachable") << EHOSTUNREACH << 10065;
    QTest::newRow("bad file") << EBADF << 10009;
    QTest::newRow("not a socket") << ENOTSOCK << 10038;
    QTest::newRow("interrupted") << EINTR << 10004;
    QTest::newRow("permission") << EACCES << 10013;
    QTest::newRow("invalid") << EINVAL << 10022;
    QTest::newRow("too many files") << EMFILE << 10024;
    QTest::newRow("aborted") << ECONNABORTED << 10053;
    QTest::newRow("none") << 0 << 0;
    // errno 61 must not pass for "10061:Connection refused".
    QTest::newRow("unmapped stays unknown") << ENODATA << 20000 + ENODATA;
}

void TestSockComp::errnoMapping()
{
    QFETCH(int, posix);
    QFETCH(int, winsock);
    QCOMPARE(WinsockErrorFromErrno(posix), winsock);
}

// ---------------------------------------------------------------------------
// Timer and status

void TestSockComp::threadTimerRestartsOnlyOnChange()
{
    TThreadTimer timer;
    // The inner QTimer is reached as a child object. The defaults are a 1000 ms interval and
    // enabled, yet nothing runs until a handler exists.
    auto* clock = timer.findChild<QTimer*>();
    QVERIFY(clock);
    QCOMPARE(timer.Interval(), 1000u);
    QVERIFY(timer.Enabled());
    QVERIFY(!clock->isActive());  // no handler, no timer

    // The interval is set before the handler, so the clock starts at 10000 ms as soon as the
    // handler is installed.
    timer.SetInterval(10000);
    timer.SetOnTimer([](QObject*) {});
    QVERIFY(clock->isActive());
    // This waits until at least 200 ms have run off the countdown, so the next check can tell a
    // restart from an untouched timer.
    QTRY_VERIFY_WITH_TIMEOUT(clock->remainingTime() <= 9800, 10000);
    timer.SetEnabled(true);
    timer.SetInterval(10000);
    QVERIFY2(clock->remainingTime() <= 9800, "arming an armed timer restarted its countdown");

    // A changed interval restarts the countdown from its full value.
    timer.SetInterval(20000);
    QVERIFY(clock->remainingTime() > 19800);
    QTRY_VERIFY_WITH_TIMEOUT(clock->remainingTime() <= 19800, 10000);
    // Replacing the handler also restarts the countdown, as the remaining time climbing back above
    // 19800 shows.
    timer.SetOnTimer([](QObject*) {});
    QVERIFY(clock->remainingTime() > 19800);

    // Disabling stops the clock, enabling restarts it, and an interval of zero stops it even while
    // enabled.
    timer.SetEnabled(false);
    QVERIFY(!clock->isActive());
    timer.SetEnabled(true);
    QVERIFY(clock->isActive());
    timer.SetInterval(0);
    QVERIFY(!clock->isActive());
}

void TestSockComp::threadTimerSurvivesThrowingHandler()
{
    TThreadTimer timer;
    int ticks = 0;
    QObject* sender = nullptr;
    // The first two ticks throw. The timer must swallow them and keep firing until the count
    // reaches four. The sender is the TThreadTimer itself, not its inner QTimer.
    timer.SetInterval(5);
    timer.SetOnTimer([&](QObject* s) {
        sender = s;
        if (++ticks <= 2)
            throw ESockError(QStringLiteral("handler failed"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 4, 5000);
    QCOMPARE(sender, &timer);
}

void TestSockComp::statusTextsFollowReportLevel_data()
{
    QTest::addColumn<int>("level");
    // Each level widens what OnStatus receives: level 1 shows server replies, level 4 adds
    // "Sending Buffer", and level 8 adds tracing texts whose full order is not fixed. Level 8 is
    // therefore checked by its first and last entries and by membership.
    QTest::addColumn<QStringList>("expected");  // empty for level 8: checked apart
    const QString reply = QStringLiteral("200 ok\r\n");
    QTest::newRow("0 shows none") << 0 << QStringList();
    QTest::newRow("1 shows replies") << 1 << QStringList{reply};
    QTest::newRow("4 adds sending") << 4 << QStringList{QStringLiteral("Sending Buffer"), reply};
    QTest::newRow("8 shows all") << 8 << QStringList();
}

void TestSockComp::statusTextsFollowReportLevel()
{
    QFETCH(int, level);
    QFETCH(QStringList, expected);
    QStringList statuses;  // outlives the socket, which reports its destruction
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    // The reply is queued before Transaction runs, so its ReadLn finds the text already waiting.
    QVERIFY(peer.Send("200 ok\r\n"));
    // The level and the subscriber are set after connecting, so statuses produced while connecting
    // are not counted.
    socket.ReportLevel = level;
    socket.OnStatus.Subscribe(this, [&](QObject*, const QString& text) { statuses << text; });
    CancelAfter(socket, 5000);
    QCOMPARE(socket.Transaction(QStringLiteral("NOOP")), QStringLiteral("200 ok\r\n"));
    if (level < 8) {
        QCOMPARE(statuses, expected);
        return;
    }
    // At level 8, Transaction announces itself first and the reply comes last. Status() keeps the
    // most recent text.
    QCOMPARE(statuses.first(), QStringLiteral("Transaction"));
    QVERIFY(statuses.contains(QStringLiteral("Writeln")));
    QVERIFY(statuses.contains(QStringLiteral("ReadLn")));
    QVERIFY(statuses.contains(QStringLiteral("Timer On")));
    QCOMPARE(statuses.last(), QStringLiteral("200 ok\r\n"));
    QCOMPARE(socket.Status(), QStringLiteral("200 ok\r\n"));
}

// ---------------------------------------------------------------------------
// Notification dispatch

void TestSockComp::dispatchConnectAndAccept()
{
    // The low bits of lParam carry the event and the bits from 16 up carry the error, so a connect
    // notification carrying 10061 must neither mark the socket connected nor fire OnConnect.
    TSocketComponent socket;
    int connects = 0;
    socket.OnConnect.Subscribe(this, [&](QObject*) { ++connects; });
    socket.HandleSocketMessage(WM_SOCKET_EVENT, 0, FD_CONNECT | (10061 << 16));
    QVERIFY(!socket.Connected());
    QCOMPARE(connects, 0);
    socket.HandleSocketMessage(WM_SOCKET_EVENT, 0, FD_CONNECT);
    QVERIFY(socket.Connected());
    QCOMPARE(connects, 1);

    TSocketComponent lookup;
    // A WM_SOCKET_DONE message with other values leaves the component unconnected, while FD_ACCEPT
    // marks it connected whether it arrives as WM_SOCKET_DONE or WM_SOCKET_EVENT.
    lookup.HandleSocketMessage(WM_SOCKET_DONE, 7, 4);
    QVERIFY(!lookup.Connected());
    TSocketComponent listening;
    listening.HandleSocketMessage(WM_SOCKET_DONE, 0, FD_ACCEPT);
    QVERIFY(listening.Connected());
    TSocketComponent acceptEvent;
    acceptEvent.HandleSocketMessage(WM_SOCKET_EVENT, 0, FD_ACCEPT);
    QVERIFY(acceptEvent.Connected());

    TSocketComponent throwing;
    // An exception thrown by an OnConnect handler is swallowed, and the connected state it follows
    // is kept.
    throwing.OnConnect.Subscribe(this, [](QObject*) { throw ESockError(QStringLiteral("handler failed")); });
    throwing.HandleSocketMessage(WM_SOCKET_EVENT, 0, FD_CONNECT);  // must not throw
    QVERIFY(throwing.Connected());
}

void TestSockComp::dispatchReadCallsHookAndSwallows()
{
    TProbeSocket socket;
    int calls = 0;
    // Only FD_READ reaches the hook, with the socket as sender; FD_OOB does not, so the count
    // stays at one. The hook's exception must not escape HandleSocketMessage.
    socket.FOnDataArrival = [&](QObject* sender) {
        QCOMPARE(sender, &socket);
        ++calls;
        throw ESockError(QStringLiteral("hook failed"));
    };
    socket.HandleSocketMessage(WM_SOCKET_EVENT, 0, FD_READ);
    socket.HandleSocketMessage(WM_SOCKET_EVENT, 0, FD_OOB);
    QCOMPARE(calls, 1);
}

void TestSockComp::closeNotificationIgnoredWhileInputWaits()
{
    TRawListener listener;
    TSocketComponent socket;
    int disconnects = 0;
    socket.OnDisconnect.Subscribe(this, [&](QObject*) { ++disconnects; });
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.Send("220 hello\r\n"));
    // This waits until the bytes have reached the component's socket, so the close notification
    // below meets input that is still unread.
    QTRY_VERIFY(socket.DataAvailable());
    // While input waits, FD_CLOSE is ignored so that the last reply can still be read. Once ReadLn
    // has emptied the input, the same notification disconnects and fires OnDisconnect once.
    socket.HandleSocketMessage(WM_SOCKET_EVENT, quintptr(socket.Socket()), FD_CLOSE);
    QVERIFY(socket.Connected());
    QCOMPARE(disconnects, 0);
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("220 hello\r\n"));
    socket.HandleSocketMessage(WM_SOCKET_EVENT, quintptr(socket.Socket()), FD_CLOSE);
    QVERIFY(!socket.Connected());
    QCOMPARE(disconnects, 1);
}

void TestSockComp::peerCloseDisconnectsAndRenewsSocket()
{
    TRawListener listener;
    TSocketComponent socket;
    int disconnects = 0;
    socket.OnDisconnect.Subscribe(this, [&](QObject* sender) {
        QCOMPARE(sender, &socket);
        ++disconnects;
    });
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.Send("bye\n"));
    peer.Close();
    // The close is held back while the line waits, then acted on once.
    QVERIFY(WaitForSocketState(socket.Socket(), POLLRDHUP));
    PumpReadyEvents();
    QVERIFY(socket.Connected());
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("bye\n"));
    QTRY_COMPARE(disconnects, 1);
    QVERIFY(!socket.Connected());
    // A second pump shows the close is not reported a second time after it has been acted on.
    PumpReadyEvents();
    QCOMPARE(disconnects, 1);

    // With RenewHandleOnClose at its default, the component holds a fresh handle after the
    // disconnect, so the same object connects again.
    TRawConnection second = ConnectTo(socket, listener);
    QVERIFY(second.IsOpen());
    QVERIFY(socket.Connected());
}

// A connection that is not opened again keeps no handle after the peer's
// close, and what follows fails as on a connection that is not there.
void TestSockComp::closedForGoodReadsAndSendsAsNotConnected()
{
    TRawListener listener;
    TSocketComponent socket;
    // With RenewHandleOnClose set to false, the handle becomes INVALID_SOCKET after the peer's
    // close. A later ReadLn returns empty, DataAvailable is false, a send raises 10057, and
    // RequestCloseSocket fires no second disconnect.
    socket.RenewHandleOnClose = false;
    int disconnects = 0;
    socket.OnDisconnect.Subscribe(this, [&](QObject*) { ++disconnects; });
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.Send("last\n"));
    peer.Close();
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("last\n"));
    QTRY_COMPARE(disconnects, 1);
    QCOMPARE(socket.Socket(), INVALID_SOCKET);
    QCOMPARE(socket.ReadLn(), QString());
    QVERIFY(!socket.DataAvailable());
    QVERIFY(MessageOf([&] { socket.SendBuffer("x", 1); }).startsWith(QStringLiteral("10057:")));
    socket.RequestCloseSocket();
    QCOMPARE(disconnects, 1);
}

// ---------------------------------------------------------------------------
// Line and byte reads

void TestSockComp::readLnTakesOneLineAtATime()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    // Both lines arrive in one segment, and ReadLn returns only the first. The second stays
    // buffered, which DataAvailable reports.
    QVERIFY(peer.Send("220 first\r\n230 second\r\n"));
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("220 first\r\n"));
    QVERIFY(socket.DataAvailable());
    QCOMPARE(socket.ReadLn(), QStringLiteral("230 second\r\n"));
    QVERIFY(!socket.DataAvailable());
}

void TestSockComp::readLnAssemblesSplitLine()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.Send("220 one "));
    // These timers run on this thread, so the pieces arrive only because ReadLn processes events
    // while it waits.
    QTimer::singleShot(30, &socket, [&] { peer.Send("two "); });
    QTimer::singleShot(60, &socket, [&] { peer.Send("three\r\nnext"); });
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("220 one two three\r\n"));
    // "next" stays buffered after the first line, and a lone LF completes it. The line comes back
    // as "next\n", with no CR added.
    QVERIFY(peer.Send("\n"));
    QCOMPARE(socket.ReadLn(), QStringLiteral("next\n"));
}

void TestSockComp::readLnLongestLineFits()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    // The line is SOCKET_BUFFER_SIZE bytes including its CRLF, which is the most ReadLn accepts.
    // It is sent from a thread because a write that large may block until ReadLn drains it.
    const QByteArray longest = QByteArray(SOCKET_BUFFER_SIZE - 2, 'x') + "\r\n";
    std::thread writer([&] { peer.Send(longest + "200 ok\r\n"); });
    CancelAfter(socket, 5000);
    const QString line = socket.ReadLn();
    writer.join();
    QCOMPARE(line.size(), SOCKET_BUFFER_SIZE);
    QVERIFY(line.endsWith(QStringLiteral("x\r\n")));
    QCOMPARE(socket.ReadLn(), QStringLiteral("200 ok\r\n"));
}

void TestSockComp::readLnRejectsLineLongerThanBuffer()
{
    TRawListener listener;
    TSocketComponent socket;
    quint16 reported = 0;
    socket.OnError.Subscribe(this, [&](QObject*, quint16 error, const QString&) { reported = error; });
    TRawConnection peer = ConnectTo(socket, listener);
    // Ten bytes over the buffer make ReadLn raise, and OnError receives 10040. The writer is
    // joined before the peer is destroyed.
    std::thread writer([&] { peer.Send(QByteArray(SOCKET_BUFFER_SIZE + 10, 'x') + "\r\n"); });
    CancelAfter(socket, 5000);
    QCOMPARE(MessageOf([&] { socket.ReadLn(); }), QStringLiteral("Reply line longer than 65536 bytes"));
    writer.join();
    QCOMPARE(reported, quint16(10040));
}

void TestSockComp::readLnEmptyWhenPeerClosesMidLine()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    // With no line end and then end of stream, ReadLn returns an empty string, neither the partial
    // text nor an exception.
    QVERIFY(peer.Send("220 no line end"));
    peer.Close();
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QString());
}

void TestSockComp::readLnCanceledThenUsable()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    // With no input, only the cancel ends the wait, which raises EAbortError. Unlike a canceled
    // Accept, the next ReadLn works normally, so the cancel flag does not stay set after a read.
    CancelAfter(socket, 50);
    try {
        socket.ReadLn();
        QFAIL("ReadLn returned without input");
    } catch (const EAbortError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Socket readln aborted"));
    }
    QVERIFY(peer.Send("200 later\r\n"));
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("200 later\r\n"));
}

void TestSockComp::readLnTimeOutCancelsPlainComponent()
{
    QStringList statuses;
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    socket.ReportLevel = 8;
    socket.OnStatus.Subscribe(this, [&](QObject*, const QString& text) { statuses << text; });
    // A 100 ms TimeOut ends the read long before the 5000 ms guard. It raises the same message as
    // a cancel, so only the "Timer Triggered" status, shown at level 8, tells the two apart.
    socket.TimeOut = 100;
    CancelAfter(socket, 5000);
    QCOMPARE(MessageOf([&] { socket.ReadLn(); }), QStringLiteral("Socket readln aborted"));
    QVERIFY(statuses.contains(QStringLiteral("Timer Triggered")));
}

void TestSockComp::transactionReplyNumbers_data()
{
    // The reply number is read from at most ten leading digits. "12345678901" yields 1234567890,
    // which fits in an int, while "9999999999" exceeds 2147483647 and yields 0. No digits, or a
    // closed peer, also give 0.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("number");
    QTest::newRow("150") << QByteArray("150 Opening data connection\r\n") << 150;
    QTest::newRow("no digits") << QByteArray("hello\r\n") << 0;
    QTest::newRow("beyond 16 bits kept") << QByteArray("99999 big\r\n") << 99999;
    QTest::newRow("ten digits at most") << QByteArray("12345678901 x\r\n") << 1234567890;
    QTest::newRow("overflow") << QByteArray("9999999999 x\r\n") << 0;
    QTest::newRow("peer closed") << QByteArray() << 0;
}

void TestSockComp::transactionReplyNumbers()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, number);
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    if (reply.isEmpty())
        peer.Close();
    else
        QVERIFY(peer.Send(reply));
    CancelAfter(socket, 5000);
    // The command goes out as UTF-8 with CRLF appended, so "ü" arrives as the two bytes C3 BC.
    QCOMPARE(socket.Transaction(QStringLiteral("NOOP ü")), QString::fromUtf8(reply));
    QCOMPARE(socket.ReplyNumber(), number);
    QCOMPARE(socket.LastReply(), QString::fromUtf8(reply));
    if (!reply.isEmpty())
        QCOMPARE(peer.ReadLine(), QByteArray("NOOP \xc3\xbc\r\n"));
}

void TestSockComp::readTakesAllWaiting()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.Send("stray reply\r\nand more"));
    // 21 is the whole of "stray reply\r\nand more" (11 + 2 + 8), so every byte has arrived before
    // Read(0) takes all that waits. The second call has no guard, so it must return empty at once
    // instead of waiting.
    QTRY_COMPARE(PendingBytes(socket.Socket()), 21);
    QCOMPARE(socket.Read(0), QStringLiteral("stray reply\r\nand more"));
    QVERIFY(!socket.DataAvailable());
    QCOMPARE(socket.Read(0), QString());
}

// ---------------------------------------------------------------------------
// Connecting

void TestSockComp::connectDottedAddressWithoutLookup()
{
    TRawListener listener;
    TSocketComponent socket;
    int resolved = 0;
    int connects = 0;
    socket.OnHostResolved.Subscribe(this, [&](QObject*) { ++resolved; });
    socket.OnConnect.Subscribe(this, [&](QObject*) { ++connects; });
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.IsOpen());
    QVERIFY(socket.Connected());
    QCOMPARE(resolved, 0);
    QCOMPARE(connects, 1);
}

// The wait that sees the connect complete acts on it; the notifier's view of
// the same completion must not announce it a second time.
void TestSockComp::completedConnectActedOnOnce()
{
    // Connect sees the completion itself, and pumping afterwards delivers the notifier's
    // FD_CONNECT. The count must stay at one through the pump and through the event processing
    // inside ReadLn.
    TRawListener listener;
    TSocketComponent socket;
    int connects = 0;
    socket.OnConnect.Subscribe(this, [&](QObject*) { ++connects; });
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.IsOpen());
    PumpReadyEvents();
    QCOMPARE(connects, 1);
    QVERIFY(peer.Send("220 ready\r\n"));
    CancelAfter(socket, 5000);
    QCOMPARE(socket.ReadLn(), QStringLiteral("220 ready\r\n"));
    QCOMPARE(connects, 1);
}

void TestSockComp::connectNameFiresHostResolved()
{
    TRawListener listener;
    TSocketComponent socket;
    int resolved = 0;
    socket.OnHostResolved.Subscribe(this, [&](QObject* sender) {
        QCOMPARE(sender, &socket);
        ++resolved;
    });
    // A name instead of a dotted address goes through the lookup, which fires OnHostResolved once,
    // with the socket as sender.
    socket.Host = QStringLiteral("localhost");
    socket.Port = listener.Port();
    CancelAfter(socket, 10000);
    socket.Connect();
    QVERIFY(socket.Connected());
    QCOMPARE(resolved, 1);
    QVERIFY(listener.Accept().IsOpen());
}

void TestSockComp::connectRefused()
{
    // The listener is closed at the end of this scope, so a connect to its port is refused.
    quint16 closedPort;
    {
        TRawListener gone;
        closedPort = gone.Port();
    }
    TSocketComponent socket;
    int failures = 0;
    int errors = 0;
    socket.OnConnectionFailed.Subscribe(this, [&](QObject*) { ++failures; });
    socket.OnError.Subscribe(this, [&](QObject*, quint16, const QString&) { ++errors; });
    socket.Host = QStringLiteral("127.0.0.1");
    socket.Port = closedPort;
    CancelAfter(socket, 5000);
    // A refusal raises "Connection Failed" and fires OnConnectionFailed, but not OnError. The
    // component stays reusable, as the later connect shows.
    QCOMPARE(MessageOf([&] { socket.Connect(); }), QStringLiteral("Connection Failed"));
    QCOMPARE(failures, 1);
    QCOMPARE(errors, 0);
    QVERIFY(!socket.Connected());

    // The same component connects once there is a listener.
    TRawListener listener;
    QVERIFY(ConnectTo(socket, listener).IsOpen());
}

void TestSockComp::connectWhileConnected()
{
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    // A second Connect raises without disturbing the connection that exists.
    QCOMPARE(MessageOf([&] { socket.Connect(); }), QStringLiteral("Already connected"));
    QVERIFY(socket.Connected());
}

void TestSockComp::connectUnanswered_data()
{
    QTest::addColumn<int>("timeOut");
    QTest::addColumn<QString>("message");
    // With a TimeOut of 0 no timer runs, so the 100 ms cancel ends the attempt as "Connection
    // Canceled". With 100 ms, the time-out fires well inside the 5000 ms guard and reports
    // "Connection Timed out".
    QTest::newRow("canceled") << 0 << QStringLiteral("Connection Canceled");
    QTest::newRow("timed out") << 100 << QStringLiteral("Connection Timed out");
}

void TestSockComp::connectUnanswered()
{
    QFETCH(int, timeOut);
    QFETCH(QString, message);
    // A listener whose queue is full drops further handshakes unanswered.
    TRawListener listener(0);
    std::vector<TRawConnection> queued;
    for (int i = 0; i < 4; ++i)
        queued.push_back(RawConnectStart(listener.Port()));
    QVERIFY(WaitForSocketState(queued.front().Fd(), POLLOUT));   // the queue is full

    TSocketComponent socket;
    int failures = 0;
    socket.OnConnectionFailed.Subscribe(this, [&](QObject*) { ++failures; });
    socket.Host = QStringLiteral("127.0.0.1");
    socket.Port = listener.Port();
    socket.TimeOut = timeOut;
    CancelAfter(socket, timeOut == 0 ? 100 : 5000);
    QCOMPARE(MessageOf([&] { socket.Connect(); }), message);
    QCOMPARE(failures, 1);
    QVERIFY(!socket.Connected());
}

void TestSockComp::invalidHostAskedOnce()
{
    TSocketComponent socket;
    CancelAfter(socket, 10000);
    // An empty Host raises "Null Remote Address". OnInvalidHost is asked once per Connect, whether
    // or not it sets handled, and a host that stays empty still raises instead of asking again.
    socket.Host = QString();  // no address and no name to look up
    QCOMPARE(MessageOf([&] { socket.Connect(); }), QStringLiteral("Null Remote Address"));

    int asked = 0;
    socket.OnInvalidHost.Subscribe(this, [&](bool& handled) {
        ++asked;
        handled = true;  // but the host stays unresolvable
    });
    QCOMPARE(MessageOf([&] { socket.Connect(); }), QStringLiteral("Null Remote Address"));
    QCOMPARE(asked, 1);

    socket.OnInvalidHost.Clear();
    socket.OnInvalidHost.Subscribe(this, [&](bool&) { ++asked; });
    QCOMPARE(MessageOf([&] { socket.Connect(); }), QStringLiteral("Null Remote Address"));
    QCOMPARE(asked, 2);
}

void TestSockComp::invalidHostFixedByHandler()
{
    TRawListener listener;
    TSocketComponent socket;
    // Host is left unset, so Connect asks OnInvalidHost. Once the handler supplies an address and
    // sets handled, the same Connect goes on to connect.
    socket.Port = listener.Port();
    socket.OnInvalidHost.Subscribe(this, [&](bool& handled) {
        socket.Host = QStringLiteral("127.0.0.1");
        handled = true;
    });
    CancelAfter(socket, 10000);
    socket.Connect();
    QVERIFY(socket.Connected());
}

void TestSockComp::checkConnectionAsksOnce()
{
    TSocketComponent socket;
    // With no handler, CheckConnection raises "Not Connected". A handler that sets handled without
    // connecting is asked once, and the same message still comes as a general Exception, not an
    // ESockError.
    QString message = MessageOf([&] { socket.CheckConnection(); });
    QCOMPARE(message, QStringLiteral("Not Connected"));

    int asked = 0;
    socket.OnConnectionRequired.Subscribe(this, [&](bool& handled) {
        ++asked;
        handled = true;  // claims to have connected, but did not
    });
    try {
        socket.CheckConnection();
        QFAIL("CheckConnection passed unconnected");
    } catch (const ESockError&) {
        QFAIL("Not Connected is the general exception, not a socket error");
    } catch (const Exception& e) {
        QCOMPARE(e.Message(), QStringLiteral("Not Connected"));
    }
    QCOMPARE(asked, 1);

    TRawListener listener;
    TRawConnection peer;
    socket.OnConnectionRequired.Clear();
    // A handler that really connects lets CheckConnection return normally.
    socket.OnConnectionRequired.Subscribe(this, [&](bool& handled) {
        peer = ConnectTo(socket, listener);
        handled = true;
    });
    socket.CheckConnection();
    QVERIFY(socket.Connected());
}

// ---------------------------------------------------------------------------
// Listening and accepting

void TestSockComp::listenAcceptAndAdopt()
{
    TSocketComponent socket;
    // Port 0 lets the system choose the port, which LocalPortText reports in the ",h,l" form.
    socket.Port = 0;
    socket.Listen(true);
    const quint16 port = PortFromText(socket.LocalPortText());
    QVERIFY(port != 0);
    TRawConnection peer = RawConnect(port);
    QVERIFY(peer.IsOpen());
    CancelAfter(socket, 5000);
    // Accept returns a new handle, and AdoptSocket makes the component use it. The local address
    // and port of the adopted socket are then the listener's, shown in comma form.
    const TSocket accepted = socket.Accept();
    QVERIFY(accepted != INVALID_SOCKET);
    socket.AdoptSocket(accepted);
    QVERIFY(socket.Connected());
    QCOMPARE(socket.LocalAddressText(), QStringLiteral("127,0,0,1"));
    QCOMPARE(PortFromText(socket.LocalPortText()), port);

    QVERIFY(peer.Send("hello\n"));
    QCOMPARE(socket.ReadLn(), QStringLiteral("hello\n"));
    // Writeln appends CRLF to the text it sends.
    socket.Writeln(QStringLiteral("back"));
    QCOMPARE(peer.ReadLine(), QByteArray("back\r\n"));
}

// An address this host does not have: the data port cannot open, and
// Accept must not be left waiting for a connection that cannot come.
void TestSockComp::listenThatCannotBindRaises()
{
    TSocketComponent socket;
    QStringList errors;
    socket.OnError.Subscribe(this,
                             [&](QObject*, quint16 number, const QString&) { errors << QString::number(number); });
    // Binding to an address this host lacks makes Listen raise 10049 at once. OnError receives the
    // same number, and FailureReason names the address and port 0.
    socket.ListenAddress = TNetAddress::FromText(QStringLiteral("192.0.2.1"));

    QCOMPARE(MessageOf([&] { socket.Listen(true); }), QStringLiteral("10049:Can't assign requested address"));
    QCOMPARE(errors, QStringList{"10049"});
    QCOMPARE(socket.FailureReason(), QStringLiteral("192.0.2.1 port 0: Can't assign requested address"));
}

void TestSockComp::acceptCanceledLeavesFlagSet()
{
    TSocketComponent socket;
    // A canceled Accept raises ESockError "Accepting Canceled", not EAbortError.
    socket.Listen(true);
    CancelAfter(socket, 50);
    try {
        socket.Accept();
        QFAIL("Accept returned without a connection");
    } catch (const EAbortError&) {
        QFAIL("a canceled accept is a plain socket error");
    } catch (const ESockError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Accepting Canceled"));
    }
    // The flag is still set: the next operation that tests it reports it.
    try {
        // The flag left set by Accept makes SendBuffer raise EAbortError before anything is sent.
        socket.SendBuffer("x", 1);
        QFAIL("the cancel flag was cleared");
    } catch (const EAbortError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Socket send aborted"));
    }
}

// ---------------------------------------------------------------------------
// Sending and streaming

void TestSockComp::sendToResetPeerRaisesMappedError()
{
    TRawListener listener;
    TSocketComponent socket;
    QList<quint16> errors;
    socket.OnError.Subscribe(this, [&](QObject*, quint16 error, const QString&) { errors << error; });
    TRawConnection peer = ConnectTo(socket, listener);
    // The reset makes the component's socket readable, which POLLIN shows. Since no events are
    // pumped, the component never learns of the reset through a close notification.
    peer.Reset();
    // No pumping, so no close notification.
    QVERIFY(WaitForSocketState(socket.Socket(), POLLIN));
    QString message;
    // Attempts are repeated only while no exception has come, and the error list shows OnError
    // fired exactly once, with 10054.
    for (int attempt = 0; attempt < 3 && message.isEmpty(); ++attempt) {
        try {
            socket.SendBuffer("NOOP\r\n", 6);
        } catch (const ESockError& e) {
            message = e.Message();
        }
    }
    QCOMPARE(message, QStringLiteral("10054:Connection reset by peer"));
    QCOMPARE(errors, QList<quint16>{10054});
}

void TestSockComp::sendOnUnconnectedSocket()
{
    TSocketComponent socket;
    QCOMPARE(MessageOf([&] { socket.Writeln(QStringLiteral("NOOP")); }),
             QStringLiteral("10057:Socket is not connected"));
    // The failed Writeln leaves 10057 in LastError as well as in the message.
    QCOMPARE(socket.LastError(), 10057);
}

void TestSockComp::sendFileStreamsAndCounts()
{
    QTemporaryDir folder;
    // 200000 bytes is 3 * 65536 + 3392, so at least four sends and four OnPacketSent calls are
    // needed. SocketBytesSent must equal the full size.
    const QByteArray content = RandomBytes(200000);
    const QString path = folder.filePath(QStringLiteral("out.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    TRawListener listener;
    TSocketComponent socket;
    int packets = 0;
    socket.OnPacketSent.Subscribe(this, [&](QObject* sender) {
        QCOMPARE(sender, &socket);
        ++packets;
    });
    TRawConnection peer = ConnectTo(socket, listener);
    QByteArray received;
    std::thread reader([&] { received = peer.ReadAll(); });
    socket.SendFile(path);
    socket.SetLinger(false);
    socket.RequestCloseSocket();
    reader.join();
    QCOMPARE(received.size(), content.size());
    QVERIFY(received == content);
    QCOMPARE(socket.SocketBytesSent(), qint64(content.size()));
    QVERIFY(packets >= 4);  // at most 65,536 bytes per send
}

void TestSockComp::sendFileToTheEndAsItChanges_data()
{
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("grows");
    QTest::newRow("sendfile, the file grows") << true << true;
    QTest::newRow("sendfile, the file shrinks") << true << false;
    QTest::newRow("copied, the file grows") << false << true;
    QTest::newRow("copied, the file shrinks") << false << false;
}

// What the file holds when sending comes to it goes out, whatever its size
// was when sending began.
void TestSockComp::sendFileToTheEndAsItChanges()
{
    QFETCH(bool, direct);
    QFETCH(bool, grows);
    QTemporaryDir folder;
    // 4 MiB of content and a 1 MiB extension, so the change lands while most of the file is still
    // unsent.
    const QByteArray content = RandomBytes(4 << 20);
    const QByteArray more = RandomBytes(1 << 20);
    const qint64 shrunk = 2 << 20;  // beyond the first chunk of either way
    const QString path = folder.filePath(QStringLiteral("changing.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    TSocketComponent socket;
    socket.SendFilesDirectly = direct;
    socket.OnPacketSent.Subscribe(this, [&](QObject*) {
        // The size check lets the handler change the file only once: after growing or shrinking,
        // the size no longer matches the original.
        if (file.size() != content.size())
            return;
        if (grows)
            QVERIFY(file.open(QIODevice::Append) && file.write(more) == more.size());
        else
            QVERIFY(file.resize(shrunk));
        file.close();
    });
    const QByteArray received = ReceivedWhile(socket, [&] { socket.SendFile(path); });

    // Growing sends content followed by more, while shrinking sends only the first 2 MiB.
    // SocketBytesSent follows what went out, not the size the file had at the start.
    const QByteArray expected = grows ? content + more : content.left(shrunk);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QCOMPARE(socket.SocketBytesSent(), qint64(expected.size()));
}

void TestSockComp::sendFileFromAnOffset_data()
{
    QTest::addColumn<bool>("direct");
    QTest::newRow("sendfile") << true;
    QTest::newRow("copied") << false;
}

// An upload that goes on sends the rest of its file, whichever way it sends.
void TestSockComp::sendFileFromAnOffset()
{
    QFETCH(bool, direct);
    QTemporaryDir folder;
    const QByteArray content = RandomBytes(3 << 20);
    // 1 MiB + 12345 is 1060921 bytes skipped, so 3145728 - 1060921 = 2084807 bytes must be
    // received and counted.
    const qint64 offset = (1 << 20) + 12345;
    const QString path = folder.filePath(QStringLiteral("resumed.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();

    TSocketComponent socket;
    socket.SendFilesDirectly = direct;
    TLocalSource source(path);
    source.SkipTo(offset);
    const QByteArray received = ReceivedWhile(socket, [&] { socket.SendFile(source); });

    QVERIFY(received == content.mid(offset));
    QCOMPARE(socket.SocketBytesSent(), content.size() - offset);
}

void TestSockComp::directSendLeavesWhatItCannotSend_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("line ends converted") << false;
    QTest::newRow("TLS") << true;
}

// sendfile would pass the file's bytes as they are.
void TestSockComp::directSendLeavesWhatItCannotSend()
{
    QFETCH(bool, tls);
    const TestCertificates& certificates = TestCertificates::instance();
    // The certificates are checked in both rows, since a failure to create them would otherwise
    // show only in the TLS row.
    QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
    QTemporaryDir folder;
    QByteArray text;
    // About 300000 bytes of LF-ended lines, so the expected CRLF form differs from the file at
    // every line.
    for (int line = 0; text.size() < 300000; ++line)
        text += "line " + QByteArray::number(line) + "\n";
    const QString path = folder.filePath(QStringLiteral("text.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();

    TRawListener listener;
    TSocketComponent socket;
    socket.SendFilesDirectly = true;
    // Line-end conversion and TLS each change the bytes on their way out, so SendFilesDirectly
    // must give way to the copying path in both rows.
    socket.ConvertLineEnds = !tls;
    TRawConnection peer = ConnectTo(socket, listener);
    QByteArray received;
    std::thread reader([&] {
        received = tls ? ReadAllOverTls(peer) : peer.ReadAll();
        peer.Close();
    });
    TTlsContext context;
    QVERIFY(context.AddCaFile(certificates.caFile()));
    CancelAfter(socket, 10000);
    if (tls)
        socket.StartTls(context, QStringLiteral("127.0.0.1"));
    socket.SendFile(path);
    socket.SetLinger(false);
    socket.EndSending();
    socket.RequestCloseSocket();
    reader.join();

    const QByteArray expected = tls ? text : QByteArray(text).replace("\n", "\r\n");
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

// sendfile(2) raises SIGPIPE once the reset has been told, as a plain send
// would without MSG_NOSIGNAL.
void TestSockComp::directSendToAResetPeerRaisesMappedError()
{
    // The default SIGPIPE disposition kills the process on the signal, so this test can only pass
    // if the component keeps the signal from being raised.
    DefaultSigpipe sigpipe;
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("large.bin")));
    // resize gives a 64 MiB file without writing its content, far more than the socket buffers can
    // take.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));
    file.close();
    TRawListener listener;
    TSocketComponent socket;
    socket.SendFilesDirectly = true;
    TRawConnection peer = ConnectTo(socket, listener);
    peer.Reset();
    QVERIFY(WaitForSocketState(socket.Socket(), POLLIN));

    QStringList messages;
    for (int attempt = 0; attempt < 2; ++attempt)
        messages << MessageOf([&] { socket.SendFile(file.fileName()); });

    // Both attempts give the same message: the second send meets a socket whose reset has already
    // been reported, and EPIPE maps to 10054 like ECONNRESET.
    QCOMPARE(messages, QStringList(2, QStringLiteral("10054:Connection reset by peer")));
}

void TestSockComp::captureFileStreamsAndCounts()
{
    QTemporaryDir folder;
    const QByteArray content = RandomBytes(200000);
    const QString path = folder.filePath(QStringLiteral("in.bin"));

    TRawListener listener;
    TSocketComponent socket;
    int packets = 0;
    qint64 lastCount = 0;
    // Each OnPacketRecvd call must see the received count strictly grow.
    socket.OnPacketRecvd.Subscribe(this, [&](QObject*) {
        QVERIFY(socket.SocketBytesRecvd() > lastCount);
        lastCount = socket.SocketBytesRecvd();
        ++packets;
    });
    TRawConnection peer = ConnectTo(socket, listener);
    // The writer closes after sending, and that close is what ends CaptureFile.
    std::thread writer([&] {
        peer.Send(content);
        peer.Close();
    });
    CancelAfter(socket, 10000);
    socket.CaptureFile(path);
    writer.join();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == content);
    QCOMPARE(socket.SocketBytesRecvd(), qint64(content.size()));
    QVERIFY(packets >= 4);
}

void TestSockComp::captureFileCanceled()
{
    QTemporaryDir folder;
    TRawListener listener;
    TSocketComponent socket;
    TRawConnection peer = ConnectTo(socket, listener);
    QVERIFY(peer.Send("partial"));
    // The peer stays open, so only the cancel ends the capture. The seven bytes of "partial" are
    // still counted in SocketBytesRecvd.
    CancelAfter(socket, 100);
    try {
        socket.CaptureFile(folder.filePath(QStringLiteral("part.bin")));
        QFAIL("CaptureFile ended without the peer closing");
    } catch (const EAbortError& e) {
        QCOMPARE(e.Message(), QStringLiteral("Socket send aborted"));
    }
    QCOMPARE(socket.SocketBytesRecvd(), qint64(7));
}

void TestSockComp::localFileErrors()
{
    QTemporaryDir folder;
    TSocketComponent socket;
    const QString missing = folder.filePath(QStringLiteral("missing.bin"));
    // A file that cannot be opened for sending, or created for capturing, raises a message that
    // starts with the quoted path.
    QVERIFY(MessageOf([&] { socket.SendFile(missing); }).startsWith(QStringLiteral("Cannot open file \"") + missing));
    const QString nowhere = folder.filePath(QStringLiteral("no/such/folder.bin"));
    QVERIFY(MessageOf([&] { socket.CaptureFile(nowhere); }).startsWith(QStringLiteral("Cannot create file \"")));
}

namespace {

// A listener on ::1 whose queue is full: the system drops further
// connection requests without a word, as a broken route does.
struct SilentAddress {
    // The listening descriptor, the clients queued on it, and the address that the tests connect
    // to.
    int listener = -1;
    std::vector<int> queued;
    TNetAddress address;

    SilentAddress()
    {
        listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // "::1" carries port 0 here, so after a successful bind LocalOf gives the real port. If
        // bind or listen fails, the port stays 0, which the caller checks.
        address = TNetAddress::FromText("::1");
        if (::bind(listener, address.Sockaddr(), address.Length()) != 0 || ::listen(listener, 0) != 0)
            return;
        address = TNetAddress::LocalOf(listener);
        // Four non-blocking connects fill the zero backlog, so later connection requests get no
        // answer.
        for (int i = 0; i < 4; ++i) {
            const int client = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(client, address.Sockaddr(), address.Length());
            queued.push_back(client);
        }
    }
    // Closes the queued clients and then the listener.
    ~SilentAddress()
    {
        for (int client : queued)
            ::close(client);
        ::close(listener);
    }
};

} // namespace

void TestSockComp::connectToSeveralAddresses_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("connects");
    // The first address either refuses or never answers, while the second is live or refuses.
    // ConnectToAny reports whether any address connected.
    QTest::newRow("the first refuses") << "refusing" << true;
    QTest::newRow("the first never answers") << "silent" << true;
    QTest::newRow("both refuse") << "refusing" << false;
}

// The time-out is far longer than the guard: an address that never answers
// may cost its head start, never the time-out.
void TestSockComp::connectToSeveralAddresses()
{
    QFETCH(QString, first);
    QFETCH(bool, connects);
    SilentAddress silent;
    QVERIFY(silent.address.Port() != 0);
    // QTcpServer never has to accept, since the kernel completes the handshake on its own.
    QTcpServer live;
    QVERIFY(live.listen(QHostAddress::LocalHost));
    quint16 closed = 0;
    {
        TRawListener gone;
        closed = gone.Port();
    }
    TNetAddress second = TNetAddress::FromText("127.0.0.1", connects ? live.serverPort() : closed);
    TNetAddress refusing = TNetAddress::FromText("::1", closed);
    TProbeSocket socket;
    // 600000 ms is ten minutes, against a 15000 ms guard. A connect that waited out the silent
    // address's full time-out would be canceled instead of reaching the second address.
    socket.TimeOut = 600000;
    CancelAfter(socket, 15000);

    const bool connected = socket.ConnectToAny({first == "silent" ? silent.address : refusing, second});

    QCOMPARE(connected, connects);
    QCOMPARE(socket.Connected(), connects);
    // The peer's port shows the connection went to the live server and not to the refusing
    // address.
    if (connects)
        QCOMPARE(socket.PeerAddress().Port(), live.serverPort());
}

// Creates a QCoreApplication without a GUI, whose event loop the timers and socket notifiers need.
QTEST_GUILESS_MAIN(TestSockComp)
#include "tst_sockcomp.moc"
