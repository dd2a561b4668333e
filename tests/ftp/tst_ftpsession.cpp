// TFtpSession: what the client raised or reported, as the outcome a run
// decides on (exact replies come from the scripted server), and a tree
// walk's steps against real servers.

#include "ftp/FtpClient.h"
#include "ftp/FtpSession.h"
#include "support/EntryTree.h"
#include "support/HostileFtpServer.h"
#include "support/PyFtpServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "support/VsftpdServer.h"

#include <QtTest>

#include <memory>

// Registering ScriptedReply as a metatype lets it be used as a QTest column and fetched with
// QFETCH.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// These settings point a session at the scripted server on the loopback address and its current
// port, with user u and password p. Every scripted test in this class logs in with them.
TSessionSettings ScriptedLogin(const ScriptedFtpServer& server)
{
    TSessionSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = server.port();
    settings.User = QStringLiteral("u");
    settings.Password = QStringLiteral("p");
    return settings;
}

} // namespace

// Each test starts its own server and a fresh TFtpSession, so no state is carried from one row to
// the next.
class TestFtpSession : public QObject {
    Q_OBJECT

private slots:
    // A row names the step to run and the verb whose reply is scripted, then lists what the
    // returned TSessionOutcome must carry. The reason column is only the tail that the outcome's
    // Reason must end with.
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
        // The helper appends CRLF so that each scripted reply is one complete protocol line.
        const auto text = [](const char* line) { return ScriptedReply::text(QByteArray(line) + "\r\n"); };

        QTest::newRow("a command refused") << "DELE gone.txt" << "DELE" << text("550 No such file.") << refused
                                           << 550 << true << false << "550 No such file.";
        // The same RETR verb is tried with two codes: the 450 row expects the outcome retryable,
        // the 550 row does not.
        QTest::newRow("a download the server cannot start now")
            << "GET" << "RETR" << text("450 Busy.") << refused << 450 << true << true << "450 Busy.";
        QTest::newRow("a download of a file that is not there")
            << "GET" << "RETR" << text("550 No such file.") << refused << 550 << true << false << "550 No such file.";
        // Here the server closes the connection instead of replying. The expected outcome is a
        // Connection failure with code 0 that is neither reported nor retryable, and its reason is
        // the client's own text.
        QTest::newRow("a command whose connection went") << "NOOP" << "NOOP" << ScriptedReply::closing("")
                                                         << connection << 0 << false << false
                                                         << "Connection closed by the server";
        // Both login failures come back as Login outcomes that are not reported. Only the 421 row
        // is expected to be retryable.
        QTest::newRow("a login that may come again") << "connect" << "PASS" << text("421 Too many users.")
                                                     << int(TFailureKind::Login) << 421 << false << true
                                                     << "421 Too many users.";
        QTest::newRow("a login refused") << "connect" << "PASS" << text("530 Login incorrect.")
                                         << int(TFailureKind::Login) << 530 << false << false
                                         << "530 Login incorrect.";
    }
    // For every step except connect, the login happens before the reply is scripted, so the
    // scripted reply only hits the command under test. For connect, it hits the PASS step of the
    // login itself.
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
        session.Configure(ScriptedLogin(server));
        int failures = 0;
        // Every failure the client raises is counted, so the count can be checked against whether
        // the outcome says it was reported.
        session.OnFailure.Subscribe(&session, [&](bool&, TCmdType) { ++failures; });
        if (step != "connect")
            QVERIFY(session.Connect().Done());
        server.setReply(verb, reply);

        // The step picks the call: connect logs in, GET downloads f.bin into the test folder, and
        // any other text is sent as a raw command.
        const TSessionOutcome outcome = step == "connect" ? session.Connect()
            : step == "GET"                               ? session.Get("f.bin", files.path("f.bin"))
                                                          : session.Command(TServerCommand::Of(step));
        QCOMPARE(int(outcome.Kind), kind);
        QCOMPARE(outcome.Code, code);
        QCOMPARE(outcome.Reported, reported);
        QCOMPARE(outcome.Retryable, retryable);
        // endsWith is used because Reason may carry text in front of the server's reply line.
        QVERIFY2(outcome.Reason.endsWith(reason), qPrintable(outcome.Reason));
        // A transfer's failure reaches the client's handlers twice, a run once.
        QCOMPARE(failures, outcome.Reported ? 1 : 0);
        // No row may leave a file at the download target, whether or not a download was tried.
        QVERIFY(!QFileInfo::exists(files.path("f.bin")));
    }

    // Where further connections of a run start: the folder PWD quotes,
    // without a success row; a reply that quotes none, or a folder with a
    // control character, is a failure, never a folder.
    void currentFolder_data()
    {
        // The reply column is the PWD reply without its CRLF, which the test appends when
        // scripting it.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QByteArray("257 \"/pub/in\" is the current directory.") << "/pub/in";
        QTest::newRow("no folder in the reply") << QByteArray("257 /pub") << "";
        QTest::newRow("refused") << QByteArray("550 No.") << "";
    }
    // The success counter is hooked up only after Connect, so the login's own successes are not
    // counted. CurrentFolder is then expected to raise none. The told variable starts as
    // "unchanged" so that a failure can be seen to set it to the empty string.
    void currentFolder()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, folder);
        ScriptedFtpServer server;
        QVERIFY(server.start());
        TFtpSession session;
        session.Configure(ScriptedLogin(server));
        QVERIFY(session.Connect().Done());
        int successes = 0;
        session.OnSuccess.Subscribe(&session, [&](TCmdType) { ++successes; });
        server.setReply("PWD", ScriptedReply::text(reply + "\r\n"));
        QString told = "unchanged";
        const TSessionOutcome outcome = session.CurrentFolder(told);
        // The outcome is Done exactly in the row that expects a folder.
        QCOMPARE(outcome.Done(), !folder.isEmpty());
        QCOMPARE(told, folder);
        QCOMPARE(successes, 0);
    }

    // The lines that read as no entry go back to the caller; a line that
    // lists none ("total", the folder itself, ".." of whatever type) is not
    // one of them.
    void unreadableLines_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("command");
        // Besides the cdir line, a line whose name is ".." is dropped even though its type is
        // file. Only "a" with size 3 is left as an entry.
        QTest::newRow("MLSD") << "listing-from-file"
                              << QByteArray("type=cdir; /\r\ntype=file;size=3; a\r\ntype=file;size=4; ..\r\n"
                                            "no facts here\r\n")
                              << "MLSD";
        // Here the total line and the "." and ".." folders list nothing, and the last line reads
        // as no entry.
        QTest::newRow("LIST without MLST") << "listing-from-file-nlst"
                                           << QByteArray("total 3\r\ndrwxr-xr-x 3 u g 4096 Jan 02  2023 .\r\n"
                                                         "drwxr-xr-x 3 u g 4096 Jan 02  2023 ..\r\n"
                                                         "-rw-r--r-- 1 u g 3 Jan 02  2023 a\r\nno facts here\r\n")
                                           << "LIST";
    }
    // The hostile server runs the named scenario and serves the .listing file, written into its
    // home folder, as the listing.
    void unreadableLines()
    {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, listing);
        QFETCH(QString, command);
        HostileFtpServer server(scenario);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QFile file(server.homePath(".listing"));
        // The check requires the whole listing to be written, not just a part of it.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(listing) == listing.size());
        file.close();
        TFtpSession session;
        TSessionSettings settings;
        settings.Host = server.host();
        settings.Port = server.port();
        settings.User = server.user();
        settings.Password = server.password();
        session.Configure(settings);
        QVERIFY(session.Connect().Done());

        QList<TRemoteEntry> entries;
        QStringList unreadable;
        QVERIFY(session.ListEntries("", entries, unreadable).Done());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].Name, QStringLiteral("a"));
        QCOMPARE(entries[0].Size, 3);
        QCOMPARE(unreadable, QStringList{"no facts here"});
        // Exactly one listing command reaches the server, and it is the row's command, so the
        // session makes no second try with another listing verb.
        QCOMPARE(server.commands().filter(QRegularExpression("^(MLSD|LIST|NLST)")), QStringList{command});
    }

    // pyftpdlib lists with MLSD (a link as the file it points to) and sets
    // times with MFMT; vsftpd has LIST only (with its times cut to the
    // minute or the day) and no MFMT, so no time is sent to it.
    void entriesOfRealServers_data()
    {
        QTest::addColumn<bool>("vsftpd");
        QTest::addColumn<bool>("linksFollowed");
        QTest::addColumn<bool>("timeSettable");
        QTest::newRow("pyftpdlib") << false << true << true;
        QTest::newRow("vsftpd (MDTM with a time)") << true << false << true;
    }
    // The same tree is listed from a real server and compared with the local folder it serves. One
    // file's time is set, and the folder is listed again and compared once more.
    void entriesOfRealServers()
    {
        QFETCH(bool, vsftpd);
        QFETCH(bool, linksFollowed);
        QFETCH(bool, timeSettable);
        PyFtpServer pyftpd;
        // The vsftpd server is made only in its own row. The pyftpdlib server is always
        // constructed but only started in its row.
        std::unique_ptr<VsftpdServer> vsftpdServer;
        TSessionSettings settings;
        // The generic lambda copies the address and login of whichever server type it is given.
        const auto peer = [&](const auto& server) {
            settings.Host = server.host();
            settings.Port = server.port();
            settings.User = server.user();
            settings.Password = server.password();
        };
        QString local;
        QString remote;
        if (vsftpd) {
            QString reason;
            if (!VsftpdServer::available(&reason))
                QSKIP(qPrintable(reason));
            vsftpdServer = std::make_unique<VsftpdServer>();
            QVERIFY2(vsftpdServer->start(), qPrintable(vsftpdServer->errorString()));
            peer(*vsftpdServer);
            local = vsftpdServer->homePath("tree");
            // The vsftpd path is absolute under the server's remote home, while the pyftpdlib path
            // is relative to the folder the login starts in.
            remote = vsftpdServer->remoteHome() + "/tree";
        } else {
            QVERIFY2(pyftpd.start(), qPrintable(pyftpd.errorString()));
            peer(pyftpd);
            local = pyftpd.homePath("tree");
            remote = "tree";
        }
        QVERIFY(QDir().mkdir(local) && MakeEntryTree(local));
        // handOver is called on the vsftpd server after the tree has been made and before any
        // session connects to it.
        if (vsftpdServer)
            QVERIFY(vsftpdServer->handOver());
        TFtpSession session;
        session.Configure(settings);
        QStringList sent;
        // Only outgoing lines are kept, for the FEAT and time-setting counts at the end.
        session.OnProtocolLine.Subscribe(&session, [&](bool out, const QString& line) {
            if (out)
                sent << line;
        });
        QVERIFY(session.Connect().Done());

        QList<TRemoteEntry> entries;
        QStringList unreadable;
        QVERIFY(session.ListEntries(remote, entries, unreadable).Done());
        QCOMPARE(unreadable, QStringList());
        QString difference = EntryTreeDifference(entries, local, linksFollowed);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        const QDateTime time(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // supported is preset to the opposite of the expected value, so the comparison after the
        // call proves SetModified set it.
        bool supported = !timeSettable;
        QVERIFY(session.SetModified(remote + "/a b.txt", time, supported).Done());
        QCOMPARE(supported, timeSettable);
        // The local file's time must equal the one sent exactly when the server can set times.
        QCOMPARE(QFileInfo(local + "/a b.txt").lastModified().toUTC() == time, timeSettable);
        QVERIFY(session.ListEntries(remote, entries, unreadable).Done());
        difference = EntryTreeDifference(entries, local, linksFollowed);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // FEAT once a login.
        QCOMPARE(sent.filter(QRegularExpression("^FEAT")).size(), 1);
        // The time 2020-01-02 03:04:05 UTC is formatted as 20200102030405. At most one MFMT or
        // MDTM line with it may be sent, and none when the time cannot be set.
        QCOMPARE(sent.filter(QRegularExpression("^(MFMT|MDTM) 20200102030405 ")).size(), timeSettable ? 1 : 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, unlike the appless mains of the other
// test files.
QTEST_GUILESS_MAIN(TestFtpSession)
#include "tst_ftpsession.moc"
