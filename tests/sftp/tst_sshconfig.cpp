// ReadSshConfig: which Host blocks apply to a host and which of their values
// win, as OpenSSH's ssh takes them.

#include "support/TestFiles.h"

#include "sftp/SshConfig.h"

#include <QtTest>

// Checks ReadSshConfig with one data table. Each row writes a config text to a scratch file, or
// names a file that is never written. It then reads that file for one host, passing "bob" as the
// local user, and compares HostName, Port, User and IdentityFiles. HOME is fixed at /home/tester
// so that ~ and %d expand to a known path.
class TestSshConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void read_data();
    void read();

private:
    TestFiles FFiles;
};

void TestSshConfig::initTestCase()
{
    qputenv("HOME", "/home/tester");
}

void TestSshConfig::read_data()
{
    QTest::addColumn<QByteArray>("text");  // null: no file
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<int>("port");  // 0: none
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("identities");

    // A missing file gives empty values and no port.
    QTest::newRow("no file") << QByteArray() << "web" << "" << 0 << "" << QStringList{};
    // Port 2222 from the first matching block beats 22 from Host *. User is set only under Host *,
    // so it still comes through.
    QTest::newRow("the first value wins")
        << QByteArray("Host web\n  HostName 10.0.0.5\n  Port 2222\nHost *\n  Port 22\n  User fallback\n") << "web"
        << "10.0.0.5" << 2222 << "fallback" << QStringList{};
    QTest::newRow("another host's block") << QByteArray("Host web\n  Port 2222\n") << "db" << "" << 0 << ""
                                          << QStringList{};
    // The negation drops web even though * matches it, so this block adds nothing.
    QTest::newRow("a negated pattern") << QByteArray("Host * !web\n  User other\n") << "web" << "" << 0 << ""
                                       << QStringList{};
    QTest::newRow("patterns") << QByteArray("Host db web?? *.lan\n  User u\n") << "box.LAN" << "" << 0 << "u"
                              << QStringList{};
    // User top comes before every Host line, so it applies to any host.
    QTest::newRow("lines before any Host") << QByteArray("User top\nHost other\n  User x\n") << "web" << "" << 0
                                           << "top" << QStringList{};
    // The Match block would fit web but is skipped, so User comes from the later Host block.
    QTest::newRow("Match blocks never apply") << QByteArray("Match host web\n  User m\nHost web\n  User h\n")
                                              << "web" << "" << 0 << "h" << QStringList{};
    // Keywords ignore case, "=" can stand in for a space, quotes are removed, and the commented
    // User line counts for nothing.
    QTest::newRow("letter case, = and quotes")
        << QByteArray("HOST web\nhostname=\"web.example.invalid\"\nPORT = 2200\n# User no\n") << "web"
        << "web.example.invalid" << 2200 << "" << QStringList{};
    // "none" sets no port, so the later 2022 from Host * is taken.
    QTest::newRow("a port that is no number")
        << QByteArray("Host web\n  Port none\nHost *\n  Port 2022\n") << "web" << "" << 2022 << "" << QStringList{};
    // Files from every matching block collect in order. ~ and %d become HOME. %r becomes bob, the
    // name given to ReadSshConfig, since no User is set. %h becomes the HostName box rather than
    // web, and %% becomes one %.
    QTest::newRow("identity files collect, expanded")
        << QByteArray("Host web\n  HostName box\n  IdentityFile ~/.ssh/id_web\nHost *\n  IdentityFile %d/k/%r@%h%%\n")
        << "web" << "box" << 0 << ""
        << QStringList{"/home/tester/.ssh/id_web", "/home/tester/k/bob@box%"};
    // %h inside HostName is the host as asked, box.lan.
    QTest::newRow("the host in HostName") << QByteArray("Host *.lan\n  HostName %h.example.invalid\n") << "box.lan"
                                          << "box.lan.example.invalid" << 0 << "" << QStringList{};
}

void TestSshConfig::read()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, host);
    QFETCH(QString, hostName);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QStringList, identities);
    // Null text means the path is never written, which is the "no file" row.
    const QString file = text.isNull() ? FFiles.path("none") : FFiles.write("config", text);

    const TSshHostConfig config = ReadSshConfig(file, host, "bob");
    QCOMPARE(config.HostName, hostName);
    // value_or(0) maps an absent port to the column's 0.
    QCOMPARE(config.Port.value_or(0), port);
    QCOMPARE(config.User, user);
    QCOMPARE(config.IdentityFiles, identities);
}

QTEST_GUILESS_MAIN(TestSshConfig)
#include "tst_sshconfig.moc"
