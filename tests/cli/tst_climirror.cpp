// MIRROR against real servers: a tree of folders and files sent either way
// ends identical, times kept, and a second run moves nothing.

#include "CliProcess.h"
#include "CliRunTest.h"
#include "support/SshdServer.h"
#include "support/VsftpdServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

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
        return connection();
    }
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

    void bothWays_data()
    {
        QTest::addColumn<int>("peerIndex");
        QTest::newRow("pyftpdlib") << int(Py);
        QTest::newRow("vsftpd") << int(Vs);
        QTest::newRow("sshd") << int(Ssh);
    }
    // Up into a folder the server lacks, back down into a new local one;
    // each a second time with nothing to do.
    void bothWays()
    {
        QFETCH(int, peerIndex);
        const Peer peer = Peer(peerIndex);
        const QString tree = local.path("tree"), back = local.path("back");
        QDir(tree).removeRecursively();
        QDir(back).removeRecursively();
        makeTree(tree);
        const QByteArray up = qPrintable("MIRROR -R " + tree + " " + remote(peer, "site"));
        const QByteArray down = qPrintable("MIRROR " + remote(peer, "site") + " " + back);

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

    // Over SFTP: a dry run changes nothing; then a file the server cannot
    // read fails alone, asked about once, while the others arrive; a name
    // that is no plain file name is told and never written.
    void failuresAndHostileNames()
    {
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

        WriteScript(script, {CliScriptLine(qPrintable("MIRROR site " + back), true)});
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
};

QTEST_GUILESS_MAIN(TestCliMirror)
#include "tst_climirror.moc"
