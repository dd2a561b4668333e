// TFtpClient: greeting, login variants, proxy and firewall logins, QUIT,
// against the scripted server.

#include "support/ClientSession.h"

#include <QtTest>

Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(TFirewallType)

namespace {

// The log a login produces: the commands in order, then its outcome. A
// rejected login fires OnConnectionFailed, sends QUIT and closes; a
// successful one sets the binary type before OnConnect.
QStringList loginLog(const QStringList& commands, bool rejected)
{
    // Each command is logged with a "> " prefix, the form the session's event log uses for what
    // the client sent, so this list can be compared directly with s.events.log.
    QStringList log;
    for (const QString& command : commands)
        log << "> " + command;
    // Example: loginLog({"USER x"}, true) gives "> USER x", "OnConnectionFailed", "> QUIT",
    // "OnDisconnect"; with false the same command is followed by "> TYPE I" and "OnConnect".
    if (rejected)
        log << "OnConnectionFailed" << "> QUIT" << "OnDisconnect";
    else
        log << "> TYPE I" << "OnConnect";
    return log;
}

}  // namespace

// Each slot ending in _data fills the table that its namesake runs once per row, and every test
// run builds its own ScriptedSession, so no state carries over between rows.
class TestFtpClientLogin : public QObject {
    Q_OBJECT
private slots:
    void greetingIsReadWhole_data();
    void greetingIsReadWhole();
    void greetingAbove400IsRefused_data();
    void greetingAbove400IsRefused();
    void greetingCutOffEndsWithoutHanging_data();
    void greetingCutOffEndsWithoutHanging();
    void namedHostIsResolvedFirst();
    void loginReplies_data();
    void loginReplies();
    void loginReportsWithoutThePassword();
    void authenticationNeededMayFillInThePassword();
    void proxyLogin_data();
    void proxyLogin();
    void firewallLoginRefused();
    void connectWhileConnectedSendsNothing();
    void disconnectSendsQuitOnceAndAllowsReconnect();
    void quitReplies_data();
    void quitReplies();
};

// Only the final "220 " line (code then a space) ends the greeting. Continuation lines may start
// "220-", a space, plain text or even another code such as "230", and none of them may end the
// reply early.
void TestFtpClientLogin::greetingIsReadWhole_data()
{
    QTest::addColumn<ScriptedReply>("greeting");

    QTest::newRow("one line") << ScriptedReply::text("220 Ready.\r\n");
    QTest::newRow("dash lines") << ScriptedReply::text("220-Welcome\r\n220-to the test\r\n220 Ready.\r\n");
    QTest::newRow("space lines") << ScriptedReply::text("220-Welcome\r\n rules apply\r\n220 Ready.\r\n");
    QTest::newRow("text line in the middle")
        << ScriptedReply::text("220-Welcome\r\nPlease read the rules\r\n220 Ready.\r\n");
    QTest::newRow("other code in the middle")
        << ScriptedReply::text("220-Welcome\r\n230 is not the end\r\n220 Ready.\r\n");
    // The last line arrives after the client could have sent USER.
    QTest::newRow("text line, late end")
        << ScriptedReply::split({"220-Welcome\r\nPlease read the rules\r\n", "220 Ready.\r\n"}, 150);
    // The pieces break a line inside its code and between CR and LF, so the client has to join the
    // chunks before it looks for a line end.
    QTest::newRow("split inside lines")
        << ScriptedReply::split({"220-Wel", "come\r\n22", "0 Rea", "dy.\r", "\n"}, 30);
    QTest::newRow("LF line ends") << ScriptedReply::text("220-Welcome\n220 Ready.\n");
    // 400 itself is accepted as a greeting; only codes above it refuse the connection, as the 401
    // row of greetingAbove400IsRefused shows.
    QTest::newRow("400 is no refusal") << ScriptedReply::text("400 Odd but fine.\r\n");
}

void TestFtpClientLogin::greetingIsReadWhole()
{
    QFETCH(ScriptedReply, greeting);
    ScriptedSession s;
    QVERIFY(s.start());
    s.server.setGreeting(greeting);

    // messageOf yields an empty string here because Connect raised nothing; the failing tests get
    // the exception text from it instead.
    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString());
    // USER got its own reply (331), so PASS followed; a greeting line left
    // unread would have been taken as USER's reply.
    QCOMPARE(s.events.log, loginLog({"USER tester", "PASS secret"}, false));
    QVERIFY(s.client.Connected());

    // If a greeting line were still buffered, NOOP would get it as its reply; the exact 200 line
    // proves the buffer was empty.
    s.client.DoCommand("NOOP");
    QCOMPARE(s.client.LastReply(), QString("200 NOOP ok.\r\n"));
    QVERIFY(!s.guard.fired());
}

void TestFtpClientLogin::greetingAbove400IsRefused_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QString>("message");

    QTest::newRow("401") << QByteArray("401 Odd refusal.\r\n") << "401 Odd refusal.\r\n";
    QTest::newRow("421") << QByteArray("421 Too many users.\r\n") << "421 Too many users.\r\n";
    // For a multi-line refusal the message is the first line alone, CR LF included, not the whole
    // reply.
    QTest::newRow("multi-line 530")
        << QByteArray("530-Go away.\r\nNo guests today\r\n530 Really.\r\n") << "530-Go away.\r\n";
}

void TestFtpClientLogin::greetingAbove400IsRefused()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QString, message);
    ScriptedSession s;
    QVERIFY(s.start());
    s.server.setGreeting(greeting);

    QString type;
    // The second argument of messageOf receives the exception's class name.
    QCOMPARE(messageOf([&] { s.client.Connect(); }, &type), message);
    QCOMPARE(type, QString("FTPException"));
    // A refused greeting sends no login command, but the client still sends QUIT and reports the
    // disconnect.
    QCOMPARE(s.events.log, loginLog({}, true));
    QVERIFY(!s.client.Connected());
}

void TestFtpClientLogin::greetingCutOffEndsWithoutHanging_data()
{
    QTest::addColumn<ScriptedReply>("greeting");

    // The rows differ in how much of the greeting arrives before the connection ends; the reset
    // row passes true, the others a plain close.
    QTest::newRow("closed before greeting") << ScriptedReply::closing("");
    QTest::newRow("reset before greeting") << ScriptedReply::closing("", true);
    QTest::newRow("closed mid-line") << ScriptedReply::closing("220 Rea");
    QTest::newRow("closed mid-reply") << ScriptedReply::closing("220-Welcome\r\n220-Plea");
}

void TestFtpClientLogin::greetingCutOffEndsWithoutHanging()
{
    QFETCH(ScriptedReply, greeting);
    ScriptedSession s;
    QVERIFY(s.start());
    s.server.setGreeting(greeting);

    QString type;
    // The message varies with the way the socket ended, so only the presence of an exception type
    // is checked.
    messageOf([&] { s.client.Connect(); }, &type);

    QVERIFY2(!s.guard.fired(), "Connect hung on a closed control connection");
    QVERIFY(!type.isEmpty());
    QCOMPARE(s.events.count("OnConnect"), 0);
    // Connected() may only turn false once the close has been processed, so this polls for up to
    // 5000 ms rather than checking once.
    QTRY_VERIFY_WITH_TIMEOUT(!s.client.Connected(), 5000);
    // Zero OnDisconnect events are accepted as well, since the login never completed.
    QVERIFY(s.events.count("OnDisconnect") <= 1);
}

void TestFtpClientLogin::namedHostIsResolvedFirst()
{
    ScriptedSession s;
    QVERIFY(s.start());
    // A name instead of an address makes the client resolve it first, which shows up as
    // OnHostResolved before USER.
    s.client.Host = "localhost";

    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString());
    QCOMPARE(s.events.log, QStringList({"OnHostResolved", "> USER tester", "> PASS secret", "> TYPE I", "OnConnect"}));
}

void TestFtpClientLogin::loginReplies_data()
{
    QTest::addColumn<QByteArray>("userReply");
    QTest::addColumn<QByteArray>("passReply");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("error");

    const QStringList userOnly{"USER tester"};
    const QStringList userPass{"USER tester", "PASS secret"};
    const QByteArray password = "331 Password required.\r\n";
    const QByteArray welcome = "230 Logged in.\r\n";

    // A 230 reply to USER completes the login, so PASS is never sent and the row needs no PASS
    // reply.
    QTest::newRow("USER 230 without PASS") << welcome << QByteArray() << userOnly << "";
    QTest::newRow("331, PASS 230") << password << welcome << userPass << "";
    QTest::newRow("331, PASS 202") << password << QByteArray("202 Superfluous.\r\n") << userPass << "";
    QTest::newRow("331, PASS 332") << password << QByteArray("332 Need account.\r\n") << userPass << "";
    // As with the greeting, 400 is not a refusal; the login simply ends after USER.
    QTest::newRow("USER 400 is no failure") << QByteArray("400 Odd.\r\n") << QByteArray() << userOnly << "";
    // 600 lies outside the reply code range and is treated as a failure that raises its whole
    // line.
    QTest::newRow("USER 600, no reply code") << QByteArray("600 Odd.\r\n") << QByteArray() << userOnly
                                             << "600 Odd.\r\n";
    QTest::newRow("USER 401") << QByteArray("401 Odd refusal.\r\n") << QByteArray() << userOnly
                              << "401 Odd refusal.\r\n";
    QTest::newRow("USER 530") << QByteArray("530 Not allowed.\r\n") << QByteArray() << userOnly
                              << "530 Not allowed.\r\n";
    QTest::newRow("USER 599") << QByteArray("599 Odd.\r\n") << QByteArray() << userOnly << "599 Odd.\r\n";
    QTest::newRow("PASS 530") << password << QByteArray("530 Login incorrect.\r\n") << userPass
                              << "530 Login incorrect.\r\n";
    QTest::newRow("PASS 421") << password << QByteArray("421 Closing.\r\n") << userPass
                              << "421 Closing.\r\n";
    QTest::newRow("PASS multi-line 530")
        << password << QByteArray("530-Login incorrect.\r\nTry again later\r\n530 Bye.\r\n") << userPass
        << "530-Login incorrect.\r\n";
}

void TestFtpClientLogin::loginReplies()
{
    QFETCH(QByteArray, userReply);
    QFETCH(QByteArray, passReply);
    QFETCH(QStringList, commands);
    QFETCH(QString, error);
    ScriptedSession s;
    QVERIFY(s.start());
    s.server.setReply("USER", ScriptedReply::text(userReply));
    // Rows with an empty PASS reply expect PASS never to be sent, so no reply is scripted for it.
    if (!passReply.isEmpty())
        s.server.setReply("PASS", ScriptedReply::text(passReply));

    QString type;
    QCOMPARE(messageOf([&] { s.client.Connect(); }, &type), error);
    // Example: the "USER 530" row has a non-empty error, so it expects an FTPException, the log ">
    // USER tester" followed by the failure sequence, and Connected() false.
    const bool rejected = !error.isEmpty();
    QCOMPARE(type, rejected ? QString("FTPException") : QString());
    QCOMPARE(s.events.log, loginLog(commands, rejected));
    QCOMPARE(s.client.Connected(), !rejected);
}

void TestFtpClientLogin::loginReportsWithoutThePassword()
{
    ScriptedSession s;
    QVERIFY(s.start());
    s.server.setReply("PASS", ScriptedReply::text("530 Login incorrect.\r\n"));
    // With ReportLevel 1 the sent commands appear in the status list, which is what the checks
    // below search.
    s.client.ReportLevel = 1;

    messageOf([&] { s.client.Connect(); });

    const QStringList& statuses = s.events.statuses;
    QVERIFY2(statuses.contains("USER tester"), qPrintable(statuses.join('|')));
    // PASS must be reported with its argument left out, as "PASS " with a trailing space.
    QVERIFY2(statuses.contains("PASS "), qPrintable(statuses.join('|')));
    for (const QString& status : statuses)
        QVERIFY2(!status.contains("secret"), qPrintable(status));
    // The rejected PASS closes the connection, so the final status is the disconnect.
    QCOMPARE(statuses.last(), QString("Disconnected"));
}

void TestFtpClientLogin::authenticationNeededMayFillInThePassword()
{
    ScriptedSession s;
    QVERIFY(s.start());
    // An empty Password makes the client raise OnAuthenticationNeeded before USER; the password
    // set in the handler is the one sent with PASS.
    s.client.Password.clear();
    s.client.OnAuthenticationNeeded.Subscribe(&s.events, [&](bool& handled) {
        s.client.Password = "typed-in";
        handled = false;  // its result is ignored
    });

    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString());
    QCOMPARE(s.events.log, QStringList({"OnAuthenticationNeeded", "> USER tester", "> PASS typed-in",
                                        "> TYPE I", "OnConnect"}));
}

void TestFtpClientLogin::proxyLogin_data()
{
    QTest::addColumn<TFirewallType>("firewallType");
    QTest::addColumn<bool>("firewallLogin");
    QTest::addColumn<QStringList>("commands");

    // With FTUser the target host is appended to the user name after '@', and no separate command
    // names it.
    QTest::newRow("FTUser") << FTUser << false
                            << QStringList{"USER tester@ftp.example.org", "PASS secret"};
    // OPEN and SITE are answered 502 by the scripted server: proxy replies
    // are not evaluated.
    QTest::newRow("FtOpen") << FtOpen << false
                            << QStringList{"OPEN ftp.example.org", "USER tester", "PASS secret"};
    // FtSite names the host with SITE before the normal USER and PASS.
    QTest::newRow("FtSite") << FtSite << false
                            << QStringList{"SITE ftp.example.org", "USER tester", "PASS secret"};
    // With FWAuthenticate set, the firewall's USER and PASS come first, using FWUserID and
    // FWPassword.
    QTest::newRow("FtSite after firewall login")
        << FtSite << true
        << QStringList{"USER fwuser", "PASS fwpass", "SITE ftp.example.org", "USER tester", "PASS secret"};
}

void TestFtpClientLogin::proxyLogin()
{
    QFETCH(TFirewallType, firewallType);
    QFETCH(bool, firewallLogin);
    QFETCH(QStringList, commands);
    ScriptedSession s;
    QVERIFY(s.start());
    // The proxy is connected to; the host is only named to it, never resolved.
    s.client.Host = "ftp.example.org";
    // Port 1 would not reach the scripted server; only ProxyPort does, so a successful login shows
    // that the proxy address was the one used.
    s.client.Port = 1;
    s.client.Proxy = "127.0.0.1";
    s.client.ProxyPort = s.server.port();
    s.client.FirewallType = firewallType;
    s.client.FWAuthenticate = firewallLogin;
    s.client.FWUserID = "fwuser";
    s.client.FWPassword = "fwpass";

    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString());
    QCOMPARE(s.server.commands(), commands + QStringList{"TYPE I"});
    // OnConnect alone, without OnHostResolved, confirms that the host name was never resolved.
    QCOMPARE(s.events.events(), QStringList{"OnConnect"});
}

void TestFtpClientLogin::firewallLoginRefused()
{
    ScriptedSession s;
    QVERIFY(s.start());
    s.client.FWAuthenticate = true;
    s.client.FWUserID = "fwuser";
    // The refusal of the firewall USER ends the login: the log shows that the host's USER is never
    // sent.
    s.server.queueReply("USER", ScriptedReply::text("530 Firewall says no.\r\n"));

    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString("530 Firewall says no.\r\n"));
    QCOMPARE(s.events.log, loginLog({"USER fwuser"}, true));
}

void TestFtpClientLogin::connectWhileConnectedSendsNothing()
{
    ScriptedSession s;
    QVERIFY(s.start());
    // login() returns the error text, empty on success, and the log compared below starts empty
    // after it.
    QCOMPARE(s.login(), QString());

    QCOMPARE(messageOf([&] { s.client.Connect(); }), QString());
    // A Connect on an open session sends nothing and logs nothing, and no second control
    // connection is opened.
    QCOMPARE(s.events.log, QStringList());
    QCOMPARE(s.server.controlConnections(), 1);
}

void TestFtpClientLogin::disconnectSendsQuitOnceAndAllowsReconnect()
{
    ScriptedSession s;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());

    QCOMPARE(messageOf([&] { s.client.Disconnect(); }), QString());
    // The second Disconnect finds the session closed and sends no second QUIT.
    QCOMPARE(messageOf([&] { s.client.Disconnect(); }), QString());
    QCOMPARE(s.events.log, QStringList({"> QUIT", "OnDisconnect"}));
    QVERIFY(!s.client.Connected());

    QCOMPARE(s.login(), QString());
    QVERIFY(s.client.Connected());
    // Reconnecting opens a new control connection, so the server has counted two.
    QCOMPARE(s.server.controlConnections(), 2);
}

void TestFtpClientLogin::quitReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");

    // Per these rows, 221, 300 and 600 give no error, while 301, 500 and 599 raise their reply
    // line.
    QTest::newRow("221") << QByteArray("221 Goodbye.\r\n") << "";
    QTest::newRow("300") << QByteArray("300 Odd.\r\n") << "";
    QTest::newRow("301") << QByteArray("301 Odd.\r\n") << "301 Odd.\r\n";
    QTest::newRow("500") << QByteArray("500 QUIT not understood.\r\n") << "500 QUIT not understood.\r\n";
    QTest::newRow("599") << QByteArray("599 Odd.\r\n") << "599 Odd.\r\n";
    QTest::newRow("600") << QByteArray("600 Odd.\r\n") << "";
}

void TestFtpClientLogin::quitReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    ScriptedSession s;
    QVERIFY(s.start());
    s.server.setReply("QUIT", ScriptedReply::text(reply));
    QCOMPARE(s.login(), QString());

    QCOMPARE(messageOf([&] { s.client.Disconnect(); }), error);
    // The socket is closed whatever QUIT's reply said.
    QCOMPARE(s.events.log, QStringList({"> QUIT", "OnDisconnect"}));
    QVERIFY(!s.client.Connected());
}

// QTEST_GUILESS_MAIN supplies a main with a QCoreApplication that runs every private slot of the
// class.
QTEST_GUILESS_MAIN(TestFtpClientLogin)
#include "tst_ftpclient_login.moc"
