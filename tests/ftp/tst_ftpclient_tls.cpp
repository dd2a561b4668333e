// TFtpClient over TLS and IPv6 against servers in other processes: vsftpd
// demanding TLS for the login and every data connection, with session reuse
// required (explicit and implicit, both modes, several transfers in one
// session); pyftpdlib with certificates that do not verify; servers that
// refuse AUTH TLS or EPSV; data connections that end without close_notify;
// both kinds of servers on ::1.

#include "support/ClientSession.h"
#include "support/HostileFtpServer.h"
#include "support/PyFtpServer.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/VsftpdServer.h"

#include "ftp/TlsLink.h"

#include <QtTest>

namespace {

using Kind = TestCertificates::Kind;

const TestCertificates& Certificates()
{
    // Every CA file, certificate file and fingerprint used below comes from this one shared
    // instance, so client settings and expected messages are built from the same set.
    return TestCertificates::instance();
}

// Uploads and downloads a few files in one session; empty when every byte
// came back as it went.
QString RoundTrips(TFtpClient& client, TestFiles& files, const QString& remoteFolder, int count)
{
    // Each pass uses its own size, 70000 + i * 1000 bytes; for example i = 2 gives 72000. A
    // download that returned another file's bytes would then also differ in length.
    for (int i = 0; i < count; ++i) {
        const QByteArray content = TestFiles::randomBytes(70000 + i * 1000);
        const QString name = QStringLiteral("f%1.bin").arg(i);
        // With an empty folder the bare name goes to the server's current directory. Otherwise the
        // folder and name are joined with "/".
        const QString remote = remoteFolder.isEmpty() ? name : remoteFolder + "/" + name;
        // The "back" prefix, as in "backf0.bin", keeps the downloaded copy apart from the uploaded
        // source, so the comparison below reads bytes that really came from the server.
        const QString back = files.path("back" + name);
        // messageOf yields the text of whatever the block threw, and an empty string when nothing
        // was thrown. Upload and Download share one block, so a failed upload skips the download.
        QString error = messageOf([&] {
            client.Upload(files.write(name, content), remote);
            client.Download(remote, back);
        });
        // The client's FailureReason is added to the exception text, so a failed QCOMPARE shows
        // both.
        if (!error.isEmpty())
            return error + " / " + client.FailureReason();
        // The comparison is byte for byte against the generated content, not against the local
        // file, which could itself have been overwritten.
        if (TestFiles::read(back) != content)
            return "content of " + name + " differs";
    }
    // An empty string means all count round trips matched; a count of 0 returns it at once.
    return QString();
}

} // namespace

class TestFtpClientTls : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before any test. A failure here skips the whole class, so a broken
    // certificate set does not show up as many unrelated failures.
    void initTestCase();

    // Each _data slot declares the columns and rows that its namesake reads with QFETCH, and
    // QtTest runs that test once per row.
    void vsftpdDemandingTls_data();
    void vsftpdDemandingTls();
    void untrustedCertificateIsRefusedBeforeTheLogin_data();
    void untrustedCertificateIsRefusedBeforeTheLogin();
    void certificateTrustedByTheUser_data();
    void certificateTrustedByTheUser();
    void serverWithoutTlsIsRefused();
    void refusedEpsvFallsBackToPasv();
    void dataEndWithoutTlsClose_data();
    void dataEndWithoutTlsClose();
    void ipv6Loopback_data();
    void ipv6Loopback();

private:
    // The folder is shared by every test and row. RoundTrips reuses the names f0.bin, backf0.bin
    // and so on, so each run overwrites the files of the one before.
    TestFiles FFiles;
};

void TestFtpClientTls::initTestCase()
{
    QVERIFY2(Certificates().isValid(), qPrintable(Certificates().errorString()));
    QVERIFY(FFiles.isValid());
}

void TestFtpClientTls::vsftpdDemandingTls_data()
{
    QTest::addColumn<VsftpdSecurity>("security");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("explicit, active") << VsftpdSecurity::Explicit << false << false;
    QTest::newRow("explicit, passive") << VsftpdSecurity::Explicit << true << false;
    QTest::newRow("implicit, active") << VsftpdSecurity::Implicit << false << false;
    QTest::newRow("implicit, passive") << VsftpdSecurity::Implicit << true << false;
    // Only explicit TLS is combined with IPv6; the implicit rows stay on IPv4.
    QTest::newRow("explicit, passive, IPv6") << VsftpdSecurity::Explicit << true << true;
    QTest::newRow("explicit, active, IPv6") << VsftpdSecurity::Explicit << false << true;
}

// vsftpd refuses a data connection that does not resume the control
// connection's session, and TLS 1.3 tickets are good for one resumption:
// several transfers in one session prove both.
void TestFtpClientTls::vsftpdDemandingTls()
{
    QFETCH(VsftpdSecurity, security);
    QFETCH(bool, passive);
    QFETCH(bool, ipv6);
    QString missing;
    // When available() returns false, the reason it wrote into missing becomes the skip message,
    // so the row is reported as skipped rather than failed.
    if (!VsftpdServer::available(&missing))
        QSKIP(qPrintable(missing));
    VsftpdServer ftpd({.security = security, .ipv6 = ipv6});
    QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));

    RecordedClient session;
    session.target(ftpd.port(), ftpd.user(), ftpd.password());
    session.client.Host = ftpd.host();
    // The rows hold only Explicit and Implicit, so this two-way mapping covers every row.
    session.client.Security = security == VsftpdSecurity::Explicit ? TSecurity::Explicit : TSecurity::Implicit;
    session.client.CaFile = Certificates().caFile();
    session.client.Passive = passive;
    // login() returns an empty string on success and the error text otherwise, so QCOMPARE prints
    // the reason when it fails.
    QCOMPARE(session.login(), QString());
    // Checked separately because a login can succeed without the control connection being
    // encrypted.
    QVERIFY(session.client.TlsActive());

    // Three round trips open six data connections in one TLS session: an upload and a download
    // each.
    QCOMPARE(RoundTrips(session.client, FFiles, ftpd.remoteHome(), 3), QString());
    // Disconnect runs inside messageOf, so an error during shutdown appears as text in the
    // comparison instead of aborting the test.
    QCOMPARE(messageOf([&] { session.client.Disconnect(); }), QString());
    // guard is the session's hang timer, armed with milliseconds in the transfer tests. If it has
    // not fired, every step finished on its own.
    QVERIFY(!session.guard.fired());
}

void TestFtpClientTls::untrustedCertificateIsRefusedBeforeTheLogin_data()
{
    QTest::addColumn<Kind>("certificate");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("reason");
    QTest::newRow("self-signed") << Kind::SelfSigned << false << "self-signed certificate";
    QTest::newRow("unknown CA") << Kind::CaSigned << false << "unable to get local issuer certificate";
    QTest::newRow("another host's") << Kind::WrongName << true << "IP address mismatch";
}

void TestFtpClientTls::untrustedCertificateIsRefusedBeforeTheLogin()
{
    QFETCH(Kind, certificate);
    QFETCH(bool, trustCa);
    QFETCH(QString, reason);
    PyFtpServer ftpd(PyFtpServer::tlsOptions(certificate));
    QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
    RecordedClient session;
    session.target(ftpd.port(), ftpd.user(), ftpd.password());
    // At report level 1, events.statuses records the commands the client sends. Without it, the
    // checks below for PASS and USER would pass without proving anything.
    session.client.ReportLevel = 1;
    session.client.Security = TSecurity::Explicit;
    // Only the wrong-name row gives a CA file. The other two rows have no trust source at all.
    if (trustCa)
        session.client.CaFile = Certificates().caFile();
    QStringList asked;
    // The handler records the reason and fingerprint but leaves the bool& as the client passed it,
    // and these rows still expect the login to fail.
    session.client.OnUntrustedCertificate.Subscribe(&session.events,
        [&](const QString& why, const QString& fingerprint, bool&) { asked << why << fingerprint; });

    QVERIFY(!session.login().isEmpty());

    const QString expected = "127.0.0.1: the server's certificate is not trusted: " + reason
        + ". SHA-256 fingerprint: " + Certificates().fingerprintWithColons(certificate);
    QCOMPARE(session.client.FailureReason(), expected);
    // The callback gets the same reason, but it gets the fingerprint as lowercase hex without
    // colons. The two formats differ between the message and the handler.
    QCOMPARE(asked, QStringList({reason, Certificates().fingerprintHex(certificate).toLower()}));
    QVERIFY(!session.client.Connected());
    // The certificate is refused before any credential goes out, so neither a PASS nor a USER line
    // may appear.
    QVERIFY2(!session.events.statuses.contains("PASS "), qPrintable(session.events.statuses.join('|')));
    QVERIFY(!session.events.statuses.contains("USER " + ftpd.user()));
}

void TestFtpClientTls::certificateTrustedByTheUser_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("fingerprint with colons") << "colons";
    QTest::newRow("fingerprint without colons") << "hex";
    QTest::newRow("its own file as CA file") << "ca file";
    QTest::newRow("the user says yes") << "asked";
}

void TestFtpClientTls::certificateTrustedByTheUser()
{
    QFETCH(QString, how);
    PyFtpServer ftpd(PyFtpServer::tlsOptions(Kind::SelfSigned));
    QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
    RecordedClient session;
    session.target(ftpd.port(), ftpd.user(), ftpd.password());
    session.client.Security = TSecurity::Explicit;
    session.client.Passive = true;
    // One row uses an upper-case "SHA256:" prefix with colons, and the other a lower-case
    // "sha256:" prefix with plain hex. Both forms must be accepted.
    if (how == "colons")
        session.client.TrustedFingerprints << "SHA256:" + Certificates().fingerprintWithColons(Kind::SelfSigned);
    else if (how == "hex")
        session.client.TrustedFingerprints << "sha256:" + Certificates().fingerprintHex(Kind::SelfSigned).toLower();
    else if (how == "ca file")
        session.client.CaFile = Certificates().certificateFile(Kind::SelfSigned);
    // Counts calls to the handler over the login and both round trips.
    int asked = 0;
    session.client.OnUntrustedCertificate.Subscribe(&session.events, [&](const QString&, const QString&, bool& trust) {
        ++asked;
        // Only the "asked" row answers yes. The other rows answer no, yet still succeed, because
        // their trust comes from a fingerprint or a CA file and the handler is not expected to
        // run.
        trust = how == "asked";
    });

    QCOMPARE(session.login(), QString());
    // The data connection's certificate is the one the user trusted: no
    // second question.
    QCOMPARE(RoundTrips(session.client, FFiles, QString(), 2), QString());
    // For example, the "asked" row expects 1 across the login and four data connections.
    QCOMPARE(asked, how == "asked" ? 1 : 0);
}

// Nothing goes on in clear text: neither the user nor the password.
void TestFtpClientTls::serverWithoutTlsIsRefused()
{
    HostileFtpServer server("no-tls");
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    RecordedClient session;
    session.target(server.port(), server.user(), server.password());
    session.client.Security = TSecurity::Explicit;

    // login() returns the raw reply, CRLF included. FailureReason below carries the same reply
    // trimmed and prefixed.
    QCOMPARE(session.login(), QString("502 Command not implemented\r\n"));

    QCOMPARE(session.client.FailureReason(), QString("the server refused AUTH TLS: 502 Command not implemented"));
    const QStringList commands = server.commands();
    // The server's own command log is checked, so the result does not depend on what the client
    // chose to report. The regex catches any USER or PASS line.
    QVERIFY2(commands.filter(QRegularExpression("^(USER|PASS)")).isEmpty(), qPrintable(commands.join('|')));
}

void TestFtpClientTls::refusedEpsvFallsBackToPasv()
{
    // The --ipv6 argument puts the server on ::1, and Host is set from server.host() so the client
    // reaches it. No Security is set, so the session is plain.
    HostileFtpServer server("epsv-refused", {"--ipv6"});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    RecordedClient session;
    session.target(server.port(), server.user(), server.password());
    session.client.Host = server.host();
    session.client.Passive = true;
    QCOMPARE(session.login(), QString());

    QCOMPARE(RoundTrips(session.client, FFiles, QString(), 2), QString());
    // EPSV is sent once. Each of the four data connections from two round trips (upload and
    // download) then asks PASV.
    QCOMPARE(server.commands().filter(QRegularExpression("^(EPSV|PASV)")),
             QStringList({"EPSV", "PASV", "PASV", "PASV", "PASV"}));
}

void TestFtpClientTls::dataEndWithoutTlsClose_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");  // empty: it succeeds
    // %1 becomes "file" for downloads and "listing" for LIST.
    const QString cut = "the data connection ended without a TLS close; the %1 may be cut short";
    QTest::newRow("half a file, size unknown") << "tls-cut" << "download" << cut.arg("file");
    // No close_notify arrives, but the size from SIZE matches what arrived, so the download counts
    // as whole.
    QTest::newRow("whole file, SIZE agrees") << "tls-no-close-sized" << "download" << "";
    QTest::newRow("whole file, close_notify") << "tls-clean" << "download" << "";
    QTest::newRow("listing") << "tls-cut" << "list" << cut.arg("listing");
    QTest::newRow("listing, close_notify") << "tls-clean" << "list" << "";
}

// Without close_notify the end of the data may be an attacker's cut: only a
// known size that came whole makes it a whole file.
void TestFtpClientTls::dataEndWithoutTlsClose()
{
    QFETCH(QString, scenario);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    HostileFtpServer server(scenario);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The certificate and key are copied in after start(). QFile::copy does not overwrite an
    // existing file, so QVERIFY also catches a leftover copy.
    QVERIFY(QFile::copy(Certificates().certificateFile(Kind::CaSigned), server.homePath("tls-cert.pem")));
    QVERIFY(QFile::copy(Certificates().keyFile(Kind::CaSigned), server.homePath("tls-key.pem")));
    // The 200000 bytes are written straight into the server's home, so the size that SIZE reports
    // equals the file.
    const QByteArray content = TestFiles::randomBytes(200000);
    QFile remote(server.homePath("down.bin"));
    QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(content) == content.size());
    remote.close();
    RecordedClient session;
    session.target(server.port(), server.user(), server.password());
    session.client.Passive = true;
    session.client.Security = TSecurity::Explicit;
    session.client.CaFile = Certificates().caFile();
    QCOMPARE(session.login(), QString());
    QStringList items;
    // Collects each listing line, so the successful LIST rows can look for the file.
    session.client.OnListItem.Subscribe(&session.events, [&items](const QString& line) { items << line; });
    TestFiles local;
    // The local target already holds old content. A refused download must leave it untouched, and
    // this is checked below.
    const QByteArray old = "the good local file\n";
    const QString target = local.write("down.bin", old);

    const QString message = messageOf([&] {
        if (operation == "download")
            session.client.Download("down.bin", target);
        else
            session.client.List("LIST");
    });

    // The thrown message and FailureReason must both equal reason, and both are empty in the rows
    // that succeed.
    QCOMPARE(message, reason);
    QCOMPARE(session.client.FailureReason(), reason);
    // DataConnectionFailed is expected to be set exactly in the rows that have a reason.
    QCOMPARE(session.client.DataConnectionFailed(), !reason.isEmpty());
    if (operation == "download")
        QVERIFY(TestFiles::read(target) == (reason.isEmpty() ? content : old));
    else if (reason.isEmpty())
        QCOMPARE(items.filter(" down.bin").size(), 1);
    QVERIFY(!session.guard.fired());
}

void TestFtpClientTls::ipv6Loopback_data()
{
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("tls");
    QTest::newRow("active") << false << false;
    QTest::newRow("passive") << true << false;
    QTest::newRow("active, TLS") << false << true;
    QTest::newRow("passive, TLS") << true << true;
}

void TestFtpClientTls::ipv6Loopback()
{
    QFETCH(bool, passive);
    QFETCH(bool, tls);
    // The parentheses make the ternary pick a list first, and "--ipv6" is then appended to
    // whichever list was chosen.
    PyFtpServer ftpd((tls ? PyFtpServer::tlsOptions(Kind::CaSigned) : QStringList()) << "--ipv6");
    QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
    RecordedClient session;
    session.target(ftpd.port(), ftpd.user(), ftpd.password());
    session.client.Host = ftpd.host();
    session.client.Passive = passive;
    if (tls) {
        session.client.Security = TSecurity::Explicit;
        session.client.CaFile = Certificates().caFile();
    }
    QCOMPARE(session.login(), QString());
    // Confirms that the control connection really runs over IPv6, not merely that the login
    // worked.
    QVERIFY(session.client.PeerAddress().IsIPv6());

    QCOMPARE(RoundTrips(session.client, FFiles, QString(), 2), QString());
}

QTEST_GUILESS_MAIN(TestFtpClientTls)
#include "tst_ftpclient_tls.moc"
