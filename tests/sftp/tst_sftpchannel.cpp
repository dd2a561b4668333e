// TSftpChannel against a real OpenSSH sshd: logins of every kind and their
// refusals, host keys known, unknown and changed (in files OpenSSH's own
// tools wrote or read), each SFTP request once with the files checked on the
// server's side, a large folder, and Stop and time-outs from the wait hook.

#include "support/DefaultSigpipe.h"
#include "support/SshdServer.h"
#include "support/TestFiles.h"

#include "sftp/SftpChannel.h"

#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <memory>

// Registers the error kind so it can serve as a QTest data column.
Q_DECLARE_METATYPE(TSftpErrorKind)

namespace {
// Connect time-out in milliseconds for the test servers; connectFailure uses its own short one
// instead.
constexpr int ConnectTimeoutMs = 20000;

// Gives a login with only user and password set. Callers add key files, passphrases or agent use
// to the returned value.
TSftpLogin PasswordLogin(const SshdServer& sshd, const QString& password)
{
    TSftpLogin login;
    login.User = sshd.user();
    login.Password = password;
    return login;
}

// The error an action raised; a null optional when it raised none.
template <typename TAction>
std::optional<ESftpError> ErrorOf(TAction action)
{
    // Only ESftpError is caught, and any other exception passes through. The error is returned by
    // value so Kind, Message, Status and Reason can be checked after the action has ended.
    try {
        action();
    } catch (const ESftpError& error) {
        return error;
    }
    return std::nullopt;
}

bool RunTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess tool;
    tool.start(program, arguments);
    // Succeeds only when the tool finishes within 20 seconds with a normal exit and code 0. Its
    // standard output is read even when it failed.
    const bool ran = tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (output)
        *output = tool.readAllStandardOutput();
    return ran;
}
}  // namespace

// Each test talks to FSshd, which accepts passwords, or to FKeyboardOnlySshd, which has password
// authentication off. FFiles is a scratch folder that is also set as HOME.
class TestSftpChannel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void login_data();
    void login();
    void agentKeyComesFirst();
    void connectFailure_data();
    void connectFailure();
    void connectsByName();
    void hostKey_data();
    void hostKey();
    void trustedHostKeyIsOneOpenSshFinds_data();
    void trustedHostKeyIsOneOpenSshFinds();

    void transfer_data();
    void transfer();
    void folderRequests();
    void refusal_data();
    void refusal();
    void folderOfTenThousandEntries();

    void hookEndsATransfer_data();
    void hookEndsATransfer();
    void silentServerTimesOut();
    void droppedConnectionMidTransfer();

private:
    // Returns a channel connected and logged in to FSshd with the password, its long time-out set
    // before the connect.
    std::unique_ptr<TSftpChannel> LoggedIn();

    std::unique_ptr<SshdServer> FSshd;
    std::unique_ptr<SshdServer> FKeyboardOnlySshd;
    TestFiles FFiles;
};

void TestSftpChannel::initTestCase()
{
    QString reason;
    // Without a usable sshd every test is skipped with the helper's reason instead of failing.
    if (!SshdServer::available(&reason))
        QSKIP(qPrintable(reason));
    qunsetenv("SSH_AUTH_SOCK");  // never the developer's own agent
    // HOME points at the scratch folder, so programs that read HOME never see the real home.
    qputenv("HOME", FFiles.folder().toUtf8());
    FSshd = std::make_unique<SshdServer>();
    QVERIFY2(FSshd->start(), qPrintable(FSshd->errorString()));
    // The second server has password authentication turned off, so a password can only be given
    // through keyboard-interactive.
    FKeyboardOnlySshd = std::make_unique<SshdServer>(SshdOptions{.passwordAuthentication = false});
    QVERIFY2(FKeyboardOnlySshd->start(), qPrintable(FKeyboardOnlySshd->errorString()));
}

void TestSftpChannel::init()
{
    // Empties the server user's home, hidden entries included, before every test and row. A file
    // left by one case therefore cannot change another, and a removal that fails stops the test.
    for (const QString& name : QDir(FSshd->home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        QVERIFY(QFileInfo(FSshd->homePath(name)).isDir() ? QDir(FSshd->homePath(name)).removeRecursively()
                                                         : QFile::remove(FSshd->homePath(name)));
}

std::unique_ptr<TSftpChannel> TestSftpChannel::LoggedIn()
{
    auto channel = std::make_unique<TSftpChannel>();
    channel->SetTimeout(60000);  // a wait that hangs fails the test, not the run
    channel->Connect(FSshd->host(), FSshd->port(), ConnectTimeoutMs);
    channel->Login(PasswordLogin(*FSshd, FSshd->password()));
    return channel;
}

void TestSftpChannel::login_data()
{
    QTest::addColumn<bool>("keyboardOnly");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("askedPassphrase");
    QTest::addColumn<QString>("refusal");  // empty: logged in

    // Rows take the password, both client keys and the passphrase from the running server, so this
    // data function needs initTestCase to have started FSshd.
    const QString right = FSshd->password();
    const QString key = FSshd->clientKey();
    const QString locked = FSshd->clientKeyWithPassphrase();
    const QString phrase = FSshd->clientKeyPassphrase();
    QTest::newRow("password") << false << right << "" << "" << "" << "";
    QTest::newRow("keyboard-interactive") << true << right << "" << "" << "" << "";
    QTest::newRow("key file") << false << "" << key << "" << "" << "";
    QTest::newRow("key file, passphrase given") << false << "" << locked << phrase << "" << "";
    QTest::newRow("key file, passphrase asked") << false << "" << locked << "" << phrase << "";
    // A key file that does not exist is passed over, and the password still logs in.
    QTest::newRow("a missing key, then the password") << false << right << FFiles.path("none") << "" << "" << "";
    // The expected refusals list the methods the server offers and those tried. On both servers a
    // wrong password shows up as a keyboard-interactive refusal.
    QTest::newRow("wrong password")
        << false << "wrong" << "" << "" << "" << "offers publickey, password, keyboard-interactive; tried keyboard-interactive (refused)";
    QTest::newRow("wrong password, keyboard-interactive only")
        << true << "wrong" << "" << "" << "" << "offers publickey, keyboard-interactive; tried keyboard-interactive (refused)";
    QTest::newRow("key file, no passphrase at hand")
        << false << "" << locked << "" << "" << "tried key file " + locked + " (no passphrase)";
    QTest::newRow("key file, wrong passphrase")
        << false << "" << locked << "not it" << "" << "tried key file " + locked + " (unreadable, or a wrong passphrase)";
}

void TestSftpChannel::login()
{
    QFETCH(bool, keyboardOnly);
    QFETCH(QString, password);
    QFETCH(QString, keyFile);
    QFETCH(QString, passphrase);
    QFETCH(QString, askedPassphrase);
    QFETCH(QString, refusal);
    SshdServer& sshd = keyboardOnly ? *FKeyboardOnlySshd : *FSshd;
    sshd.handOver();

    TSftpLogin login = PasswordLogin(sshd, password);
    if (!keyFile.isEmpty())
        login.KeyFiles << keyFile;
    login.Passphrase = passphrase;
    QStringList asked;
    // Records each key file the channel asks a passphrase for. An empty askedPassphrase makes the
    // callback answer with no passphrase.
    login.OnPassphrase = [&](const QString& file) -> std::optional<QString> {
        asked << file;
        return askedPassphrase.isEmpty() ? std::nullopt : std::optional<QString>(askedPassphrase);
    };
    TSftpChannel channel;
    channel.Connect(sshd.host(), sshd.port(), ConnectTimeoutMs);
    const auto error = ErrorOf([&] { channel.Login(login); });
    if (refusal.isEmpty()) {
        // When the login fails, the message comes with the server's log to show what sshd saw.
        QVERIFY2(!error, error ? qPrintable(error->Message() + "\n" + sshd.log()) : "");
        QCOMPARE(channel.RealPath("."), sshd.home());  // SFTP works after the login
    } else {
        QVERIFY(error);
        QCOMPARE(error->Kind(), TSftpErrorKind::Login);
        QVERIFY2(error->Message().contains(refusal), qPrintable(error->Message()));
    }
    // The callback must be asked exactly once, for the key file, when it was the source of the
    // passphrase or when the login ended in "no passphrase". A passphrase in the login itself, a
    // wrong one included, means no asking.
    QCOMPARE(asked, !askedPassphrase.isEmpty() || (refusal.contains("no passphrase")) ? QStringList{keyFile} : QStringList{});
}

// The agent's key logs in with nothing else given, and only while the
// login may use the agent.
void TestSftpChannel::agentKeyComesFirst()
{
    const QString socket = FFiles.path("agent.sock");
    QProcess agent;
    // -D keeps ssh-agent in the foreground, so QProcess owns it and can kill it. -a puts its
    // socket at a known path.
    agent.start("/usr/bin/ssh-agent", {"-D", "-a", socket});
    QVERIFY(agent.waitForStarted());
    // The guard drops SSH_AUTH_SOCK and ends the agent on every way out, a failing QVERIFY
    // included, so later tests never see this agent.
    const auto stopAgent = qScopeGuard([&] {
        qunsetenv("SSH_AUTH_SOCK");
        agent.kill();
        agent.waitForFinished();
    });
    // The socket exists only once the agent is ready; QTRY_VERIFY polls for it.
    QTRY_VERIFY(QFileInfo::exists(socket));
    qputenv("SSH_AUTH_SOCK", socket.toUtf8());
    // The client key without a passphrase goes into the agent; -q keeps ssh-add quiet.
    QVERIFY(RunTool("/usr/bin/ssh-add", {"-q", FSshd->clientKey()}));

    // The same login, with no password and no key files, must succeed with UseAgent on. With it
    // off the channel has nothing to offer, and its message must end in "tried none of them".
    for (const bool useAgent : {true, false}) {
        TSftpLogin login;
        login.User = FSshd->user();
        login.UseAgent = useAgent;
        TSftpChannel channel;
        channel.Connect(FSshd->host(), FSshd->port(), ConnectTimeoutMs);
        const auto error = ErrorOf([&] { channel.Login(login); });
        QCOMPARE(bool(error), !useAgent);
        if (error)
            QVERIFY2(error->Message().endsWith("tried none of them"), qPrintable(error->Message()));
    }
}

void TestSftpChannel::connectFailure_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<TSftpErrorKind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nobody listens") << false << TSftpErrorKind::Connection << "Connection refused";
    QTest::newRow("a listener that never answers") << true << TSftpErrorKind::TimedOut << "Timed out";
}

void TestSftpChannel::connectFailure()
{
    QFETCH(bool, listening);
    QFETCH(TSftpErrorKind, kind);
    QFETCH(QString, reason);
    QTcpServer listener;  // never accepts: the kernel completes the connection
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const quint16 port = listener.serverPort();
    // Closing frees the port, so the connect is refused. Left open, the kernel completes the
    // connection but no SSH greeting comes, so the 300 ms time-out ends the wait.
    if (!listening)
        listener.close();
    TSftpChannel channel;
    const auto error = ErrorOf([&] { channel.Connect("127.0.0.1", port, 300); });
    QVERIFY(error);
    QCOMPARE(error->Kind(), kind);
    QVERIFY2(error->Message().contains(reason), qPrintable(error->Message()));
    // A failed connect must leave the channel disconnected.
    QVERIFY(!channel.IsConnected());
}

// A name's addresses are tried in turn: localhost may be ::1 first, where
// the server does not listen.
void TestSftpChannel::connectsByName()
{
    TSftpChannel channel;
    channel.Connect("localhost", FSshd->port(), ConnectTimeoutMs);
    // A matching fingerprint shows the connect reached this server despite the other addresses the
    // name may give.
    QCOMPARE(channel.HostKeyFingerprint(), FSshd->hostKeyFingerprint());
}

void TestSftpChannel::hostKey_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("hashedByOpenSsh");
    QTest::addColumn<THostKeyCheck>("expected");

    // The known_hosts line for this server and port. section(' ', 1) keeps everything after the
    // host field, so rows can pair this key with other host patterns.
    const QString line = FSshd->knownHostsLine();
    const QString key = line.section(' ', 1);
    const QString other = FSshd->changedKnownHostsLine();  // another host's, here
    const QString port = QString::number(FSshd->port());
    QTest::newRow("no file") << QStringList{} << false << THostKeyCheck::Unknown;
    // The comment line and the other key, moved to another address, must be passed over on the way
    // to the matching line.
    QTest::newRow("known") << QStringList{"# ours", QString(other).replace("[127.0.0.1]", "[10.0.0.1]"), line} << false
                           << THostKeyCheck::Known;
    QTest::newRow("known, hashed") << QStringList{line} << true << THostKeyCheck::Known;
    // A wildcard with the port in brackets matches. A negated pattern that matches nothing leaves
    // the match standing.
    QTest::newRow("known by a pattern") << QStringList{"[127.0.0.*]:" + port + ",!nothing " + key} << false
                                        << THostKeyCheck::Known;
    // A host pattern without brackets and port stands for port 22, so the server on its own port
    // is unknown.
    QTest::newRow("known for port 22 only") << QStringList{"127.0.0.1 " + key} << false << THostKeyCheck::Unknown;
    // A negation that matches the host outweighs the positive pattern on the same line.
    QTest::newRow("negated") << QStringList{"[127.0.0.*]:" + port + ",![127.0.0.1]:" + port + " " + key} << false
                             << THostKeyCheck::Unknown;
    QTest::newRow("changed") << QStringList{FSshd->changedKnownHostsLine()} << false << THostKeyCheck::Changed;
    QTest::newRow("changed, hashed") << QStringList{FSshd->changedKnownHostsLine()} << true << THostKeyCheck::Changed;
    // A line with a different key for this host makes the result Changed even though the right key
    // is also listed.
    QTest::newRow("changed beside the right one") << QStringList{line, FSshd->changedKnownHostsLine()} << false
                                                  << THostKeyCheck::Changed;
    // A @revoked marker on the server's key makes the result Changed despite the line that lists
    // the key as known.
    QTest::newRow("revoked") << QStringList{line, "@revoked * " + key} << false << THostKeyCheck::Changed;
}

void TestSftpChannel::hostKey()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, hashedByOpenSsh);
    QFETCH(THostKeyCheck, expected);
    const QString file = FFiles.path("known_hosts");
    // The old file is removed first, so the empty row really has no file.
    QFile::remove(file);
    if (!lines.isEmpty())
        FFiles.write("known_hosts", (lines.join('\n') + '\n').toUtf8());
    if (hashedByOpenSsh) {
        // ssh-keygen -H rewrites the file with hashed host names. The address no longer being in
        // it shows the hashing took place.
        QVERIFY(RunTool("/usr/bin/ssh-keygen", {"-H", "-f", file}));
        QVERIFY(!TestFiles::read(file).contains("127.0.0.1"));
    }

    TSftpChannel channel;
    channel.Connect(FSshd->host(), FSshd->port(), ConnectTimeoutMs);
    // The fingerprint is compared first, so a wrong check result cannot come from reaching another
    // server.
    QCOMPARE(channel.HostKeyFingerprint(), FSshd->hostKeyFingerprint());
    QCOMPARE(channel.CheckHostKey(file), expected);
}

void TestSftpChannel::trustedHostKeyIsOneOpenSshFinds_data()
{
    QTest::addColumn<bool>("hashed");
    QTest::newRow("plain") << false;
    QTest::newRow("hashed") << true;
}

void TestSftpChannel::trustedHostKeyIsOneOpenSshFinds()
{
    QFETCH(bool, hashed);
    const QString file = FFiles.path(".ssh/known_hosts");
    // With the folder gone, TrustHostKey has to create it too, so its mode checked below is the
    // channel's alone.
    QVERIFY(QDir(FFiles.path(".ssh")).removeRecursively());  // made as it is written
    TSftpChannel channel;
    channel.Connect(FSshd->host(), FSshd->port(), ConnectTimeoutMs);
    channel.TrustHostKey(file, hashed);
    channel.TrustHostKey(file, hashed);  // a second line does no harm
    QCOMPARE(channel.CheckHostKey(file), THostKeyCheck::Known);
    // Group and others may neither read nor write the file, and the folder also denies them
    // search.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QVERIFY(!(QFileInfo(file).permissions() & others));
    QVERIFY(!(QFileInfo(FFiles.path(".ssh")).permissions() & (others | QFile::ExeGroup | QFile::ExeOther)));

    QByteArray found;
    // ssh-keygen -F looks the host up in the bracketed host:port form used for ports other than
    // 22. It must find the entry whether it is plain or hashed, and section(' ', 2) is the key
    // field onward.
    QVERIFY(RunTool("/usr/bin/ssh-keygen", {"-F", "[127.0.0.1]:" + QString::number(FSshd->port()), "-f", file}, &found));
    QVERIFY2(found.contains(FSshd->knownHostsLine().section(' ', 2).toLatin1()), found.constData());
    QCOMPARE(TestFiles::read(file).contains("127.0.0.1"), !hashed);
}

void TestSftpChannel::transfer_data()
{
    QTest::addColumn<QByteArray>("before");  // on the server; null: no file
    QTest::addColumn<bool>("upload");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("data");  // uploaded, or expected downloaded
    QTest::addColumn<QByteArray>("after");  // on the server

    // Several of libssh2's requests and buffers long.
    const QByteArray big = TestFiles::randomBytes(9 * 1024 * 1024 + 123);
    const QByteArray small = TestFiles::randomBytes(1000);
    QTest::newRow("upload, new file") << QByteArray() << true << qint64(0) << big << big;
    QTest::newRow("upload over a longer file") << big << true << qint64(0) << small << small;
    QTest::newRow("upload at an offset") << big << true << qint64(100) << small
                                         << big.left(100) + small + big.mid(1100);
    // AtEnd appends the upload after the existing content.
    QTest::newRow("upload at the end") << small << true << TSftpChannel::AtEnd << big << small + big;
    // An empty upload at offset 0 truncates the existing file to nothing and moves 0 bytes.
    QTest::newRow("empty upload") << small << true << qint64(0) << QByteArray("") << QByteArray("");
    QTest::newRow("download") << big << false << qint64(0) << big << big;
    QTest::newRow("download from an offset") << big << false << qint64(5000000) << big.mid(5000000) << big;
    // An offset beyond the end gives no bytes and no error.
    QTest::newRow("download past the end") << small << false << qint64(5000) << QByteArray("") << small;
}

void TestSftpChannel::transfer()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, upload);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, after);
    // The file is written locally and copied into the server home before handOver. A null before
    // means the server has no file at all.
    if (!before.isNull())
        FFiles.write("before", before), QFile::copy(FFiles.path("before"), FSshd->homePath("file"));
    QVERIFY(FSshd->handOver());

    auto channel = LoggedIn();
    QList<qint64> progress;
    const auto onProgress = [&](qint64 done) { progress << done; };
    qint64 moved = 0;
    if (upload) {
        qint64 given = 0;
        // The source callback copies at most capacity bytes per call and returns how many. It
        // returns 0 once data runs out, which marks the end of the input.
        moved = channel->Upload("file", offset, [&](char* buffer, qint64 capacity) {
            const qint64 size = qMin(capacity, data.size() - given);
            memcpy(buffer, data.constData() + given, size_t(size));
            given += size;
            return size;
        }, onProgress);
    } else {
        QByteArray received("");
        moved = channel->Download("file", offset, [&](const char* bytes, qint64 size) { received.append(bytes, size); },
                                  onProgress);
        QVERIFY(received == data);
    }
    // moved counts the bytes given or received, not the size the file ends with.
    QCOMPARE(moved, data.size());
    QVERIFY(TestFiles::read(FSshd->homePath("file")) == after);
    if (!data.isEmpty()) {
        QVERIFY(!progress.isEmpty());
        // Progress reports are running totals: never decreasing, and ending at the number of bytes
        // moved.
        QCOMPARE(progress.last(), data.size());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }
}

void TestSftpChannel::folderRequests()
{
    auto channel = LoggedIn();
    QCOMPARE(channel->RealPath("."), FSshd->home());
    channel->MakeFolder("sub", 0750);
    QVERIFY(QFileInfo(FSshd->homePath("sub")).isDir());
    QCOMPARE(channel->Stat("sub").Type, TSftpFileType::Folder);
    QCOMPARE(channel->Stat("sub").Permissions.value_or(-1), 0750);

    bool given = false;
    // Gives five bytes on the first call and 0 after, which ends the upload.
    channel->Upload("sub/a", 0, [&](char* buffer, qint64) -> qint64 {
        if (given)
            return 0;
        given = true;
        memcpy(buffer, "12345", 5);
        return 5;
    });
    channel->Rename("sub/a", "sub/b");
    QVERIFY(!QFile::exists(FSshd->homePath("sub/a")));
    QCOMPARE(TestFiles::read(FSshd->homePath("sub/b")), QByteArray("12345"));

    channel->SetPermissions("sub/b", 0604);
    // The first time is the access time; the second is the modification time checked below.
    channel->SetTimes("sub/b", 1000000000, 1234567890);
    const QFileInfo local(FSshd->homePath("sub/b"));
    // Keeps the owner, group and other bits of QFile::Permissions and drops the User bits. Mode
    // 0604 must therefore read as ReadOwner, WriteOwner and ReadOther.
    const QFile::Permissions ownerGroupOther(0x7077);  // not the running user's
    QCOMPARE(local.permissions() & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QCOMPARE(local.lastModified().toSecsSinceEpoch(), 1234567890);
    const TSftpAttributes attributes = channel->Stat("sub/b");
    QCOMPARE(attributes.Type, TSftpFileType::File);
    QCOMPARE(attributes.Size.value_or(-1), 5);
    QCOMPARE(attributes.ModifiedSecs.value_or(-1), 1234567890);
    QCOMPARE(attributes.Permissions.value_or(-1), 0604);

    // The link is made directly in the server's home. LStat must report the link itself, while
    // Stat follows it to b.
    QVERIFY(QFile::link("b", FSshd->homePath("sub/link")));
    QCOMPARE(channel->LStat("sub/link").Type, TSftpFileType::Link);
    QCOMPARE(channel->Stat("sub/link").Type, TSftpFileType::File);

    QStringList names;
    channel->ReadFolder("sub", [&](const TSftpEntry& entry) { names << QString::fromUtf8(entry.Name); });
    // The server decides the listing order, so names are sorted before the compare. "." and ".."
    // reach the callback too.
    names.sort();
    QCOMPARE(names, (QStringList{".", "..", "b", "link"}));

    channel->RemoveFile("sub/b");
    channel->RemoveFile("sub/link");
    QVERIFY(!QFileInfo::exists(FSshd->homePath("sub/b")));
    // The folder is removed only after both entries, since removing a folder that is not empty is
    // refused.
    channel->RemoveFolder("sub");
    QVERIFY(!QFileInfo::exists(FSshd->homePath("sub")));

    channel->Disconnect();
    QVERIFY(!channel->IsConnected());
    QTRY_VERIFY2(FSshd->log().contains(": Goodbye"), qPrintable(FSshd->log()));  // said, not dropped
}

void TestSftpChannel::refusal_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // Status is the SFTP status code the server sent, and Reason is the text compared with it.
    QTest::newRow("stat of nothing") << "stat" << 2 << "No such file";
    QTest::newRow("remove a file of root's") << "remove" << 3 << "Permission denied";
    QTest::newRow("remove a folder that is not empty") << "rmdir" << 4 << "Failure";
    QTest::newRow("download of nothing") << "download" << 2 << "No such file";
    // Opening a regular file as a folder is expected to give status 2.
    QTest::newRow("read a file as a folder") << "readdir" << 2 << "No such file";
}

void TestSftpChannel::refusal()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QVERIFY(FSshd->handOver());
    // Root's folder: the user may read it, not change it.
    QVERIFY(QDir(FSshd->home()).mkpath("full"));
    FFiles.write("x", "x");
    QVERIFY(QFile::copy(FFiles.path("x"), FSshd->homePath("full/root's")));

    auto channel = LoggedIn();
    const auto error = ErrorOf([&] {
        if (request == "stat")
            channel->Stat("nothing");
        else if (request == "remove")
            channel->RemoveFile("full/root's");
        else if (request == "rmdir")
            channel->RemoveFolder("full");
        else if (request == "download")
            channel->Download("nothing", 0, [](const char*, qint64) {});
        else if (request == "readdir")
            channel->ReadFolder("full/root's", [](const TSftpEntry&) {});
    });
    QVERIFY(error);
    QCOMPARE(error->Kind(), TSftpErrorKind::Refused);
    QCOMPARE(error->Status(), status);
    QCOMPARE(error->Reason(), reason);
    QCOMPARE(channel->RealPath("."), FSshd->home());  // a refusal leaves the channel working
}

void TestSftpChannel::folderOfTenThousandEntries()
{
    QVERIFY(QDir(FSshd->home()).mkpath("many"));
    // Starts with "." and "..", because ReadFolder reports them too.
    QSet<QString> made{".", ".."};
    for (int i = 0; i < 10000; ++i) {
        // Each name holds a space and a non-ASCII UTF-8 character, so the Name bytes must come
        // back intact.
        const QString name = QStringLiteral("entry %1 \xc3\xa9").arg(i);
        QFile file(FSshd->homePath("many/" + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        made << name;
    }
    auto channel = LoggedIn();
    QSet<QString> listed;
    int entries = 0;
    channel->ReadFolder("many", [&](const TSftpEntry& entry) {
        ++entries;
        listed << QString::fromUtf8(entry.Name);
    });
    // Comparing the count with the set's size as well catches an entry reported twice.
    QCOMPARE(entries, made.size());
    QCOMPARE(listed, made);
}

void TestSftpChannel::hookEndsATransfer_data()
{
    QTest::addColumn<TSftpWaitVerdict>("verdict");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<TSftpErrorKind>("kind");
    QTest::newRow("stop a download") << TSftpWaitVerdict::Stop << false << TSftpErrorKind::Stopped;
    QTest::newRow("stop an upload") << TSftpWaitVerdict::Stop << true << TSftpErrorKind::Stopped;
    QTest::newRow("time-out of a download") << TSftpWaitVerdict::TimeOut << false << TSftpErrorKind::TimedOut;
}

void TestSftpChannel::hookEndsATransfer()
{
    QFETCH(TSftpWaitVerdict, verdict);
    QFETCH(bool, upload);
    QFETCH(TSftpErrorKind, kind);
    const DefaultSigpipe sigpipe;  // what the channel sends as it lets go must not raise it
    // 256 MiB, far more than moves before the hook acts at 2 MiB, so the transfer cannot end on
    // its own first.
    constexpr qint64 Size = 256 * 1024 * 1024;
    constexpr qint64 StopAfter = 2 * 1024 * 1024;
    if (!upload) {
        QFile file(FSshd->homePath("big"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(Size));
    }
    auto channel = LoggedIn();
    qint64 done = 0;
    // -1 until the verdict is given. After that it counts further waits, which must stay at 0.
    int callsAfterVerdict = -1;
    channel->SetWaitHook([&](const TSftpWait& wait) {
        if (callsAfterVerdict >= 0) {
            ++callsAfterVerdict;
            return TSftpWaitVerdict::Go;
        }
        // The verdict comes only after 2 MiB have moved, and only for a wait on the socket (Socket
        // >= 0); every other wait goes on.
        if (done < StopAfter)
            return TSftpWaitVerdict::Go;
        callsAfterVerdict = 0;
        return wait.Socket >= 0 ? verdict : TSftpWaitVerdict::Go;
    });
    const auto error = ErrorOf([&] {
        if (upload)
            channel->Upload("big", 0, [&](char* buffer, qint64 capacity) {
                // done follows the channel's progress reports, so the source hands out zeros up to
                // what remains of Size.
                const qint64 size = qMin(capacity, Size - done);
                memset(buffer, 0, size_t(size));
                return size;
            }, [&](qint64 moved) { done = moved; });
        else
            channel->Download("big", 0, [](const char*, qint64) {}, [&](qint64 moved) { done = moved; });
    });
    QVERIFY(error);
    QCOMPARE(error->Kind(), kind);
    QCOMPARE(callsAfterVerdict, 0);  // ended at the verdict, no more waits
    // After Stop or TimeOut the channel is disconnected, and any further request fails with a
    // Connection error.
    QVERIFY(done < Size);
    QVERIFY(!channel->IsConnected());
    QCOMPARE(ErrorOf([&] { channel->Stat("."); })->Kind(), TSftpErrorKind::Connection);
}

// A server that stops answering mid-session: the idle time-out ends the
// wait, though the hook never asks.
void TestSftpChannel::silentServerTimesOut()
{
    auto channel = LoggedIn();
    // The short time-out is set after the login, so only the stalled request runs into it.
    channel->SetTimeout(300);
    // SIGSTOP freezes the server's session processes without closing the connection, so only the
    // idle time-out can end the wait.
    QVERIFY(FSshd->signalSessions(SIGSTOP));
    const auto error = ErrorOf([&] { channel->Stat("."); });
    // The sessions resume before any check, so a failing QVERIFY never leaves them stopped.
    FSshd->signalSessions(SIGCONT);
    QVERIFY(error);
    QCOMPARE(error->Kind(), TSftpErrorKind::TimedOut);
}

void TestSftpChannel::droppedConnectionMidTransfer()
{
    const DefaultSigpipe sigpipe;
    QFile file(FSshd->homePath("big"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(256 * 1024 * 1024));
    auto channel = LoggedIn();
    bool dropped = false;
    const auto error = ErrorOf([&] {
        // Once more than 2 MiB have arrived, the session processes are killed from inside the
        // progress callback, and only once. The transfer must then end with a Connection error
        // rather than a time-out.
        channel->Download("big", 0, [](const char*, qint64) {}, [&](qint64 done) {
            if (!dropped && done > 2 * 1024 * 1024)
                dropped = FSshd->signalSessions(SIGKILL);
        });
    });
    QVERIFY(dropped);
    QVERIFY(error);
    QCOMPARE(error->Kind(), TSftpErrorKind::Connection);
    QVERIFY(!channel->IsConnected());
}

QTEST_GUILESS_MAIN(TestSftpChannel)
#include "tst_sftpchannel.moc"
