// Control of unattended runs: against the scripted server a silent server
// ended by --timeout and the data connection's mode; against pyftpdlib
// SIGINT and SIGTERM during a transfer and a local command ended by SIGTERM
// or by --timeout.

#include "CliProcess.h"

#include "script/FTPclass.h"
#include "support/HostileFtpServer.h"
#include "support/PyFtpServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "support/ui/TempXdg.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");
const QString Stopped = QStringLiteral("Run stopped");
// The two leading spaces mark a reason row under a failure row; the 2 seconds match the --timeout
// 2 that the silent-server test passes.
const QString NoResponse = QStringLiteral("  No response from the server for 2 seconds");

} // namespace

class TestCliControl : public QObject {
    Q_OBJECT

    TTempXdg xdg;
    // One folder shared by every test function of this class; each test gives its files their own
    // names.
    TestFiles local;

    // Arguments for a run against a ScriptedFtpServer on its port as user tester; password()
    // supplies the password through the environment.
    QStringList runOn(const ScriptedFtpServer& server, const QString& script) const
    {
        return {"--run", script, "--host", QString("127.0.0.1:%1").arg(server.port()), "--user", "tester"};
    }
    static QMap<QString, QString> password() { return {{"VELLOMAT_PASSWORD", "secret"}}; }

private slots:
    // The server answers nothing, not even QUIT: the run still ends, within
    // the time-out and the bounded closing steps, as the failure of what
    // the silence hit, with its reason.
    void silentServerEndsByTimeout_data()
    {
        QTest::addColumn<QString>("silent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // A silent greeting fails the connection itself and ends with status 2; a silent reply
        // after connecting fails the command and ends with status 1.
        QTest::newRow("greeting") << "greeting" << 2
                                  << QStringList{"Could not connect to 127.0.0.1", NoResponse, Disconnected};
        QTest::newRow("reply") << "NOOP" << 1
                               << QStringList{Connected, "DoCommand failed for NOOP.", NoResponse, Disconnected};
        // The download row names the local target path, because the failure row repeats the GET
        // line as written.
        QTest::newRow("download") << "RETR" << 1
                                  << QStringList{Connected, "Copy failed for GET f.bin " + local.path("f.bin") + ".",
                                                 NoResponse, Disconnected};
    }
    void silentServerEndsByTimeout()
    {
        QFETCH(QString, silent);
        ScriptedFtpServer server;
        QVERIFY(server.start());
        if (silent == "greeting")
            server.setGreeting(ScriptedReply::silence());
        if (silent == "NOOP")
            server.setReply("NOOP", ScriptedReply::silence());
        // QUIT is silent in every row, so the run's closing step also has to end on its own.
        server.setReply("QUIT", ScriptedReply::silence());
        // The download stops sending after its first bytes, its data
        // connection left open.
        server.setFile("f.bin", TestFiles::randomBytes(200000));
        // Stall mode stops after 5000 of the 200000 bytes without closing the data connection, so
        // only the timeout can end the transfer.
        server.setDataCut(5000, ScriptedFtpServer::DataCut::Stall);
        const QString script = local.path("silent.ftp");
        // PWD follows the command that meets the silence, and its absence on the server shows that
        // the run stopped there.
        WriteScript(script, {qPrintable(silent == "RETR" ? "GET f.bin " + local.path("f.bin") : "NOOP"), "PWD"});
        CliProcess run(runOn(server, script) + QStringList{"--timeout", "2"}, password());
        // 20 seconds is far longer than the 2-second timeout plus the closing steps; false here
        // would mean the program had to be killed.
        QVERIFY(run.finish(20000));
        QTEST(run.outLines(), "lines");
        QTEST(run.exitCode(), "status");
        QVERIFY(!server.commands().contains("PWD"));
        // The summary ends with the reason without its leading spaces, as trimmed() gives it.
        QVERIFY2(run.summary().startsWith("Run failed") && run.summary().endsWith(NoResponse.trimmed()),
                 qPrintable(run.summary()));
        // A timeout counts as a failure, not a stop, so stderr must not say Run stopped.
        QVERIFY2(!run.err().contains(Stopped), qPrintable(run.err()));
    }

    // A download ended by SIGTERM goes on where it stopped when the script
    // runs again.
    void downloadGoesOnAfterSigterm()
    {
        HostileFtpServer server("stall-at-40-once");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QByteArray content = TestFiles::randomBytes(200000);
        QFile remote(server.homePath("big.bin"));
        QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(content) == content.size());
        remote.close();
        const QString script = local.path("resume.ftp");
        const QString target = local.path("big.bin");
        WriteScript(script, {qPrintable("GET big.bin " + target)});
        const QStringList arguments = {"--run", script, "--host", QString("127.0.0.1:%1").arg(server.port()),
                                       "--user", server.user()};
        const QMap<QString, QString> environment = {{"VELLOMAT_PASSWORD", server.password()}};
        {
            CliProcess run(arguments, environment);
            // The server sends 40 % and then holds the data connection open.
            QVERIFY(WaitUntil([&] {
                const QStringList parts = QDir(local.folder()).entryList({".big.bin.*"}, QDir::Files | QDir::Hidden);
                // The download goes to one hidden part file named after big.bin; 40 % of 200000
                // bytes is 80000, the size at which the server holds.
                return parts.size() == 1 && QFileInfo(local.path(parts[0])).size() == 80000;
            }, 20000));
            QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
            QVERIFY(run.finish());
            // Exit code 4 is the status of a stopped run, as in the signal tests below.
            QCOMPARE(run.exitCode(), 4);
        }
        // The first CliProcess is destroyed at the end of the block above, so this second run
        // starts only after the first has ended.
        CliProcess again(arguments, environment);
        QVERIFY(again.finish());
        QCOMPARE(again.exitCode(), 0);
        // 200000 bytes divided by 1024 gives the 195 KB that the run reports.
        QCOMPARE(again.outLines(), QStringList({Connected, "Resumed at 80000 bytes",
                                                "DownloadRestore succeeded for GET big.bin " + target
                                                    + ". File size is 195 KB",
                                                Disconnected}));
        QVERIFY(TestFiles::read(target) == content);
        // The resumed download asks the server to restart at the 80000 bytes the part file holds.
        QVERIFY(server.commands().contains("REST 80000"));
    }

    // A wait before a retry is the run's own choice, not a silent server:
    // --timeout lets it run its course.
    void retryWaitIsNoTimeout()
    {
        HostileFtpServer server("refuse-first-two");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString script = local.path("retry.ftp");
        WriteScript(script, {"PWD"});
        // The 2-second retry delay is longer than the 1-second timeout; if that wait counted as
        // silence the run would fail, so exit code 0 shows that it does not.
        CliProcess run({"--run", script, "--host", QString("127.0.0.1:%1").arg(server.port()), "--user",
                        server.user(), "--retry", "2", "--retry-delay", "2", "--timeout", "1"},
                       {{"VELLOMAT_PASSWORD", server.password()}});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(run.outLines().contains("CurrentDir succeeded for PWD"), qPrintable(run.out()));
        QVERIFY(!run.out().contains("No response"));
    }

    // A signal acts as Stop: the transfer ends, the session is closed with
    // QUIT, and the status tells an interruption.
    void signalDuringATransfer_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalDuringATransfer()
    {
        QFETCH(int, signal);
        PyFtpServer ftpd;
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        {
            QFile file(local.path("big.bin"));   // sparse: cheap on disk, long on the wire
            // qint64(4) << 30 is 4294967296 bytes; the same shift in int would overflow.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(4) << 30));
        }
        const QString script = local.path("big.ftp");
        // The PUT is marked to ignore errors and the run gets --on-error ignore, yet MKD later
        // must not run: a stop is not an error to pass over.
        WriteScript(script, {{qPrintable("PUT " + local.path("big.bin") + " big.bin"), true}, "MKD later"});
        // The script file is read before the run, to show afterwards that the stop leaves it
        // unchanged.
        const QByteArray before = TestFiles::read(script);
        CliProcess run({"--run", script, "--host", QString("127.0.0.1:%1").arg(ftpd.port()), "--user", ftpd.user(),
                        "--on-error", "ignore"},
                       {{"VELLOMAT_PASSWORD", ftpd.password()}});
        // Under way, and well before its end: 4 GiB take the loopback several seconds.
        const QString stored = ftpd.homePath("big.bin");
        // Once some bytes are stored, the upload has started, and only then is the signal sent.
        QVERIFY(WaitUntil([&] { return QFileInfo(stored).size() > 0; }, 20000));
        QCOMPARE(::kill(pid_t(run.pid()), signal), 0);
        QVERIFY(run.finish());
        QVERIFY(!run.crashed());
        const QStringList lines = run.outLines();
        // The four lines are Connected, the note on the stopped upload, Run stopped and
        // Disconnected.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(QStringList({lines[0], lines[2], lines[3]}), QStringList({Connected, Stopped, Disconnected}));
        const QRegularExpressionMatch note =
            QRegularExpression("^Upload of big\\.bin stopped after (\\d+) bytes; the server may keep a partial file$")
                .match(lines[1]);
        QVERIFY2(note.hasMatch(), qPrintable(lines[1]));
        // The byte count in the note comes from the run, so the test only requires it to be
        // positive.
        QVERIFY(note.captured(1).toLongLong() > 0);
        QCOMPARE(run.exitCode(), 4);
        QVERIFY(!QFileInfo::exists(ftpd.homePath("later")));
        QCOMPARE(TestFiles::read(script), before);
    }

    // The server takes an upload's data connection and never reads it nor
    // answers: a stop there, by SIGTERM or --timeout, is a stop, never a
    // success.
    void unreadUploadIsStopped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        // A stop by signal gives status 4; a timeout gives the failure status 1.
        QTest::newRow("SIGTERM") << "SIGTERM" << 4;
        QTest::newRow("timeout") << "timeout" << 1;
    }
    void unreadUploadIsStopped()
    {
        QFETCH(QString, how);
        HostileFtpServer server("unread-upload");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString upload = local.write("up.bin", TestFiles::randomBytes(1000));
        const QString script = local.path("unread.ftp");
        WriteScript(script, {qPrintable("PUT " + upload + " up.bin"), "MKD later"});
        QStringList arguments{"--run", script, "--host", QString("127.0.0.1:%1").arg(server.port()), "--user",
                              server.user()};
        if (how == "timeout")
            arguments << "--timeout" << "2";
        CliProcess run(arguments, {{"VELLOMAT_PASSWORD", server.password()}});
        if (how == "SIGTERM") {
            // Waits for STOR so that the signal arrives while the upload's data connection is
            // open.
            QVERIFY(WaitUntil([&] { return server.commands().contains("STOR up.bin"); }, 20000));
            QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        }
        QVERIFY(run.finish());
        QStringList lines = run.outLines();
        // Requiring at least four lines keeps the index taken below in range.
        QVERIFY2(lines.size() >= 4, qPrintable(run.out()));
        // The note of how far it got follows the failure row of a time-out
        // and comes before "Run stopped".
        const QString note = lines.takeAt(lines.size() - (how == "timeout" ? 2 : 3));
        // The note may count either none or all 1000 of the bytes as sent.
        QVERIFY2(QRegularExpression("^Upload of up\\.bin stopped after (0|1000) bytes; the server may keep a partial "
                                    "file$").match(note).hasMatch(),
                 qPrintable(note));
        QCOMPARE(lines, how == "timeout"
                            ? QStringList({Connected, "Copy failed for PUT " + upload + " up.bin.", NoResponse, Disconnected})
                            : QStringList({Connected, Stopped, Disconnected}));
        QTEST(run.exitCode(), "status");
        QVERIFY(!server.commands().contains("MKD later"));
    }

    // A local command that hangs is ended (its whole process group) by a
    // stop signal or by --timeout; no later command runs.
    void localCommandEnded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        const QString failed = "Local command failed for touch started; sleep 30";
        // "  stopped" is the reason row under the failed local command, and Run stopped follows as
        // it does for a stopped transfer.
        QTest::newRow("SIGTERM") << "SIGTERM" << 4 << QStringList{Connected, failed, "  stopped", Stopped, Disconnected};
        QTest::newRow("timeout") << "timeout" << 1
                                 << QStringList{Connected, failed, "  No response from the local command for 1 seconds",
                                                Disconnected};
    }
    void localCommandEnded()
    {
        QFETCH(QString, how);
        PyFtpServer ftpd;
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        const QString script = local.path("hung.ftp");
        const QString started = local.path("started");
        // Removed first so that the wait below sees this row's touch and not a file left by the
        // other row.
        QFile::remove(started);
        // CliProcess sets no working folder, so the child inherits the current one and touch
        // started creates the file in the local folder.
        CurrentFolder here(local.folder());
        WriteScript(script, {"LCMD touch started; sleep 30", "MKD later"});
        QStringList arguments{"--run", script, "--host", QString("127.0.0.1:%1").arg(ftpd.port()), "--user", ftpd.user()};
        if (how == "timeout")
            arguments << "--timeout" << "1";
        CliProcess run(arguments, {{"VELLOMAT_PASSWORD", ftpd.password()}});
        // The file shows that the command has begun before the signal is sent or the timeout runs
        // out.
        QVERIFY(WaitUntil([&] { return QFile::exists(started); }, 20000));
        if (how == "SIGTERM")
            QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        QVERIFY(run.finish());
        QTEST(run.outLines(), "lines");
        QTEST(run.exitCode(), "status");
        // later is not created, because the script stopped at the hung command.
        QVERIFY(!QFileInfo::exists(ftpd.homePath("later")));
    }

    void dataConnectionMode_data()
    {
        QTest::addColumn<bool>("scriptPassive");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("passive");
        // The four rows cover the default active mode, --passive, the script's own passive
        // setting, and --active overriding that setting.
        QTest::newRow("active by default") << false << "" << false;
        QTest::newRow("--passive") << false << "--passive" << true;
        QTest::newRow("the script's passive mode") << true << "" << true;
        QTest::newRow("--active over the script's passive mode") << true << "--active" << false;
    }
    void dataConnectionMode()
    {
        QFETCH(bool, scriptPassive);
        QFETCH(QString, option);
        QFETCH(bool, passive);
        ScriptedFtpServer server;
        QVERIFY(server.start());
        const QByteArray content = TestFiles::randomBytes(3000);
        const QString upload = local.write("up.bin", content);
        const QString script = local.path("mode.ftp");
        WriteScript(script, {qPrintable("PUT " + upload + " up.bin")},
                    [&](TFTPset& s) { s.SetPassive(scriptPassive); });
        // An empty option adds no argument at all rather than an empty one.
        CliProcess run(runOn(server, script) + (option.isEmpty() ? QStringList() : QStringList(option)), password());
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(server.receivedFile("up.bin"), content);
        // Passive mode shows on the server as EPSV and active mode as a PORT command; each row
        // must show exactly one of the two.
        QCOMPARE(server.commands().contains("EPSV"), passive);
        QCOMPARE(!server.commands().filter(QRegularExpression("^PORT ")).isEmpty(), !passive);
    }
};

// No QApplication is created: the tests start child processes and wait on events, and need no
// widgets.
QTEST_GUILESS_MAIN(TestCliControl)
#include "tst_clicontrol.moc"
