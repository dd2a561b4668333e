// The Host field of a run: name or address with an optional port.

#include "platform/Exception.h"
#include "run/HostField.h"

#include <QtTest>

class TestHostField : public QObject {
    Q_OBJECT

private slots:
    void splitsHostAndPort_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("name") << "ftp.example.org" << "ftp.example.org" << 0;
        QTest::newRow("name and port") << "ftp.example.org:2121" << "ftp.example.org" << 2121;
        QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1" << 0;
        QTest::newRow("IPv4 and port") << "127.0.0.1:21" << "127.0.0.1" << 21;
        QTest::newRow("highest port") << "h:65535" << "h" << 65535;
        QTest::newRow("blanks around") << "  h:99 " << "h" << 99;
        QTest::newRow("IPv6 in brackets") << "[::1]" << "::1" << 0;
        QTest::newRow("IPv6 and port") << "[fe80::1]:2121" << "fe80::1" << 2121;
        QTest::newRow("bare IPv6") << "2001:db8::7" << "2001:db8::7" << 0;
    }

    void splitsHostAndPort()
    {
        QFETCH(QString, field);
        QFETCH(QString, host);
        QFETCH(int, port);
        const THostField parsed = THostField::Parse(field);
        QCOMPARE(parsed.Host, host);
        QCOMPARE(parsed.Port, port);
    }

    void refusesWhatCannotBeReached_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        const QString badPort = QStringLiteral("The port in the host \"%1\" must be a number from 1 to 65535");
        QTest::newRow("empty port") << "h:" << badPort.arg("h:");
        QTest::newRow("port zero") << "h:0" << badPort.arg("h:0");
        QTest::newRow("port too high") << "h:65536" << badPort.arg("h:65536");
        QTest::newRow("port with letters") << "h:21a" << badPort.arg("h:21a");
        QTest::newRow("signed port") << "h:+21" << badPort.arg("h:+21");
        QTest::newRow("huge port") << "h:99999999999" << badPort.arg("h:99999999999");
        QTest::newRow("bracketed bad port") << "[::1]:x" << badPort.arg("[::1]:x");
        QTest::newRow("no name") << ":21" << "The host \":21\" has no name or address";
        QTest::newRow("blank") << "   " << "The host \"\" has no name or address";
        QTest::newRow("empty brackets") << "[]:21" << "The host \"[]:21\" has no name or address";
        QTest::newRow("unclosed bracket") << "[::1:21" << "The host \"[::1:21\" lacks its closing \"]\"";
        QTest::newRow("text after bracket") << "[::1]21" << "Only \":port\" may follow \"]\" in the host \"[::1]21\"";
    }

    void refusesWhatCannotBeReached()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        try {
            THostField::Parse(field);
            QFAIL("accepted");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), message);
        }
    }
};

QTEST_APPLESS_MAIN(TestHostField)
#include "tst_hostfield.moc"
