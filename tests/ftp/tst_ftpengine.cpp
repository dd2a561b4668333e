// Guards of the FTP engine beyond the protocol: what happens when a handler
// calls back into a running transfer.

#include "support/ClientSession.h"
#include "support/TestFiles.h"

#include <QtTest>

// Qt test cases that check how the FTP engine behaves when event handlers interfere with a running
// transfer. Each case starts a scripted session, logs in, stages "remote.bin" on the server and
// subscribes lambdas to client events. It then runs a transfer inside messageOf, whose result is
// compared with an empty string for success. Finally it checks the outcome and that s.guard has
// not fired.
class TestFtpEngine : public QObject {
    Q_OBJECT
private slots:
    void nestedTransferIsRefused_data();
    void nestedTransferIsRefused();
    void missingFinalReplyFailsTransfer_data();
    void missingFinalReplyFailsTransfer();
};

// Runs the nested-transfer case once with passive data connections and once with active ones.
void TestFtpEngine::nestedTransferIsRefused_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

void TestFtpEngine::nestedTransferIsRefused()
{
    QFETCH(bool, passive);
    ScriptedSession s;
    TestFiles files;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.client.Passive = passive;
    const QByteArray content = TestFiles::randomBytes(300000);
    s.server.setFile("remote.bin", content);

    // Sentinel value so the nested download is attempted only on the first received packet; later
    // packets keep the recorded message.
    QString nested = QStringLiteral("<not tried>");
    s.client.OnPacketRecvd.Subscribe(&s.events, [&](QObject*) {
        if (nested == QLatin1String("<not tried>"))
            nested = messageOf([&] { s.client.Download("remote.bin", files.path("nested.bin")); });
    });
    const QString local = files.path("local.bin");
    QCOMPARE(messageOf([&] { s.client.Download("remote.bin", local); }), QString());

    // The nested call must be refused, the outer file must arrive byte-for-byte, and the refused
    // call must not create its target file.
    QCOMPARE(nested, QStringLiteral("Another transfer is in progress"));
    QVERIFY(TestFiles::read(local) == content);
    QVERIFY(!QFile::exists(files.path("nested.bin")));
    QVERIFY(!s.guard.fired());
}

void TestFtpEngine::missingFinalReplyFailsTransfer_data()
{
    // Covers both transfer directions against the same dropped connection.
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestFtpEngine::missingFinalReplyFailsTransfer()
{
    QFETCH(bool, upload);
    ScriptedSession s;
    TestFiles files;
    QVERIFY(s.start());
    QCOMPARE(s.login(), QString());
    s.client.Passive = true;
    s.server.setFile("remote.bin", "content");
    s.server.setFinalReply(QByteArray());
    // The server goes away once the data has moved, before any final reply.
    s.client.OnTransactionStop.Subscribe(&s.events, [&](QObject*) { s.server.dropControlConnection(false); });
    int failures = 0;
    int successes = 0;
    // The failure must be reported as a copy command, whichever direction runs.
    s.client.OnFailure.Subscribe(&s.events, [&](bool&, TCmdType type) {
        QCOMPARE(type, CtCopy);
        ++failures;
    });
    s.client.OnSuccess.Subscribe(&s.events, [&](TCmdType) { ++successes; });

    const QString message = messageOf([&] {
        if (upload)
            s.client.Upload(files.write("local.bin", "content"), "remote.bin");
        else
            s.client.Download("remote.bin", files.path("local.bin"));
    });
    // Exactly one failure and no success must be reported for the lost connection.
    QCOMPARE(message, QStringLiteral("Connection closed by the server"));
    QCOMPARE(failures, 1);
    QCOMPARE(successes, 0);
    QVERIFY(!s.guard.fired());
}

QTEST_GUILESS_MAIN(TestFtpEngine)
#include "tst_ftpengine.moc"
