// The command line's conventions, through the built program: version, help
// and mistakes never start a window; the log file, the protocol dialogue,
// the check without connecting, ~/.netrc, a failing standard output, and the
// password kept from local commands and from other processes.

#include "CliProcess.h"
#include "CliRunTest.h"

#include "script/FTPclass.h"
#include "support/PyFtpServer.h"
#include "support/ServerAnswers.h"
#include "support/TestFiles.h"
#include "support/ui/TempXdg.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// These three strings are the exact log texts that logFile, verboseDialogue and netrc look for,
// whole or at the start of a line, in the program's output or its log file.
const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Pwd = QStringLiteral("CurrentDir succeeded for PWD");
const QString TryHelp = QStringLiteral("Try 'vellomat --help'");

// Returns only the permission bits (masked with 07777) of the file a path leads to, following a
// symbolic link because it uses stat. It returns 0 when stat fails, so a missing file never equals
// a real mode such as 0600.
mode_t ModeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A failed QVERIFY or QCOMPARE here records the failure but returns only from this helper, so the
// calling test still goes on to its own checks.
void WritePrivate(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    // The permissions are set after the file is written and closed, so the result does not depend
    // on the umask. This lets the "shared" row of netrc add ReadOther on purpose.
    QVERIFY(file.setPermissions(permissions));
}

} // namespace

// Each slot starts the built executable as a separate process and checks its exit status and
// streams. The script, local, ftpd, connection() and password() it uses are not declared in this
// class.
class TestCliConventions : public CliRunTest {
    Q_OBJECT

private slots:
    // QtTest runs this before every other slot, so the peer server that the connecting tests reach
    // is started once and shared by all of them.
    void initTestCase() { startPeer(); }

    // None of these may reach the window: there is no display to show it.
    void withoutAWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // withAWindow compares only the first out.size() characters. The error rows give an empty
        // string, so left(0) always matches and their standard output goes unchecked.
        QTest::addColumn<QString>("out");   // the start of standard output
        QTest::addColumn<QString>("err");   // the one line on standard error
        // Here out is the whole version line with its newline, so the prefix check is in fact an
        // exact match for the start of the output.
        QTest::newRow("version") << QStringList{"--version"} << 0 << "vellomat " VELLOMAT_VERSION "\n" << "";
        QTest::newRow("short help") << QStringList{"-h"} << 0 << "Usage: vellomat --run SCRIPT" << "";
        QTest::newRow("unknown long option") << QStringList{"--frobnicate", "a.ftp"} << 3 << ""
                                             << "vellomat: Unknown option \"--frobnicate\". " + TryHelp;
        QTest::newRow("unknown short option") << QStringList{"-x"} << 3 << ""
                                              << "vellomat: Unknown option \"-x\". " + TryHelp;
        QTest::newRow("options without a script") << QStringList{"--passive"} << 3 << ""
                                                  << "vellomat: --run SCRIPT is missing. " + TryHelp;
        // "--" ends option parsing, so "-a.ftp" is taken as an argument and not as an unknown
        // option. That leads to the window path, which must fail with status 3 because no display
        // is present.
        QTest::newRow("the window without a display")
            << QStringList{"--", "-a.ftp"} << 3 << ""
            << "vellomat: cannot open the window: the platform xcb has no display to connect to; "
               "for a run without one use --run";
    }
    void withoutAWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, out);
        QFETCH(QString, err);
        CliProcess run(arguments);
        QVERIFY(run.finish());
        QVERIFY(!run.crashed());
        QTEST(run.exitCode(), "status");
        QCOMPARE(run.out().left(out.size()), out);
        // An empty err column means nothing may be written to standard error. Otherwise exactly
        // that one line and its newline must appear, so any second line fails the row.
        QCOMPARE(run.err(), err.isEmpty() ? QString() : err + "\n");
    }

    // A full disk under standard output ends the run with status 1, and says
    // why on standard error.
    void fullStandardOutput_data()
    {
        QTest::addColumn<bool>("help");
        QTest::newRow("help") << true;
        QTest::newRow("a run") << false;
    }
    void fullStandardOutput()
    {
        QFETCH(bool, help);
        WriteScript(script, {"PWD", "PWD"});
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password travels in the environment so that the "a run" row can log in and reach its
        // first write to standard output.
        env.insert("VELLOMAT_PASSWORD", ftpd.password());
        process.setProcessEnvironment(env);
        // Every write to /dev/full fails with ENOSPC, so the help text and the run's progress
        // lines both meet a failing standard output. The program must turn this into status 1 and
        // the system's error text on standard error.
        process.setStandardOutputFile("/dev/full");
        process.start(VELLOMAT_EXECUTABLE, help ? QStringList{"--help"} : connection());
        QVERIFY(process.waitForFinished(CliProcess::DeadlineMs));
        // NormalExit rules out a crash or a signal; the failure must come out as an ordinary exit
        // code.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains("No space left on device"), qPrintable(err));
    }

    // Appended run after run, each line stamped with the local time and its
    // offset; a new file is its owner's alone; quiet keeps only the terminal
    // short.
    void logFile()
    {
        WriteScript(script, {"PWD"});
        const QString logName = local.path("cron.log");
        // The file is removed first, so the 0600 check below sees a file that this test's first
        // run created and not one left from an earlier run.
        QFile::remove(logName);
        // In POSIX TZ syntax "XYZ-01:00" is a zone one hour east of UTC, which is why every stamp
        // must end in "+01:00" whatever zone the machine is in.
        const QMap<QString, QString> env = {{"VELLOMAT_PASSWORD", ftpd.password()}, {"TZ", "XYZ-01:00"}};
        // Two runs write into the same file: 5 lines each make the 10 counted below, and a log
        // that was truncated would hold only 5.
        for (int i = 0; i < 2; ++i) {
            CliProcess run(connection() + QStringList{"--quiet", "--log", logName}, env);
            QVERIFY(run.finish());
            QCOMPARE(run.exitCode(), 0);
            // --quiet must leave the terminal empty while the log still gets every line.
            QCOMPARE(run.out(), QString());
        }
        QCOMPARE(ModeOf(logName), mode_t(0600));
        const QStringList lines = TTempXdg::ReadFile(logName).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 10);   // each run's lines and its summary
        const QRegularExpression stamped("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+01:00 (.*)$");
        QStringList texts;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = stamped.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            texts << match.captured(1);
        }
        // PwdAnswer is not declared in this file. The first run's four lines must come in this
        // order before its summary.
        QCOMPARE(texts.mid(0, 4), QStringList({Connected, Pwd, PwdAnswer, "Disconnected from 127.0.0.1"}));
        // The summary ends with a duration that differs from run to run, so only the part before
        // it is compared.
        QVERIFY2(texts[4].startsWith("Run finished: 1 command, 0 transfers, 0 B in "), qPrintable(texts[4]));
        QCOMPARE(texts.mid(5, 4), texts.mid(0, 4));
    }

    void verboseDialogue()
    {
        WriteScript(script, {"PWD"});
        CliProcess run(connection() + QStringList{"--verbose"}, password());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        const QStringList lines = run.outLines();
        // The PASS line must show only the mask "****"; the real password is checked for
        // separately at the end.
        for (const QString& expected : {"> USER " + ftpd.user(), QString("> PASS ****"), QString("> PWD")})
            QVERIFY2(lines.contains(expected), qPrintable(run.out()));
        // Lines starting with "<" are the server's replies and those with ">" are what the program
        // sent. The 220 greeting must come before USER, and the 257 reply after PWD.
        QVERIFY2(lines.indexOf(QRegularExpression("< 220 .*")) < lines.indexOf("> USER " + ftpd.user()), qPrintable(run.out()));
        QVERIFY2(lines.indexOf(QRegularExpression("< 257 .*")) > lines.indexOf("> PWD"), qPrintable(run.out()));
        // The password must appear in neither stream, even with the dialogue shown in full.
        QVERIFY(!run.out().contains(ftpd.password()) && !run.err().contains(ftpd.password()));
    }

    // Nothing connects; the status says whether anything needs a look.
    void check_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");   // lines the report holds; LOCAL is the test's folder
        // %%dir%% and %%DIR%% both become "in" from --param dir=in, so a parameter name matches
        // whatever its case. The glob "u*.txt" finds up.txt, which check() creates, so this row
        // ends in no warnings and status 0.
        QTest::newRow("nothing to warn about")
            << QStringList{"LCD LOCAL", "PUT up.txt %%dir%%/up.txt", "GET %%dir%%/r.txt r.txt", "MKD %%DIR%%",
                           "PUT u*.txt ."} << true << 0
            << QStringList{"1 [local folder] LCD LOCAL", "2 [upload] PUT up.txt in/up.txt",
                           "3 [download] GET in/r.txt r.txt", "4 [server command] MKD in", "No warnings"};
        // This row has no --host, and each of its five commands gives one warning, so with the
        // missing host there are 6. Relative local names are reported against the test's current
        // directory, while the LCD folder is reported as written.
        QTest::newRow("warnings")
            << QStringList{"MKD %%nosuhc%%", "PUT onlyone", "PUT missing.txt r.txt", "PUT none*.txt .",
                           "LCD LOCAL/nosuch"} << false << 1
            << QStringList{"  warning: no host: the script names none; give --host HOST[:PORT]",
                           "1 [server command] MKD %%nosuhc%%",
                           "  warning: %%nosuhc%% names no parameter; it stays as written",
                           "  warning: PUT needs two names, local then remote",
                           "  warning: the local file " + QDir::currentPath() + "/missing.txt does not exist",
                           "  warning: no local file matches " + QDir::currentPath() + "/none*.txt",
                           "  warning: the local folder LOCAL/nosuch does not exist", "6 warning(s)"};
    }
    void check()
    {
        QFETCH(QStringList, commands);
        QFETCH(bool, withHost);
        QFETCH(QStringList, expected);
        local.write("up.txt", "up");
        // LOCAL is replaced in both the commands and the expected lines, so the folder reported
        // back is the test's real temporary folder.
        commands.replaceInStrings("LOCAL", local.folder());
        expected.replaceInStrings("LOCAL", local.folder());
        QList<CliScriptLine> lines;
        for (const QString& command : commands)
            lines << CliScriptLine(qPrintable(command));
        // Only "dir" is declared as a parameter of the script, which is why %%nosuhc%% is reported
        // as naming none.
        WriteScript(script, lines, [](TFTPset& s) { s.SetParameter("dir", "Folder", "", ""); });
        QTcpServer listener;
        // The listener gives --host a port that would accept a connection. After the run,
        // waitForNewConnection(0) only looks for a pending one, and there must be none.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QStringList arguments{"--check", "--run", script, "--param", "dir=in"};
        if (withHost)
            arguments << "--host" << QString("127.0.0.1:%1").arg(listener.serverPort());
        CliProcess run(arguments);
        QVERIFY(run.finish());
        QTEST(run.exitCode(), "status");
        // Only membership is checked, not order, and lines beyond the expected ones are allowed.
        for (const QString& line : expected)
            QVERIFY2(run.outLines().contains(line), qPrintable(line + "\nnot in:\n" + run.out()));
        QVERIFY(!listener.waitForNewConnection(0));
    }

    // ~/.netrc gives the password (and the login) of its machine when
    // nothing else does, unless others can read it.
    void netrc_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<int>("status");
        // LOGIN and PW are placeholders that netrc() replaces with the server's real login and
        // password.
        QTest::newRow("the machine's entry") << "machine 127.0.0.1 login LOGIN password PW" << false << true << 0;
        // withUser false gives no --user, so the login itself must also come from the entry.
        QTest::newRow("its login too") << "machine 127.0.0.1 login LOGIN password PW" << false << false << 0;
        QTest::newRow("the default entry") << "machine other.example password x\ndefault password PW" << false << true << 0;
        // The line starting with "#" holds a wrong password; reading it as an entry would make the
        // login fail.
        QTest::newRow("a commented-out entry first")
            << "# machine 127.0.0.1 login LOGIN password wrong\nmachine 127.0.0.1 login LOGIN password PW" << false
            << true << 0;
        // With ReadOther added, the program must refuse the file with status 3 and not use it.
        QTest::newRow("readable by others") << "machine 127.0.0.1 login LOGIN password PW" << true << true << 3;
    }
    void netrc()
    {
        QFETCH(QString, entry);
        QFETCH(bool, shared);
        QFETCH(bool, withUser);
        WriteScript(script, {"PWD"});
        // The temporary HOME keeps the tester's own ~/.netrc out of the run.
        QTemporaryDir home;
        entry.replace("LOGIN", ftpd.user()).replace("PW", ftpd.password());
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
        if (shared)
            mode |= QFile::ReadOther;
        WritePrivate(home.filePath(".netrc"), entry.toUtf8(), mode);
        // Only HOME is given in the environment here, and no password option, so the password has
        // to come from the .netrc entry.
        CliProcess run(withUser ? connection() : QStringList{"--run", script, "--host", host()},
                       {{"HOME", home.path()}});
        QVERIFY(run.finish());
        QTEST(run.exitCode(), "status");
        if (shared)
            QVERIFY2(run.err().startsWith("vellomat: " + home.filePath(".netrc") + " is readable by others; chmod 600 it"),
                     qPrintable(run.err()));
        else
            QVERIFY2(run.outLines().contains(Pwd), qPrintable(run.out() + run.err()));
    }

    void localCommandsDoNotSeeThePassword()
    {
        // ${VELLOMAT_PASSWORD+set} expands to "set" whenever the variable exists, even when it is
        // empty. So test -z passes only if the local command's environment lacks the variable
        // entirely; otherwise the command writes to standard error and exits 1, which the checks
        // below catch.
        WriteScript(script, {"LCMD test -z \"${VELLOMAT_PASSWORD+set}\" || { echo password seen >&2; exit 1; }", "PWD"});
        // The password is handed to the program in its environment, the same variable the local
        // command must not inherit.
        CliProcess run(connection(), password());
        QVERIFY(run.finish());
        QCOMPARE(run.err(), QString());
        QCOMPARE(run.exitCode(), 0);
    }

    // Without CAP_SYS_PTRACE, /proc/<pid>/mem of a process of one's own user
    // opens only while that process is dumpable. Root has the capability,
    // so both sides run without it.
    void passwordHolderIsNotDumpable()
    {
        WriteScript(script, {"PWD"});
        const QString fifo = local.path("password.fifo");
        QFile::remove(fifo);
        // A FIFO with no writer keeps the program waiting while it holds its process state, which
        // gives the probe a living target.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // As root, setpriv removes sys_ptrace from the bounding and inheritable sets of both the
        // program and the probe. For other users "env" just runs the command, so both branches
        // give a list of the same shape: a command, then its arguments.
        const QStringList withoutPtrace = ::geteuid() == 0
            ? QStringList{"setpriv", "--bounding-set=-sys_ptrace", "--inh-caps=-sys_ptrace"}
            : QStringList{"env"};
        QProcess run;
        // It waits for the password from a FIFO nobody writes.
        run.start(withoutPtrace.first(),
                  withoutPtrace.mid(1) + QStringList{VELLOMAT_EXECUTABLE} + connection()
                      + QStringList{"--password-file", fifo});
        QVERIFY(run.waitForStarted());
        // sh's "exec 3< file" opens the file for reading on descriptor 3, and fails with a nonzero
        // status if the open is refused. Exit 0 therefore means the program's memory was readable.
        auto memoryOpens = [&] {
            QProcess probe;
            probe.start(withoutPtrace.first(),
                        withoutPtrace.mid(1) + QStringList{"sh", "-c", QString("exec 3< /proc/%1/mem").arg(run.processId())});
            return probe.waitForFinished() && probe.exitCode() == 0;
        };
        // For up to 60 s this waits until the memory cannot be opened. It checks that the program
        // is running both before and after the probe, so a refusal that comes from the process
        // having ended does not count.
        QTRY_VERIFY_WITH_TIMEOUT(run.state() == QProcess::Running && !memoryOpens() && run.state() == QProcess::Running,
                                 60000);
        // The program would wait on the FIFO forever, so it is killed and reaped once the check is
        // done.
        run.kill();
        run.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestCliConventions)
#include "tst_cliconventions.moc"
