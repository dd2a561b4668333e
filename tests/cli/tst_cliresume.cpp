// An upload stopped in the middle goes on where the server's copy ends when
// the same run comes again, over FTP, FTPS and SFTP, also as a file of a
// MIRROR -R; and starts at 0 when
// the local file changed since, the server's copy is longer, or no record of
// this program's says that the upload began.

#include "CliProcess.h"
#include "CliRunTest.h"
#include "support/RunSummary.h"
#include "support/SshdServer.h"
#include "support/TestCertificates.h"
#include "support/VsftpdServer.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/time.h>

namespace {

// 64 MiB, that is 64 × 1,048,576 = 67,108,864 bytes. The final check prints it as 65536 KB through
// integer division by 1024, and the MIRROR summary line expects "64.0 MB".
constexpr qint64 kSize = qint64(64) << 20;

// Sets both the access and the modification time to whole seconds, ageSeconds before now. It gives
// true only when utimes succeeds. The test passes 60, which changes the local file's time stamp
// but not its bytes.
bool Touch(const QString& path, int ageSeconds)
{
    const timeval then = {time(nullptr) - ageSeconds, 0};
    const timeval times[2] = {then, then};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

} // namespace

// The pyftpdlib peer comes from startPeer and is always used. The vsftpd and sshd servers exist
// only where available() allowed them; otherwise their pointers stay null and the rows that need
// them skip.
class TestCliResume : public CliRunTest {
    Q_OBJECT
    std::unique_ptr<VsftpdServer> vsftpd, vsftpdTls;
    std::unique_ptr<SshdServer> sshd;

    // Lists every file of the upload-record folder, hidden ones included. The test expects exactly
    // one record after the stopped run and none after the finished one.
    QStringList records() const
    {
        return QDir(xdg.StateHome() + "/vellomat/uploads").entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        startPeer();
        if (VsftpdServer::available()) {
            vsftpd = std::make_unique<VsftpdServer>();
            // The second vsftpd speaks explicit TLS, and its rows pass the test certificates' CA
            // file with --tls explicit.
            vsftpdTls = std::make_unique<VsftpdServer>(VsftpdOptions{VsftpdSecurity::Explicit});
            QVERIFY2(vsftpd->start(), qPrintable(vsftpd->errorString()));
            QVERIFY2(vsftpdTls->start(), qPrintable(vsftpdTls->errorString()));
            QVERIFY(TestCertificates::instance().isValid());
        }
        if (SshdServer::available()) {
            sshd = std::make_unique<SshdServer>();
            QVERIFY2(sshd->start(), qPrintable(sshd->errorString()));
        }
    }

    // The four plain server rows and the MIRROR row expect a resume. Each of the other four rows
    // changes one thing between the two runs and expects the upload to start again at 0, as a
    // plain Copy.
    void stoppedUploadGoesOn_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("meanwhile");   // what changes between the runs
        QTest::addColumn<bool>("resumes");
        QTest::addColumn<bool>("mirror");
        for (const char* server : {"pyftpdlib", "vsftpd", "vsftpd TLS", "sshd"})
            QTest::newRow(server) << server << "" << true << false;
        QTest::newRow("MIRROR -R") << "pyftpdlib" << "" << true << true;
        QTest::newRow("local file touched") << "pyftpdlib" << "local touched" << false << false;
        QTest::newRow("local file grown") << "sshd" << "local grown" << false << false;
        QTest::newRow("remote file longer") << "vsftpd" << "remote longer" << false << false;
        QTest::newRow("no record") << "sshd" << "no record" << false << false;
    }
    void stoppedUploadGoesOn()
    {
        QFETCH(QString, server);
        QFETCH(QString, meanwhile);
        QFETCH(bool, resumes);
        QFETCH(bool, mirror);
        QStringList arguments{"--run", script, "--host"};
        QString password, remoteFile;
        // Holds or lets go of the server's side of the connections.
        std::function<bool(int)> signalServer;
        // Stays a no-op that returns true for pyftpdlib. The vsftpd and sshd branches replace it
        // with their server's handOver, which the "remote longer" row calls after rewriting the
        // server's file.
        std::function<bool()> handOver = [] { return true; };
        if (server == "pyftpdlib") {
            arguments << host() << "--user" << ftpd.user();
            password = ftpd.password();
            remoteFile = ftpd.homePath("big.bin");
            signalServer = [&](int signal) { return ftpd.signalSessions(signal); };
        } else if (server.startsWith("vsftpd")) {
            if (!vsftpd)
                QSKIP("vsftpd needs root");
            // The lambdas below capture this reference. It points into a server owned by a
            // unique_ptr member, so it stays valid for the whole test function.
            VsftpdServer& peer = server.endsWith("TLS") ? *vsftpdTls : *vsftpd;
            arguments << QString("127.0.0.1:%1").arg(peer.port()) << "--user" << peer.user();
            if (server.endsWith("TLS"))
                arguments << "--tls" << "explicit" << "--ca-file" << TestCertificates::instance().caFile();
            password = peer.password();
            remoteFile = peer.homePath("big.bin");
            signalServer = [&peer](int signal) { return peer.signalSessions(signal); };
            handOver = [&peer] { return peer.handOver(); };
        } else {
            if (!sshd)
                QSKIP("sshd needs root");
            arguments << QString("sftp://127.0.0.1:%1").arg(sshd->port()) << "--user" << sshd->user()
                      << "--trust-fingerprint" << sshd->hostKeyFingerprint();
            password = sshd->password();
            remoteFile = sshd->homePath("big.bin");
            signalServer = [&](int signal) { return sshd->signalSessions(signal); };
            handOver = [&] { return sshd->handOver(); };
        }
        // vsftpd is given the absolute path /files/big.bin; the other servers take a path relative
        // to the login folder.
        QString remote = server.startsWith("vsftpd") ? "/files/big.bin" : "big.bin";
        // Only the pyftpdlib row sets mirror, so the remote path is rebuilt under ftpd's home.
        // Emptying "site" makes the mirror send the file as new.
        if (mirror) {
            remote = "site/big.bin";
            remoteFile = ftpd.homePath(remote);
            QVERIFY(QDir(ftpd.homePath("site")).removeRecursively() && QDir().mkpath(local.path("tree")));
        }
        // Removes the file left by an earlier row, so the wait for size > 0 below sees only this
        // run's bytes.
        QFile::remove(remoteFile);
        QByteArray content = TestFiles::randomBytes(kSize);
        const QString localFile = local.write(mirror ? "tree/big.bin" : "big.bin", content);
        WriteScript(script, {qPrintable(mirror ? "MIRROR -R " + local.path("tree") + " site"
                                              : "PUT " + localFile + " " + remote)});
        const QMap<QString, QString> environment{{"VELLOMAT_PASSWORD", password}};
        {
            CliProcess run(arguments, environment);
            // The server is held once the first bytes are in, so the run is
            // stopped in the middle whatever the speed of the loopback.
            QVERIFY(WaitUntil([&] { return QFileInfo(remoteFile).size() > 0; }, 20000));
            // The order matters: the server is frozen first so no more bytes land, then the client
            // is terminated and waited for, and only then does the server go on. The client is
            // expected to exit with status 4.
            QVERIFY(signalServer(SIGSTOP));
            QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
            QVERIFY(run.finish());
            QVERIFY(signalServer(SIGCONT));
            QVERIFY2(run.exitCode() == 4, qPrintable(run.out()));
        }
        // The interrupted upload must leave exactly one record; the last check expects it gone
        // once the upload completes.
        QCOMPARE(records().size(), 1);
        // What the servers still had of the stopped upload is written now.
        QVERIFY(server == "pyftpdlib" || WaitUntil([&] { return !signalServer(0); }, 20000));
        // The server's copy must be shorter than the whole file, so that the second run has
        // something left to send.
        QVERIFY(QFileInfo(remoteFile).size() < kSize);

        if (meanwhile == "local touched") {
            QVERIFY(Touch(localFile, 60));
        } else if (meanwhile == "local grown") {
            content += TestFiles::randomBytes(1000);
            // Writes 1000 random bytes more to the same path, which the comparison checks. Integer
            // division still gives 65536 KB, since 67,109,864 / 1024 = 65536.97.
            QCOMPARE(local.write("big.bin", content), localFile);
        } else if (meanwhile == "remote longer") {
            QFile longer(remoteFile);
            QVERIFY(longer.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Makes the server's copy 1000 bytes longer than the local file, so an offset taken
            // from its size would lie past the local end.
            QCOMPARE(longer.write(TestFiles::randomBytes(kSize + 1000)), kSize + 1000);
            longer.close();
            QVERIFY(handOver());
        } else if (meanwhile == "no record") {
            // Removing the whole state folder also removes the upload record, so nothing says the
            // upload began.
            QVERIFY(QDir(xdg.StateHome()).removeRecursively());
        }

        CliProcess again(arguments, environment);
        QVERIFY(again.finish());
        QVERIFY2(again.exitCode() == 0, qPrintable(again.out()));
        // Taken from the output lines of the second run. When a resume is expected, it must lie
        // strictly between 0 and kSize.
        const qint64 at = ResumedAtOf(again.outLines());
        QStringList expected{"Connected to 127.0.0.1"};
        if (resumes) {
            QVERIFY2(at > 0 && at < kSize, qPrintable(again.out()));
            expected << QString("Resumed at %1 bytes").arg(at);
        }
        // A resumed transfer reports itself as UploadRestore and a fresh one as Copy. The KB
        // figure is the byte count divided by 1024 with integer division.
        expected << QString("%1 succeeded for PUT %2 %3. File size is %4 KB")
                        .arg(resumes ? "UploadRestore" : "Copy", localFile, remote)
                        .arg(content.size() / 1024);
        if (mirror)
            expected << "Mirror of " + local.path("tree") + ": 1 file sent (64.0 MB), 0 unchanged, 0 deleted, 0 failed";
        expected << "Disconnected from 127.0.0.1";
        // An exact comparison, so no extra line may show up, such as a resume notice in the rows
        // that must start at 0.
        QCOMPARE(again.outLines(), expected);
        QVERIFY(TestFiles::read(remoteFile) == content);
        // After a finished upload, no record remains.
        QCOMPARE(records(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCliResume)
#include "tst_cliresume.moc"
