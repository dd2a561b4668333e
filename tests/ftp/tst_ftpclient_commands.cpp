// TFtpClient::DoCommand against the scripted server: classification, reply
// thresholds, the Handled protocol, how replies are read (multi-line, split,
// several in one packet) and what happens when the server misbehaves.

#include "RawPeer.h"
#include "support/ClientSession.h"
#include "support/DefaultSigpipe.h"

#include <QtTest>


// Lets ScriptedReply serve as a QTest data column, as repliesAreReadWhole_data and
// closedMidReply_data use it.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {


// The scripted server's reply to NOOP. Tests compare LastReply() with it to show that NOOP got its
// own reply and not something left over from the command before.
const QString Noop = "200 NOOP ok.\r\n";

}  // namespace

class TestFtpClientCommands : public QObject {
    Q_OBJECT
private slots:
    void classification_data();
    void classification();
    void replyThresholds_data();
    void replyThresholds();
    void failureHandling_data();
    void failureHandling();
    void repliesAreReadWhole_data();
    void repliesAreReadWhole();
    void longReplyLines_data();
    void longReplyLines();
    void slowReplyOutlastsTimeOut();
    void silentServerEndsOnCancel();
    void closedMidReply_data();
    void closedMidReply();
    void notConnected();
    void connectionRequiredHandlerMayConnect();
    void sendOnResetConnectionRaises();
    void disconnectFromOnErrorIsBounded();
};

// Only the exact upper-case verbs CWD, MKD, DELE and RMD map to their own types, with or without
// an argument. PWD maps only when it stands alone, so "PWD " with a trailing space already falls
// back to CtDoCommand. Lower or mixed case and longer verbs such as MKDIR and DELETE also fall
// back.
void TestFtpClientCommands::classification_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("type");

    QTest::newRow("CWD") << "CWD /pub" << "CtChangeDir";
    QTest::newRow("CWD alone") << "CWD" << "CtChangeDir";
    QTest::newRow("MKD") << "MKD new" << "CtMakeDir";
    QTest::newRow("DELE") << "DELE old.txt" << "CtDelete";
    QTest::newRow("RMD") << "RMD old" << "CtRemoveDir";
    QTest::newRow("PWD") << "PWD" << "CtCurrentDir";
    QTest::newRow("PWD and space") << "PWD " << "CtDoCommand";
    QTest::newRow("PWD and argument") << "PWD /x" << "CtDoCommand";
    QTest::newRow("pwd") << "pwd" << "CtDoCommand";
    QTest::newRow("cwd") << "cwd /pub" << "CtDoCommand";
    QTest::newRow("Mkd") << "Mkd new" << "CtDoCommand";
    QTest::newRow("MKDIR") << "MKDIR new" << "CtDoCommand";
    QTest::newRow("DELETE") << "DELETE old.txt" << "CtDoCommand";
    QTest::newRow("SYST") << "SYST" << "CtDoCommand";
    QTest::newRow("TYPE") << "TYPE I" << "CtDoCommand";
}

void TestFtpClientCommands::classification()
{
    QFETCH(QString, command);
    QFETCH(QString, type);
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    // Every verb succeeds here, so only the classification differs.
    s.server.setReply(command.section(' ', 0, 0), ScriptedReply::text("250 Fine.\r\n"));

    // An empty message from messageOf means DoCommand raised nothing. The log must hold exactly
    // the sent line and one OnSuccess naming the classified type.
    QCOMPARE(messageOf([&] { s.client.DoCommand(command); }), QString());
    QCOMPARE(s.events.log, QStringList({"> " + command, "OnSuccess(" + type + ")"}));
}

// 257, 350 and 399 count as success, and every 4xx as failure. 500, 501 and 502 also fire
// OnUnSupportedFunction before OnFailure, while 503, 530, 550 and 599 are plain failures. 600 and
// a line without digits fail too. number is what ReplyNumber() must read: 600 for "600 Odd.", and
// 0 when no digits lead the line.
void TestFtpClientCommands::replyThresholds_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("events");

    const QStringList success{"OnSuccess(CtMakeDir)"};
    const QStringList failure{"OnFailure(CtMakeDir)"};
    const QStringList unsupported{"OnUnSupportedFunction(CtMakeDir)", "OnFailure(CtMakeDir)"};

    QTest::newRow("257") << QByteArray("257 \"/new\" created.\r\n") << 257 << success;
    QTest::newRow("350") << QByteArray("350 Odd.\r\n") << 350 << success;
    QTest::newRow("399") << QByteArray("399 Odd.\r\n") << 399 << success;
    QTest::newRow("400") << QByteArray("400 Odd.\r\n") << 400 << failure;
    QTest::newRow("421") << QByteArray("421 Closing.\r\n") << 421 << failure;
    QTest::newRow("499") << QByteArray("499 Odd.\r\n") << 499 << failure;
    QTest::newRow("500") << QByteArray("500 Syntax error.\r\n") << 500 << unsupported;
    QTest::newRow("501") << QByteArray("501 Bad argument.\r\n") << 501 << unsupported;
    QTest::newRow("502") << QByteArray("502 Not implemented.\r\n") << 502 << unsupported;
    QTest::newRow("503") << QByteArray("503 Bad sequence.\r\n") << 503 << failure;
    QTest::newRow("530") << QByteArray("530 Not logged in.\r\n") << 530 << failure;
    QTest::newRow("550") << QByteArray("550 Exists.\r\n") << 550 << failure;
    QTest::newRow("599") << QByteArray("599 Odd.\r\n") << 599 << failure;
    QTest::newRow("600, no reply code") << QByteArray("600 Odd.\r\n") << 600 << failure;
    QTest::newRow("no digits") << QByteArray("Fine then.\r\n") << 0 << failure;
}

void TestFtpClientCommands::replyThresholds()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, number);
    QFETCH(QStringList, events);
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.server.setReply("MKD", ScriptedReply::text(reply));

    QString type;
    const QString message = messageOf([&] { s.client.DoCommand("MKD new"); }, &type);

    QCOMPARE(s.events.events(), events);
    QCOMPARE(s.client.ReplyNumber(), number);
    QCOMPARE(s.client.LastReply(), QString::fromUtf8(reply));
    // The last expected event decides. The unsupported rows also end in OnFailure, so they expect
    // an FTPException as well.
    const bool failed = events.last().startsWith("OnFailure");
    // The exception carries the whole reply line, CR LF included.
    QCOMPARE(message, failed ? QString::fromUtf8(reply) : QString());
    QCOMPARE(type, failed ? QString("FTPException") : QString());
    // Every row, 421 included, leaves the client connected.
    QVERIFY(s.client.Connected());
}

// Each reply is tried with no handlers, with handlers that leave Handled false, and with handlers
// that set it true. Only the last of these keeps DoCommand from raising.
void TestFtpClientCommands::failureHandling_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("withHandlers");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QStringList>("events");

    const QByteArray denied = "550 Permission denied.\r\n";
    const QByteArray unknown = "502 SYST not implemented.\r\n";

    QTest::newRow("550, no handlers") << "MKD new" << denied << false << false << QStringList();
    QTest::newRow("550, not handled") << "MKD new" << denied << true << false
                                      << QStringList{"OnFailure(CtMakeDir)"};
    QTest::newRow("550, handled") << "MKD new" << denied << true << true
                                  << QStringList{"OnFailure(CtMakeDir)"};
    QTest::newRow("502, no handlers") << "SYST" << unknown << false << false << QStringList();
    QTest::newRow("502, not handled")
        << "SYST" << unknown << true << false
        << QStringList{"OnUnSupportedFunction(CtDoCommand)", "OnFailure(CtDoCommand)"};
    QTest::newRow("502, handled")
        << "SYST" << unknown << true << true
        << QStringList{"OnUnSupportedFunction(CtDoCommand)", "OnFailure(CtDoCommand)"};
}

void TestFtpClientCommands::failureHandling()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, reply);
    QFETCH(bool, withHandlers);
    QFETCH(bool, handled);
    QFETCH(QStringList, events);
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.server.queueReply(command.section(' ', 0, 0), ScriptedReply::text(reply));
    // handleFailures makes the recording handlers set Handled, which the expected message below
    // shows suppresses the exception.
    s.events.handleFailures = handled;
    // Clear drops the recorder's subscriptions too, so the no-handler rows expect an empty event
    // list.
    if (!withHandlers) {
        s.client.OnFailure.Clear();
        s.client.OnUnSupportedFunction.Clear();
    }

    const QString message = messageOf([&] { s.client.DoCommand(command); });

    QCOMPARE(s.events.events(), events);
    // An unhandled failure raises with the raw reply line as message. A handled one raises
    // nothing.
    QCOMPARE(message, handled ? QString() : QString::fromUtf8(reply));
    // Nothing is retried and the connection stays usable.
    s.client.DoCommand("NOOP");
    QCOMPARE(s.server.commands(), QStringList({command, "NOOP"}));
    QCOMPARE(s.client.LastReply(), Noop);
}

// replyLine is what LastReply() must hold afterwards. For a multi-line reply that is the first
// line, not the closing one, and ReplyNumber() comes from its first three characters:
// "250-First\r\n" gives 250.
void TestFtpClientCommands::repliesAreReadWhole_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("replyLine");
    QTest::addColumn<QString>("outcome");

    const QString changed = "OnSuccess(CtChangeDir)";
    const QString failed = "OnFailure(CtChangeDir)";

    QTest::newRow("dash lines") << ScriptedReply::text("250-First\r\n250-Second\r\n250 Last.\r\n")
                                << "250-First\r\n" << changed;
    QTest::newRow("space lines") << ScriptedReply::text("250-First\r\n second\r\n250 Last.\r\n")
                                 << "250-First\r\n" << changed;
    QTest::newRow("text line in the middle")
        << ScriptedReply::text("250-First\r\nPlease read the rules\r\n250 Last.\r\n") << "250-First\r\n"
        << changed;
    // The rest of the reply arrives after the client could have sent NOOP:
    // ending the reply early pairs NOOP with "250 Last.".
    QTest::newRow("text line, late end")
        << ScriptedReply::split({"250-First\r\nPlease read the rules\r\n", "250 Last.\r\n"}, 150)
        << "250-First\r\n" << changed;
    // A line with another code inside a 250- block does not end the block. Only "250 " with a
    // space does, so the outcome stays success.
    QTest::newRow("other code in the middle, late end")
        << ScriptedReply::split({"250-First\r\n550 Not the end\r\n", "250 Last.\r\n"}, 150)
        << "250-First\r\n" << changed;
    // With a failure code the first line still becomes LastReply. The outcome is OnFailure, and
    // handleFailures keeps it from raising.
    QTest::newRow("failure with text lines, late end")
        << ScriptedReply::split({"550-No such directory.\r\nAsk the admin\r\n", "550 End.\r\n"}, 150)
        << "550-No such directory.\r\n" << failed;
    // Chunks cut a line anywhere, even between CR and LF. The client must join them before reading
    // the code.
    QTest::newRow("split inside lines")
        << ScriptedReply::split({"2", "50 Directory", " changed.\r", "\n"}, 40)
        << "250 Directory changed.\r\n" << changed;
    QTest::newRow("multi-line split inside lines")
        << ScriptedReply::split({"250-Fir", "st\r\nPlease re", "ad this\r\n250 La", "st.\r\n"}, 40)
        << "250-First\r\n" << changed;
    // Only the first line belongs to CWD; the stray one is discarded before
    // the next command.
    QTest::newRow("two replies in one packet")
        << ScriptedReply::text("250 Directory changed.\r\n200 Stray reply.\r\n") << "250 Directory changed.\r\n"
        << changed;
    QTest::newRow("failure and stray reply in one packet")
        << ScriptedReply::text("550 No such directory.\r\n250 Stray reply.\r\n") << "550 No such directory.\r\n"
        << failed;
}

void TestFtpClientCommands::repliesAreReadWhole()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, replyLine);
    QFETCH(QString, outcome);
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.server.queueReply("CWD", reply);
    s.events.handleFailures = true;

    QCOMPARE(messageOf([&] { s.client.DoCommand("CWD /pub"); }), QString());
    QCOMPARE(s.client.LastReply(), replyLine);
    QCOMPARE(s.client.ReplyNumber(), replyLine.left(3).toInt());

    // NOOP must get Noop as its reply. Had part of the CWD reply been left unread, NOOP would be
    // paired with it instead.
    QCOMPARE(messageOf([&] { s.client.DoCommand("NOOP"); }), QString());
    QCOMPARE(s.client.LastReply(), Noop);
    QCOMPARE(s.events.events(), QStringList({outcome, "OnSuccess(CtDoCommand)"}));
}

void TestFtpClientCommands::longReplyLines_data()
{
    QTest::addColumn<int>("length");  // of the whole line, CR LF included
    QTest::addColumn<bool>("fits");

    // 65,536 bytes is the longest line the 64 KiB buffer holds.
    QTest::newRow("4,000 bytes") << 4000 << true;
    QTest::newRow("65,536 bytes") << 65536 << true;
    // One byte past what the buffer holds.
    QTest::newRow("65,537 bytes") << 65537 << false;
    QTest::newRow("200,000 bytes") << 200000 << false;
}

void TestFtpClientCommands::longReplyLines()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    // length - 6 leaves room for "250 " (4 bytes) and CR LF (2 bytes), so the line is exactly
    // length bytes: 65536 gives 65530 x's.
    const QByteArray line = "250 " + QByteArray(length - 6, 'x') + "\r\n";
    s.server.queueReply("CWD", ScriptedReply::text(line));

    QString type;
    messageOf([&] { s.client.DoCommand("CWD /pub"); }, &type);

    // guard.fired() would show a hang. DoCommand must return whether the line fits or not.
    QVERIFY(!s.guard.fired());
    if (fits) {
        QCOMPARE(type, QString());
        QCOMPARE(s.client.LastReply().toUtf8(), line);
        QCOMPARE(s.events.events(), QStringList{"OnSuccess(CtChangeDir)"});
    } else {
        QCOMPARE(type, QString("ESockError"));
        QCOMPARE(s.events.log.filter(QRegularExpression("^On(Success|Failure)")), QStringList());
        QCOMPARE(s.events.log.filter(QRegularExpression("^OnError")).size(), 1);
    }
}

void TestFtpClientCommands::slowReplyOutlastsTimeOut()
{
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    // The time-out aborts only a data connection; a control reply is waited for.
    s.client.TimeOut = 50;
    s.server.queueReply("CWD", ScriptedReply::split({"250 Directory", " changed.\r\n"}, 400));

    QCOMPARE(messageOf([&] { s.client.DoCommand("CWD /pub"); }), QString());
    QCOMPARE(s.client.LastReply(), QString("250 Directory changed.\r\n"));
    QCOMPARE(s.events.events(), QStringList{"OnSuccess(CtChangeDir)"});
}

void TestFtpClientCommands::silentServerEndsOnCancel()
{
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.server.queueReply("NOOP", ScriptedReply::silence());
    // The server never answers, so only this Cancel ends the wait. The timer can fire only if
    // DoCommand keeps processing events while it waits. No event fires, and the connection stays
    // open.
    QTimer::singleShot(300, &s.client, [&] { s.client.Cancel(); });

    QString type;
    QCOMPARE(messageOf([&] { s.client.DoCommand("NOOP"); }, &type), QString("Socket readln aborted"));
    QCOMPARE(type, QString("EAbortError"));
    QCOMPARE(s.events.events(), QStringList());
    QVERIFY(s.client.Connected());
    QVERIFY(!s.guard.fired());
}

// replyLineArrived is true only when at least one whole line came before the close or reset. A
// lone "55" is not a line.
void TestFtpClientCommands::closedMidReply_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("replyLineArrived");

    QTest::newRow("closed, no reply") << ScriptedReply::closing("") << false;
    QTest::newRow("reset, no reply") << ScriptedReply::closing("", true) << false;
    QTest::newRow("closed mid-line") << ScriptedReply::closing("55") << false;
    QTest::newRow("closed mid-reply") << ScriptedReply::closing("250-First\r\n250-Sec") << true;
    QTest::newRow("reset mid-reply") << ScriptedReply::closing("250-First\r\n250-Sec", true) << true;
}

void TestFtpClientCommands::closedMidReply()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, replyLineArrived);
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.server.queueReply("CWD", reply);

    QString type;
    messageOf([&] { s.client.DoCommand("CWD /pub"); }, &type);

    QVERIFY2(!s.guard.fired(), "DoCommand hung on a closed control connection");
    // Without a reply line there is no outcome to report, only the error.
    if (!replyLineArrived) {
        QCOMPARE(type, QString("ESockError"));
        QCOMPARE(s.events.log.filter(QRegularExpression("^On(Success|Failure)")), QStringList());
    }
    // The disconnect can be noticed after DoCommand returns, so the test polls for up to 5 s.
    // OnDisconnect must fire exactly once.
    QTRY_VERIFY_WITH_TIMEOUT(!s.client.Connected(), 5000);
    QCOMPARE(s.events.count("OnDisconnect"), 1);

    // Nothing is left to disconnect.
    QCOMPARE(messageOf([&] { s.client.Disconnect(); }), QString());
    // A second Disconnect raises nothing and fires no second OnDisconnect.
    QCOMPARE(s.events.count("OnDisconnect"), 1);
    QVERIFY(!s.guard.fired());
}

// With no connection and no handler setting Handled, DoCommand fires OnConnectionRequired and then
// raises a plain Exception, "Not Connected". The log shows nothing was sent.
void TestFtpClientCommands::notConnected()
{
    RecordedClient c;
    c.target(1, "tester", "secret");

    QString type;
    QCOMPARE(messageOf([&] { c.client.DoCommand("NOOP"); }, &type), QString("Not Connected"));
    QCOMPARE(type, QString("Exception"));
    QCOMPARE(c.events.log, QStringList{"OnConnectionRequired"});
}

void TestFtpClientCommands::connectionRequiredHandlerMayConnect()
{
    ScriptedSession s;
    QVERIFY(s.start());
    s.client.OnConnectionRequired.Subscribe(&s.events, [&](bool& handled) {
        s.client.Connect();
        handled = true;
    });

    QCOMPARE(messageOf([&] { s.client.DoCommand("NOOP"); }), QString());
    QCOMPARE(s.events.log, QStringList({"OnConnectionRequired", "> USER tester", "> PASS secret",
                                        "> TYPE I", "OnConnect", "> NOOP", "OnSuccess(CtDoCommand)"}));
}

void TestFtpClientCommands::sendOnResetConnectionRaises()
{
    DefaultSigpipe sigpipe;
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());

    // The reset arrives while no events are pumped, so the client still
    // believes the connection is open when it sends.
    s.server.dropControlConnection(true);
    // Waits until the client's socket shows data or a peer hang-up, so the reset has reached it
    // before DoCommand sends.
    QVERIFY(WaitForSocketState(s.client.Socket(), POLLIN | POLLRDHUP));
    QString type;
    const QString message = messageOf([&] { s.client.DoCommand("NOOP"); }, &type);

    QCOMPARE(type, QString("ESockError"));
    // The ESockError message starts with a five-digit code and a colon. Those five characters must
    // appear in exactly one OnError.
    QVERIFY2(QRegularExpression("^\\d{5}:").match(message).hasMatch(), qPrintable(message));
    QCOMPARE(s.events.count("OnError(" + message.left(5) + ")"), 1);
    QCOMPARE(s.events.count("OnSuccess(CtDoCommand)"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!s.client.Connected(), 5000);
}

void TestFtpClientCommands::disconnectFromOnErrorIsBounded()
{
    DefaultSigpipe sigpipe;
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    // Like the main window: a socket error ends the session.
    s.client.OnError.Subscribe(&s.events, [&](QObject*, quint16, const QString&) {
        messageOf([&] { s.client.Disconnect(); });
    });

    s.server.dropControlConnection(true);
    QVERIFY(WaitForSocketState(s.client.Socket(), POLLIN | POLLRDHUP));
    QString type;
    messageOf([&] { s.client.DoCommand("NOOP"); }, &type);

    QVERIFY(!type.isEmpty());
    const int errors = int(s.events.log.filter(QRegularExpression("^OnError")).size());
    // Disconnecting inside OnError may raise one more error on the way out, so one or two OnError
    // events are accepted. OnDisconnect fires only once, and the guard must not fire.
    QVERIFY2(errors >= 1 && errors <= 2, qPrintable(s.events.log.join('|')));
    QCOMPARE(s.events.count("OnDisconnect"), 1);
    QVERIFY(!s.client.Connected());
    QVERIFY(!s.guard.fired());
}

QTEST_GUILESS_MAIN(TestFtpClientCommands)
#include "tst_ftpclient_commands.moc"
