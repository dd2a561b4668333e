// Whole unattended runs of the built program against pyftpdlib: exit
// statuses, parameters, the ignore-error choice, the password's sources and
// where host and user come from. The script file is never changed.

#include "CliProcess.h"
#include "CliRunTest.h"

#include "script/FTPclass.h"
#include "support/PyFtpServer.h"
#include "support/RunSummary.h"
#include "support/ServerAnswers.h"
#include "support/TestFiles.h"
#include "support/ui/TempXdg.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every run that connects prints these two lines first and last. The tests build the expected
// output around them.
const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");

// A port where nothing listens.
quint16 ClosedPort()
{
    // The operating system picks a free port on the loopback address. The probe is destroyed on
    // return, which closes it, so nothing listens there any more.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Records both the bytes and the modification time of a file. The defaulted == needs both to
// match, so rewriting a script with the same bytes still counts as a change.
struct FileState {
    QByteArray Content;
    QDateTime Modified;
    static FileState Of(const QString& path)
    {
        return {TestFiles::read(path), QFileInfo(path).lastModified()};
    }
    bool operator==(const FileState&) const = default;
};

bool TouchBack(const QString& path)
{
    // setFileTime works only on an open file, hence ReadWrite. The time goes one hour back, so any
    // rewrite by the program moves it visibly. It gives false if either the open or the time
    // change fails.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

void WriteFile(const QString& path, const QByteArray& content)
{
    // WriteOnly truncates an existing file, so earlier content never lingers. The comparison
    // checks that all bytes were written.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestCliRuns : public CliRunTest {
    Q_OBJECT

private slots:
    void initTestCase() { startPeer(); }

    // Runs before each test function. It removes the script and the user settings file, so that
    // settings written by hostAndUser cannot steer a later test.
    void init()
    {
        QFile::remove(script);
        QFile::remove(xdg.UserRegFile());
    }

    // The entries of a listing are the run's output: printed with --quiet
    // too, where the rest of the log (the answer of PWD with it) is not.
    void listingsPrintAlsoWhenQuiet()
    {
        WriteFile(ftpd.homePath("listed.txt"), "x");
        WriteScript(script, {"NLST listed.txt", "PWD"});
        CliProcess run(connection() + QStringList{"--quiet"}, password());
        QVERIFY(run.finish());
        // Removed before the checks, so the served folder is clean even when a check fails.
        QFile::remove(ftpd.homePath("listed.txt"));
        QCOMPARE(run.exitCode(), 0);
        // Only the listing line, indented by two spaces, reaches standard output; the PWD answer
        // does not.
        QCOMPARE(run.outLines(), QStringList({"  listed.txt"}));
    }

    // A download keeps the server's time, small or large (the large one
    // also keeps its part on failure: both ways ask MDTM).
    void downloadsKeepTheServerTime_data()
    {
        QTest::addColumn<int>("size");
        // A small and a large download, so that both download paths are covered.
        QTest::newRow("small") << 1000;
        QTest::newRow("large") << 300000;
    }
    void downloadsKeepTheServerTime()
    {
        QFETCH(int, size);
        const QString remote = ftpd.homePath("dated.bin");
        WriteFile(remote, TestFiles::randomBytes(size));
        QFile dated(remote);
        // A fixed UTC time far from the present. A file that kept the time of the download would
        // not match it.
        const QDateTime then(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
        QVERIFY(dated.open(QIODevice::ReadWrite) && dated.setFileTime(then, QFileDevice::FileModificationTime));
        dated.close();
        const QString target = local.path("dated.bin");
        WriteScript(script, {qPrintable("GET dated.bin " + target)});
        CliProcess run(connection(), password());
        QVERIFY(run.finish());
        QFile::remove(remote);
        QCOMPARE(run.exitCode(), 0);
        // Converted to UTC before comparing, because lastModified gives local time.
        QCOMPARE(QFileInfo(target).lastModified().toUTC(), then);
    }

    void help()
    {
        CliProcess run({"--help"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        // Help goes to standard output with status 0, and standard error stays empty.
        QVERIFY(run.out().startsWith("Usage: vellomat --run SCRIPT [options]\n"));
        QVERIFY(run.out().contains("--password-file FILE"));
        QCOMPARE(run.err(), QString());
    }

    // Parameters from the command line reach the commands, whatever their
    // letter case; the values are not written back into the script.
    void parametersReachTheCommands()
    {
        // 5000 bytes are shown as 4 KB, since 5000 / 1024 = 4.88 is cut to 4. Two transfers of
        // 5000 bytes make 10000 bytes, shown in the summary as 9.8 KB (10000 / 1024 = 9.77).
        const QByteArray content = TestFiles::randomBytes(5000);
        const QString upload = local.write("a.bin", content);
        const QString back = local.path("back.bin");
        WriteScript(script, {"TYPE I", "MKD %%dir%%", "PUT %%file%% %%dir%%/copy.bin", "GET %%dir%%/copy.bin %%back%%"},
                    [&](TFTPset& s) {
                        // The script's names "Dir" and "file" differ in case from the --param
                        // names "dir" and "FILE". Every default given here is overridden, so
                        // "nosuch.bin" or "unused" in the output would mean a default was used.
                        s.SetParameter("Dir", "Folder", "unused", "");
                        s.SetParameter("file", "File", "nosuch.bin", "");
                        s.SetParameter("back", "Back", "", "");
                    });
        // Dated back, so that a rewrite shows in the time stamp at once.
        QVERIFY(TouchBack(script));
        const FileState before = FileState::Of(script);
        CliProcess run(connection() + QStringList{"--param", "dir=incoming", "--param", "FILE=" + upload,
                                                  "--param", "back=" + back},
                       password());
        QVERIFY(run.finish());
        QCOMPARE(run.outLines(), QStringList({Connected, "DoCommand succeeded for TYPE I",
                                              "MakeDir succeeded for MKD incoming",
                                              "Copy succeeded for PUT " + upload + " incoming/copy.bin. File size is  4 KB",
                                              "Copy succeeded for GET incoming/copy.bin " + back + ". File size is  4 KB",
                                              Disconnected}));
        QCOMPARE(run.exitCode(), 0);
        // Four commands (TYPE, MKD, PUT, GET) and two transfers. The time is only required to have
        // one decimal place.
        QVERIFY2(QRegularExpression("^Run finished: 4 commands, 2 transfers, 9\\.8 KB in \\d+\\.\\d s$")
                     .match(run.summary()).hasMatch(), qPrintable(run.summary()));
        QCOMPARE(run.err(), QString());   // no terminal: no progress
        QCOMPARE(TestFiles::read(ftpd.homePath("incoming/copy.bin")), content);
        QCOMPARE(TestFiles::read(back), content);
        QVERIFY(FileState::Of(script) == before);
    }

    void failedCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // Also holds the expected standard-error lines for the quiet rows, which print nothing on
        // standard output.
        QTest::addColumn<QString>("summary");   // a pattern; empty: no summary line
        const QString deleteFailed = "Delete failed for DELE nosuch.txt.";
        const QString refused = "  550 No such file or directory.";
        const QString pwd = "CurrentDir succeeded for PWD";
        const QStringList ignore = {"--on-error", "ignore"};
        // The "error ignored" summary needs both the script's mark on the command and --on-error
        // ignore. A command without the mark stops the run even with ignore, and stopping is the
        // default.
        const QString ignored = "^Run finished: 2 commands, 0 transfers, 0 B in \\d+\\.\\d s, 1 error ignored$";
        // The script always has two commands, the one under test and PWD, so a failure of the
        // first reads "command 1 of 2".
        const QString failedAtDele = "^Run failed at command 1 of 2: 550 No such file or directory\\.$";
        QTest::newRow("mark 1, ignore") << "DELE nosuch.txt" << true << ignore << 0
                                        << QStringList{Connected, deleteFailed, refused, "Error ignored", pwd, PwdAnswer, Disconnected}
                                        << ignored;
        QTest::newRow("mark 0, ignore") << "DELE nosuch.txt" << false << ignore << 1
                                        << QStringList{Connected, deleteFailed, refused, Disconnected} << failedAtDele;
        QTest::newRow("mark 1, stop by default") << "DELE nosuch.txt" << true << QStringList() << 1
                                                 << QStringList{Connected, deleteFailed, refused, Disconnected}
                                                 << failedAtDele;
        QTest::newRow("mark 1, stop") << "DELE nosuch.txt" << true << QStringList{"--on-error", "stop"} << 1
                                      << QStringList{Connected, deleteFailed, refused, Disconnected} << failedAtDele;
        // Quiet and ignored: the exit status is 0 and the summary column is empty, so no summary
        // line is expected.
        QTest::newRow("mark 1, ignore, quiet") << "DELE nosuch.txt" << true << ignore + QStringList("--quiet") << 0
                                               << QStringList{deleteFailed, refused, "Error ignored"} << "";
        QTest::newRow("mark 0, quiet") << "DELE nosuch.txt" << false << QStringList("--quiet") << 1
                                       << QStringList{deleteFailed, refused} << failedAtDele;
        QTest::newRow("missing local folder, ignore")
            << "LCD /nonexistent/folder" << true << ignore << 0
            << QStringList{Connected, "Change local directory failed for /nonexistent/folder",
                           "  /nonexistent/folder: No such file or directory", "Error ignored", pwd, PwdAnswer, Disconnected}
            << ignored;
        // The local command exits with status 2 and writes to its standard error. That text shows
        // up in both the failure line and the summary.
        QTest::newRow("local command") << "LCMD echo no such thing >&2; exit 2" << false << QStringList() << 1
                                       << QStringList{Connected, "Local command failed for echo no such thing >&2; exit 2",
                                                      "  exit status 2: no such thing", Disconnected}
                                       << "^Run failed at command 1 of 2: exit status 2: no such thing$";
    }
    void failedCommands()
    {
        QFETCH(QString, command);
        QFETCH(bool, mark);
        QFETCH(QStringList, options);
        // The pair holds the command and its mark. PWD follows, so reaching it shows that the run
        // went on after an ignored error.
        WriteScript(script, {{qPrintable(command), mark}, "PWD"});
        const FileState before = FileState::Of(script);
        CliProcess run(connection() + options, password());
        QVERIFY(run.finish());
        QFETCH(QStringList, lines);
        // Quiet, standard output carries listings alone.
        const bool quiet = options.contains("--quiet");
        QCOMPARE(run.outLines(), quiet ? QStringList() : lines);
        QTEST(run.exitCode(), "status");
        QVERIFY(FileState::Of(script) == before);
        const QStringList err = run.err().split('\n', Qt::SkipEmptyParts);
        // Quiet, the summary is picked out of the standard-error lines; otherwise run.summary()
        // gives it.
        const QString told = quiet ? RunSummaryOf(err) : run.summary();
        QFETCH(QString, summary);
        QCOMPARE(told.isEmpty(), summary.isEmpty());
        QVERIFY2(QRegularExpression(summary).match(told).hasMatch(), qPrintable(told));
        // Standard error alone tells why, quiet or not.
        QStringList failures;
        // Every expected line other than the connect and disconnect lines, success lines and the
        // PWD answer must appear on standard error, in the same order. For "mark 0, ignore" that
        // is the Delete failure, the 550 answer and then the failure summary.
        for (const QString& line : lines)
            if (line != Connected && line != Disconnected && !line.contains(" succeeded for ") && line != PwdAnswer)
                failures << line;
        if (run.exitCode() != 0)
            failures << told;
        QCOMPARE(err, failures);

        // Both streams into one file: each line once.
        CliProcess merged(connection() + options, password(), QProcess::MergedChannels);
        QVERIFY(merged.finish());
        QTEST(merged.outLines(), "lines");
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("line");
        // An empty host or password column means the peer's own value is used.
        QTest::newRow("wrong password") << "" << "not-the-password"
                                        << "Could not connect to 127.0.0.1\n  530 Authentication failed.\n";
        // The CR LF would append a DELE keep.txt to the PASS command. The test checks below that
        // keep.txt survives and that neither password shows in the output.
        QTest::newRow("line break in the password")
            << "" << "pw-4711\r\nDELE keep.txt"
            << "Could not connect to 127.0.0.1\n  The command contains a line break or a NUL character\n";
        const quint16 closed = ClosedPort();
        QTest::newRow("nothing listening") << QString("127.0.0.1:%1").arg(closed) << ""
                                           << QString("Could not connect to 127.0.0.1\n  127.0.0.1 port %1: "
                                                      "Connection refused\n").arg(closed);
    }
    // A connection failure exits with status 2. Its message goes to standard output and also opens
    // standard error. No Disconnected line follows, and PWD is never sent.
    void connectionFailures()
    {
        QFETCH(QString, host);
        QFETCH(QString, password);
        const QByteArray kept = "must stay";
        WriteFile(ftpd.homePath("keep.txt"), kept);
        WriteScript(script, {"PWD"});
        CliProcess run({"--run", script, "--host", host.isEmpty() ? this->host() : host, "--user", ftpd.user()},
                       {{"VELLOMAT_PASSWORD", password.isEmpty() ? ftpd.password() : password}});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 2);
        QFETCH(QString, line);
        QVERIFY2(run.out().contains(line), qPrintable(run.out()));
        QVERIFY2(run.err().startsWith(line), qPrintable(run.err()));
        QVERIFY(!run.err().contains(Disconnected));
        QVERIFY(!run.out().contains("PWD"));
        QVERIFY(!run.out().contains(ftpd.password()) && !run.err().contains(ftpd.password()));
        if (!password.isEmpty())
            QVERIFY(!run.out().contains(password) && !run.err().contains(password));
        QCOMPARE(TestFiles::read(ftpd.homePath("keep.txt")), kept);
    }

    // A value that would smuggle a second command onto the control
    // connection, or that never stops expanding, fails its own command and
    // sends nothing; the log shows the line break instead of breaking a line.
    void commandsGoAsWrittenOrNotAtAll_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("lines");
        const QString lineBreak = "  The command contains a line break or a NUL character";
        // The log writes the line break as the escapes \r\n instead of starting a new line, so
        // each failure stays on one line of output.
        QTest::newRow("raw command") << "MKD %%p%%" << "x\r\nDELE keep.txt"
                                     << QStringList{"MakeDir failed for MKD x\\r\\nDELE keep.txt.", lineBreak};
        QTest::newRow("file name") << "PUT local.txt \"%%p%%\"" << "r.txt\nDELE keep.txt"
                                   << QStringList{"Copy failed for PUT local.txt \"r.txt\\nDELE keep.txt\".",
                                                  lineBreak};
        // The value contains its own placeholder, so expanding it never ends. The command fails as
        // "too long" and is logged unexpanded.
        QTest::newRow("self-reference") << "MKD %%p%%" << "a%%p%%"
                                        << QStringList{"MakeDir failed for MKD %%p%%.",
                                                       "  Parameter expansion of MKD %%p%% is too long"};
    }
    void commandsGoAsWrittenOrNotAtAll()
    {
        QFETCH(QString, command);
        QFETCH(QString, value);
        QFETCH(QStringList, lines);
        const QByteArray kept = "must stay";
        WriteFile(ftpd.homePath("keep.txt"), kept);
        local.write("local.txt", "local");
        WriteScript(script, {{qPrintable(command), true}, "PWD"},
                    [](TFTPset& s) { s.SetParameter("p", "Value", "", ""); });
        // The program is started after this and works in the same folder, so "local.txt" in the
        // PUT row resolves against the test's local folder.
        QDir::setCurrent(local.folder());
        // Snapshot of the served folder. Comparing it after the run shows that no MKD or PUT
        // created anything there and that no DELE removed keep.txt.
        const QStringList served = QDir(ftpd.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        CliProcess run(connection() + QStringList{"--param", "p=" + value, "--on-error", "ignore"}, password());
        QVERIFY(run.finish());
        const QStringList expected =
            QStringList{Connected} + lines + QStringList{"Error ignored", "CurrentDir succeeded for PWD", PwdAnswer, Disconnected};
        QCOMPARE(run.outLines(), expected);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(TestFiles::read(ftpd.homePath("keep.txt")), kept);
        QCOMPARE(QDir(ftpd.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), served);
    }

    // The file's first line, else the environment; neither is ever shown.
    void passwordSources_data()
    {
        QTest::addColumn<QString>("fileContent");   // null: no --password-file
        QTest::addColumn<QString>("environment");   // null: not set
        const QString right = "pw-4711";
        // The password is the file's first line: CR LF and LF line ends are both dropped, and
        // later lines are ignored. A file without any line end works too.
        QTest::newRow("file") << right + "\r\nsecond line\n" << QString();
        QTest::newRow("file without line end") << right << QString();
        QTest::newRow("environment") << QString() << right;
        // The file is listed first and the environment holds a wrong password, so the run can only
        // succeed if the file takes precedence.
        QTest::newRow("file before environment") << right + "\n" << "wrong-pw-0815";
    }
    void passwordSources()
    {
        QFETCH(QString, fileContent);
        QFETCH(QString, environment);
        // The rows hard-code pw-4711, so this checks that the peer really uses it.
        QCOMPARE(ftpd.password(), QString("pw-4711"));
        WriteScript(script, {"PWD"});
        QStringList arguments = connection();
        if (!fileContent.isNull()) {
            arguments << "--password-file" << local.write("pw.txt", fileContent.toUtf8());
            // Owner-only permissions are needed; a group-readable file is refused, as the
            // usageErrors row shows.
            QVERIFY(QFile::setPermissions(arguments.last(), QFile::ReadOwner | QFile::WriteOwner));
        }
        QMap<QString, QString> env;
        if (!environment.isNull())
            env.insert("VELLOMAT_PASSWORD", environment);
        CliProcess run(arguments, env);
        QVERIFY(run.finish());
        QCOMPARE(run.outLines(), QStringList({Connected, "CurrentDir succeeded for PWD", PwdAnswer, Disconnected}));
        QCOMPARE(run.exitCode(), 0);
        for (const QString& secret : {ftpd.password(), QString("wrong-pw-0815")})
            QVERIFY(!run.out().contains(secret) && !run.err().contains(secret));
    }

    // --host, else the script's host; --user, else the script's user, else
    // the last one the window used. The settings are read, not written.
    void hostAndUser_data()
    {
        QTest::addColumn<bool>("options");
        QTest::addColumn<bool>("scriptDefaults");
        QTest::addColumn<bool>("settings");
        QTest::newRow("script's defaults") << false << true << false;
        // The settings name the unreachable host with the right user, while the script names the
        // right host and no user. Success means the host came from the script and the user from
        // the settings.
        QTest::newRow("the script's host, the last user") << false << false << true;
        // The script names the unreachable host and the user "nobody"; --host and --user from
        // connection() must override both.
        QTest::newRow("options before the script's") << true << true << false;
    }
    void hostAndUser()
    {
        QFETCH(bool, options);
        QFETCH(bool, scriptDefaults);
        QFETCH(bool, settings);
        // Nothing listens on this address, so a run that picked it could not connect. A successful
        // run therefore shows which other source was used.
        const QString elsewhere = QString("127.0.0.1:%1").arg(ClosedPort());
        WriteScript(script, {"PWD"}, [&](TFTPset& s) {
            s.SetDefaultHost(options ? elsewhere : host());
            if (scriptDefaults)
                s.SetDefaultUser(options ? "nobody" : ftpd.user());
        });
        if (settings)
            xdg.WriteUserSettings({TTempXdg::SettingsKey("Settings"), "\"LastSystem\"=\"" + elsewhere + "\"",
                                   "\"LastUser\"=\"" + ftpd.user() + "\""});
        // The settings file is read before the run and compared after it, so the run must not
        // write to it.
        const QString settingsBefore = TTempXdg::ReadFile(xdg.UserRegFile());
        CliProcess run(options ? connection() : QStringList{"--run", script}, password());
        QVERIFY(run.finish());
        QCOMPARE(run.outLines(), QStringList({Connected, "CurrentDir succeeded for PWD", PwdAnswer, Disconnected}));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(TTempXdg::ReadFile(xdg.UserRegFile()), settingsBefore);
    }

    // An unattended run reaches only a host it names: the window's last one
    // is never taken.
    void noHostThoughTheWindowHadOne()
    {
        WriteScript(script, {"PWD"}, [&](TFTPset& s) { s.SetDefaultUser(ftpd.user()); });
        xdg.WriteUserSettings({TTempXdg::SettingsKey("Settings"), "\"LastSystem\"=\"" + host() + "\""});
        CliProcess run({"--run", script}, password());
        QVERIFY(run.finish());
        // Exit status 3 even though the settings name the reachable peer. Nothing is printed on
        // standard output.
        QCOMPARE(run.exitCode(), 3);
        QCOMPARE(run.out(), QString());
        QVERIFY2(run.err().startsWith("vellomat: No host: the script names none"), qPrintable(run.err()));
    }

    // Told on standard error before anything connects.
    void usageErrors_data()
    {
        // "SCRIPT" and "SHARED" are replaced below with the real script and password-file paths,
        // both in the arguments and in the message.
        QTest::addColumn<QStringList>("arguments");   // "SCRIPT" stands for the script file
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << QStringList{"--run", "SCRIPT", "--verbos"} << true
                                        << "Unknown option \"--verbos\"";
        QTest::newRow("password file readable by others")
            << QStringList{"--run", "SCRIPT", "--password-file", "SHARED"} << false << "SHARED is readable by others; chmod 600 it";
        QTest::newRow("log file in a missing folder") << QStringList{"--run", "SCRIPT", "--log", "/nonexistent/x.log"}
                                                      << true << "Cannot open the log file /nonexistent/x.log";
        QTest::newRow("unknown parameter") << QStringList{"--run", "SCRIPT", "--param", "nosuch=1"} << true
                                           << "The script has no parameter \"nosuch\" (its parameters: dir)";
        QTest::newRow("missing script") << QStringList{"--run", "/nonexistent/x.ftp"} << true
                                        << "Cannot read the script file /nonexistent/x.ftp";
        QTest::newRow("a folder as script") << QStringList{"--run", "/tmp"} << true
                                            << "Cannot read the script file /tmp: it is a folder";
        QTest::newRow("no password") << QStringList{"--run", "SCRIPT"} << false << "No password";
        QTest::newRow("unreadable password file") << QStringList{"--run", "SCRIPT", "--password-file", "/nonexistent/pw"}
                                                  << false << "Cannot read the password file /nonexistent/pw";
        QTest::newRow("malformed host") << QStringList{"--run", "SCRIPT", "--host", "127.0.0.1:99999"} << true
                                        << "The port in the host \"127.0.0.1:99999\" must be a number from 1 to 65535";
        QTest::newRow("no host") << QStringList{"--run", "SCRIPT", "--host="} << true << "--host needs a value";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withPassword);
        QFETCH(QString, message);
        // The script has a host, a user and a "dir" parameter, so each row fails only for the
        // reason it tests. The "unknown parameter" message lists "dir".
        WriteScript(script, {"PWD"}, [&](TFTPset& s) {
            s.SetParameter("dir", "Folder", "", "");
            s.SetDefaultHost(host());
            s.SetDefaultUser(ftpd.user());
        });
        const QString shared = local.write("shared-pw.txt", "pw-4711\n");
        // Mode 0640: readable by the group, which the "readable by others" row must refuse.
        QVERIFY(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        arguments.replaceInStrings("SCRIPT", script).replaceInStrings("SHARED", shared);
        message.replace("SHARED", shared);
        CliProcess run(arguments, withPassword ? password() : QMap<QString, QString>());
        QVERIFY(run.finish());
        // Every usage error gives status 3, an empty standard output and exactly one line on
        // standard error, starting with "vellomat: " and ending with the hint to run --help.
        QCOMPARE(run.exitCode(), 3);
        QCOMPARE(run.out(), QString());
        QVERIFY2(run.err().startsWith("vellomat: " + message), qPrintable(run.err()));
        QVERIFY2(run.err().endsWith(". Try 'vellomat --help'\n"), qPrintable(run.err()));
        QCOMPARE(run.err().count('\n'), 1);
    }

    // On a terminal: the password is asked for without echo, transfer
    // progress shows as a bar, and the terminal's echo is back afterwards.
    void onATerminal_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<int>("status");
        // The byte 0x03 is Ctrl-C typed at the password prompt. It ends the run with status 4
        // before any connection is made.
        QTest::newRow("password typed") << QByteArray("pw-4711\n") << 0;
        QTest::newRow("interrupted at the prompt") << QByteArray("\x03") << 4;
    }
    void onATerminal()
    {
        QFETCH(QByteArray, keys);
        QFETCH(int, status);
        // 3,000,000 bytes are shown as 2929 KB (3000000 / 1024 = 2929.69 is cut).
        const QString upload = local.writeRandom("three.bin", 3000000);
        WriteScript(script, {"TYPE I", qPrintable("PUT " + upload + " three.bin")});
        auto run = CliProcess::onTerminal(connection(), "stty -a");
        QVERIFY(WaitUntil([&] { return run->outSoFar().contains("Password: "); }, 10000));
        run->type(keys);
        QVERIFY(run->finish());
        const QString out = run->out();
        QVERIFY2(out.contains(QString("status %1").arg(status)), qPrintable(out));
        QVERIFY(!out.contains("pw-4711"));
        // stty -a lists "-echo" while echo is off. This pattern needs whitespace right before
        // "echo", so it matches only when echo is back on.
        QVERIFY2(out.contains(QRegularExpression("\\secho\\s")), qPrintable(out));
        if (status == 0) {
            QVERIFY2(out.contains("[####################] 100% Sent 2929 KB of 2929 KB total for PUT "),
                     qPrintable(out));
            QVERIFY(out.contains("Copy succeeded for PUT " + upload + " three.bin. File size is 2929 KB"));
        } else {
            QVERIFY(out.contains("vellomat: interrupted"));
            QVERIFY(!out.contains(Connected));
        }
    }

    // Every command did what it said: a server that refuses the closing QUIT
    // changes nothing of that.
    void quitRefusedAfterSuccess()
    {
        // A separate server started with --refuse-quit. Its answer to QUIT is logged on standard
        // output, while the exit status stays 0 and standard error stays empty.
        PyFtpServer refusing({"--refuse-quit"});
        QVERIFY2(refusing.start(), qPrintable(refusing.errorString()));
        WriteScript(script, {"MKD made"});
        CliProcess run({"--run", script, "--host", QString("127.0.0.1:%1").arg(refusing.port()), "--user",
                        refusing.user()},
                       {{"VELLOMAT_PASSWORD", refusing.password()}});
        QVERIFY(run.finish());
        QCOMPARE(run.outLines(), QStringList({Connected, "MakeDir succeeded for MKD made",
                                              "Server answered QUIT with: 500 QUIT not accepted here.", Disconnected}));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.err(), QString());
        QVERIFY(QFileInfo(refusing.homePath("made")).isDir());
    }

    // A FIFO as password file: read once a writer comes, and a stop signal
    // ends the wait for one.
    void passwordFromAFifo_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("written") << true;
        QTest::newRow("no writer, SIGTERM") << false;
    }
    void passwordFromAFifo()
    {
        QFETCH(bool, written);
        WriteScript(script, {"PWD"});
        const QString fifo = local.path("pw.fifo");
        QFile::remove(fifo);
        // Mode 0600, so the owner-only rule for password files is kept.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        CliProcess run(connection() + QStringList{"--password-file", fifo});
        // Opening the writing end succeeds once the program reads.
        int writer = -1;
        // A non-blocking open of a FIFO for writing fails while no reader has it open. The loop
        // therefore waits until the program opens the read end.
        QVERIFY(WaitUntil([&] { return (writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
                          20000));
        if (written) {
            // Writes the eight bytes of "pw-4711\n". Closing the writer then gives the reader end
            // of file.
            QCOMPARE(::write(writer, "pw-4711\n", 8), ssize_t(8));
            ::close(writer);
        } else {
            // The program is blocked waiting for the password, and SIGTERM must end that wait.
            QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        }
        QVERIFY(run.finish());
        // In the SIGTERM row the write end stays open until the program has finished, so the
        // program never sees end of file before the signal.
        if (!written)
            ::close(writer);
        // In both rows the program must end through its own exit and not through a signal.
        QVERIFY(!run.crashed());
        if (written) {
            QCOMPARE(run.outLines(), QStringList({Connected, "CurrentDir succeeded for PWD", PwdAnswer, Disconnected}));
            QCOMPARE(run.exitCode(), 0);
        } else {
            QCOMPARE(run.out(), QString());
            // An interruption prints exactly one line and exits with status 4, the same status the
            // interrupted upload in the resume test ends with.
            QCOMPARE(run.err(), QStringLiteral("vellomat: interrupted\n"));
            QCOMPARE(run.exitCode(), 4);
        }
    }

    void scriptWithoutCommands()
    {
        // The script has only a comment section with CR LF line ends and no commands. This is a
        // usage error with status 3.
        TTempXdg::WriteFile(script, "[Comments]\r\n0=nothing to do\r\n");
        CliProcess run({"--run", script, "--host", host(), "--user", ftpd.user()}, password());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 3);
        QVERIFY2(run.err().startsWith("vellomat: The script file " + script + " holds no commands"),
                 qPrintable(run.err()));
    }
};

QTEST_GUILESS_MAIN(TestCliRuns)
#include "tst_cliruns.moc"
