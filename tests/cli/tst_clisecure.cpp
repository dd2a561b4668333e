// Unattended runs over TLS and IPv6, through the built program: a
// certificate that does not verify is refused with its fingerprint unless the
// command line trusts it; the command line's --tls and the script's Security
// setting; "[::1]:port" in the host field, both data modes.

#include "CliProcess.h"

#include "script/FTPclass.h"
#include "support/PyFtpServer.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/ui/TempXdg.h"

#include <QTest>

namespace {

using Kind = TestCertificates::Kind;

// Prefix of the first line a successful run prints; ipv6HostField appends the address that was
// reached, so the full line reads "Connected to ::1".
const QString Connected = QStringLiteral("Connected to ");

} // namespace

class TestCliSecure : public QObject {
    Q_OBJECT

    TTempXdg xdg;
    // Scratch folder for uploads, scripts and downloaded copies; initTestCase fails the whole case
    // if it could not be made.
    TestFiles local;

    // PUT and GET of one file in a script with the given security setting;
    // the file that came back is local.path("back.bin").
    QString writeRoundTrip(const QString& security, QByteArray& content)
    {
        // 100000 random bytes, so a transfer that drops or alters data fails the byte comparison
        // after the run.
        content = TestFiles::randomBytes(100000);
        const QString upload = local.write("up.bin", content);
        const QString script = local.path("secure.ftp");
        // A back.bin left by an earlier row could otherwise pass the content check of a run that
        // downloaded nothing.
        QFile::remove(local.path("back.bin"));
        // The same two-line script is written for every row; only the security word differs, and
        // the lambda writes it into the script's settings.
        WriteScript(script, {qPrintable("PUT " + upload + " up.bin"), qPrintable("GET up.bin " + local.path("back.bin"))},
                    [&](TFTPset& s) { s.SetSecurity(security); });
        return script;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(local.isValid());
        // Every row needs the generated certificates; the error string shows why they could not be
        // made.
        QVERIFY2(TestCertificates::instance().isValid(), qPrintable(TestCertificates::instance().errorString()));
    }

    void certificateTrust_data()
    {
        const TestCertificates& certs = TestCertificates::instance();
        QTest::addColumn<QString>("security");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        // With no trust on the command line, the self-signed certificate is refused with status 2.
        QTest::newRow("not trusted") << "explicit" << QStringList() << 2;
        QTest::newRow("its fingerprint")
            << "explicit" << QStringList{"--trust-fingerprint", "SHA256:" + certs.fingerprintWithColons(Kind::SelfSigned)}
            << 0;
        // A real fingerprint of the other certificate, in plain hex, is still refused: trust is
        // tied to the certificate the server shows.
        QTest::newRow("another fingerprint")
            << "explicit" << QStringList{"--trust-fingerprint", "SHA256:" + certs.fingerprintHex(Kind::CaSigned)} << 2;
        // The script asks for no security, --tls explicit turns it on, and the CA file holding the
        // self-signed certificate lets it verify.
        QTest::newRow("--tls over a plain script, --ca-file")
            << "none" << QStringList{"--tls", "explicit", "--ca-file", certs.certificateFile(Kind::SelfSigned)} << 0;
        // A CA file that cannot be read is refused with its own message and is not treated as
        // "trust anything".
        QTest::newRow("a CA file that is no CA file")
            << "explicit" << QStringList{"--ca-file", local.path("nosuch.pem")} << 2;
    }
    void certificateTrust()
    {
        QFETCH(QString, security);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        // The server presents the self-signed certificate in every row, so only the options decide
        // the outcome.
        PyFtpServer ftpd(PyFtpServer::tlsOptions(Kind::SelfSigned));
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        QByteArray content;
        const QString script = writeRoundTrip(security, content);

        CliProcess run(QStringList{"--run", script, "--host", QString("127.0.0.1:%1").arg(ftpd.port()), "--user",
                                   ftpd.user(), "--passive"} + options,
                       {{"VELLOMAT_PASSWORD", ftpd.password()}});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), status);
        // On success the downloaded copy must equal what was uploaded.
        if (status == 0) {
            QCOMPARE(TestFiles::read(local.path("back.bin")), content);
            return;
        }
        // On refusal the PUT never reached the server, so no up.bin exists in its home.
        QVERIFY(!QFile::exists(ftpd.homePath("up.bin")));
        // The two kinds of refusal report differently: the fingerprint message for an untrusted
        // certificate, the CA read error for the bad file.
        if (!options.contains("--ca-file")) {
            const QString fingerprint = TestCertificates::instance().fingerprintWithColons(Kind::SelfSigned);
            QVERIFY2(run.err().contains("the server's certificate is not trusted: self-signed certificate. "
                                        "SHA-256 fingerprint: " + fingerprint),
                     qPrintable(run.err()));
        } else {
            QVERIFY2(run.err().contains("nosuch.pem: no CA certificates could be read"), qPrintable(run.err()));
        }
    }

    // An unknown word never means clear text.
    void unknownSecurityIsRefused()
    {
        QByteArray content;
        const QString script = writeRoundTrip("ssl3", content);
        // No server is started and port 1 is given; the expected status and message come from the
        // security word alone.
        CliProcess run({"--run", script, "--host", "127.0.0.1:1", "--user", "u"}, {{"VELLOMAT_PASSWORD", "p"}});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 2);
        QVERIFY2(run.err().contains("The security setting \"ssl3\" is not one of none, explicit or implicit"),
                 qPrintable(run.err()));
    }

    void ipv6HostField_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("active") << "--active";
        QTest::newRow("passive") << "--passive";
    }
    void ipv6HostField()
    {
        QFETCH(QString, mode);
        // The server listens on IPv6 only for this test.
        PyFtpServer ftpd({"--ipv6"});
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        QByteArray content;
        const QString script = writeRoundTrip("none", content);

        // The brackets keep the colons of the address apart from the port's colon.
        CliProcess run({"--run", script, "--host", QString("[::1]:%1").arg(ftpd.port()), "--user", ftpd.user(), mode},
                       {{"VELLOMAT_PASSWORD", ftpd.password()}});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        // The address is printed without brackets and without the port.
        QCOMPARE(run.outLines().first(), Connected + "::1");
        QCOMPARE(TestFiles::read(local.path("back.bin")), content);
    }
};

QTEST_GUILESS_MAIN(TestCliSecure)
#include "tst_clisecure.moc"
