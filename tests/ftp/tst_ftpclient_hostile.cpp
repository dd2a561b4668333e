// TFtpClient against servers in another process that misbehave on purpose
// (hostile_ftpd.py): cut, reset, short or endless data connections, late,
// codeless, preliminary, endless or oddly closed replies, endless listings,
// an upload nobody reads, a third party on the active data port, a reset
// control connection; lines with line breaks that must never reach the
// server. Each case checks the outcome, the reason given at the failure
// event, that a local target is untouched, and that the next command still
// gets its own reply.

#include "support/ClientSession.h"
#include "support/DefaultSigpipe.h"
#include "support/HostileFtpServer.h"
#include "support/TestFiles.h"

#include "ftp/ResumeRecord.h"

#include <QDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// What each local target holds before a download. Reading it back unchanged shows a failed
// download left the target untouched.
const QByteArray OldContent = "the good local file\n";

// A RecordedClient bound to one HostileFtpServer scenario and a TestFiles folder. start() must
// succeed before login(), which notes how many commands the login took so later checks see only
// what followed.
class HostileSession : public RecordedClient {
public:
    explicit HostileSession(const QString& scenario) : server(scenario) {}

    bool start()
    {
        // If the server did not start or the folder is not usable, the client is left without a
        // target. Callers then print server.errorString().
        if (!server.start() || !files.isValid())
            return false;
        target(server.port(), server.user(), server.password());
        // Subscribed before the login, so the handlers record reasons from the login too. login()
        // then drops them.
        keepReasonsAtFailureEvents();
        return true;
    }

    // Commands the server received after the login.
    QStringList commandsSinceLogin() const { return server.commands().mid(FLoginCommands); }

    QString login() override
    {
        const QString error = RecordedClient::login();
        // Counting here lets commandsSinceLogin() skip the login's commands, however many there
        // were.
        FLoginCommands = int(server.commands().size());
        // Reasons from the login are dropped, so tests see only those of the operation under test.
        reasons.clear();
        return error;
    }

    // The next command is paired with its own reply.
    bool noopGetsItsReply()
    {
        // Any exception from NOOP counts as the connection no longer being usable.
        if (!messageOf([this] { client.DoCommand("NOOP"); }).isEmpty())
            return false;
        // Both sides must agree: the reply is NOOP's own, and the server's last command is NOOP.
        // No leftover reply from an earlier transfer was taken for it.
        return client.LastReply() == "200 NOOP ok.\r\n" && server.commands().last() == "NOOP";
    }

    // The files in the local folder, hidden ones too.
    QStringList localFiles() const
    {
        // Lets tests show that a failed download leaves no temporary or part file beside the
        // target.
        return QDir(files.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    HostileFtpServer server;
    TestFiles files;
    // "<event>: <FailureReason as it stood when the event fired>"
    QStringList reasons;

private:
    // Each entry is prefixed with the event name. Tests strip the prefix, for example with mid(11)
    // for "OnFailure: ".
    void keepReasonsAtFailureEvents()
    {
        client.OnFailure.Subscribe(&events, [this](bool&, TCmdType) {
            reasons << "OnFailure: " + client.FailureReason();
        });
        client.OnError.Subscribe(&events, [this](QObject*, quint16, const QString&) {
            reasons << "OnError: " + client.FailureReason();
        });
        client.OnConnectionFailed.Subscribe(&events, [this](QObject*) {
            reasons << "OnConnectionFailed: " + client.FailureReason();
        });
    }

    // Zero until login() runs, so commandsSinceLogin() before that returns every command.
    int FLoginCommands = 0;
};

// Files may grow only to a limit while it lives; a write beyond fails with
// EFBIG instead of a signal.
class FileSizeLimit {
public:
    // Only the soft limit rlim_cur is lowered. rlim_max is untouched, so the destructor may raise
    // the limit back to the saved value.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FBefore);
        // std::signal returns the previous handler, which is kept for the destructor to put back.
        FSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FBefore;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FBefore);
        std::signal(SIGXFSZ, FSignal);
    }

private:
    rlimit FBefore{};
    void (*FSignal)(int) = nullptr;
};

}  // namespace

class TestFtpClientHostile : public QObject {
    Q_OBJECT
private slots:
    void downloadThatIsNotWholeFails_data();
    void downloadThatIsNotWholeFails();
    void downloadStopsAtTheAnnouncedSize_data();
    void downloadStopsAtTheAnnouncedSize();
    void listingBoundsHold_data();
    void listingBoundsHold();
    void listingLinesArriveAsTheyCome();
    void endlessReplyEndsTheConnection();
    void stoppedUploadIsNoSuccess_data();
    void stoppedUploadIsNoSuccess();
    void resetWhileWaitingForAReply();
    void repliesEndAtABareCode();
    void finalReplyIsReadAfterTheTransferEndedEarly_data();
    void finalReplyIsReadAfterTheTransferEndedEarly();
    void activeModeTakesDataOnlyFromTheServer();
    void codelessReplyIsAFailure_data();
    void codelessReplyIsAFailure();
    void preliminaryReplyIsFollowedByTheFinalOne_data();
    void preliminaryReplyIsFollowedByTheFinalOne();
    void dripFedDialogWorks();
    void passiveReplyOutOfRangeFails_data();
    void passiveReplyOutOfRangeFails();
    void lineBreaksNeverReachTheServer_data();
    void lineBreaksNeverReachTheServer();
    void longCommandIsSentWhole();
    void refusedBinaryTypeStillLogsIn();
    void failureReasons();
};

void TestFtpClientHostile::downloadThatIsNotWholeFails_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");  // a pattern

    const QString reset = "10054:Connection reset by peer";
    // The local data port varies, so the reset reason matches any port with \d+.
    const QString resetReason = "^127\\.0\\.0\\.1 port \\d+: Connection reset by peer$";
    // The data connection ends after half the announced bytes, and the 226 that follows must not
    // turn that into a success.
    const QString shortReason = "received 100000 bytes of the 200000 the server announced";
    for (bool passive : {true, false}) {
        const char* mode = passive ? "passive" : "active";
        QTest::addRow("reset after part, %s", mode) << "reset-after-part" << passive << reset << resetReason;
        QTest::addRow("short, then 226, %s", mode)
            << "short-then-226" << passive << shortReason << "^" + QRegularExpression::escape(shortReason) + "$";
    }
    // SIZE tells when the 150 reply does not; the 150 reply when SIZE is refused.
    const QString shortOfSize = "received 1000000 bytes of the 2000000 the server announced";
    // The reasons quote the size each scenario announces, not the file's own size.
    QTest::newRow("short of SIZE, 150 without a size")
        << "short-after-size" << true << shortOfSize << "^" + QRegularExpression::escape(shortOfSize) + "$";
    QTest::newRow("short of the 150's size, SIZE refused")
        << "short-no-size" << true << shortReason << "^" + QRegularExpression::escape(shortReason) + "$";
    // A 426 final reply after all the data still fails. The message is the raw line, and the
    // reason is the same line without CR LF.
    QTest::newRow("426 after the data") << "426-after-data" << true
                                        << "426 Connection closed; transfer aborted.\r\n"
                                        << "^426 Connection closed; transfer aborted\\.$";
}

void TestFtpClientHostile::downloadThatIsNotWholeFails()
{
    QFETCH(QString, scenario);
    QFETCH(bool, passive);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    HostileSession s(scenario);
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = passive;
    // As large as the short scenarios announce: SIZE agrees with them.
    QFile remote(s.server.homePath("down.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(TestFiles::randomBytes(200000)) == 200000);
    remote.close();
    const QString local = s.files.write("down.bin", OldContent);

    QCOMPARE(messageOf([&] { s.client.Download("down.bin", local); }), message);

    QVERIFY(!s.events.log.contains("OnSuccess(CtCopy)"));
    QVERIFY(!s.reasons.isEmpty());
    // mid(11) strips "OnFailure: ", eleven characters. Every row therefore expects the first
    // recorded reason to come from OnFailure: an "OnError: " entry would be cut into the address
    // and not match.
    QVERIFY2(QRegularExpression(reason).match(s.reasons.first().mid(11)).hasMatch(), qPrintable(s.reasons.first()));
    // Unchanged content and a folder holding only down.bin show that neither the target nor a part
    // file was written.
    QCOMPARE(TestFiles::read(local), OldContent);
    QCOMPARE(s.localFiles(), QStringList{"down.bin"});
    QVERIFY(s.noopGetsItsReply());
    QVERIFY(!s.guard.fired());
}

void TestFtpClientHostile::downloadStopsAtTheAnnouncedSize_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<qint64>("kept");  // a part kept from before, resumed
    QTest::addColumn<bool>("listed");  // size and time from a listing: not asked again
    QTest::newRow("SIZE and the 150 reply") << "endless-data" << qint64(0) << false;
    QTest::newRow("the 150 reply, SIZE refused") << "endless-data-no-size" << qint64(0) << false;
    // 400000 bytes are kept from before, so the client must resume with REST 400000 and still fail
    // once the stream passes the announced size.
    QTest::newRow("resumed") << "endless-data" << qint64(400000) << false;
    QTest::newRow("listed, resumed") << "endless-data" << qint64(400000) << true;
}

// The server sends on past the size it announced: the download fails once
// more has come, and nothing of it stays.
void TestFtpClientHostile::downloadStopsAtTheAnnouncedSize()
{
    QFETCH(QString, scenario);
    QFETCH(qint64, kept);
    QFETCH(bool, listed);
    HostileSession s(scenario);
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = true;
    // 1 << 20 is 1048576, the size the expected reason quotes.
    const QByteArray content = TestFiles::randomBytes(1 << 20);
    const QString remote = s.server.homePath("down.bin");
    QFile file(remote);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    const QString local = s.files.write("down.bin", OldContent);
    const QDateTime modified = QFileInfo(remote).lastModified().toUTC();
    if (kept > 0) {
        const QString time = modified.toString("yyyyMMddHHmmss");
        // The stamp describes the remote file by host, port, name, size and UTC modification time
        // as yyyyMMddHHmmss. The REST expected below shows the client resumes the kept part under
        // it.
        const TRemoteStamp stamp{"127.0.0.1", s.server.port(), "down.bin", content.size(), time};
        QVERIFY(KeepPartial(s.files.write("part", content.left(kept)), local, stamp));
    }
    TRemoteEntry entry;
    if (listed)
        entry = {"down.bin", TEntryKind::File, content.size(), modified.addMSecs(-modified.time().msec()), 0, {}};

    const QString message = messageOf([&] { s.client.Download("down.bin", local, entry); });

    const QString reason = "received more than the 1048576 bytes the server announced";
    QCOMPARE(message, reason);
    QCOMPARE(s.reasons.value(0), "OnFailure: " + reason);
    const QStringList commands = s.commandsSinceLogin();
    // REST is sent only for the resumed rows, with the kept byte count, e.g. REST 400000.
    QCOMPARE(commands.contains(QString("REST %1").arg(kept)), kept > 0);
    QCOMPARE(commands.filter(QRegularExpression("^(SIZE|MDTM) ")).isEmpty(), listed);
    QCOMPARE(TestFiles::read(local), OldContent);
    QCOMPARE(s.localFiles(), QStringList{"down.bin"});
    QVERIFY(s.noopGetsItsReply());
    QVERIFY(!s.guard.fired());
}

void TestFtpClientHostile::listingBoundsHold_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    // "names" calls FileNames with an empty mask, since section(' ', 1) of "names" is empty.
    // "names blank" passes "blank". Any other operation is given to List.
    QTest::newRow("names for a wildcard") << "names" << "the listing holds more than 1000000 names";
    QTest::newRow("bytes for a wildcard") << "names blank" << "the listing is larger than 128 MiB";
    QTest::newRow("a line without end") << "NLST" << "a line of the listing is longer than 65536 bytes";
}

// Listings that never end fail at a bound instead of filling memory.
void TestFtpClientHostile::listingBoundsHold()
{
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    HostileSession s("endless-listings");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = true;
    // These bounds take long to reach, so the guard gets a wide limit.
    s.guard.arm(60000);
    QStringList items;
    s.client.OnListItem.Subscribe(&s.events, [&items](const QString& line) { items << line; });

    const QString message = messageOf([&] {
        if (operation.startsWith("names"))
            s.client.FileNames(operation.section(' ', 1));
        else
            s.client.List(operation);
    });

    QCOMPARE(message, reason);
    QCOMPARE(s.reasons.value(0), "OnFailure: " + reason);
    // None of the bounded operations passes a line to OnListItem before failing.
    QVERIFY(items.isEmpty());
    QVERIFY(!s.events.log.filter("OnSuccess").size());
    if (operation == "names") {
        // Handled, the failure leaves no names: a part of a listing is none.
        s.events.handleFailures = true;
        QStringList names{"before"};
        // names is preset to "before", so an empty result shows FileNames returned an empty list
        // rather than leaving the variable alone.
        QCOMPARE(messageOf([&] { names = s.client.FileNames(QString()); }), QString());
        QCOMPARE(names, QStringList());
    }
    QVERIFY(s.noopGetsItsReply());
    QVERIFY(!s.guard.fired());
}

// A listing's lines are told as they come: a listing without end shows
// them, and can be stopped.
void TestFtpClientHostile::listingLinesArriveAsTheyCome()
{
    HostileSession s("endless-listings");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = true;
    QStringList items;
    s.client.OnListItem.Subscribe(&s.events, [&](const QString& line) {
        items << line;
        // At the 5000th line the handler stops the command. More lines may already be in hand,
        // hence the >= 5000 check below.
        if (items.size() == 5000) {
            s.client.Abort();   // as the run's Stop does
            s.client.Cancel();
        }
    });

    QString type;
    QCOMPARE(messageOf([&] { s.client.DoCommand("LIST"); }, &type), QString("Socket send aborted"));

    QCOMPARE(type, QString("EAbortError"));
    QVERIFY(items.size() >= 5000);
    // Index 4999 holds the 5000th line the server sent, so the lines came in order with none lost.
    QCOMPARE(items.value(4999), QString("-rw-r--r-- 1 ftp ftp 1 Jan 01 00:00 f00004999.bin"));
    QVERIFY(!s.events.log.filter("OnSuccess").size());
    QVERIFY(s.noopGetsItsReply());
    QVERIFY(!s.guard.fired());
}

// The server answers HELP without end. The client gives up at 10000 lines or 1048576 characters,
// disconnects, and keeps at most 10000 lines in ReplyLines().
void TestFtpClientHostile::endlessReplyEndsTheConnection()
{
    HostileSession s("endless-reply");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());

    QString type;
    const QString message = messageOf([&] { s.client.DoCommand("HELP"); }, &type);

    const QString reason = "the server's reply goes on for more than 10000 lines or 1048576 characters";
    QCOMPARE(message, reason);
    QCOMPARE(type, QString("ESockError"));
    QCOMPARE(s.client.FailureReason(), reason);
    QVERIFY(s.client.ReplyLines().size() <= 10000);
    QVERIFY(!s.client.Connected());
    // Only OnDisconnect fires: neither OnFailure nor OnError reports this ESockError.
    QCOMPARE(s.events.events(), QStringList{"OnDisconnect"});
    QVERIFY(!s.guard.fired());
}

void TestFtpClientHostile::stoppedUploadIsNoSuccess_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<qint64>("size");
    // A small file goes into the socket buffers whole: the stop comes while
    // the client waits for the server to close; a large one while it sends.
    QTest::newRow("small, passive") << true << qint64(1000);
    QTest::newRow("small, active") << false << qint64(1000);
    // 20 << 20 is 20971520 bytes, 20 MiB.
    QTest::newRow("large, passive") << true << qint64(20 << 20);
}

// The server takes the data connection of STOR and never reads it: a stop
// ends the upload as stopped, never as a success.
void TestFtpClientHostile::stoppedUploadIsNoSuccess()
{
    QFETCH(bool, passive);
    QFETCH(qint64, size);
    HostileSession s("unread-upload");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = passive;
    const QString up = s.files.writeRandom("up.bin", size);
    // The stop runs from the event loop after 500 ms. It can fire only because Upload processes
    // events while it sends or waits.
    QTimer::singleShot(500, &s.events, [&s] {
        s.client.Abort();   // as the run's Stop does
        s.client.Cancel();
    });

    QString type;
    QCOMPARE(messageOf([&] { s.client.Upload(up, "up.bin"); }, &type), QString("Socket send aborted"));

    QCOMPARE(type, QString("EAbortError"));
    QVERIFY(!s.events.log.contains("OnSuccess(CtCopy)"));
    // The stop must show as OnFailure(CtCopy), and NOOP afterwards must still get its own reply.
    QVERIFY(s.events.log.contains("OnFailure(CtCopy)"));
    QVERIFY(s.noopGetsItsReply());
    QVERIFY(!s.guard.fired());
}

void TestFtpClientHostile::resetWhileWaitingForAReply()
{
    HostileSession s("reset-control");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());

    QString type;
    // The message carries the code and text of the reset, and exactly one OnError carries the same
    // code.
    QCOMPARE(messageOf([&] { s.client.DoCommand("NOOP"); }, &type), QString("10054:Connection reset by peer"));

    QCOMPARE(type, QString("ESockError"));
    QCOMPARE(s.events.events().filter("OnError"), QStringList{"OnError(10054)"});
    // Unlike the message, the reason names the peer's address and the server's port.
    QCOMPARE(s.reasons, QStringList{QString("OnError: 127.0.0.1 port %1: Connection reset by peer").arg(s.server.port())});
    QVERIFY(!s.guard.fired());
}

// Both commands must succeed without waiting for more after the scenario's bare code. A wait would
// show as the guard firing.
void TestFtpClientHostile::repliesEndAtABareCode()
{
    HostileSession s("bare-code-close");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());

    QCOMPARE(messageOf([&] { s.client.DoCommand("CWD anywhere"); }), QString());
    QCOMPARE(messageOf([&] { s.client.DoCommand("MKD made"); }), QString());

    QCOMPARE(s.events.events(), QStringList({"OnSuccess(CtChangeDir)", "OnSuccess(CtMakeDir)"}));
    QVERIFY(s.noopGetsItsReply());
    QVERIFY2(!s.guard.fired(), "a reply closed by a bare code was waited for");
}

void TestFtpClientHostile::finalReplyIsReadAfterTheTransferEndedEarly_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("local file full") << false;
    QTest::newRow("stopped") << true;
}

// The server's final reply comes late; the next command must not take it
// for its own.
void TestFtpClientHostile::finalReplyIsReadAfterTheTransferEndedEarly()
{
    QFETCH(bool, stop);
    HostileSession s("late-final-reply");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = true;
    QFile remote(s.server.homePath("down.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(TestFiles::randomBytes(4000000)) == 4000000);
    remote.close();
    const QString local = s.files.write("down.bin", OldContent);
    if (stop) {
        s.client.OnPacketRecvd.Subscribe(&s.events, [&s](QObject*) {
            s.client.Abort();   // as the run's Stop does
            s.client.Cancel();
        });
    }

    QString message;
    {
        // Without a stop, the 100000-byte file size limit makes the local write fail long before
        // the 4000000 bytes are in. With a stop there is no limit, and OnPacketRecvd stops at the
        // first packet. The braces lift the limit before the checks below read files.
        FileSizeLimit limit(stop ? RLIM_INFINITY : 100000);
        message = messageOf([&] { s.client.Download("down.bin", local); });
    }

    if (stop) {
        QCOMPARE(message, QString("Socket send aborted"));
    } else {
        // The reason gives the target's absolute path and the system's text for EFBIG.
        QVERIFY2(message.startsWith("Cannot write file"), qPrintable(message));
        QCOMPARE(s.reasons.first(), "OnFailure: " + QFileInfo(local).absoluteFilePath() + ": File too large");
    }
    QCOMPARE(TestFiles::read(local), OldContent);
    QCOMPARE(s.localFiles(), QStringList{"down.bin"});
    QVERIFY(s.noopGetsItsReply());
    // The server reads ABOR only once its late reply is out: after the NOOP
    // it surely has.
    if (stop)
        QCOMPARE(s.commandsSinceLogin(),
                 QStringList({"SIZE down.bin", "MDTM down.bin", "EPSV", "PASV", "RETR down.bin", "ABOR", "NOOP"}));
    QVERIFY(!s.guard.fired());
}

void TestFtpClientHostile::activeModeTakesDataOnlyFromTheServer()
{
    HostileSession s("third-party-active");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = false;
    const QByteArray content = TestFiles::randomBytes(100000);
    QFile remote(s.server.homePath("real.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(content) == content.size());
    remote.close();
    const QString local = s.files.path("real.bin");

    QCOMPARE(messageOf([&] { s.client.Download("real.bin", local); }), QString());

    // The third party's data goes to the client's active data port as well. The file must still
    // match what the server sent, byte for byte.
    QVERIFY2(TestFiles::read(local) == content, "the file holds what a third party sent");
    QCOMPARE(s.events.events().filter("OnSuccess"), QStringList{"OnSuccess(CtCopy)"});
}

// Three digits alone are no code. 999, 099 and 600 are each treated like a line without digits,
// and SITE ECHO has the server reply with the given text.
void TestFtpClientHostile::codelessReplyIsAFailure_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("line");
    QTest::newRow("no digits") << "codeless-reply" << "NOOP" << "hello";
    // Reply codes run from 1xx to 5xx.
    for (const char* line : {"999 way out of range", "099 x", "600 x"})
        QTest::newRow(line) << "site-echo" << QString("SITE ECHO ") + line << line;
}

void TestFtpClientHostile::codelessReplyIsAFailure()
{
    QFETCH(QString, scenario);
    QFETCH(QString, command);
    QFETCH(QString, line);
    HostileSession s(scenario);
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());

    QString type;
    // The exception message is the line with CR LF. The reason quotes it without CR LF, inside
    // double quotes.
    QCOMPARE(messageOf([&] { s.client.DoCommand(command); }, &type), line + "\r\n");

    QCOMPARE(type, QString("FTPException"));
    QCOMPARE(s.events.events(), QStringList{"OnFailure(CtDoCommand)"});
    QCOMPARE(s.reasons, QStringList{"OnFailure: the server's reply has no reply code: \"" + line + "\""});
}

void TestFtpClientHostile::preliminaryReplyIsFollowedByTheFinalOne_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("reply");

    QTest::newRow("then success") << "SITE WORK" << "OnSuccess(CtDoCommand)" << "200 Done.\r\n";
    QTest::newRow("then failure") << "SITE FAIL" << "OnFailure(CtDoCommand)" << "550 It did not work.\r\n";
}

// The preliminary reply the scenario sends first decides nothing. Only the final 200 or 550 picks
// the event and becomes LastReply.
void TestFtpClientHostile::preliminaryReplyIsFollowedByTheFinalOne()
{
    QFETCH(QString, command);
    QFETCH(QString, event);
    QFETCH(QString, reply);
    HostileSession s("preliminary-reply");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.events.handleFailures = true;

    QCOMPARE(messageOf([&] { s.client.DoCommand(command); }), QString());

    QCOMPARE(s.events.events(), QStringList{event});
    QCOMPARE(s.client.LastReply(), reply);
    QVERIFY(s.noopGetsItsReply());
}

// In the drip-feed scenario, an upload, a download of the same file and a PWD must all succeed,
// and the file must come back unchanged.
void TestFtpClientHostile::dripFedDialogWorks()
{
    HostileSession s("drip-feed");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    const QByteArray content = TestFiles::randomBytes(70000);
    const QString up = s.files.write("up.bin", content);

    s.client.Upload(up, "up.bin");
    s.client.Download("up.bin", s.files.path("back.bin"));
    s.client.DoCommand("PWD");

    QCOMPARE(s.client.LastReply(), QString("257 \"/\" is the current directory.\r\n"));
    QVERIFY(TestFiles::read(s.server.homePath("up.bin")) == content);
    QVERIFY(TestFiles::read(s.files.path("back.bin")) == content);
    // PORT arguments carry a changing local port, so they are masked. Without Passive set, both
    // transfers use PORT. Upload starts with PWD and FEAT, and the download asks SIZE and MDTM
    // before RETR.
    QCOMPARE(s.commandsSinceLogin().replaceInStrings(QRegularExpression("^PORT .*"), "PORT *"),
             QStringList({"PWD", "FEAT", "PORT *", "STOR up.bin", "SIZE up.bin", "MDTM up.bin", "PORT *", "RETR up.bin",
                          "PWD"}));
}

void TestFtpClientHostile::passiveReplyOutOfRangeFails_data()
{
    QTest::addColumn<QString>("scenario");
    // Each scenario sends a 227 reply whose address cannot be used: a field of 300 does not fit in
    // a byte, and port 0 is no port.
    QTest::newRow("field of 300") << "pasv-field-300";
    QTest::newRow("port 0") << "pasv-port-0";
}

void TestFtpClientHostile::passiveReplyOutOfRangeFails()
{
    QFETCH(QString, scenario);
    HostileSession s(scenario);
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.client.Passive = true;
    QFile remote(s.server.homePath("down.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write("remote") == 6);
    remote.close();
    const QString local = s.files.write("down.bin", OldContent);

    QString type;
    const QString message = messageOf([&] { s.client.Download("down.bin", local); }, &type);

    QCOMPARE(type, QString("FTPException"));
    // The message is the whole 227 line with CR LF, and the reason is the same line minus its last
    // two characters.
    QVERIFY2(message.startsWith("227 Entering Passive Mode (127,0,0,1,"), qPrintable(message));
    QCOMPARE(s.reasons.first(), "OnFailure: " + message.chopped(2));
    // After the bad 227 no RETR is sent, and the local file keeps its old content.
    QCOMPARE(s.commandsSinceLogin(), QStringList({"SIZE down.bin", "MDTM down.bin", "EPSV", "PASV"}));
    QCOMPARE(TestFiles::read(local), OldContent);
    QVERIFY(s.noopGetsItsReply());
}

void TestFtpClientHostile::lineBreaksNeverReachTheServer_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("event");

    // Each text carries a second command after the break or NUL. None of it may reach the server.
    const QString injected = "DELE important.txt";
    QTest::newRow("CR LF in a command") << "command" << "MKD x\r\n" + injected << "OnFailure(CtMakeDir)";
    QTest::newRow("LF in a command") << "command" << "MKD x\n" + injected << "OnFailure(CtMakeDir)";
    QTest::newRow("NUL in a command") << "command" << "MKD x" + QString(QChar(0)) + injected
                                      << "OnFailure(CtMakeDir)";
    QTest::newRow("CR LF in a PUT name") << "put" << "x.txt\r\n" + injected << "OnFailure(CtCopy)";
    QTest::newRow("CR LF in a GET name") << "get" << "x.txt\r\n" + injected << "OnFailure(CtCopy)";
    QTest::newRow("CR LF in the password") << "password" << "secret\r\n" + injected << "OnConnectionFailed";
}

void TestFtpClientHostile::lineBreaksNeverReachTheServer()
{
    QFETCH(QString, operation);
    QFETCH(QString, text);
    QFETCH(QString, event);
    DefaultSigpipe sigpipe;
    HostileSession s("plain");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QVERIFY(QFile(s.server.homePath("important.txt")).open(QIODevice::WriteOnly));
    const QString local = s.files.write("x.txt", "content");
    if (operation == "password")
        s.client.Password = text;
    else
        QCOMPARE(s.login(), QString());

    const QString message = messageOf([&] {
        if (operation == "command")
            s.client.DoCommand(text);
        else if (operation == "put")
            s.client.Upload(local, text);
        else if (operation == "get")
            s.client.Download(text, local);
        else
            s.client.Connect();
    });

    const QString reason = "The command contains a line break or a NUL character";
    QCOMPARE(message, reason);
    // section('(', 0, 0) turns "OnFailure(CtMakeDir)" into "OnFailure", the prefix the reason was
    // recorded under.
    QCOMPARE(s.reasons.first(), event.section('(', 0, 0) + ": " + reason);
    QVERIFY(s.events.events().contains(event));
    for (const QString& command : s.server.commands())
        QVERIFY2(!command.contains("important"), qPrintable(command));
    // important.txt still exists, so no DELE took effect.
    QVERIFY(QFileInfo::exists(s.server.homePath("important.txt")));
    // With a bad password the login stops after USER and the client sends QUIT, so no NOOP can
    // follow.
    if (operation == "password")
        QCOMPARE(s.server.commands(), QStringList({"USER tester", "QUIT"}));
    else
        QVERIFY(s.noopGetsItsReply());
}

void TestFtpClientHostile::longCommandIsSentWhole()
{
    HostileSession s("plain");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    // "SITE " plus 100000 x's gives 100005 characters. They must arrive at the server as one
    // command, neither cut nor split.
    const QString command = "SITE " + QString(100000, 'x');

    QCOMPARE(messageOf([&] { s.client.DoCommand(command); }), QString());

    QCOMPARE(s.commandsSinceLogin(), QStringList{command});
    QVERIFY(s.noopGetsItsReply());
}

void TestFtpClientHostile::refusedBinaryTypeStillLogsIn()
{
    HostileSession s("type-refused");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));

    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString());

    // The server refuses TYPE I, yet Connect succeeds. Only OnConnect fires, and the session stays
    // usable.
    QCOMPARE(s.server.commands(), QStringList({"USER tester", "PASS secret", "TYPE I"}));
    QCOMPARE(s.events.events(), QStringList{"OnConnect"});
    QVERIFY(s.noopGetsItsReply());
}

// The reason forms of a server refusal (all lines joined), a local file and
// a connection.
void TestFtpClientHostile::failureReasons()
{
    HostileSession s("plain");
    QVERIFY2(s.start(), qPrintable(s.server.errorString()));
    QCOMPARE(s.login(), QString());
    s.events.handleFailures = true;
    const QString missing = s.files.path("missing.bin");

    s.client.DoCommand("DELE nosuch.txt");
    s.client.Upload(missing, "up.bin");

    // A multi-line refusal becomes one reason, with its lines joined by spaces and CR LF dropped.
    // A local file error becomes the path, a colon and the system's message.
    QCOMPARE(s.reasons, QStringList({"OnFailure: 550-nosuch.txt: No such file or directory. 550 Nothing was deleted.",
                                     "OnFailure: " + missing + ": No such file or directory"}));
    QVERIFY(s.noopGetsItsReply());
    s.client.Disconnect();

    // Nobody listens there once the server has gone.
    const quint16 port = s.server.port();
    s.server.stop();
    s.reasons.clear();
    // After stop() nothing listens on the port. Connect raises "Connection Failed", and the reason
    // names the refused address and port.
    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString("Connection Failed"));
    QCOMPARE(s.reasons, QStringList{QString("OnConnectionFailed: 127.0.0.1 port %1: Connection refused").arg(port)});
}

QTEST_GUILESS_MAIN(TestFtpClientHostile)
#include "tst_ftpclient_hostile.moc"
