// TFtpSession: what the client raised or reported, as the outcome a run
// decides on. Exact replies come from the scripted server.

#include "ftp/FtpClient.h"
#include "ftp/FtpSession.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include <QtTest>

Q_DECLARE_METATYPE(ScriptedReply)

class TestFtpSession : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<QString>("reason");
        const int refused = int(TFailureKind::Refused);
        const int connection = int(TFailureKind::Connection);
        const auto text = [](const char* line) { return ScriptedReply::text(QByteArray(line) + "\r\n"); };

        QTest::newRow("a command refused") << "DELE gone.txt" << "DELE" << text("550 No such file.") << refused
                                           << 550 << true << false << "550 No such file.";
        QTest::newRow("a download the server cannot start now")
            << "GET" << "RETR" << text("450 Busy.") << refused << 450 << true << true << "450 Busy.";
        QTest::newRow("a download of a file that is not there")
            << "GET" << "RETR" << text("550 No such file.") << refused << 550 << true << false << "550 No such file.";
        QTest::newRow("a command whose connection went") << "NOOP" << "NOOP" << ScriptedReply::closing("")
                                                         << connection << 0 << false << false
                                                         << "Connection closed by the server";
        QTest::newRow("a login that may come again") << "connect" << "PASS" << text("421 Too many users.")
                                                     << int(TFailureKind::Login) << 421 << false << true
                                                     << "421 Too many users.";
        QTest::newRow("a login refused") << "connect" << "PASS" << text("530 Login incorrect.")
                                         << int(TFailureKind::Login) << 530 << false << false
                                         << "530 Login incorrect.";
    }
    void outcomes()
    {
        QFETCH(QString, step);
        QFETCH(QString, verb);
        QFETCH(ScriptedReply, reply);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(bool, reported);
        QFETCH(bool, retryable);
        QFETCH(QString, reason);
        ScriptedFtpServer server;
        QVERIFY(server.start());
        server.setFile("f.bin", "content");
        TestFiles files;
        TFtpSession session;
        TSessionSettings settings;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = server.port();
        settings.User = QStringLiteral("u");
        settings.Password = QStringLiteral("p");
        session.Configure(settings);
        int failures = 0;
        session.OnFailure.Subscribe(&session, [&](bool&, TCmdType) { ++failures; });
        if (step != "connect")
            QVERIFY(session.Connect().Done());
        server.setReply(verb, reply);

        const TSessionOutcome outcome = step == "connect" ? session.Connect()
            : step == "GET"                               ? session.Get("f.bin", files.path("f.bin"))
                                                          : session.Command(TServerCommand::Of(step));
        QCOMPARE(int(outcome.Kind), kind);
        QCOMPARE(outcome.Code, code);
        QCOMPARE(outcome.Reported, reported);
        QCOMPARE(outcome.Retryable, retryable);
        QVERIFY2(outcome.Reason.endsWith(reason), qPrintable(outcome.Reason));
        // A transfer's failure reaches the client's handlers twice, a run once.
        QCOMPARE(failures, outcome.Reported ? 1 : 0);
        QVERIFY(!QFileInfo::exists(files.path("f.bin")));
    }
};

QTEST_GUILESS_MAIN(TestFtpSession)
#include "tst_ftpsession.moc"
