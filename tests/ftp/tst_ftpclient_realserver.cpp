// TFtpClient against a real server (pyftpdlib): binary transfers of the
// sizes around the 64 KiB chunk in both modes, compared byte for byte;
// directory commands with their transaction types and effects on disk; a
// rejected login and a missing remote file.

#include "support/ClientSession.h"
#include "support/PyFtpServer.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <memory>

class TestFtpClientRealServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transfers_data();
    void transfers();
    void commands_data();
    void commands();
    void failedCommandRaisesItsReplyLine();
    void workInASubfolder();
    void rejectedLogin();
    void missingRemoteFile();

private:
    // Logged in, binary type set (the client sends no TYPE of its own).
    QString loginBinary();

    std::unique_ptr<PyFtpServer> FServer;
    std::unique_ptr<RecordedClient> FSession;
    std::unique_ptr<TestFiles> FFiles;
};

void TestFtpClientRealServer::initTestCase()
{
    FServer = std::make_unique<PyFtpServer>();
    QVERIFY2(FServer->start(), qPrintable(FServer->errorString()));
}

void TestFtpClientRealServer::init()
{
    FSession = std::make_unique<RecordedClient>();
    FSession->target(FServer->port(), FServer->user(), FServer->password());
    FFiles = std::make_unique<TestFiles>();
    QVERIFY(FFiles->isValid());

    // Every test starts from the same remote folder.
    QDir home(FServer->home());
    for (const QString& entry : home.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QFileInfo(home.filePath(entry)).isDir() ? QDir(home.filePath(entry)).removeRecursively()
                                                : home.remove(entry);
    QVERIFY(home.mkdir("existing"));
    QVERIFY(home.mkpath("full/inner"));
    QFile file(home.filePath("file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("remote text\n") > 0);
}

void TestFtpClientRealServer::cleanup()
{
    if (FSession && FSession->client.Connected())
        messageOf([this] { FSession->client.Disconnect(); });
    if (FSession)
        QVERIFY2(!FSession->guard.fired(), "an engine wait had to be canceled");
    FSession.reset();
}

QString TestFtpClientRealServer::loginBinary()
{
    const QString error = FSession->login();
    if (!error.isEmpty())
        return error;
    const QString typeError = messageOf([this] { FSession->client.DoCommand("TYPE I"); });
    FSession->events.clear();
    return typeError;
}

void TestFtpClientRealServer::transfers_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("upload");

    const qint64 sizes[] = {0, 1, 65535, 65536, 65537, 5 * 1024 * 1024};
    for (qint64 size : sizes)
        for (bool passive : {false, true})
            for (bool upload : {true, false})
                QTest::addRow("%lld bytes, %s, %s", size, passive ? "passive" : "active",
                              upload ? "upload" : "download")
                    << size << passive << upload;
}

void TestFtpClientRealServer::transfers()
{
    QFETCH(qint64, size);
    QFETCH(bool, passive);
    QFETCH(bool, upload);
    QCOMPARE(loginBinary(), QString());
    TFtpClient& client = FSession->client;
    client.Passive = passive;
    const QByteArray content = TestFiles::randomBytes(size);
    const QString remote = FServer->homePath("data.bin");
    const QString local = upload ? FFiles->write("data.bin", content) : FFiles->path("data.bin");
    if (!upload) {
        QFile file(remote);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == size);
    }

    const QString error = messageOf([&] {
        if (upload)
            client.Upload(local, "data.bin");
        else
            client.Download("data.bin", local);
    });

    QCOMPARE(error, QString());
    QCOMPARE(FSession->events.log.filter(QRegularExpression("^On(Success|Failure)")),
             QStringList{"OnSuccess(CtCopy)"});
    const QByteArray arrived = TestFiles::read(upload ? remote : local);
    QCOMPARE(arrived.size(), size);
    QVERIFY2(arrived == content, "content differs");
    QCOMPARE(client.BytesTotal(), size);
    const QList<qint64>& progress = FSession->events.progressAtPacket;
    QCOMPARE(progress.isEmpty(), size == 0);
    if (size > 0)
        QCOMPARE(progress.last(), size);
}

void TestFtpClientRealServer::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("created");  // path that exists afterwards
    QTest::addColumn<QString>("removed");  // path that is gone afterwards

    auto success = [](const char* type) { return QStringList{QStringLiteral("OnSuccess(%1)").arg(type)}; };
    auto failure = [](const char* type) { return QStringList{QStringLiteral("OnFailure(%1)").arg(type)}; };

    QTest::newRow("MKD") << "MKD newdir" << success("CtMakeDir") << "newdir" << "";
    QTest::newRow("MKD existing") << "MKD existing" << failure("CtMakeDir") << "existing" << "";
    QTest::newRow("CWD") << "CWD existing" << success("CtChangeDir") << "" << "";
    QTest::newRow("CWD missing") << "CWD missing" << failure("CtChangeDir") << "" << "";
    QTest::newRow("cwd, lower case") << "cwd existing" << success("CtDoCommand") << "" << "";
    QTest::newRow("DELE") << "DELE file.txt" << success("CtDelete") << "" << "file.txt";
    QTest::newRow("DELE missing") << "DELE missing.txt" << failure("CtDelete") << "" << "";
    QTest::newRow("RMD") << "RMD existing" << success("CtRemoveDir") << "" << "existing";
    QTest::newRow("RMD missing") << "RMD missing" << failure("CtRemoveDir") << "" << "";
    QTest::newRow("PWD") << "PWD" << success("CtCurrentDir") << "" << "";
    QTest::newRow("SYST") << "SYST" << success("CtDoCommand") << "" << "";
    QTest::newRow("HELP, a multi-line reply") << "HELP" << success("CtDoCommand") << "" << "";
    QTest::newRow("unknown command")
        << "XYZZY"
        << QStringList{"OnUnSupportedFunction(CtDoCommand)", "OnFailure(CtDoCommand)"} << "" << "";
}

void TestFtpClientRealServer::commands()
{
    QFETCH(QString, command);
    QFETCH(QStringList, events);
    QFETCH(QString, created);
    QFETCH(QString, removed);
    QCOMPARE(FSession->login(), QString());
    FSession->events.handleFailures = true;

    QCOMPARE(messageOf([&] { FSession->client.DoCommand(command); }), QString());

    QCOMPARE(FSession->events.log, events);
    if (!created.isEmpty())
        QVERIFY(QFileInfo::exists(FServer->homePath(created)));
    if (!removed.isEmpty())
        QVERIFY(!QFileInfo::exists(FServer->homePath(removed)));
    // The whole reply was read: the next command gets its own.
    FSession->client.DoCommand("NOOP");
    QVERIFY2(FSession->client.LastReply().startsWith("200 "), qPrintable(FSession->client.LastReply()));
}

void TestFtpClientRealServer::failedCommandRaisesItsReplyLine()
{
    QCOMPARE(FSession->login(), QString());

    QString type;
    const QString message = messageOf([&] { FSession->client.DoCommand("RMD full"); }, &type);

    QCOMPARE(type, QString("FTPException"));
    QVERIFY2(message.startsWith("550 ") && message.endsWith("\r\n"), qPrintable(message));
    QCOMPARE(message, FSession->client.LastReply());
    QCOMPARE(FSession->events.log, QStringList{"OnFailure(CtRemoveDir)"});
    QVERIFY(QFileInfo::exists(FServer->homePath("full/inner")));
}

void TestFtpClientRealServer::workInASubfolder()
{
    QCOMPARE(loginBinary(), QString());
    TFtpClient& client = FSession->client;
    const QString local = FFiles->writeRandom("up.bin", 100000);

    client.DoCommand("MKD work");
    client.DoCommand("CWD work");
    client.DoCommand("PWD");
    QVERIFY2(client.LastReply().startsWith("257 \"/work\""), qPrintable(client.LastReply()));
    client.Upload(local, "");
    QCOMPARE(TestFiles::read(FServer->homePath("work/up.bin")), TestFiles::read(local));
    client.DoCommand("DELE up.bin");
    client.DoCommand("CWD ..");
    client.DoCommand("RMD work");

    QVERIFY(!QFileInfo::exists(FServer->homePath("work")));
    QCOMPARE(FSession->events.log.filter(QRegularExpression("^On(Success|Failure)")),
             QStringList({"OnSuccess(CtMakeDir)", "OnSuccess(CtChangeDir)", "OnSuccess(CtCurrentDir)",
                          "OnSuccess(CtCopy)", "OnSuccess(CtDelete)", "OnSuccess(CtChangeDir)",
                          "OnSuccess(CtRemoveDir)"}));
}

void TestFtpClientRealServer::rejectedLogin()
{
    FSession->client.Password = "wrong";

    QString type;
    const QString message = messageOf([&] { FSession->client.Connect(); }, &type);

    QCOMPARE(type, QString("FTPException"));
    QVERIFY2(message.startsWith("530 ") && message.endsWith("\r\n"), qPrintable(message));
    QCOMPARE(FSession->events.log, QStringList({"OnConnectionFailed", "OnDisconnect"}));
    QVERIFY(!FSession->client.Connected());

    // The same component logs in once the password is right.
    FSession->client.Password = FServer->password();
    QCOMPARE(FSession->login(), QString());
    QVERIFY(FSession->client.Connected());
}

void TestFtpClientRealServer::missingRemoteFile()
{
    QCOMPARE(loginBinary(), QString());
    const QString local = FFiles->path("never.bin");

    QString type;
    const QString message = messageOf([&] { FSession->client.Download("never.bin", local); }, &type);

    QCOMPARE(type, QString("FTPException"));
    QVERIFY2(message.startsWith("550 "), qPrintable(message));
    QCOMPARE(FSession->events.log, QStringList({"OnFailure(CtCopy)", "OnFailure(CtCopy)"}));
    QVERIFY(!QFile::exists(local));
    FSession->client.DoCommand("NOOP");
    QVERIFY2(FSession->client.LastReply().startsWith("200 "), qPrintable(FSession->client.LastReply()));
}

QTEST_GUILESS_MAIN(TestFtpClientRealServer)
#include "tst_ftpclient_realserver.moc"
