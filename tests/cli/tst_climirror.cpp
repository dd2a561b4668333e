// MIRROR against real servers: a tree of folders and files sent either way
// ends identical, times kept, and a second run moves nothing.

#include "CliProcess.h"
#include "CliRunTest.h"
#include "support/SshdServer.h"
#include "support/TestFiles.h"
#include "support/VsftpdServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Every file and folder under top, with its size and time: what two trees
// must agree on.
QStringList TreeOf(const QString& top, bool times = true)
{
    QStringList entries;
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString path = QDir(top).relativeFilePath(info.filePath());
        entries << (info.isDir() ? path + "/"
                                 : QStringLiteral("%1 %2 %3").arg(path).arg(info.size()).arg(
                                       times ? info.lastModified().toSecsSinceEpoch() : 0));
    }
    entries.sort();
    return entries;
}

void SetTime(const QString& path, qint64 seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

QString SummaryOf(const QStringList& log)
{
    for (const QString& line : log) {
        if (line.startsWith("Mirror of "))
            return line;
    }
    return QString();
}

} // namespace

class TestCliMirror : public CliRunTest {
    Q_OBJECT
    VsftpdServer vsftpd;
    SshdServer sshd;
    QTemporaryDir sshHome;

    enum Peer { Py, Vs, Ssh };

    QStringList arguments(Peer peer) const
    {
        switch (peer) {
        case Vs:
            return {"--run", script, "--host", QStringLiteral("127.0.0.1:%1").arg(vsftpd.port()), "--user", vsftpd.user(), "--passive"};
        case Ssh:
            return {"--run", script, "--host", QStringLiteral("sftp://127.0.0.1:%1").arg(sshd.port()), "--user",
                    sshd.user(), "--trust-fingerprint", sshd.hostKeyFingerprint()};
        case Py:
            break;
        }
        // pyftpdlib's loop loses an active data connection that sessions
        // open at the same moment (it takes a reused descriptor off its poll
        // set), so several connections to it go passive.
        return connection() + (passiveToPy ? QStringList{"--passive"} : QStringList{});
    }
    bool passiveToPy = false;
    QMap<QString, QString> environment(Peer peer) const
    {
        const QString secret = peer == Vs ? vsftpd.password() : peer == Ssh ? sshd.password() : ftpd.password();
        return {{"VELLOMAT_PASSWORD", secret}, {"HOME", sshHome.path()}};
    }
    QString home(Peer peer) const { return peer == Vs ? vsftpd.home() : peer == Ssh ? sshd.home() : ftpd.home(); }
    void handOver(Peer peer)
    {
        if (peer == Vs)
            QVERIFY(vsftpd.handOver());
        else if (peer == Ssh)
            QVERIFY(sshd.handOver());
    }
    // The folder a script names on the server.
    QString remote(Peer peer, const QString& name) const
    {
        return peer == Vs ? vsftpd.remoteHome() + "/" + name : name;
    }

    QStringList run(Peer peer, const QList<CliScriptLine>& lines, int status = 0)
    {
        WriteScript(script, lines);
        CliProcess process(arguments(peer), environment(peer));
        if (!process.finish() || process.exitCode() != status)
            qWarning().noquote() << process.out() << process.err();
        return process.exitCode() == status ? process.outLines() : QStringList{"exit " + QString::number(process.exitCode())};
    }

    // A tree of folders, an empty one too, and files of several sizes,
    // one with a blank in its name, with times of their own.
    void makeTree(const QString& top)
    {
        QVERIFY(QDir().mkpath(top + "/docs/old") && QDir().mkpath(top + "/empty") && QDir().mkpath(top + "/img"));
        local.write(QDir(local.folder()).relativeFilePath(top + "/index.html"), "<html/>");
        local.writeRandom(QDir(local.folder()).relativeFilePath(top + "/img/big photo.jpg"), 700000);
        local.write(QDir(local.folder()).relativeFilePath(top + "/docs/old/zero"), "");
        local.writeRandom(QDir(local.folder()).relativeFilePath(top + "/docs/a.txt"), 4096);
        qint64 time = 1700000000;
        for (const char* file : {"index.html", "img/big photo.jpg", "docs/old/zero", "docs/a.txt"})
            SetTime(top + "/" + QString::fromUtf8(file), time += 3600);
    }

private slots:
    void initTestCase()
    {
        startPeer();
        QString why;
        if (VsftpdServer::available(&why))
            QVERIFY2(vsftpd.start(), qPrintable(vsftpd.errorString()));
        if (SshdServer::available(&why))
            QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
        QVERIFY(sshHome.isValid());
    }

    void init() { passiveToPy = false; }

    void bothWays_data()
    {
        QTest::addColumn<int>("peerIndex");
        QTest::addColumn<QString>("options");
        QTest::newRow("pyftpdlib") << int(Py) << "";
        QTest::newRow("vsftpd") << int(Vs) << "";
        QTest::newRow("sshd") << int(Ssh) << "";
        // Relative names: the further connections start in the run's folder.
        QTest::newRow("pyftpdlib, 3 connections") << int(Py) << "--parallel 3 ";
        QTest::newRow("vsftpd, 4 connections") << int(Vs) << "--parallel 4 ";
        QTest::newRow("sshd, 16 connections") << int(Ssh) << "--parallel 16 ";
    }
    // Up into a folder the server lacks, back down into a new local one;
    // each a second time with nothing to do.
    void bothWays()
    {
        QFETCH(int, peerIndex);
        QFETCH(QString, options);
        const Peer peer = Peer(peerIndex);
        passiveToPy = !options.isEmpty();
        const QString tree = local.path("tree"), back = local.path("back");
        QDir(tree).removeRecursively();
        QDir(back).removeRecursively();
        makeTree(tree);
        const QByteArray up = qPrintable("MIRROR -R " + options + tree + " " + remote(peer, "site"));
        const QByteArray down = qPrintable("MIRROR " + options + remote(peer, "site") + " " + back);

        QStringList log = run(peer, {up.constData()});
        QCOMPARE(SummaryOf(log), "Mirror of " + tree + ": 4 files sent (687.6 KB), 0 unchanged, 0 deleted, 0 failed");
        QCOMPARE(TreeOf(home(peer) + "/site", false), TreeOf(tree, false));
        log = run(peer, {up.constData()});
        QCOMPARE(SummaryOf(log), "Mirror of " + tree + ": 0 files sent (0 B), 4 unchanged, 0 deleted, 0 failed");

        handOver(peer);
        log = run(peer, {down.constData()});
        QCOMPARE(SummaryOf(log), "Mirror of " + remote(peer, "site") + ": 4 files received (687.6 KB), 0 unchanged, 0 deleted, 0 failed");
        QCOMPARE(TreeOf(back), TreeOf(tree));
        log = run(peer, {down.constData()});
        QCOMPARE(SummaryOf(log), "Mirror of " + remote(peer, "site") + ": 0 files received (0 B), 4 unchanged, 0 deleted, 0 failed");
        QDir(home(peer) + "/site").removeRecursively();
    }

    // A changed file, a new one and a removed one; the removed one goes at
    // the target only with --delete, and excluded paths are not touched.
    void changesDeletesAndExcludes()
    {
        const QString tree = local.path("tree"), back = local.path("back");
        QDir(tree).removeRecursively();
        QDir(back).removeRecursively();
        QDir(ftpd.homePath("site")).removeRecursively();
        makeTree(tree);
        QVERIFY(!SummaryOf(run(Py, {qPrintable("MIRROR -R " + tree + " site")})).isEmpty());
        const QByteArray down = qPrintable("MIRROR site " + back);
        QVERIFY(!SummaryOf(run(Py, {down.constData()})).isEmpty());

        QVERIFY(QFile::remove(ftpd.homePath("site/docs/a.txt")));
        QFile changed(ftpd.homePath("site/index.html"));
        QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate) && changed.write("<html>changed</html>") == 20);
        changed.close();
        QFile added(ftpd.homePath("site/docs/new.txt"));
        QVERIFY(added.open(QIODevice::WriteOnly) && added.write("new") == 3);
        added.close();
        local.write("back/cache.tmp", "scratch");

        QStringList log = run(Py, {down.constData()});
        QCOMPARE(SummaryOf(log), "Mirror of site: 2 files received (23 B), 2 unchanged, 0 deleted, 0 failed");
        QVERIFY(QFileInfo::exists(back + "/docs/a.txt"));
        log = run(Py, {qPrintable("MIRROR --delete --exclude *.tmp site " + back)});
        QCOMPARE(SummaryOf(log), "Mirror of site: 0 files received (0 B), 4 unchanged, 1 deleted, 0 failed");
        QVERIFY2(log.contains("Deleted the local file " + back + "/docs/a.txt"), qPrintable(log.join('\n')));
        QVERIFY(!QFileInfo::exists(back + "/docs/a.txt") && QFileInfo::exists(back + "/cache.tmp"));
        QCOMPARE(TreeOf(back + "/docs"), TreeOf(ftpd.homePath("site/docs")));
    }

    void typeCarriesToEveryConnection_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("one connection") << "";
        QTest::newRow("three connections") << "--parallel 3 ";
    }
    // vsftpd keeps what an ASCII upload sends: the line ends show the type
    // each file went in.
    void typeCarriesToEveryConnection()
    {
        QFETCH(QString, options);
        const QString tree = local.path("text");
        QDir(tree).removeRecursively();
        QVERIFY(QDir().mkpath(tree));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            local.write(QStringLiteral("text/") + name, "one\ntwo\n");
        const QByteArray up = qPrintable("MIRROR -R " + options + tree + " " + remote(Vs, "text"));
        QVERIFY(!SummaryOf(run(Vs, {"TYPE A", up.constData()})).isEmpty());
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            QCOMPARE(TestFiles::read(vsftpd.home() + "/text/" + name), QByteArray("one\r\ntwo\r\n"));
        QDir(vsftpd.home() + "/text").removeRecursively();
    }

    void remoteLinks_data()
    {
        QTest::addColumn<int>("peerIndex");
        QTest::newRow("vsftpd") << int(Vs);
        QTest::newRow("sshd") << int(Ssh);
    }
    // Links on the server are told and skipped, unless --follow-links takes
    // what they lead to; one that leads nowhere is skipped either way.
    void remoteLinks()
    {
        QFETCH(int, peerIndex);
        const Peer peer = Peer(peerIndex);
        const QString site = home(peer) + "/site", back = local.path("back");
        QDir(site).removeRecursively();
        QDir(back).removeRecursively();
        QVERIFY(QDir().mkpath(site + "/real"));
        for (const QString name : {"real/a.txt", "data.txt"}) {
            QFile file(site + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("ab") == 2);
        }
        QVERIFY(QFile::link("data.txt", site + "/file-link") && QFile::link("real", site + "/folder-link")
                && QFile::link("nowhere", site + "/dangling"));
        // Loops: never followed, so the walk ends.
        QVERIFY(QFile::link(".", site + "/self") && QFile::link("..", site + "/real/up"));
        handOver(peer);
        const QString mirror = "MIRROR %1" + remote(peer, "site") + " " + back;

        QStringList log = run(peer, {qPrintable(mirror.arg(""))});
        QVERIFY2(log.contains("Skipped folder-link: a symbolic link or special file"), qPrintable(log.join('\n')));
        QCOMPARE(TreeOf(back, false), (QStringList{"data.txt 2 0", "real/", "real/a.txt 2 0"}));

        log = run(peer, {qPrintable(mirror.arg("--follow-links "))});
        QVERIFY2(log.contains("Skipped dangling: a symbolic link or special file"), qPrintable(log.join('\n')));
        // real/up, and again as folder-link/up
        QCOMPARE(log.filter(QRegularExpression("^Not following .*/(self|up): it leads back")).size(), 3);
        QCOMPARE(TreeOf(back, false), (QStringList{"data.txt 2 0", "file-link 2 0", "folder-link/", "folder-link/a.txt 2 0",
                                                   "real/", "real/a.txt 2 0"}));
    }

    // --check with a MIRROR line says that it connects, lists what the line
    // would move from where the run would be, and carries out nothing else.
    void checkListsOverAConnection()
    {
        const QString back = local.path("back");
        QDir(back).removeRecursively();
        QDir(ftpd.homePath("site")).removeRecursively();
        QVERIFY(QDir().mkpath(ftpd.homePath("site/sub")));
        QFile file(ftpd.homePath("site/sub/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        file.close();
        WriteScript(script, {"MKD made", "CWD site", qPrintable("MIRROR sub " + back),
                             qPrintable("LCMD touch " + local.path("ran"))});
        CliProcess process(arguments(Py) + QStringList{"--check"}, environment(Py));
        QVERIFY(process.finish());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(process.out().contains("(this connects; nothing is sent, made or deleted)"), qPrintable(process.out()));
        QVERIFY2(process.outLines().contains("Would receive sub/a.txt (1 B)"), qPrintable(process.out()));
        QVERIFY(!QFileInfo::exists(ftpd.homePath("made")) && !QFileInfo::exists(back));
        QVERIFY(!QFileInfo::exists(local.path("ran")));
    }

    void failuresAndHostileNames_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("one connection") << "";
        QTest::newRow("3 connections") << "--parallel 3 ";
    }
    // Over SFTP: a dry run changes nothing; then a file the server cannot
    // read fails alone, asked about once, while the others arrive; a name
    // that is no plain file name is told and never written.
    void failuresAndHostileNames()
    {
        QFETCH(QString, options);
        const QString back = local.path("back");
        QDir(back).removeRecursively();
        QDir(sshd.homePath("site")).removeRecursively();
        QVERIFY(QDir().mkpath(sshd.homePath("site/sub")));
        for (const QString name : {"site/a.txt", "site/sub/b.txt", "site/secret", "site/bad\nname"}) {
            QFile file(sshd.homePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        }
        QVERIFY(QFile::setPermissions(sshd.homePath("site/secret"), QFile::ReadOwner | QFile::WriteOwner));

        QStringList log = run(Ssh, {qPrintable("MIRROR --dry-run site " + back)});
        QVERIFY2(log.contains("Would receive site/secret (1 B)"), qPrintable(log.join('\n')));
        QVERIFY(!QFileInfo::exists(back));

        WriteScript(script, {CliScriptLine(qPrintable("MIRROR " + options + "site " + back), true)});
        CliProcess process(arguments(Ssh) + QStringList{"--on-error", "ignore"}, environment(Ssh));
        QVERIFY(process.finish());
        QCOMPARE(process.exitCode(), 0);
        log = process.outLines();
        QCOMPARE(SummaryOf(log), "Mirror of site: 2 files received (2 B), 0 unchanged, 0 deleted, 1 failed");
        QCOMPARE(process.out().count("Error ignored"), 1);
        // Its listings and times are the line's own business: no rows of theirs.
        QVERIFY2(!process.out().contains("succeeded for MIRROR"), qPrintable(process.out()));
        QVERIFY2(process.out().contains("Skipped a listed name that is not a plain file name: bad\\nname"), qPrintable(process.out()));
        QCOMPARE(TreeOf(back, false), (QStringList{"a.txt 1 0", "sub/", "sub/b.txt 1 0"}));
    }

    // Stopped while four connections download: no temporary file is left,
    // each file in hand is kept as a part, and the next run goes on from
    // the parts to the whole tree.
    void stoppedWithParallelConnections()
    {
        constexpr qint64 size = qint64(16) << 20;
        const QString back = local.path("back");
        QDir(back).removeRecursively();
        QDir(sshd.homePath("site")).removeRecursively();
        QVERIFY(QDir().mkpath(sshd.homePath("site")));
        QMap<QString, QByteArray> contents;
        for (const QString name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}) {
            contents[name] = TestFiles::randomBytes(size);
            QFile file(sshd.homePath("site/" + name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents[name]) == size);
        }
        const auto hidden = [&] { return QDir(back).entryInfoList({".*"}, QDir::Files | QDir::Hidden); };
        WriteScript(script, {qPrintable("MIRROR --parallel 4 site " + back)});
        {
            CliProcess process(arguments(Ssh), environment(Ssh));
            // The server is held once two files are under way, so the stop
            // comes in the middle whatever the speed of the loopback.
            QVERIFY(WaitUntil([&] {
                int started = 0;
                for (const QFileInfo& file : hidden())
                    started += file.size() > 0;
                return started >= 2;
            }, 20000));
            QVERIFY(sshd.signalSessions(SIGSTOP));
            QCOMPARE(::kill(pid_t(process.pid()), SIGTERM), 0);
            QVERIFY(process.finish());
            sshd.signalSessions(SIGCONT);
            QCOMPARE(process.exitCode(), 4);
            QVERIFY2(process.outLines().contains("Run stopped"), qPrintable(process.out()));
        }
        int parts = 0;
        for (const QFileInfo& file : hidden()) {
            QVERIFY2(file.fileName().endsWith(".part") || file.fileName().endsWith(".part.info"), qPrintable(file.fileName()));
            parts += file.fileName().endsWith(".part");
        }
        QVERIFY(parts >= 2);

        const QStringList log = run(Ssh, {qPrintable("MIRROR --parallel 4 site " + back)});
        QCOMPARE(log.filter("Resumed at ").size(), parts);
        for (const QString& name : contents.keys())
            QVERIFY2(TestFiles::read(back + "/" + name) == contents[name], qPrintable(name));
        QCOMPARE(hidden(), QFileInfoList());
    }
};

QTEST_GUILESS_MAIN(TestCliMirror)
#include "tst_climirror.moc"
