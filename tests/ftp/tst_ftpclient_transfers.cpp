// TFtpClient::Upload and Download against the scripted server: event order,
// byte counters, active and passive data connections, failure replies with
// the Handled protocol, and a server that cuts or never opens the data
// connection.

#include "support/ClientSession.h"
#include "support/DefaultSigpipe.h"
#include "support/TestFiles.h"

#include <QTcpServer>
#include <QtTest>


namespace {

// Passive has the client connect to the server. The two active modes differ in when the scripted
// server connects back: as soon as PORT arrives, or only once STOR or RETR comes.
enum class Mode { Passive, ActiveConnectOnPort, ActiveConnectOnTransfer };

// 200000 bytes are three full 65536-byte chunks (196608) plus 3392, so both full and partial
// chunks are sent.
constexpr qint64 ContentSize = 200000;  // several 64 KiB chunks

// A logged-in scripted session in one data-connection mode, with a folder for
// the local side.
class TransferSession : public ScriptedSession {
public:
    // Returns false as soon as the server start, the temporary folder or the login fails. login()
    // is empty on success.
    bool begin(Mode mode)
    {
        if (!start() || !files.isValid() || !login().isEmpty())
            return false;
        // Passive is set after the login, so only the transfers use the chosen mode.
        client.Passive = mode == Mode::Passive;
        // The Passive rows also get OnPort, but the server's connect setting is only used after a
        // PORT, which passive transfers do not send.
        server.setActiveConnect(mode == Mode::ActiveConnectOnTransfer
                                    ? ScriptedFtpServer::ActiveConnect::OnTransfer
                                    : ScriptedFtpServer::ActiveConnect::OnPort);
        return true;
    }

    // The log with PORT's data port masked, since the system chooses it.
    QStringList sequence() const
    {
        QStringList result = events.sequence();
        // The regex keeps the four address fields and replaces the two port bytes, so "> PORT
        // 127,0,0,1,195,80" becomes "> PORT 127,0,0,1,*". Being static, it is compiled only once.
        static const QRegularExpression port("^> PORT (\\d+,\\d+,\\d+,\\d+),\\d+,\\d+$");
        result.replaceInStrings(port, "> PORT \\1,*");
        return result;
    }

    // Passive transfers begin with EPSV. Active transfers send PORT for the loopback address, in
    // the masked form that sequence() produces.
    QString dataCommand() const { return client.Passive ? "> EPSV" : "> PORT 127,0,0,1,*"; }

    // A server of the kind that knows PASV only.
    void refuseExtendedPassive() { server.setReply("EPSV", ScriptedReply::text("500 EPSV not understood.\r\n")); }

    // What a failed transfer reported, in order.
    QStringList outcomes() const
    {
        // Keeps only the outcome events, in order. For example, an unhandled failure shows as two
        // OnFailure(CtCopy) entries.
        return events.log.filter(QRegularExpression("^On(Success|Failure|UnSupportedFunction)"));
    }

    TestFiles files;
};


// Shared by the upload, empty-upload and download tests, so each runs once per Mode.
void addModeRows()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("passive") << Mode::Passive;
    QTest::newRow("active, server connects on PORT") << Mode::ActiveConnectOnPort;
    QTest::newRow("active, server connects on transfer") << Mode::ActiveConnectOnTransfer;
}

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope on
    // return, so the port is no longer listened on.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

// Needed so that QTest::addColumn<Mode> and QFETCH can store Mode values in test rows.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(ScriptedReply)

class TestFtpClientTransfers : public QObject {
    Q_OBJECT
private slots:
    void upload_data() { addModeRows(); }
    void upload();
    void uploadOfEmptyFile_data() { addModeRows(); }
    void uploadOfEmptyFile();
    void download_data() { addModeRows(); }
    void download();
    void downloadOfEmptyFile();
    void announcedByteCount_data();
    void announcedByteCount();
    void pasvAddressIsIgnored_data();
    void pasvAddressIsIgnored();
    void malformedPasvReply_data();
    void malformedPasvReply();
    void failureReplies_data();
    void failureReplies();
    void finalReply_data();
    void finalReply();
    void disconnectFromOnFailure_data();
    void disconnectFromOnFailure();
    void refusedExtendedPassiveFallsBackToPasv();
    void uploadWithoutRemoteName();
    void downloadWithoutLocalName();
    void localFileErrors_data();
    void localFileErrors();
    void transferNotConnected();
    void passiveConnectRefused();
    void activeServerAnswersInsteadOfConnecting_data();
    void activeServerAnswersInsteadOfConnecting();
    void uploadBeyond2GiB();
    void serverCutsDownload();
    void serverResetsUpload();
    void stalledDownloadTimesOut();
    void abortDuringTransfer_data();
    void abortDuringTransfer();
    void abortWhileWaitingForServer();
};

void TestFtpClientTransfers::upload()
{
    QFETCH(Mode, mode);
    TransferSession s;
    QVERIFY(s.begin(mode));
    const QString local = s.files.writeRandom("local.bin", ContentSize);

    QCOMPARE(messageOf([&] { s.client.Upload(local, "up.bin"); }), QString());

    // The server's copy must match the local file byte for byte.
    QCOMPARE(s.server.receivedFile("up.bin"), TestFiles::read(local));
    // The file is large enough for a record of the upload: PWD names the
    // remote file, FEAT tells whether REST STREAM could take it up again.
    QCOMPARE(s.sequence(), QStringList({"> PWD", "> FEAT", s.dataCommand(), "> STOR up.bin", "OnTransactionStart",
                                        "OnPacketSent", "OnTransactionStop", "OnSuccess(CtCopy)"}));
    QCOMPARE(s.client.BytesTotal(), ContentSize);
    // The first packet already reports the full size, so the total is known before any data goes
    // out.
    QCOMPARE(s.events.totalAtPacket.first(), ContentSize);
    QCOMPARE(s.events.progressAtPacket.last(), ContentSize);
    // Progress never goes backwards across packet events.
    QVERIFY(std::is_sorted(s.events.progressAtPacket.begin(), s.events.progressAtPacket.end()));
    QCOMPARE(s.client.BytesSent(), 0LL);  // no transfer in progress
    // A single data connection carries the whole 200000 bytes.
    QCOMPARE(s.server.dataConnections(), 1);
}

void TestFtpClientTransfers::uploadOfEmptyFile()
{
    QFETCH(Mode, mode);
    TransferSession s;
    QVERIFY(s.begin(mode));
    const QString local = s.files.write("empty.bin", "");

    QCOMPARE(messageOf([&] { s.client.Upload(local, "empty.bin"); }), QString());

    QVERIFY(s.server.hasReceived("empty.bin"));
    QCOMPARE(s.server.receivedFile("empty.bin").size(), 0);
    // There is no OnPacketSent, since there is nothing to send. A data connection still opens and
    // closes, as the count below shows.
    QCOMPARE(s.sequence(), QStringList({s.dataCommand(), "> STOR empty.bin", "OnTransactionStart",
                                        "OnTransactionStop", "OnSuccess(CtCopy)"}));
    // An empty upload ends with a total of 0.
    QCOMPARE(s.client.BytesTotal(), 0LL);
    QCOMPARE(s.server.dataConnections(), 1);
}

void TestFtpClientTransfers::download()
{
    QFETCH(Mode, mode);
    TransferSession s;
    QVERIFY(s.begin(mode));
    const QByteArray content = TestFiles::randomBytes(ContentSize);
    s.server.setFile("down.bin", content);
    const QString local = s.files.path("down.bin");

    QCOMPARE(messageOf([&] { s.client.Download("down.bin", local); }), QString());

    QCOMPARE(TestFiles::read(local), content);
    // SIZE and MDTM are asked before the data connection. OnTransactionStop is expected twice for
    // a download.
    QCOMPARE(s.sequence(),
             QStringList({"> SIZE down.bin", "> MDTM down.bin", s.dataCommand(), "> RETR down.bin", "OnTransactionStart", "OnPacketRecvd",
                          "OnTransactionStop", "OnTransactionStop", "OnSuccess(CtCopy)"}));
    QCOMPARE(s.events.totalAtPacket.first(), ContentSize);  // announced in the RETR reply
    QCOMPARE(s.events.progressAtPacket.last(), ContentSize);
    QCOMPARE(s.client.BytesTotal(), ContentSize);
    // BytesRecvd returns to 0 once the transfer is over, as BytesSent does for uploads.
    QCOMPARE(s.client.BytesRecvd(), 0LL);
}

void TestFtpClientTransfers::downloadOfEmptyFile()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.server.setFile("empty.bin", "");
    // The stale content proves the local file is replaced by the empty download, not left as it
    // was.
    const QString local = s.files.write("empty.bin", "stale local content");

    QCOMPARE(messageOf([&] { s.client.Download("empty.bin", local); }), QString());

    QCOMPARE(TestFiles::read(local), QByteArray(""));
    // Zero bytes produce no packet event at all.
    QCOMPARE(s.events.count("OnPacketRecvd"), 0);
    QCOMPARE(s.client.BytesTotal(), 0LL);
    QCOMPARE(s.outcomes(), QStringList{"OnSuccess(CtCopy)"});
}

void TestFtpClientTransfers::announcedByteCount_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("error");

    // {size} stands for the file's size, as the announced column of ContentSize shows.
    QTest::newRow("count in the reply")
        << QByteArray("150 Opening BINARY mode data connection for down.bin ({size} bytes).\r\n")
        << qint64(ContentSize) << "";
    // More than arrives: the download is short.
    QTest::newRow("count beyond 4 GiB")
        << QByteArray("150 Opening data connection (5000000000 bytes).\r\n") << qint64(5000000000)
        << "received 200000 bytes of the 5000000000 the server announced";
    QTest::newRow("count in capitals") << QByteArray("150 Sending {size} BYTES.\r\n") << qint64(ContentSize)
                                       << "";
    // A reply with no count announces 0.
    QTest::newRow("no count") << QByteArray("150 Opening data connection.\r\n") << qint64(0) << "";
    // The nearest digits before "bytes" are the reply code's; they announce
    // no size.
    QTest::newRow("only the reply code before bytes") << QByteArray("150 Sending bytes.\r\n") << qint64(150)
                                                      << "";
    // The last line of the reply decides; the first line's count is dropped.
    QTest::newRow("count in the first line only")
        << QByteArray("150-Opening ({size} bytes)\r\n150 Go.\r\n") << qint64(0) << "";
    QTest::newRow("count in the last line")
        << QByteArray("150-Opening\r\n150 Sending {size} bytes.\r\n") << qint64(ContentSize) << "";
}

void TestFtpClientTransfers::announcedByteCount()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, announced);
    QFETCH(QString, error);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.server.setFile("down.bin", TestFiles::randomBytes(ContentSize));
    s.server.setReply("RETR", ScriptedReply::text(reply));

    QCOMPARE(messageOf([&] { s.client.Download("down.bin", s.files.path("down.bin")); }), error);

    // At least one packet event must occur, and every one of them reports the announced total.
    QVERIFY(!s.events.totalAtPacket.isEmpty());
    for (qint64 total : s.events.totalAtPacket)
        QCOMPARE(total, announced);
    // Once the data connection has closed, the count is what arrived.
    QCOMPARE(s.client.BytesTotal(), ContentSize);
    // A short download is an unhandled failure, so OnFailure runs twice.
    QCOMPARE(s.outcomes(), error.isEmpty() ? QStringList{"OnSuccess(CtCopy)"}
                                           : QStringList({"OnFailure(CtCopy)", "OnFailure(CtCopy)"}));
}

void TestFtpClientTransfers::pasvAddressIsIgnored_data()
{
    QTest::addColumn<QByteArray>("reply");

    // The data listener takes connections on 127.0.0.1 only, so following
    // the announced address would fail.
    QTest::newRow("other loopback address")
        << QByteArray("227 Entering Passive Mode (127,0,0,2,{p1},{p2}).\r\n");
    // Fields above 255 cannot be an IPv4 address. The download still succeeds, which shows that
    // only the port bytes {p1} and {p2} are used.
    QTest::newRow("no address at all") << QByteArray("227 Entering Passive Mode (999,888,777,666,{p1},{p2})\r\n");
}

void TestFtpClientTransfers::pasvAddressIsIgnored()
{
    QFETCH(QByteArray, reply);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    // EPSV is refused first, because otherwise the client never asks PASV, the reply under test.
    s.refuseExtendedPassive();
    s.server.setReply("PASV", ScriptedReply::text(reply));
    s.server.setFile("down.bin", "content");

    QCOMPARE(messageOf([&] { s.client.Download("down.bin", s.files.path("down.bin")); }), QString());
    QCOMPARE(TestFiles::read(s.files.path("down.bin")), QByteArray("content"));
    QCOMPARE(s.outcomes(), QStringList{"OnSuccess(CtCopy)"});
}

void TestFtpClientTransfers::malformedPasvReply_data()
{
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("no list") << QByteArray("227 Entering Passive Mode.\r\n");
    QTest::newRow("letters for a port byte") << QByteArray("227 Entering Passive Mode (127,0,0,1,ab,12).\r\n");
    QTest::newRow("five fields") << QByteArray("227 Entering Passive Mode (127,0,0,1,12).\r\n");
    QTest::newRow("empty port byte") << QByteArray("227 Entering Passive Mode (127,0,0,1,,12).\r\n");
}

void TestFtpClientTransfers::malformedPasvReply()
{
    QFETCH(QByteArray, reply);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.refuseExtendedPassive();
    // The bad reply is queued for one PASV only: the second download below expects PASV to work.
    s.server.queueReply("PASV", ScriptedReply::text(reply));
    s.server.setFile("down.bin", "content");
    const QString local = s.files.path("down.bin");

    QString type;
    // The second argument receives the name of the exception type.
    messageOf([&] { s.client.Download("down.bin", local); }, &type);

    // The error must not be an FTPException. The fault is in parsing the reply, not a failure
    // reply from the server, and such errors give only one OnFailure.
    QVERIFY2(!type.isEmpty() && type != "FTPException", qPrintable(type));
    // The log stops at PASV, so no RETR was sent.
    QCOMPARE(s.events.log, QStringList({"> SIZE down.bin", "> MDTM down.bin", "> EPSV", "> PASV", "OnFailure(CtCopy)"}));
    // The local file is never created when the transfer fails before RETR.
    QVERIFY(!QFile::exists(local));

    // The failed transfer released everything: the next one works.
    s.events.clear();
    QCOMPARE(messageOf([&] { s.client.Download("down.bin", local); }), QString());
    QCOMPARE(s.outcomes(), QStringList{"OnSuccess(CtCopy)"});
}

void TestFtpClientTransfers::failureReplies_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QStringList>("outcomes");

    const QString failure = "OnFailure(CtCopy)";
    const QString unsupported = "OnUnSupportedFunction(CtCopy)";
    const QByteArray denied = "550 Permission denied.\r\n";

    // Unhandled, OnFailure runs once for the reply and once more for the
    // FTPException before it leaves the operation.
    QTest::newRow("PASV 500") << Mode::Passive << true << "PASV" << QByteArray("500 PASV not understood.\r\n")
                              << false << QStringList{failure, failure};
    QTest::newRow("PASV 500, handled") << Mode::Passive << true << "PASV"
                                       << QByteArray("500 PASV not understood.\r\n") << true
                                       << QStringList{failure};
    QTest::newRow("EPSV 421") << Mode::Passive << true << "EPSV" << QByteArray("421 Too many connections.\r\n")
                              << false << QStringList{failure, failure};
    // A port of 0 in the EPSV reply counts as a failure.
    QTest::newRow("EPSV without a port") << Mode::Passive << false << "EPSV"
                                         << QByteArray("229 Extended Passive Mode (|||0|)\r\n") << false
                                         << QStringList{failure, failure};
    QTest::newRow("PORT 501") << Mode::ActiveConnectOnPort << true << "PORT"
                              << QByteArray("501 Illegal PORT command.\r\n") << false
                              << QStringList{failure, failure};
    // 301 is not a 2xx reply, so PORT counts as refused.
    QTest::newRow("PORT 301") << Mode::ActiveConnectOnPort << false << "PORT" << QByteArray("301 Odd.\r\n")
                              << false << QStringList{failure, failure};
    QTest::newRow("STOR 550") << Mode::Passive << true << "STOR" << denied << false
                              << QStringList{failure, failure};
    QTest::newRow("STOR 550, handled") << Mode::Passive << true << "STOR" << denied << true
                                       << QStringList{failure};
    QTest::newRow("STOR 550, active") << Mode::ActiveConnectOnTransfer << true << "STOR" << denied << false
                                      << QStringList{failure, failure};
    // A 502 to STOR adds OnUnSupportedFunction ahead of the two failures. The RETR 502 row below
    // does not.
    QTest::newRow("STOR 502") << Mode::Passive << true << "STOR" << QByteArray("502 Not here.\r\n") << false
                              << QStringList{unsupported, failure, failure};
    QTest::newRow("STOR 553") << Mode::Passive << true << "STOR" << QByteArray("553 Bad name.\r\n") << false
                              << QStringList{failure, failure};
    QTest::newRow("RETR 550") << Mode::Passive << false << "RETR" << QByteArray("550 No such file.\r\n")
                              << false << QStringList{failure, failure};
    QTest::newRow("RETR 550, handled") << Mode::ActiveConnectOnPort << false << "RETR"
                                       << QByteArray("550 No such file.\r\n") << true << QStringList{failure};
    QTest::newRow("RETR 502") << Mode::Passive << false << "RETR" << QByteArray("502 Not here.\r\n") << false
                              << QStringList{failure, failure};
}

void TestFtpClientTransfers::failureReplies()
{
    QFETCH(Mode, mode);
    QFETCH(bool, upload);
    QFETCH(QString, verb);
    QFETCH(QByteArray, reply);
    QFETCH(bool, handled);
    QFETCH(QStringList, outcomes);
    TransferSession s;
    QVERIFY(s.begin(mode));
    // The PASV rows must refuse EPSV first, or PASV would never be asked.
    if (verb == "PASV")
        s.refuseExtendedPassive();
    s.server.queueReply(verb, ScriptedReply::text(reply));
    s.server.setFile("remote.bin", "content");
    // When handled is true, the OnFailure handler marks the failure as handled. No exception
    // follows, and OnFailure runs only once.
    s.events.handleFailures = handled;
    const QString local = upload ? s.files.write("local.bin", "content") : s.files.path("local.bin");

    QString type;
    const QString message = messageOf([&] {
        if (upload)
            s.client.Upload(local, "remote.bin");
        else
            s.client.Download("remote.bin", local);
    }, &type);

    // Unhandled, the message is the whole reply with its CRLF.
    QCOMPARE(message, handled ? QString() : QString::fromUtf8(reply));
    QCOMPARE(type, handled ? QString() : QString("FTPException"));
    QCOMPARE(s.outcomes(), outcomes);
    // The failure comes before any data flows, so no transaction starts.
    QCOMPARE(s.events.count("OnTransactionStart"), 0);
    // An upload keeps its local source; a download creates no local file.
    QCOMPARE(QFile::exists(local), upload);
    QVERIFY(!s.server.hasReceived("remote.bin"));

    // The control connection stays open and in step.
    s.client.DoCommand("NOOP");
    QCOMPARE(s.client.LastReply(), QString("200 NOOP ok.\r\n"));
}

void TestFtpClientTransfers::finalReply_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QStringList>("outcomes");

    const QStringList success{"OnSuccess(CtCopy)"};
    const QStringList handledFailure{"OnFailure(CtCopy)"};
    const QStringList failure{"OnFailure(CtCopy)", "OnFailure(CtCopy)"};
    const QByteArray aborted = "426 Connection closed; transfer aborted.\r\n";
    const QByteArray localError = "451 Local error in processing.\r\n";

    // addRow builds each row's name from the format, such as "upload, 226" and "download, 426,
    // handled".
    for (bool upload : {true, false}) {
        const char* op = upload ? "upload" : "download";
        QTest::addRow("%s, 226", op) << upload << QByteArray("226 Transfer complete.\r\n") << false << success;
        QTest::addRow("%s, 250", op) << upload << QByteArray("250 Done.\r\n") << false << success;
        QTest::addRow("%s, multi-line 226", op)
            << upload << QByteArray("226-Transfer complete.\r\nThank you\r\n226 Bye.\r\n") << false << success;
        QTest::addRow("%s, 426", op) << upload << aborted << false << failure;
        QTest::addRow("%s, 426, handled", op) << upload << aborted << true << handledFailure;
        QTest::addRow("%s, 451", op) << upload << localError << false << failure;
        QTest::addRow("%s, 550", op) << upload << QByteArray("550 Disk full.\r\n") << false << failure;
    }
}

void TestFtpClientTransfers::finalReply()
{
    QFETCH(bool, upload);
    QFETCH(QByteArray, reply);
    QFETCH(bool, handled);
    QFETCH(QStringList, outcomes);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    // The final reply is the one the server sends after the data connection, which is the verdict
    // on the transfer.
    s.server.setFinalReply(reply);
    s.server.setFile("remote.bin", "content");
    s.events.handleFailures = handled;
    const QString local = upload ? s.files.write("local.bin", "content") : s.files.path("local.bin");

    QString type;
    const QString message = messageOf([&] {
        if (upload)
            s.client.Upload(local, "remote.bin");
        else
            s.client.Download("remote.bin", local);
    }, &type);

    // Two outcome entries mean the failure was not handled and an FTPException was thrown.
    const bool raised = outcomes.size() == 2;
    QCOMPARE(message, raised ? QString::fromUtf8(reply) : QString());
    QCOMPARE(type, raised ? QString("FTPException") : QString());
    QCOMPARE(s.outcomes(), outcomes);
    // The data itself went through before the server's verdict; a download
    // the server calls failed never reaches its local file.
    QCOMPARE(s.events.count("OnTransactionStart"), 1);
    if (upload)
        QCOMPARE(s.server.receivedFile("remote.bin"), QByteArray("content"));
    else if (outcomes == QStringList{"OnSuccess(CtCopy)"})
        QCOMPARE(TestFiles::read(local), QByteArray("content"));
    else
        QVERIFY(!QFile::exists(local));

    s.client.DoCommand("NOOP");
    QCOMPARE(s.client.LastReply(), QString("200 NOOP ok.\r\n"));
}

void TestFtpClientTransfers::disconnectFromOnFailure_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("log");

    const QByteArray denied = "550 Permission denied.\r\n";
    // Disconnecting sends QUIT and fires OnDisconnect, and both appear in the log right after the
    // first OnFailure.
    const QStringList quit{"> QUIT", "OnDisconnect"};
    const QString failure = "OnFailure(CtCopy)";

    QTest::newRow("MKD 550") << "MKD" << "MKD" << denied
                             << QStringList{"> MKD new", "OnFailure(CtMakeDir)"} + quit;
    // A transfer calls OnFailure again for the exception; by then there is
    // nothing left to disconnect.
    QTest::newRow("STOR 550") << "upload" << "STOR" << denied
                              << QStringList{"> EPSV", "> STOR remote.bin", failure} + quit + QStringList{failure};
    QTest::newRow("RETR 550") << "download" << "RETR" << denied
                              << QStringList{"> SIZE remote.bin", "> MDTM remote.bin", "> EPSV", "> RETR remote.bin", failure} + quit + QStringList{failure};
}

void TestFtpClientTransfers::disconnectFromOnFailure()
{
    QFETCH(QString, operation);
    QFETCH(QString, verb);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, log);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.server.queueReply(verb, ScriptedReply::text(reply));
    s.server.setFile("remote.bin", "content");
    const QString local = s.files.write("local.bin", "content");
    // Like the run driver: a failure that is not ignored ends the session.
    s.client.OnFailure.Subscribe(&s.events, [&](bool&, TCmdType) { s.client.Disconnect(); });

    QString type;
    const QString message = messageOf([&] {
        if (operation == "upload")
            s.client.Upload(local, "remote.bin");
        else if (operation == "download")
            s.client.Download("remote.bin", local);
        else
            s.client.DoCommand("MKD new");
    }, &type);

    QCOMPARE(message, QString::fromUtf8(reply));
    QCOMPARE(type, QString("FTPException"));
    // The exact sequence shows QUIT and OnDisconnect between the transfer's two OnFailure calls.
    QCOMPARE(s.events.sequence(), log);
    // The session is closed, and the guard not firing shows that the second OnFailure did not hang
    // on the closed connection.
    QVERIFY(!s.client.Connected());
    QVERIFY(!s.guard.fired());
}

// Asked once per session: after the refusal every transfer asks PASV.
void TestFtpClientTransfers::refusedExtendedPassiveFallsBackToPasv()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.refuseExtendedPassive();
    const QString local = s.files.write("local.bin", "content");

    QCOMPARE(messageOf([&] { s.client.Upload(local, "a.bin"); }), QString());
    QCOMPARE(messageOf([&] { s.client.Upload(local, "b.bin"); }), QString());

    // After one refusal, EPSV is never asked again in this session.
    QCOMPARE(s.server.commands(), QStringList({"EPSV", "PASV", "STOR a.bin", "PASV", "STOR b.bin"}));
    QCOMPARE(s.server.receivedFile("b.bin"), QByteArray("content"));
}

void TestFtpClientTransfers::uploadWithoutRemoteName()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    // Report level 1 makes events.statuses record the STOR line checked below.
    s.client.ReportLevel = 1;
    const QString local = s.files.write("named.bin", "content");

    QCOMPARE(messageOf([&] { s.client.Upload(local, ""); }), QString());

    // With an empty remote name, the STOR command uses the local file's own name.
    QCOMPARE(s.server.commands(), QStringList({"EPSV", "STOR named.bin"}));
    QCOMPARE(s.server.receivedFile("named.bin"), QByteArray("content"));
    // The status line shows the full local path, while the command sent uses only the file name.
    QVERIFY2(s.events.statuses.contains("STOR " + local), qPrintable(s.events.statuses.join('|')));
}

void TestFtpClientTransfers::downloadWithoutLocalName()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.server.setFile("remote.bin", "content");
    const QString previous = QDir::currentPath();
    // Changing the current directory affects the whole process. It is restored right after the
    // download and before any comparison, because a failed QCOMPARE returns from the test and
    // would leave it changed.
    QVERIFY(QDir::setCurrent(s.files.folder()));

    const QString message = messageOf([&] { s.client.Download("remote.bin", ""); });
    QDir::setCurrent(previous);

    QCOMPARE(message, QString());
    // With an empty local name, the file lands in the current directory under its remote name.
    QCOMPARE(TestFiles::read(s.files.path("remote.bin")), QByteArray("content"));
}

void TestFtpClientTransfers::localFileErrors_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QStringList>("commands");

    // Both open their local file before they negotiate a data connection.
    QTest::newRow("upload of a missing file") << true << QStringList();
    QTest::newRow("download into a missing folder") << false << QStringList();
}

void TestFtpClientTransfers::localFileErrors()
{
    QFETCH(bool, upload);
    QFETCH(QStringList, commands);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.server.setFile("remote.bin", "content");
    // The folder "missing" does not exist, so the upload finds no source and the download has
    // nowhere to write.
    const QString local = s.files.path("missing/local.bin");

    QString type;
    messageOf([&] {
        if (upload)
            s.client.Upload(local, "remote.bin");
        else
            s.client.Download("remote.bin", local);
    }, &type);

    // The error is local, so it is not an FTPException. It gives a single OnFailure, sends no
    // command and leaves the control connection open.
    QVERIFY(!type.isEmpty() && type != "FTPException");
    QCOMPARE(s.outcomes(), QStringList{"OnFailure(CtCopy)"});
    QCOMPARE(s.server.commands(), commands);
    QVERIFY(s.client.Connected());
}

void TestFtpClientTransfers::transferNotConnected()
{
    RecordedClient c;
    // The client is configured but never started or logged in, so every transfer finds no
    // connection.
    c.target(1, "tester", "secret");
    TestFiles files;
    const QString local = files.write("local.bin", "content");

    QCOMPARE(messageOf([&] { c.client.Upload(local, "remote.bin"); }), QString("Not Connected"));
    QCOMPARE(messageOf([&] { c.client.Download("remote.bin", local); }), QString("Not Connected"));
    // Each call fires OnConnectionRequired and then OnFailure once, and throws "Not Connected".
    QCOMPARE(c.events.log, QStringList({"OnConnectionRequired", "OnFailure(CtCopy)",
                                        "OnConnectionRequired", "OnFailure(CtCopy)"}));
}

void TestFtpClientTransfers::passiveConnectRefused()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    const quint16 port = closedPort();
    // The EPSV reply points at the closed port, so the passive connect is refused. The result is
    // an ESockError with a single OnFailure and no STOR sent.
    s.server.queueReply("EPSV", ScriptedReply::text(QStringLiteral("229 Extended Passive Mode (|||%1|)\r\n")
                                                        .arg(port)
                                                        .toUtf8()));
    const QString local = s.files.write("local.bin", "content");

    QString type;
    QCOMPARE(messageOf([&] { s.client.Upload(local, "remote.bin"); }, &type), QString("Connection Failed"));
    QCOMPARE(type, QString("ESockError"));
    QCOMPARE(s.events.log, QStringList({"> EPSV", "OnFailure(CtCopy)"}));
}

void TestFtpClientTransfers::activeServerAnswersInsteadOfConnecting_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestFtpClientTransfers::activeServerAnswersInsteadOfConnecting()
{
    QFETCH(bool, upload);
    TransferSession s;
    QVERIFY(s.begin(Mode::ActiveConnectOnTransfer));
    // begin() set OnTransfer, and this overrides it so the server never connects back at all.
    s.server.setActiveConnect(ScriptedFtpServer::ActiveConnect::Never);
    s.server.setFile("remote.bin", "content");
    // Like vsftpd when it cannot reach the client: 150, then 425.
    s.server.queueReply(upload ? "STOR" : "RETR",
                        ScriptedReply::split({"150 Opening data connection.\r\n",
                                              "425 Failed to establish connection.\r\n"},
                                             100));
    const QString local = upload ? s.files.write("local.bin", "content") : s.files.path("local.bin");

    QString type;
    const QString message = messageOf([&] {
        if (upload)
            s.client.Upload(local, "remote.bin");
        else
            s.client.Download("remote.bin", local);
    }, &type);

    // The second line of the reply, the 425, is what is thrown.
    QCOMPARE(message, QString("425 Failed to establish connection.\r\n"));
    QCOMPARE(type, QString("FTPException"));
    // No data connection came, so no transaction started, and the control connection still answers
    // NOOP.
    QCOMPARE(s.outcomes(), QStringList({"OnFailure(CtCopy)", "OnFailure(CtCopy)"}));
    QCOMPARE(s.events.count("OnTransactionStart"), 0);
    s.client.DoCommand("NOOP");
    QCOMPARE(s.client.LastReply(), QString("200 NOOP ok.\r\n"));
    QVERIFY(!s.guard.fired());
}

void TestFtpClientTransfers::uploadBeyond2GiB()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    // With stored content off, only receivedSize is checked below.
    s.server.setKeepStoredContent(false);
    // A sparse file: large on the wire, cheap on disk.
    const qint64 size = (qint64(1) << 31) + 65537;
    QFile file(s.files.path("large.bin"));
    // resize() extends the file without writing data, which is what makes it sparse.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();
    // 2 GiB through a server in this same process takes seconds of CPU; the
    // guard is for hangs, not for a loaded machine.
    s.guard.arm(180000);

    QCOMPARE(messageOf([&] { s.client.Upload(file.fileName(), "large.bin"); }), QString());

    QCOMPARE(s.server.receivedSize("large.bin"), size);
    QCOMPARE(s.client.BytesTotal(), size);
    QCOMPARE(s.events.totalAtPacket.first(), size);
    QCOMPARE(s.events.progressAtPacket.last(), size);
    QCOMPARE(s.outcomes(), QStringList{"OnSuccess(CtCopy)"});
}

void TestFtpClientTransfers::serverCutsDownload()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    const QByteArray content = TestFiles::randomBytes(ContentSize);
    s.server.setFile("down.bin", content);
    // The server closes the data connection after 50000 of the 200000 bytes and then answers 426.
    s.server.setDataCut(50000, ScriptedFtpServer::DataCut::Close);
    s.server.setFinalReply("426 Connection closed; transfer aborted.\r\n");
    const QString local = s.files.path("down.bin");

    QString type;
    messageOf([&] { s.client.Download("down.bin", local); }, &type);

    QCOMPARE(type, QString("FTPException"));
    QCOMPARE(s.outcomes(), QStringList({"OnFailure(CtCopy)", "OnFailure(CtCopy)"}));
    // The partial download is not kept as the local file.
    QVERIFY(!QFile::exists(local));
    // BytesTotal reports what actually arrived, 50000, not the file's full size.
    QCOMPARE(s.client.BytesTotal(), 50000LL);
}

void TestFtpClientTransfers::serverResetsUpload()
{
    DefaultSigpipe sigpipe;
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    // The server resets the data connection after 65536 bytes.
    s.server.setDataCut(65536, ScriptedFtpServer::DataCut::Reset);
    s.server.setFinalReply("426 Connection reset; transfer aborted.\r\n");
    // Larger than the socket buffers, so sends are still due after the reset.
    const QString local = s.files.writeRandom("big.bin", 16 * 1024 * 1024);

    QString type;
    messageOf([&] { s.client.Upload(local, "big.bin"); }, &type);

    // Only loose outcomes are required: some exception, at least one OnFailure, and no OnSuccess.
    QVERIFY(!type.isEmpty());
    QVERIFY(s.events.count("OnFailure(CtCopy)") >= 1);
    QCOMPARE(s.events.count("OnSuccess(CtCopy)"), 0);
    QVERIFY(!s.guard.fired());
}

void TestFtpClientTransfers::stalledDownloadTimesOut()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    s.server.setFile("down.bin", TestFiles::randomBytes(ContentSize));
    // The server stops sending after 50000 bytes but keeps the connection open.
    s.server.setDataCut(50000, ScriptedFtpServer::DataCut::Stall);
    // The data connection inherits the time-out; it ends the wait for data.
    s.client.TimeOut = 300;

    QString type;
    const QString message = messageOf([&] { s.client.Download("down.bin", s.files.path("down.bin")); }, &type);

    // The timed-out download reports "Socket send aborted" as an EAbortError, with a single
    // OnFailure.
    QCOMPARE(message, QString("Socket send aborted"));
    QCOMPARE(type, QString("EAbortError"));
    QCOMPARE(s.outcomes(), QStringList{"OnFailure(CtCopy)"});
    QVERIFY(!s.guard.fired());
}

void TestFtpClientTransfers::abortDuringTransfer_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestFtpClientTransfers::abortDuringTransfer()
{
    QFETCH(bool, upload);
    TransferSession s;
    QVERIFY(s.begin(Mode::Passive));
    // 4 MiB spans many packets, so aborting in the first packet event stops a transfer that is
    // still running.
    const int size = 4 * 1024 * 1024;
    s.server.setFile("remote.bin", TestFiles::randomBytes(size));
    const QString local = upload ? s.files.writeRandom("local.bin", size) : s.files.path("local.bin");
    auto& packetEvent = upload ? s.client.OnPacketSent : s.client.OnPacketRecvd;
    // Every packet event calls Abort, but only one event is expected, so the abort takes effect at
    // once.
    packetEvent.Subscribe(&s.events, [&](QObject*) { s.client.Abort(); });

    QString type;
    const QString message = messageOf([&] {
        if (upload)
            s.client.Upload(local, "remote.bin");
        else
            s.client.Download("remote.bin", local);
    }, &type);

    QCOMPARE(message, QString("Socket send aborted"));
    QCOMPARE(type, QString("EAbortError"));
    QCOMPARE(s.events.count(upload ? "OnPacketSent" : "OnPacketRecvd"), 1);
    QCOMPARE(s.outcomes(), QStringList{"OnFailure(CtCopy)"});
    // The abort ends only the transfer; the control connection stays up.
    QVERIFY(s.client.Connected());
}

void TestFtpClientTransfers::abortWhileWaitingForServer()
{
    TransferSession s;
    QVERIFY(s.begin(Mode::ActiveConnectOnTransfer));
    s.server.setActiveConnect(ScriptedFtpServer::ActiveConnect::Never);
    const QString local = s.files.write("local.bin", "content");
    // After 300 ms the client is still waiting for a connection from the server that never comes.
    // Abort cancels that wait and gives "Accepting Canceled".
    QTimer::singleShot(300, &s.client, [&] { s.client.Abort(); });

    QString type;
    QCOMPARE(messageOf([&] { s.client.Upload(local, "remote.bin"); }, &type), QString("Accepting Canceled"));
    QCOMPARE(type, QString("ESockError"));
    QCOMPARE(s.outcomes(), QStringList{"OnFailure(CtCopy)"});
    QVERIFY(!s.guard.fired());
}

QTEST_GUILESS_MAIN(TestFtpClientTransfers)
#include "tst_ftpclient_transfers.moc"
