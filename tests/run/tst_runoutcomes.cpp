// What a run logs, in order, for each way a command can end, against both
// FTP peers; and what it leaves on the server and on disk.

#include "RunWindow.h"

#include "ftp/FtpClient.h"
#include "support/ServerAnswers.h"
#include "support/TestPaths.h"

#include <QGuiApplication>

namespace {

const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");
// Failure detail lines carry a two-space indent, as in the log.
const QString DeleteRefused = QStringLiteral("  550 No such file or directory.");

} // namespace

class TestRunOutcomes : public QObject {
    Q_OBJECT

    std::unique_ptr<RunPeer> FPeer;

    // Starts the row's peer and points w at it.
    bool startPeer(RunWindow& w)
    {
        // Reads the row's peer column, so this must be called only from a test whose data function
        // calls addPeerRows.
        QFETCH(QString, peer);
        QString error;
        FPeer = RunPeer::start(peer, &error);
        if (!FPeer)
            qWarning("%s does not start: %s", qPrintable(peer), qPrintable(error));
        else
            w.connectTo(*FPeer);
        // The peer stays in FPeer until cleanup, so the test can inspect the server after the run.
        return bool(FPeer);
    }

private slots:
    // Qt calls cleanup after each test function, which stops that test's peer before the next one
    // starts.
    void cleanup() { FPeer.reset(); }

    void refusedCommandWithoutMarkEndsTheRun_data() { addPeerRows(); }
    void refusedCommandWithoutMarkEndsTheRun()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        // The first command has no mark, so its failure ends the run without a question.
        w.open({{"DELE nosuch.txt"}, {"PWD"}});
        QVERIFY(w.run());
        // PWD never runs: no CurrentDir line appears before the disconnect.
        QCOMPARE(w.log(), QStringList({Connected, "Delete failed for DELE nosuch.txt.", DeleteRefused, Disconnected}));
        QVERIFY(w.prompts.Asked().isEmpty());
        // Only the scripted peer records commands; against the real server this check is skipped.
        if (ScriptedFtpServer* s = FPeer->scripted())
            QVERIFY(!s->commands().contains("PWD"));
    }

    void refusedCommandWithMark_data()
    {
        addPeerRows();
    }
    void refusedCommandWithMark()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        w.open({{"DELE nosuch.txt", true}, {"PWD"}});

        // OK: the next command runs on the same connection.
        w.prompts.AnswerMessage(TMsgButton::OK);
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "Delete failed for DELE nosuch.txt.", DeleteRefused, "Error ignored",
                                       "CurrentDir succeeded for PWD", PwdAnswer, Disconnected}));
        // The run asks exactly once, for the one marked failure.
        QCOMPARE(w.prompts.Asked().size(), 1);
        const TScriptedPrompts::TQuestion question = w.prompts.LastAsked();
        QCOMPARE(question.Text,
                 "Delete failed for DELE nosuch.txt. Press OK to ignore error\n\n" + DeleteRefused.trimmed());
        QCOMPARE(question.Caption, QStringLiteral("Warning"));
        QCOMPARE(question.Icon, TMsgIcon::Question);
        QCOMPARE(question.Buttons, TMsgButton::OK | TMsgButton::Cancel);
        QCOMPARE(question.DefaultButton, TMsgButton::Cancel);
        // Ignoring the error keeps the first connection; no second control connection is opened.
        if (ScriptedFtpServer* s = FPeer->scripted())
            QCOMPARE(s->controlConnections(), 1);

        // Cancel: the run ends there.
        w.closeLog();
        // Drops the answers and questions from the first run, so the Cancel answer applies to this
        // run alone.
        w.prompts.Clear();
        w.prompts.AnswerMessage(TMsgButton::Cancel);
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "Delete failed for DELE nosuch.txt.", DeleteRefused, Disconnected}));
        // Every question was matched by a queued answer.
        QCOMPARE(w.prompts.Unexpected(), 0);
    }

    void successLinesNameTheTransaction_data() { addPeerRows(); }
    void successLinesNameTheTransaction()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        // Each command shows a success line named for its kind: ChangeDir, CurrentDir, DoCommand
        // and MakeDir.
        w.open({{"CWD /pub"}, {"PWD"}, {"SITE HELP"}, {"MKD made"}, {"SYST"}});
        QVERIFY(w.run());
        // The answer of PWD shows, and so does one of several lines (the
        // real server's SITE HELP); a one-line answer of other commands
        // does not.
        const bool real = !FPeer->scripted();
        // After CWD /pub, the real server's PWD answer names /pub; the scripted peer answers with
        // its fixed PwdAnswer.
        QStringList expected = {Connected, "ChangeDir succeeded for CWD /pub", "CurrentDir succeeded for PWD",
                                real ? "  257 \"/pub\" is the current directory." : PwdAnswer,
                                "DoCommand succeeded for SITE HELP"};
        QStringList log = w.log();
        if (real) {
            // The SITE HELP lines lie between the expected prefix and the MKD success line.
            const qsizetype end = log.indexOf("MakeDir succeeded for MKD made");
            const QStringList help = log.mid(expected.size(), end - expected.size());
            QVERIFY2(help.size() > 2 && help.first().startsWith("  214-") && help.last().startsWith("  214 "),
                     qPrintable(help.join('\n')));
            QCOMPARE(help.filter(QRegularExpression("^  ")), help);
            // Removing the help block leaves a log that can be compared line for line on both
            // peers.
            log.remove(expected.size(), help.size());
        }
        QCOMPARE(log, expected + QStringList({"MakeDir succeeded for MKD made", "DoCommand succeeded for SYST",
                                              "  215 UNIX Type: L8", Disconnected}));
    }

    void uploadsAndDownloadsByteForByte_data() { addPeerRows(); }
    void uploadsAndDownloadsByteForByte()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        const QByteArray fiveThousand = TestFiles::randomBytes(5000);
        const QByteArray served = TestFiles::randomBytes(300000);
        w.local.write("a.txt", fiveThousand);
        w.local.write("empty.txt", QByteArray());
        FPeer->putFile("served.bin", served);
        // A parameter typed for the run names the downloaded copy. Binary
        // type, or the real server converts line ends.
        w.open({{"TYPE I"}, {"PUT a.txt b.txt"}, {"PUT empty.txt empty.txt"}, {"GET served.bin \"%%copy%%\""}},
               [](TFTPset& s) { s.SetParameter("copy", "Name of the copy", "default.bin", ""); });
        // The parameter's text field; the text typed here, not default.bin, names the downloaded
        // copy.
        auto* field = qobject_cast<QLineEdit*>(ParameterControls(w.window).value(1));
        QVERIFY(field);
        field->setText(QStringLiteral("got copy.bin"));

        QVERIFY(w.run());
        // Sizes are whole kilobytes, rounded down: 5000 bytes give 4 KB and 300000 bytes give 292
        // KB.
        QCOMPARE(w.log(), QStringList({Connected, "DoCommand succeeded for TYPE I",
                                       "Copy succeeded for PUT a.txt b.txt. File size is  4 KB",
                                       "Copy succeeded for PUT empty.txt empty.txt. File size is  0 KB",
                                       "Copy succeeded for GET served.bin \"got copy.bin\". File size is 292 KB",
                                       Disconnected}));
        QCOMPARE(FPeer->file("b.txt"), fiveThousand);
        // The empty upload still creates the file on the server.
        QCOMPARE(FPeer->file("empty.txt"), QByteArray(""));
        QCOMPARE(TestFiles::read(w.local.path("got copy.bin")), served);
    }

    // The component reports a failed transfer a second time on its way out;
    // the log and the question show it once.
    void failedTransferIsReportedOnce_data() { addPeerRows(); }
    void failedTransferIsReportedOnce()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        // The scripted peer refuses STOR itself; the real server refuses because nosuchdir does
        // not exist.
        if (ScriptedFtpServer* s = FPeer->scripted())
            s->setReply("STOR", ScriptedReply::text("553 Could not create file.\r\n"));
        w.local.write("a.txt", "abc");
        w.open({{"PUT a.txt nosuchdir/b.txt", true}, {"PWD"}});
        w.prompts.AnswerMessage(TMsgButton::Cancel);
        QVERIFY(w.run());
        const QString stored = FPeer->scripted() ? "  553 Could not create file." : "  550 No such file or directory.";
        QCOMPARE(w.log(), QStringList({Connected, "Copy failed for PUT a.txt nosuchdir/b.txt.", stored, Disconnected}));
        // One question, even though the failure is reported twice.
        QCOMPARE(w.prompts.Asked().size(), 1);
        QCOMPARE(w.prompts.Unexpected(), 0);

        // A download of a missing file, without a mark: one line, no question.
        w.closeLog();
        w.prompts.Clear();
        if (ScriptedFtpServer* s = FPeer->scripted())
            s->setReply("RETR", ScriptedReply::text("550 No such file.\r\n"));
        // Unmarked, so the failed GET ends the run without asking.
        w.open({{"GET nosuch.bin here.bin"}, {"PWD"}});
        QVERIFY(w.run());
        const QString missing = FPeer->scripted() ? "  550 No such file." : "  550 No such file or directory.";
        QCOMPARE(w.log(), QStringList({Connected, "Copy failed for GET nosuch.bin here.bin.", missing, Disconnected}));
        QVERIFY(w.prompts.Asked().isEmpty());
    }

    void localFolderChanges_data() { addPeerRows(); }
    void localFolderChanges()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        QDir(w.local.folder()).mkdir("sub");
        FPeer->putFile("f.txt", "in sub");
        const QString missing = w.local.path("missing");
        // The folder changed by LCD is where GET lands, and stays current
        // after the run.
        w.open({{"LCD sub"}, {"GET f.txt f.txt"}, {"LCD " + missing}, {"PWD"}});
        QVERIFY(w.run());
        // The local failure reason is the path followed by the system's error text.
        const QString why = "  " + missing + ": No such file or directory";
        // A successful LCD logs the command itself rather than a succeeded line. The failed LCD
        // ends the run, so PWD never runs.
        QCOMPARE(w.log(), QStringList({Connected, "LCD sub", "Copy succeeded for GET f.txt f.txt. File size is  0 KB",
                                       "Change local directory failed for " + missing, why, Disconnected}));
        QVERIFY(w.prompts.Asked().isEmpty());
        // The folder set by LCD stays current after the run ends.
        QCOMPARE(QDir::currentPath(), w.local.path("sub"));
        QCOMPARE(TestFiles::read(w.local.path("sub/f.txt")), QByteArray("in sub"));

        // With a mark, OK goes on after the failure.
        w.closeLog();
        // The answer is queued before open and run, so it is ready for the marked LCD failure.
        w.prompts.AnswerMessage(TMsgButton::OK);
        w.open({{"LCD " + missing, true}, {"PWD"}});
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "Change local directory failed for " + missing, why, "Error ignored",
                                       "CurrentDir succeeded for PWD", PwdAnswer, Disconnected}));
        // Local failures prompt "Press OK to ignore", without the word "error" used for server
        // failures.
        QCOMPARE(w.prompts.LastAsked().Text,
                 "Change local directory failed for " + missing + ". Press OK to ignore\n\n" + why.trimmed());
    }

    // A run of local commands alone still connects and disconnects; a
    // command that exits with another status than 0, or whose shell cannot
    // start, fails with its reason.
    void localCommands_data() { addPeerRows(); }
    void localCommands()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        w.local.write("a.txt", "same start, then one");
        w.local.write("b.txt", "same start, then two");
        // printf through tee succeeds. false is marked and ignored. cmp on the two differing files
        // exits with 1 without a mark, which ends the run before PWD.
        w.open({{"LCMD printf ran | tee ran.txt"}, {"LCMD false", true}, {"LCMD cmp a.txt b.txt"}, {"PWD"}});
        w.prompts.AnswerMessage(TMsgButton::OK);
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "LCMD printf ran | tee ran.txt", "Local command failed for false",
                                       "  exit status 1", "Error ignored", "Local command failed for cmp a.txt b.txt",
                                       "  exit status 1", Disconnected}));
        QCOMPARE(TestFiles::read(w.local.path("ran.txt")), QByteArray("ran"));
        QCOMPARE(w.prompts.Asked().size(), 1);
        QCOMPARE(w.prompts.LastAsked().Text,
                 QStringLiteral("Local command failed for false. Press OK to ignore\n\nexit status 1"));
        if (ScriptedFtpServer* s = FPeer->scripted())
            QVERIFY(!s->commands().contains("PWD"));

        w.closeLog();
        // With a shell that does not exist, even true fails, and the reason is the shell's start
        // error.
        w.window.RunDriver().ShellPath = QStringLiteral("/no/such/shell");
        w.open({{"LCMD true"}, {"PWD"}});
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "Local command failed for true",
                                       "  /no/such/shell: No such file or directory", Disconnected}));
    }

    void failedLoginRunsNothing_data() { addPeerRows(); }
    void failedLoginRunsNothing()
    {
        RunWindow w;
        QVERIFY(startPeer(w));
        if (ScriptedFtpServer* s = FPeer->scripted())
            s->setReply("PASS", ScriptedReply::text("530 Login incorrect.\r\n"));
        w.open({{"MKD never"}});
        // The wrong password makes the login fail on the real server; the scripted peer refuses
        // PASS.
        w.setConnection(QStringLiteral("127.0.0.1:%1").arg(FPeer->port()), FPeer->user(), "wrong");
        QVERIFY(w.run());
        const QStringList log = w.log();
        // Three lines only: the connect failure, its 530 reason, and the disconnect. No command is
        // tried.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], QStringLiteral("Could not connect to 127.0.0.1"));
        QVERIFY2(log[1].startsWith("  530 "), qPrintable(log[1]));
        QCOMPARE(log[2], Disconnected);
        QVERIFY(log.filter("failed for").isEmpty());
        QCOMPARE(FPeer->file("never"), QByteArray());
        if (ScriptedFtpServer* s = FPeer->scripted())
            QVERIFY(!s->commands().contains("MKD never"));
        // The status line is cleared, no override cursor is left behind, and the client is
        // disconnected after the failed login.
        QCOMPARE(w.status(), QString());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(!w.ftp().Connected());
    }

    // The README's demo: the example script runs through on the real server.
    void demoScriptRunsThrough()
    {
        RunWindow w;
        QString error;
        FPeer = RunPeer::start("pyftpdlib", &error);
        QVERIFY2(FPeer, qPrintable(error));
        // The examples folder comes from a build-time macro.
        const QString examples = QStringLiteral(VELLOMAT_EXAMPLES_DIR);
        w.window.OpenFile(examples + "/demo.ftp");
        QCOMPARE(Edit(w.window, "EditHost")->text(), QStringLiteral("127.0.0.1:2121"));
        w.connectTo(*FPeer);
        QVERIFY(w.run());
        const QStringList log = w.log();
        // Twelve log lines for the demo, six of them success lines, ending with the disconnect.
        QCOMPARE(log.size(), 12);
        QCOMPARE(log.filter(" succeeded for ").size(), 6);
        QCOMPARE(log.last(), Disconnected);
        // STAT's answer lists the folder under its success line.
        QVERIFY2(log.at(5).startsWith("DoCommand succeeded for STAT") && log.at(7).endsWith(" uploaded.txt"),
                 qPrintable(log.join('\n')));
        QVERIFY2(log.at(10).startsWith("LCMD cmp "), qPrintable(log.at(10)));
        const QByteArray sample = TestFiles::read(examples + "/demo-upload.txt");
        QVERIFY(!sample.isEmpty());
        QCOMPARE(FPeer->file("demo-folder/uploaded.txt"), sample);
        QCOMPARE(TestFiles::read(w.local.path("downloaded.txt")), sample);
    }

    // Connection failures that the user can cause end with a clear line and
    // its reason.
    void unreachableHostsAreTold_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        // The host text is kept as typed in the failure line, port included.
        QTest::newRow("bad port") << "127.0.0.1:99x" << "Could not connect to 127.0.0.1:99x"
                                  << "  The port in the host \"127.0.0.1:99x\" must be a number from 1 to 65535";
        // An invalid name: refused before any query leaves the machine.
        QTest::newRow("unknown name") << "no..such-host.invalid" << "Could not connect to no..such-host.invalid"
                                      << "  no..such-host.invalid: the host is not known";
        // The connect failure line drops the port, and the reason names it instead.
        QTest::newRow("nobody listening") << "127.0.0.1:1" << "Could not connect to 127.0.0.1"
                                          << "  127.0.0.1 port 1: Connection refused";
    }
    // No peer is started; each host in the rows fails before any login.
    void unreachableHostsAreTold()
    {
        QFETCH(QString, host);
        QFETCH(QString, line);
        QFETCH(QString, reason);
        RunWindow w;
        w.open({{"PWD"}});
        w.setConnection(host, "u", "p");
        QVERIFY(w.run());
        const QStringList log = w.log();
        // Exactly two lines: unlike a failed login, no Disconnected line follows.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0], line);
        QCOMPARE(log[1], reason);
    }
};

// Creates the application object the window tests need before running the tests.
QTEST_MAIN(TestRunOutcomes)
#include "tst_runoutcomes.moc"
