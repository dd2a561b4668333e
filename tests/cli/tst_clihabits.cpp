// Habits that users of other command-line FTP clients bring along, through
// the built program: a script on standard input, the host as a URL, the
// anonymous login, a quiet run whose output is its listings alone, and a
// reader of the output that goes away early.

#include "CliProcess.h"
#include "CliRunTest.h"

#include "support/HostileFtpServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// Tests here use either the peer from CliRunTest or a recording server that keeps every command it
// receives. The recorder is shared by all slots, so each test reads only the commands after the
// count it took before its run.
class TestCliHabits : public CliRunTest {
    Q_OBJECT

    // A server that records what arrives and lets anyone in.
    HostileFtpServer recorder{QStringLiteral("plain")};

    QString recorderHost() const { return QStringLiteral("127.0.0.1:%1").arg(recorder.port()); }

private slots:
    void initTestCase()
    {
        startPeer();
        QVERIFY2(recorder.start(), qPrintable(recorder.errorString()));
        // pub and "x y" exist so the CWD rows succeed. "nosuch" is left out on purpose.
        QVERIFY(QDir(recorder.home()).mkpath("pub"));
        QVERIFY(QDir(recorder.home()).mkpath("x y"));
    }

    void scriptFromStandardInput_data()
    {
        QTest::addColumn<bool>("withScript");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");   // in the output, or on standard error
        QTest::newRow("a script") << true << 0 << "CurrentDir succeeded for PWD";
        // Empty standard input is a script with no commands: status 3 and a message on standard
        // error.
        QTest::newRow("nothing") << false << 3 << "vellomat: The script on standard input holds no commands";
    }
    void scriptFromStandardInput()
    {
        QFETCH(bool, withScript);
        QFETCH(QString, told);
        WriteScript(script, {"PWD"});
        // "-" as the --run argument makes the program read the script from standard input. In the
        // "a script" row these are the bytes of the file WriteScript made.
        const QByteArray input = withScript ? TestFiles::read(script) : QByteArray();
        const auto run = CliProcess::withInput({"--run", "-", "--host", host(), "--user", ftpd.user()}, input,
                                               password());
        QVERIFY(run->finish());
        QTEST(run->exitCode(), "status");
        // Success is reported on standard output and the error on standard error, so the two are
        // searched together.
        QVERIFY2((run->out() + run->err()).contains(told), qPrintable(run->out() + run->err()));
    }

    // The URL's user, TLS and first folder, as the server sees them.
    void hostAsUrl_data()
    {
        QTest::addColumn<QString>("url");         // HOST: the recorder's address
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("commands");   // what arrives, in order, from the login on
        QTest::newRow("user and folder") << "ftp://tester@HOST/pub" << QStringList() << 0
                                         << QStringList{"USER tester", "PASS secret", "TYPE I", "CWD pub", "PWD", "QUIT"};
        // The uppercase scheme is accepted, and --user overrides the URL's user. In "//x%20y/" the
        // second slash makes the folder absolute, %20 is decoded, and the trailing slash is
        // dropped, which gives "CWD /x y".
        QTest::newRow("--user wins; an absolute folder, decoded")
            << "FTP://someone@HOST//x%20y/" << QStringList{"--user", "tester"} << 0
            << QStringList{"USER tester", "PASS secret", "TYPE I", "CWD /x y", "PWD", "QUIT"};
        // After a failed CWD the script's PWD is never sent; the program quits with status 1.
        QTest::newRow("a folder that is not there ends the run")
            << "ftp://tester@HOST/nosuch" << QStringList() << 1
            << QStringList{"USER tester", "PASS secret", "TYPE I", "CWD nosuch", "QUIT"};
        // An ftpes URL must stop at AUTH TLS when the recorder does not give TLS, with status 2
        // and no login attempted.
        QTest::newRow("ftpes: explicit TLS or nothing") << "ftpes://tester@HOST/pub" << QStringList() << 2
                                                        << QStringList{"AUTH TLS"};
    }
    void hostAsUrl()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, options);
        QFETCH(QStringList, commands);
        WriteScript(script, {"PWD"});
        const qsizetype before = recorder.commands().size();
        CliProcess run(QStringList{"--run", script, "--host", url.replace("HOST", recorderHost())} + options,
                       {{"VELLOMAT_PASSWORD", recorder.password()}});
        QVERIFY(run.finish());
        QTEST(run.exitCode(), "status");
        const QStringList arrived = recorder.commands().mid(before);
        // The comparison starts at the first expected command, so whatever arrived before it is
        // not compared. From there the commands must match in order and in number.
        const qsizetype first = arrived.indexOf(commands.first());
        QVERIFY2(first >= 0, qPrintable(arrived.join('\n')));
        QCOMPARE(arrived.mid(first, commands.size()), commands);
        // For the TLS row this also checks that neither the user nor the password was sent in the
        // clear.
        if (commands.first() == "AUTH TLS")
            QVERIFY2(arrived.filter("USER").isEmpty() && arrived.filter("PASS").isEmpty(), qPrintable(arrived.join('\n')));
    }

    // The users of an anonymous login need no password source; others do.
    void anonymousLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");   // VELLOMAT_PASSWORD; empty: unset
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sent");       // the PASS line; empty: none
        QTest::newRow("anonymous") << "anonymous" << "" << 0 << "PASS anonymous@";
        // "FTP" shows that the anonymous user names are matched whatever their case, and both get
        // "anonymous@" as the password.
        QTest::newRow("ftp, any case") << "FTP" << "" << 0 << "PASS anonymous@";
        QTest::newRow("a given password wins") << "anonymous" << "me@example.org" << 0 << "PASS me@example.org";
        // Any other user with no password source sends no PASS at all and ends with status 3.
        QTest::newRow("any other user") << "tester" << "" << 3 << "";
    }
    void anonymousLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, sent);
        WriteScript(script, {"PWD"});
        const qsizetype before = recorder.commands().size();
        QMap<QString, QString> env;
        // An empty column leaves VELLOMAT_PASSWORD out of the run's environment instead of setting
        // it to an empty value.
        if (!password.isEmpty())
            env.insert("VELLOMAT_PASSWORD", password);
        CliProcess run({"--run", script, "--host", recorderHost(), "--user", user}, env);
        QVERIFY(run.finish());
        QTEST(run.exitCode(), "status");
        const QStringList passes = recorder.commands().mid(before).filter(QRegularExpression("^PASS"));
        QCOMPARE(passes, sent.isEmpty() ? QStringList() : QStringList{sent});
        if (sent.isEmpty())
            QVERIFY2(run.err().startsWith("vellomat: No password"), qPrintable(run.err()));
    }

    // "--quiet > listing.txt" keeps listings alone (this run has none), also
    // when the run had to try again; standard error tells of the retries.
    void quietRetriesGoToStandardError()
    {
        // The "refuse-first-two" server refuses the first two attempts. --retry 2 allows 3
        // attempts in all, so exactly two retry lines are expected, for attempts 2 and 3 of 3.
        HostileFtpServer busy("refuse-first-two");
        QVERIFY2(busy.start(), qPrintable(busy.errorString()));
        WriteScript(script, {"PWD"});
        CliProcess run({"--run", script, "--host", QString("127.0.0.1:%1").arg(busy.port()), "--user", busy.user(),
                        "--quiet", "--retry", "2", "--retry-delay", "0"},
                       {{"VELLOMAT_PASSWORD", busy.password()}});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        // With --quiet, standard output must stay empty even though the run had to retry.
        QCOMPARE(run.out(), QString());
        const QStringList err = run.err().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(err.size(), 2);
        QVERIFY2(err[0].startsWith("Retrying in 0 s (attempt 2 of 3): ") && err[1].startsWith("Retrying in 0 s (attempt 3 of 3): "),
                 qPrintable(run.err()));
    }

    // "vellomat --help | head -1": the reader has what it wanted.
    void readerOfTheOutputGoesAway_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("version") << QStringList{"--version"} << 0;
        // The "a run" row is given connection() below and must end with status 1, while help and
        // version end with 0.
        QTest::newRow("a run") << QStringList() << 1;
    }
    void readerOfTheOutputGoesAway()
    {
        QFETCH(QStringList, arguments);
        WriteScript(script, {"PWD"});
        if (arguments.isEmpty())
            arguments = connection();
        int ends[2];
        // The read end is closed at once, so every write to the pipe fails with EPIPE (or raises
        // SIGPIPE). O_CLOEXEC keeps the original descriptors out of the child.
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELLOMAT_PASSWORD", ftpd.password());
        process.setProcessEnvironment(env);
        // dup2 puts the write end on the child's standard output. The copy it makes does not keep
        // FD_CLOEXEC, so it survives the exec.
        process.setChildProcessModifier([out = ends[1]] { ::dup2(out, STDOUT_FILENO); });
        process.start(VELLOMAT_EXECUTABLE, arguments);
        const bool ended = process.waitForFinished(CliProcess::DeadlineMs);
        ::close(ends[1]);
        QVERIFY(ended);
        // NormalExit means the program did not die from SIGPIPE. In every row standard error must
        // also stay empty.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QTEST(process.exitCode(), "status");
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    }
};

QTEST_GUILESS_MAIN(TestCliHabits)
#include "tst_clihabits.moc"
