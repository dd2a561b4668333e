// The same scripts over SFTP: the built program against OpenSSH's sshd,
// with the log lines of an FTP run, the host key judged as ssh judges it,
// and the logins ssh users expect.

#include "CliProcess.h"
#include "CliRunTest.h"
#include "support/SshdServer.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestCliSftp : public CliRunTest {
    Q_OBJECT
    SshdServer sshd;
    QTemporaryDir home;   // the user's, with .ssh/known_hosts

    QStringList sftp(const QStringList& extra = {}) const
    {
        return QStringList{"--run", script, "--host", QStringLiteral("sftp://127.0.0.1:%1").arg(sshd.port()),
                           "--user", sshd.user()}
            + extra;
    }
    QMap<QString, QString> environment(const QString& password) const
    {
        return {{"VELLOMAT_PASSWORD", password}, {"HOME", home.path()}};
    }
    void knowHost(const QString& line)
    {
        QDir(home.path()).mkpath(".ssh");
        QFile known(home.path() + "/.ssh/known_hosts");
        QVERIFY(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
        known.write(line.toUtf8() + "\n");
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (!SshdServer::available(&why))
            QSKIP(qPrintable(why));
        startPeer();
        QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
        QVERIFY(home.isValid());
    }

    // A script written for an FTP server runs unchanged, and logs as it would.
    void scriptOfAnFtpServer()
    {
        knowHost(sshd.knownHostsLine());
        const QByteArray content = TestFiles::randomBytes(300000);
        local.write("up.bin", content);
        QVERIFY(sshd.handOver());
        const QString up = local.path("up.bin"), down = local.path("down.bin");
        WriteScript(script, {"TYPE I", "MKD box", "CWD box", qPrintable("PUT " + up + " up.bin"), "SIZE up.bin",
                             "RNFR up.bin", "RNTO kept.bin", qPrintable("GET kept.bin " + down), "NLST", "PWD",
                             "DELE kept.bin", "CDUP", "RMD box", "SYST"});
        CliProcess run(sftp(), environment(sshd.password()));
        QVERIFY(run.finish());
        const QStringList log = run.outLines();
        QCOMPARE(run.exitCode(), 1);   // SYST has no SFTP equivalent
        for (const QString& line : QStringList{QString("Connected to 127.0.0.1"), QString("MakeDir succeeded for MKD box"),
                                    QString("ChangeDir succeeded for CWD box"),
                                    "Copy succeeded for PUT " + up + " up.bin. File size is 292 KB", QString("  300000"),
                                    "Copy succeeded for GET kept.bin " + down + ". File size is 292 KB",
                                    QString("  kept.bin"), QString("Delete succeeded for DELE kept.bin"),
                                    QString("RemoveDir succeeded for RMD box"),
                                    QString("DoCommand failed for SYST."), QString("  SYST has no SFTP equivalent")})
            QVERIFY2(log.contains(line), qPrintable(line + "\n" + run.out()));
        QVERIFY(TestFiles::read(local.path("down.bin")) == content);
        QVERIFY(!QFileInfo::exists(sshd.homePath("box")));
    }

    void hostKeysAndLogins_data()
    {
        QTest::addColumn<QString>("known");      // known_hosts: "", "right", "changed"
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        const QStringList none;
        QTest::newRow("an unknown host key") << "" << none << true << 2 << "is not known (SHA256:";
        QTest::newRow("an unknown key whose fingerprint is trusted")
            << "" << QStringList{"--trust-fingerprint", "FINGERPRINT"} << true << 0 << "CurrentDir succeeded for PWD";
        QTest::newRow("a changed host key") << "changed" << QStringList{"--trust-fingerprint", "FINGERPRINT"} << true
                                            << 2 << "WARNING: the host key of [127.0.0.1]:";
        QTest::newRow("a wrong password") << "right" << none << false << 2 << "Could not connect to 127.0.0.1";
        QTest::newRow("a key file") << "right" << QStringList{"--identity", "KEY"} << false << 0
                                    << "CurrentDir succeeded for PWD";
        QTest::newRow("a host of ~/.ssh/config") << "right" << QStringList{"--host", "sftp://nightly"} << false << 0
                                                 << "CurrentDir succeeded for PWD";
    }
    void hostKeysAndLogins()
    {
        QFETCH(QString, known);
        QFETCH(QStringList, extra);
        QFETCH(bool, rightPassword);
        QFETCH(QString, told);
        knowHost(known == "right" ? sshd.knownHostsLine() : known == "changed" ? sshd.changedKnownHostsLine() : "");
        extra.replaceInStrings("FINGERPRINT", sshd.hostKeyFingerprint()).replaceInStrings("KEY", sshd.clientKey());
        QFile config(home.path() + "/.ssh/config");
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QStringLiteral("Host nightly\n  HostName 127.0.0.1\n  Port %1\n  IdentityFile %2\n")
                         .arg(sshd.port())
                         .arg(sshd.clientKey())
                         .toUtf8());
        config.close();
        WriteScript(script, {"PWD"});
        CliProcess run(sftp(extra), environment(rightPassword ? sshd.password() : QStringLiteral("wrong")));
        QVERIFY(run.finish());
        QTEST(run.exitCode(), "status");
        QVERIFY2(run.out().contains(told), qPrintable(run.out()));
        // The command line never adds a key: trusting one is for this run.
        if (known.isEmpty())
            QCOMPARE(TestFiles::read(home.path() + "/.ssh/known_hosts").trimmed(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCliSftp)
#include "tst_clisftp.moc"
