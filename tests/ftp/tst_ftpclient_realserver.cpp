// TFtpClient against a real server (pyftpdlib): binary transfers of the
// sizes around the 64 KiB chunk in both modes, compared byte for byte;
// directory commands with their transaction types and effects on disk; a
// rejected login and a missing remote file; the binary type the client sets
// itself and ASCII transfers after TYPE A; downloads that fail or stop over
// an existing file; uploads from pipes and FIFOs; a stop request while a
// reply is waiting.

#include "support/ClientSession.h"
#include "support/PyFtpServer.h"
#include "support/TestFiles.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes content into a file descriptor from another thread and closes it,
// as the other end of a pipe or FIFO does: in pieces with pauses, so the
// reader also finds the pipe empty before its end.
class PipeWriter {
public:
    // The open callable runs on the writer thread, because opening a FIFO for writing blocks until
    // a reader appears, and that reader is the Upload running on the test thread.
    PipeWriter(std::function<int()> open, QByteArray content)
        : FThread([open = std::move(open), content = std::move(content)] {
              // For the 1000000-byte upload test this means 20 writes of 50000 bytes, each
              // followed by a 5 ms pause.
              constexpr qsizetype piece = 50000;
              const int handle = open();
              // A negative handle from open() skips both the writing and the close.
              for (qsizetype done = 0; handle >= 0 && done < content.size();) {
                  const qsizetype length = qMin(piece, content.size() - done);
                  const ssize_t n = ::write(handle, content.constData() + done, size_t(length));
                  // A failed write (for example once the reader has closed its end, with SIGPIPE
                  // ignored) stops the writing early instead of looping.
                  if (n <= 0)
                      break;
                  done += n;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              if (handle >= 0)
                  ::close(handle);
          })
    {
    }
    // Joining in the destructor makes the enclosing scope wait until all content is written and
    // the handle is closed.
    ~PipeWriter() { FThread.join(); }

private:
    std::thread FThread;
};

// Every byte value, and every kind of line end, many times.
QByteArray everyByteValue(qint64 size)
{
    QByteArray content;
    content.reserve(size);
    // Byte i is i % 256, and "\r\n\n\r" follows each value whose index is a multiple of 1000,
    // starting at 0.
    for (qint64 i = 0; content.size() < size; ++i) {
        content.append(char(i % 256));
        if (i % 1000 == 0)
            content.append("\r\n\n\r");
    }
    // The loop can overshoot by up to four bytes. Example: for size 3, i=0 appends 0 and then the
    // four line-end bytes (5 bytes in all), which resize trims back to 3.
    content.resize(size);
    return content;
}

}  // namespace

// The whole suite runs twice: over IPv4 and over IPv6 loopback.
class TestFtpClientRealServer : public QObject {
    Q_OBJECT
public:
    // FIpv6 decides whether the server is started with "--ipv6"; main runs one object of each
    // kind.
    explicit TestFtpClientRealServer(bool ipv6) : FIpv6(ipv6) {}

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
    void binaryWithoutATypeCommand_data();
    void binaryWithoutATypeCommand();
    void asciiRoundTrip();
    void downloadNeverDestroysTheTarget_data();
    void downloadNeverDestroysTheTarget();
    void downloadGivesTheModeOfTheFileItReplaces();
    void downloadToTheLongestName();
    void uploadReadsPipesToTheEnd_data();
    void uploadReadsPipesToTheEnd();
    void uploadFromAFifoWithoutWriterCanBeStopped();
    void stopIsSeenWhenTheReplyIsWaiting();

private:
    // Logged in, binary type set (the client sends no TYPE of its own).
    QString loginBinary();

    const bool FIpv6;
    std::unique_ptr<PyFtpServer> FServer;
    std::unique_ptr<RecordedClient> FSession;
    std::unique_ptr<TestFiles> FFiles;
};

void TestFtpClientRealServer::initTestCase()
{
    // initTestCase starts one server for this object's whole run; init and cleanup only reset the
    // session and the folders.
    FServer = std::make_unique<PyFtpServer>(FIpv6 ? QStringList{"--ipv6"} : QStringList());
    QVERIFY2(FServer->start(), qPrintable(FServer->errorString()));
    qInfo("server on %s", qPrintable(FServer->host()));
}

void TestFtpClientRealServer::init()
{
    // A new RecordedClient and a new local folder for each test function, so events and files
    // never carry over.
    FSession = std::make_unique<RecordedClient>();
    FSession->target(FServer->port(), FServer->user(), FServer->password());
    FSession->client.Host = FServer->host();
    FFiles = std::make_unique<TestFiles>();
    QVERIFY(FFiles->isValid());

    // Every test starts from the same remote folder.
    QDir home(FServer->home());
    // The remote home is emptied, then rebuilt as existing/, full/inner and file.txt, which the
    // commands rows rely on.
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
    // messageOf swallows any exception from Disconnect, so a failing QUIT cannot hide the result
    // of the test itself.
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
    // Clearing the events leaves the test with only the events of its own transfer.
    FSession->events.clear();
    return typeError;
}

void TestFtpClientRealServer::transfers_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("upload");

    // One size below, at and above 65536, plus 0 and 5 MiB; each in both modes and both
    // directions, 24 rows in all.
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
    // For a download the content is written straight into the server's home folder, so only the
    // client's transfer is under test.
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
    // The filter keeps only the OnSuccess and OnFailure lines, leaving out progress and other
    // events.
    QCOMPARE(FSession->events.log.filter(QRegularExpression("^On(Success|Failure)")),
             QStringList{"OnSuccess(CtCopy)"});
    const QByteArray arrived = TestFiles::read(upload ? remote : local);
    QCOMPARE(arrived.size(), size);
    QVERIFY2(arrived == content, "content differs");
    QCOMPARE(client.BytesTotal(), size);
    const QList<qint64>& progress = FSession->events.progressAtPacket;
    // An empty file produces no packet events; otherwise the last progress value equals the full
    // size.
    QCOMPARE(progress.isEmpty(), size == 0);
    if (size > 0)
        QCOMPARE(progress.last(), size);
    // The server's 150 reply names no size: a download's total is SIZE's.
    if (size > 0)
        QCOMPARE(FSession->events.totalAtPacket.first(), size);
}

void TestFtpClientRealServer::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("created");  // path that exists afterwards
    QTest::addColumn<QString>("removed");  // path that is gone afterwards

    // Both lambdas build the one-entry event log expected for a command of the given transaction
    // type.
    auto success = [](const char* type) { return QStringList{QStringLiteral("OnSuccess(%1)").arg(type)}; };
    auto failure = [](const char* type) { return QStringList{QStringLiteral("OnFailure(%1)").arg(type)}; };

    QTest::newRow("MKD") << "MKD newdir" << success("CtMakeDir") << "newdir" << "";
    QTest::newRow("MKD existing") << "MKD existing" << failure("CtMakeDir") << "existing" << "";
    QTest::newRow("CWD") << "CWD existing" << success("CtChangeDir") << "" << "";
    QTest::newRow("CWD missing") << "CWD missing" << failure("CtChangeDir") << "" << "";
    // A lowercase command is reported with the general CtDoCommand type, not CtChangeDir.
    QTest::newRow("cwd, lower case") << "cwd existing" << success("CtDoCommand") << "" << "";
    QTest::newRow("DELE") << "DELE file.txt" << success("CtDelete") << "" << "file.txt";
    QTest::newRow("DELE missing") << "DELE missing.txt" << failure("CtDelete") << "" << "";
    QTest::newRow("RMD") << "RMD existing" << success("CtRemoveDir") << "" << "existing";
    QTest::newRow("RMD missing") << "RMD missing" << failure("CtRemoveDir") << "" << "";
    QTest::newRow("PWD") << "PWD" << success("CtCurrentDir") << "" << "";
    QTest::newRow("SYST") << "SYST" << success("CtDoCommand") << "" << "";
    QTest::newRow("HELP, a multi-line reply") << "HELP" << success("CtDoCommand") << "" << "";
    // An unknown command raises OnUnSupportedFunction before its OnFailure.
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
    // With handleFailures set, the failure rows still return an empty message from DoCommand,
    // unlike failedCommandRaisesItsReplyLine, which leaves it unset and gets an exception.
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
    // RMD fails because "full" still contains "inner", and the exception text is the whole 550
    // line.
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
    // An empty remote name stores the file under its local name in the current remote folder, here
    // work/up.bin.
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
    // Only the password is wrong; the user name and host are still those set in init.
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
    // A single failed download is expected to report OnFailure(CtCopy) twice, and no local file
    // may be left behind.
    QCOMPARE(FSession->events.log, QStringList({"OnFailure(CtCopy)", "OnFailure(CtCopy)"}));
    QVERIFY(!QFile::exists(local));
    FSession->client.DoCommand("NOOP");
    QVERIFY2(FSession->client.LastReply().startsWith("200 "), qPrintable(FSession->client.LastReply()));
}

void TestFtpClientRealServer::binaryWithoutATypeCommand_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("upload") << true;
    QTest::newRow("download") << false;
}

void TestFtpClientRealServer::binaryWithoutATypeCommand()
{
    QFETCH(bool, upload);
    QCOMPARE(FSession->login(), QString());
    TFtpClient& client = FSession->client;
    // login() is used instead of loginBinary, so only the client's own binary default keeps the CR
    // and LF bytes in these 300000 bytes unchanged.
    const QByteArray content = everyByteValue(300000);
    const QString remote = FServer->homePath("data.bin");
    const QString local = upload ? FFiles->write("data.bin", content) : FFiles->path("data.bin");
    if (!upload) {
        QFile file(remote);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }

    QCOMPARE(messageOf([&] { upload ? client.Upload(local, "data.bin") : client.Download("data.bin", local); }),
             QString());

    const QByteArray arrived = TestFiles::read(upload ? remote : local);
    QCOMPARE(arrived.size(), content.size());
    QVERIFY2(arrived == content, "content differs");
}

// LF locally, CR LF on the wire: the server stores the text as it was, and
// it comes back as it went.
void TestFtpClientRealServer::asciiRoundTrip()
{
    QCOMPARE(FSession->login(), QString());
    TFtpClient& client = FSession->client;
    QByteArray text;
    for (int i = 0; i < 20000; ++i)  // lines across the 64 KiB chunks
        text += "line " + QByteArray::number(i) + (i % 7 ? "\n" : "\n\n");
    const QString local = FFiles->write("text.txt", text);

    client.DoCommand("TYPE A");
    QVERIFY(client.AsciiType());
    client.Upload(local, "text.txt");
    QCOMPARE(client.TransferredBytes(), text.size() + text.count('\n'));
    client.Download("text.txt", FFiles->path("back.txt"));

    QVERIFY2(TestFiles::read(FServer->homePath("text.txt")) == text, "the server stored other text");
    QVERIFY2(TestFiles::read(FFiles->path("back.txt")) == text, "the text came back changed");
    // The lowercase command switches the client back to binary as well.
    client.DoCommand("type i");
    QVERIFY(!client.AsciiType());
}

// The temporary file beside a target whose name takes all the system allows
// must still be a valid name.
void TestFtpClientRealServer::downloadToTheLongestName()
{
    QCOMPARE(FSession->login(), QString());
    // 251 'n' characters plus ".txt" give a 255-character name, so a temporary name built by
    // adding to it would be too long.
    const QString local = FFiles->path(QString(251, QLatin1Char('n')) + QStringLiteral(".txt"));
    QCOMPARE(messageOf([&] { FSession->client.Download("file.txt", local); }), QString());
    QCOMPARE(TestFiles::read(local), QByteArray("remote text\n"));
    // Only the target is left in the folder; no temporary file remains after the download.
    QCOMPARE(QDir(FFiles->folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestFtpClientRealServer::downloadNeverDestroysTheTarget_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("refused") << false;
    QTest::newRow("stopped") << true;
}

void TestFtpClientRealServer::downloadNeverDestroysTheTarget()
{
    QFETCH(bool, stop);
    QCOMPARE(FSession->login(), QString());
    TFtpClient& client = FSession->client;
    const QByteArray old = "the good local file\n";
    const QString local = FFiles->write("big.bin", old);
    if (stop) {
        QFile remote(FServer->homePath("big.bin"));
        // 8 << 20 is 8 MiB, large enough that the first packet arrives long before the end of the
        // file.
        QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(TestFiles::randomBytes(8 << 20)) == 8 << 20);
        // The first received packet triggers the stop, so the download is cut off early.
        client.OnPacketRecvd.Subscribe(&FSession->events, [&client](QObject*) {
            client.Abort();  // as the run's Stop does
            client.Cancel();
        });
    }

    QString type;
    const QString message = messageOf([&] { client.Download("big.bin", local); }, &type);

    QCOMPARE(type, stop ? QString("EAbortError") : QString("FTPException"));
    QVERIFY2(stop || message.startsWith("550 "), qPrintable(message));
    QCOMPARE(TestFiles::read(local), old);
    // What a stopped download received is kept for the next one.
    const QStringList files = stop ? QStringList{".big.bin.part", ".big.bin.part.info", "big.bin"} : QStringList{"big.bin"};
    QCOMPARE(QDir(FFiles->folder()).entryList(QDir::Files | QDir::Hidden), files);
    client.DoCommand("NOOP");
    QVERIFY2(client.LastReply().startsWith("200 "), qPrintable(client.LastReply()));
}

void TestFtpClientRealServer::downloadGivesTheModeOfTheFileItReplaces()
{
    QCOMPARE(FSession->login(), QString());
    QFile remote(FServer->homePath("file.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write("new content") > 0);
    remote.close();
    const QString existing = FFiles->write("existing.bin", "old");
    QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0640) == 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once. Example: a
    // mask of 022 makes the fresh file 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);

    FSession->client.Download("file.bin", existing);
    FSession->client.Download("file.bin", FFiles->path("fresh.bin"));

    auto modeOf = [](const QString& path) {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 0777;
    };
    QCOMPARE(TestFiles::read(existing), QByteArray("new content"));
    // The replaced file keeps its 0640 rather than getting the umask default.
    QCOMPARE(modeOf(existing), mode_t(0640));
    QCOMPARE(modeOf(FFiles->path("fresh.bin")), mode_t(0666 & ~mask));
}

void TestFtpClientRealServer::uploadReadsPipesToTheEnd_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("pipe") << false;
    QTest::newRow("FIFO") << true;
}

void TestFtpClientRealServer::uploadReadsPipesToTheEnd()
{
    QFETCH(bool, fifo);
    QCOMPARE(FSession->login(), QString());
    const QByteArray content = TestFiles::randomBytes(1000000);
    QString source;
    // Both ends stay -1 in the FIFO case, where the writer opens the FIFO by name.
    int ends[2] = {-1, -1};
    if (fifo) {
        source = FFiles->path("fifo");
        QVERIFY(::mkfifo(QFile::encodeName(source).constData(), 0600) == 0);
    } else {
        QVERIFY(::pipe(ends) == 0);
        source = QStringLiteral("/dev/fd/%1").arg(ends[0]);  // as <(...) gives it
    }
    const QByteArray fifoName = QFile::encodeName(source);
    // The write end is copied into an int so that the writer's lambda does not depend on the
    // array.
    const int writeEnd = ends[1];
    QString message;
    // A reader that stopped early must not kill the writer.
    const auto sigpipe = std::signal(SIGPIPE, SIG_IGN);
    {
        // For a FIFO, the writer's open() returns only once Upload opens the FIFO for reading.
        PipeWriter writer([&] { return fifo ? ::open(fifoName.constData(), O_WRONLY) : writeEnd; }, content);
        message = messageOf([&] { FSession->client.Upload(source, "piped.bin"); });
        // The read end of the pipe is closed here; the writer thread closes the write end.
        if (!fifo)
            ::close(ends[0]);
    }
    // The previous SIGPIPE handler is restored only after the writer has been joined at the end of
    // the scope.
    std::signal(SIGPIPE, sigpipe);
    QCOMPARE(message, QString());

    const QByteArray arrived = TestFiles::read(FServer->homePath("piped.bin"));
    QCOMPARE(arrived.size(), content.size());
    QVERIFY2(arrived == content, "content differs");
}

void TestFtpClientRealServer::uploadFromAFifoWithoutWriterCanBeStopped()
{
    QCOMPARE(FSession->login(), QString());
    TFtpClient& client = FSession->client;
    client.Passive = true;
    const QString fifo = FFiles->path("fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // A QTimer can only fire while Upload keeps the event loop running, so reaching the stop shows
    // that the upload did not block outside it.
    QTimer::singleShot(300, &client, [&client] {
        client.Abort();
        client.Cancel();
    });

    QString type;
    messageOf([&] { client.Upload(fifo, "never.bin"); }, &type);

    QCOMPARE(type, QString("EAbortError"));
    QVERIFY2(!FSession->guard.fired(), "the upload waited for a writer that never came");
    client.DoCommand("NOOP");
    QVERIFY2(client.LastReply().startsWith("200 "), qPrintable(client.LastReply()));
}

// A stop request must not hide behind a reply that has already arrived.
void TestFtpClientRealServer::stopIsSeenWhenTheReplyIsWaiting()
{
    QCOMPARE(FSession->login(), QString());
    TFtpClient& client = FSession->client;
    // Writeln sends NOOP without reading the reply, and the poll waits until the reply is waiting
    // in the client's buffer.
    client.Writeln("NOOP");
    QTRY_VERIFY_WITH_TIMEOUT(client.DataAvailable(), 10000);
    // The queued call runs only once ReadLn processes events, at a moment when a complete line is
    // already there to be read; ReadLn must still raise "Socket readln aborted".
    QMetaObject::invokeMethod(&client, [&client] { client.Cancel(); }, Qt::QueuedConnection);

    QString type;
    QCOMPARE(messageOf([&] { client.ReadLn(); }, &type), QString("Socket readln aborted"));
    QCOMPARE(type, QString("EAbortError"));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TestFtpClientRealServer overIpv4(false);
    TestFtpClientRealServer overIpv6(true);
    // Both runs share the command-line arguments, so the same test-function filters apply over
    // IPv4 and IPv6.
    const int v4 = QTest::qExec(&overIpv4, argc, argv);
    const int v6 = QTest::qExec(&overIpv6, argc, argv);
    // A failure code from the IPv4 run takes precedence; otherwise the IPv6 result is returned.
    return v4 != 0 ? v4 : v6;
}
#include "tst_ftpclient_realserver.moc"
