// TSftpSession against a real OpenSSH sshd: a tree walk's steps, a folder's
// entries and a file's time set.

#include "support/EntryTree.h"
#include "support/SshdServer.h"
#include "support/TestFiles.h"

#include "sftp/SftpSession.h"

#include <QtTest>

#include <memory>

// Runs TSftpSession against a real sshd that is started once for the whole run. initTestCase skips
// everything when no sshd can be run, points HOME at a scratch folder, starts the server and fills
// a "tree" folder in its home. Each test then connects a fresh session through Connect, which
// trusts only the server's own host key fingerprint. A listing of "tree" is compared with the
// folder on disk through EntryTreeDifference. setModified checks a file's time both on disk and,
// with a second listing, as the server reports it.
class TestSftpSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString reason;
        if (!SshdServer::available(&reason))
            QSKIP(qPrintable(reason));
        qunsetenv("SSH_AUTH_SOCK");  // never the developer's own agent
        // HOME is set before any session exists, so anything later resolved from it lands in the
        // scratch folder.
        qputenv("HOME", FFiles.folder().toUtf8());
        FSshd = std::make_unique<SshdServer>();
        QVERIFY2(FSshd->start(), qPrintable(FSshd->errorString()));
        // Making the folder, filling it and handOver must all succeed, in that order, or the case
        // fails.
        QVERIFY(QDir().mkdir(FSshd->homePath("tree")) && MakeEntryTree(FSshd->homePath("tree")) && FSshd->handOver());
    }

    // readdir's attributes are lstat's: the link is listed as a link.
    void entries()
    {
        TSftpSession session;
        const TSessionOutcome connected = Connect(session);
        QVERIFY2(connected.Done(), qPrintable(connected.Reason));
        QList<TRemoteEntry> entries;
        QStringList unreadable;
        // "tree" is relative, and the comparison below only holds if it names the same folder as
        // homePath("tree").
        QVERIFY(session.ListEntries("tree", entries, unreadable).Done());
        // Every entry in the tree must be readable, so any name listed here fails the test.
        QCOMPARE(unreadable, QStringList());
        const QString difference = EntryTreeDifference(entries, FSshd->homePath("tree"), false);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // SFTP carries 32 bits of seconds since 1970: a time outside them is
    // refused, not cut.
    void setModified_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<bool>("done");
        QTest::newRow("2020") << QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC) << true;
        QTest::newRow("2100") << QDateTime(QDate(2100, 1, 2), QTime(3, 4, 5), Qt::UTC) << true;
        // One hour before the epoch is -3600 seconds, which is below zero.
        QTest::newRow("before 1970") << QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC) << false;
        // 2^32 - 1 seconds after 1970 falls in February 2106, so any time in 2107 is past it.
        QTest::newRow("after 2106") << QDateTime(QDate(2107, 1, 1), QTime(0, 0), Qt::UTC) << false;
    }
    void setModified()
    {
        QFETCH(QDateTime, time);
        QFETCH(bool, done);
        const QString file = FSshd->homePath("tree/a b.txt");
        // This is read before the call so that a refused time can be checked as leaving the file
        // untouched.
        const QDateTime before = QFileInfo(file).lastModified();
        TSftpSession session;
        const TSessionOutcome connected = Connect(session);
        QVERIFY2(connected.Done(), qPrintable(connected.Reason));
        bool supported = false;
        const TSessionOutcome outcome = session.SetModified("tree/a b.txt", time, supported);
        QCOMPARE(outcome.Done(), done);
        // supported must be true even on rows that fail, so a refusal is reported only through the
        // outcome.
        QVERIFY(supported);
        // lastModified is local time, so both sides are compared in UTC. Every row holds whole
        // seconds, so an exact match is possible.
        QCOMPARE(QFileInfo(file).lastModified().toUTC(), done ? time : before.toUTC());
        QList<TRemoteEntry> entries;
        QStringList unreadable;
        // Listing again checks that the server reports the same times as the disk after the
        // change.
        QVERIFY(session.ListEntries("tree", entries, unreadable).Done());
        const QString difference = EntryTreeDifference(entries, FSshd->homePath("tree"), false);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

private:
    // Fills the settings from the running server and pins its host key fingerprint as the only
    // trusted one. KnownHostsFile is set before Configure and Connect.
    TSessionOutcome Connect(TSftpSession& session)
    {
        TSessionSettings settings;
        settings.Host = FSshd->host();
        settings.Port = FSshd->port();
        settings.User = FSshd->user();
        settings.Password = FSshd->password();
        settings.TrustedFingerprints << FSshd->hostKeyFingerprint();
        session.KnownHostsFile = FFiles.path("known_hosts");
        session.Configure(settings);
        return session.Connect();
    }

    TestFiles FFiles;
    // This is held by pointer so the server is created only after initTestCase has found that sshd
    // can run.
    std::unique_ptr<SshdServer> FSshd;
};

QTEST_GUILESS_MAIN(TestSftpSession)
#include "tst_sftpsession.moc"
