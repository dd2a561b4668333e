// The Host field of a run: name or address with an optional port.

#include "platform/Exception.h"
#include "run/HostField.h"
#include "script/FTPclass.h"

#include <QtTest>

// THostField::Parse splits a Host field into its parts and throws an Exception carrying a message
// for input it refuses.
class TestHostField : public QObject {
    Q_OBJECT

private slots:
    void splitsHostAndPort_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // Port 0 stands for no port given.
        QTest::newRow("name") << "ftp.example.org" << "ftp.example.org" << 0;
        QTest::newRow("name and port") << "ftp.example.org:2121" << "ftp.example.org" << 2121;
        QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1" << 0;
        QTest::newRow("IPv4 and port") << "127.0.0.1:21" << "127.0.0.1" << 21;
        QTest::newRow("highest port") << "h:65535" << "h" << 65535;
        // Blanks around the whole field are trimmed.
        QTest::newRow("blanks around") << "  h:99 " << "h" << 99;
        // Brackets are stripped from an IPv6 address.
        QTest::newRow("IPv6 in brackets") << "[::1]" << "::1" << 0;
        QTest::newRow("IPv6 and port") << "[fe80::1]:2121" << "fe80::1" << 2121;
        // An address with several colons and no brackets is taken whole as the host, with no port
        // split off.
        QTest::newRow("bare IPv6") << "2001:db8::7" << "2001:db8::7" << 0;
        // Blanks between the name and the colon are trimmed as well.
        QTest::newRow("blanks beside the name") << "h :21" << "h" << 21;
        QTest::newRow("blanks inside brackets") << "[ ::1 ]:21" << "::1" << 21;
        // Line ends at the edges of the name are trimmed like blanks, giving host "`" and port 1;
        // a line end inside the name is refused further down.
        QTest::newRow("a line end after the name") << "`\n:1\n" << "`" << 1;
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

    // As curl and lftp users write them.
    void urls_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("parts");   // host, port, security, user, folder, protocol
        // A plain URL leaves every other part empty.
        QTest::newRow("plain") << "ftp://h" << QStringList{"h", "0", "", "", "", ""};
        // Outer blanks are trimmed, the user comes before "@", and the folder is the path after
        // its first slash.
        QTest::newRow("everything") << " ftp://me@h:2121/pub/in " << QStringList{"h", "2121", "", "me", "pub/in", ""};
        QTest::newRow("implicit TLS") << "ftps://h" << QStringList{"h", "0", "implicit", "", "", ""};
        // The scheme matches in any letter case; ftpes gives explicit security and ftps implicit.
        QTest::newRow("explicit TLS, scheme in capitals") << "FTPES://[::1]:21/" << QStringList{"::1", "21", "explicit", "", "", ""};
        // Percent escapes are decoded in the user and the folder, and a double slash makes the
        // folder absolute.
        QTest::newRow("decoded user, absolute folder")
            << "ftp://me%40home@h//srv/a%20b/" << QStringList{"h", "0", "", "me@home", "/srv/a b", ""};
        // An escaped slash at the start of the path also makes the folder absolute.
        QTest::newRow("an encoded first slash") << "ftp://h/%2Fsrv" << QStringList{"h", "0", "", "", "/srv", ""};
        // Only sftp sets Protocol; the other schemes leave it empty.
        QTest::newRow("SFTP") << "sftp://me@h:2222/up" << QStringList{"h", "2222", "", "me", "up", "sftp"};
        // A path of just "//" gives the root folder.
        QTest::newRow("the root") << "ftp://h//" << QStringList{"h", "0", "", "", "/", ""};
    }
    void urls()
    {
        QFETCH(QString, field);
        const THostField parsed = THostField::Parse(field);
        QTEST(QStringList({parsed.Host, QString::number(parsed.Port), parsed.Security, parsed.User, parsed.Folder,
                           parsed.Protocol}),
              "parts");
    }

    // The folder is a first command that ends the run when it fails; the
    // script's own commands keep their marks.
    void firstFolder_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("commands");   // with "!" for an ignore-error mark
        // The folder becomes a CWD put before the script's commands, with no ignore-error mark.
        QTest::newRow("a folder") << "ftp://h/pub" << QStringList{"CWD pub", "!DELE x", "PWD"};
        QTest::newRow("none") << "ftp://h/" << QStringList{"!DELE x", "PWD"};
        QTest::newRow("no URL") << "h:21" << QStringList{"!DELE x", "PWD"};
        // A field whose port is refused gives no folder command here; Parse reports that port when
        // it is called.
        QTest::newRow("a field that fails later") << "ftp://h:0/pub" << QStringList{"!DELE x", "PWD"};
    }
    void firstFolder()
    {
        QFETCH(QString, field);
        TFTPset script;
        script.SetCommand(0, "DELE x", true);
        script.SetCommand(1, "PWD", false);
        // An empty optional means the script runs as it is; a filled one is a new set, and the
        // original keeps its two commands.
        const std::optional<TFTPset> inFolder = InFirstFolder(script, field);
        const TFTPset& run = inFolder ? *inFolder : script;
        QStringList commands;
        for (int i = 0; i < run.CommandCount(); ++i)
            commands << (run.GetIgnoreError(i) ? "!" : "") + run.GetCommand(i);
        QTEST(commands, "commands");
        QCOMPARE(script.CommandCount(), 2);
    }

    void refusesWhatCannotBeReached_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // The port must be a decimal number from 1 to 65535; the message quotes the field as it
        // was typed.
        const QString badPort = QStringLiteral("The port in the host \"%1\" must be a number from 1 to 65535");
        QTest::newRow("empty port") << "h:" << badPort.arg("h:");
        QTest::newRow("port zero") << "h:0" << badPort.arg("h:0");
        QTest::newRow("port too high") << "h:65536" << badPort.arg("h:65536");
        QTest::newRow("port with letters") << "h:21a" << badPort.arg("h:21a");
        // A sign before the digits is refused.
        QTest::newRow("signed port") << "h:+21" << badPort.arg("h:+21");
        // A number too big for any port is refused as well.
        QTest::newRow("huge port") << "h:99999999999" << badPort.arg("h:99999999999");
        QTest::newRow("bracketed bad port") << "[::1]:x" << badPort.arg("[::1]:x");
        QTest::newRow("no name") << ":21" << "The host \":21\" has no name or address";
        // The blank field is quoted trimmed, so the message shows it empty.
        QTest::newRow("blank") << "   " << "The host \"\" has no name or address";
        QTest::newRow("empty brackets") << "[]:21" << "The host \"[]:21\" has no name or address";
        QTest::newRow("unclosed bracket") << "[::1:21" << "The host \"[::1:21\" lacks its closing \"]\"";
        QTest::newRow("text after bracket") << "[::1]21" << "Only \":port\" may follow \"]\" in the host \"[::1]21\"";
        QTest::newRow("another scheme") << "http://h" << "The host \"http://h\" is a URL of another kind than ftp://, "
                                                         "ftps://, ftpes:// or sftp://";
        // This message leaves the field out, so the password does not show up in it.
        QTest::newRow("a password, not repeated") << "ftp://me:s3cret@h"
                                                  << "The host holds a password; a password is never taken from there";
        // Escapes in the folder are checked after decoding, so an encoded CR LF is refused.
        QTest::newRow("a line end in the folder")
            << "ftp://h/a%0D%0ADELE%20x" << "The host \"ftp://h/a%0D%0ADELE%20x\" holds a control character";
        QTest::newRow("a line end in the name") << "a\nb:1" << "The host \"a\nb:1\" holds a control character";
        QTest::newRow("a control character in a URL's host")
            << "ftp://h\x01/pub" << "The host \"ftp://h\x01/pub\" holds a control character";
        QTest::newRow("a URL without a host") << "ftp://me@/pub" << "The host \"ftp://me@/pub\" has no name or address";
        QTest::newRow("a URL's bad port") << "ftp://h:x/pub" << badPort.arg("ftp://h:x/pub");
    }

    void refusesWhatCannotBeReached()
    {
        QFETCH(QString, field);
        QFETCH(QString, message);
        try {
            THostField::Parse(field);
            // Reached only when Parse accepted the field.
            QFAIL("accepted");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), message);
        }
    }
};

QTEST_APPLESS_MAIN(TestHostField)
#include "tst_hostfield.moc"
