// Runs over TLS through the main window: a certificate that does not verify
// is used only after the user said Yes, once per certificate and host (the
// answer is remembered with the window's settings); the status bar shows a
// padlock while the connection is encrypted.

#include "RunWindow.h"

#include "ftp/FtpClient.h"
#include "support/PyFtpServer.h"
#include "support/SshdServer.h"
#include "support/TestCertificates.h"

#include <QLabel>

// Each test builds its own RunWindow and drives one upload through the prompt machinery with a
// queued answer.
class TestRunSecure : public QObject {
    Q_OBJECT

private slots:
    void certificateQuestion_data()
    {
        QTest::addColumn<TMsgButton>("answer");
        QTest::newRow("yes") << TMsgButton::Yes;
        QTest::newRow("no") << TMsgButton::No;
    }
    void certificateQuestion()
    {
        QFETCH(TMsgButton, answer);
        const TestCertificates& certs = TestCertificates::instance();
        QVERIFY2(certs.isValid(), qPrintable(certs.errorString()));
        // pyftpdlib with a self-signed certificate, which fails verification and so triggers the
        // question.
        PyFtpServer ftpd(PyFtpServer::tlsOptions(TestCertificates::Kind::SelfSigned));
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        RunWindow w;
        const QString upload = w.local.write("up.txt", "over TLS");
        w.open({{"PUT " + upload + " up.txt"}}, [](TFTPset& s) {
            s.SetSecurity("explicit");
            s.SetPassive(true);
        });
        w.setConnection(QString("127.0.0.1:%1").arg(ftpd.port()), ftpd.user(), ftpd.password());
        auto* padlock = Find<QLabel>(w.window, "LabelSecure");
        bool securedDuringTheRun = false;
        // The padlock is the subscription's context; each successful command records whether the
        // padlock was showing, and the last record wins.
        w.ftp().OnSuccess.Subscribe(padlock, [&](TCmdType) { securedDuringTheRun = !padlock->isHidden(); });

        w.prompts.AnswerMessage(answer);
        QVERIFY(w.run());

        // Exactly one question, whatever the answer.
        QCOMPARE(w.prompts.Asked().size(), 1);
        // The question names the reason, the SHA-256 fingerprint in colon form, and the host.
        QCOMPARE(w.prompts.Asked().first().Text,
                 "The server's certificate is not trusted: self-signed certificate. SHA-256 fingerprint: "
                     + certs.fingerprintWithColons(TestCertificates::Kind::SelfSigned)
                     + ". Trust this certificate for 127.0.0.1?");
        const bool trusted = answer == TMsgButton::Yes;
        // With Yes, the upload lands and the padlock showed during the run; in both cases it is
        // hidden once the run ends.
        QCOMPARE(QFile::exists(ftpd.homePath("up.txt")), trusted);
        QCOMPARE(securedDuringTheRun, trusted);
        QVERIFY(padlock->isHidden());
        if (!trusted) {
            // With No, the log names the untrusted certificate as the reason.
            QVERIFY2(w.log().join('\n').contains("the server's certificate is not trusted"), qPrintable(w.log().join('\n')));
            return;
        }
        // The next run knows the answer.
        QFile::remove(ftpd.homePath("up.txt"));
        QVERIFY(w.run());
        QCOMPARE(w.prompts.Asked().size(), 1);
        QVERIFY(QFile::exists(ftpd.homePath("up.txt")));
    }

    // An SFTP server's unknown host key is asked about once: Yes keeps it in
    // known_hosts, where the next run (and ssh) finds it.
    void hostKeyQuestion_data()
    {
        QTest::addColumn<TMsgButton>("answer");
        QTest::newRow("yes") << TMsgButton::Yes;
        QTest::newRow("no") << TMsgButton::No;
    }
    void hostKeyQuestion()
    {
        QFETCH(TMsgButton, answer);
        QString why;
        if (!SshdServer::available(&why))
            QSKIP(qPrintable(why));
        SshdServer sshd;
        QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
        QVERIFY(sshd.handOver());
        // HOME points at a temporary folder, so the known_hosts written on Yes goes there.
        QTemporaryDir home;
        const QByteArray formerHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        RunWindow w;
        const QString upload = w.local.write("up.txt", "over SSH");
        w.open({{"PUT " + upload + " up.txt"}}, [](TFTPset& s) { s.SetProtocol("sftp"); });
        w.setConnection(QString("127.0.0.1:%1").arg(sshd.port()), sshd.user(), sshd.password());
        w.prompts.AnswerMessage(answer);
        const bool ran = w.run();
        // HOME is restored before the first check, because a failing QVERIFY returns at once and
        // would leave it changed.
        qputenv("HOME", formerHome);
        QVERIFY(ran);

        QCOMPARE(w.prompts.Asked().size(), 1);
        QCOMPARE(w.prompts.Asked().first().Text,
                 QString("The host key of [127.0.0.1]:%1 is not known. Its fingerprint is %2. Trust it and add it "
                         "to ~/.ssh/known_hosts?")
                     .arg(sshd.port())
                     .arg(sshd.hostKeyFingerprint()));
        const bool trusted = answer == TMsgButton::Yes;
        QCOMPARE(QFile::exists(sshd.homePath("up.txt")), trusted);
        // Only the second space-separated field of the expected known_hosts line is searched for
        // in the written file.
        QCOMPARE(TestFiles::read(home.filePath(".ssh/known_hosts")).contains(
                     sshd.knownHostsLine().section(' ', 1).toUtf8()),
                 trusted);
    }
};

QTEST_MAIN(TestRunSecure)
#include "tst_runsecure.moc"
