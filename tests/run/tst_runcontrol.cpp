// Control of a run: what the window allows while it runs, Stop during a
// transfer, during an upload nobody reads and while the server is silent,
// and a run that always ends disconnected.

#include "RunWindow.h"

#include "ftp/FtpClient.h"
#include "support/HostileFtpServer.h"
#include "support/ServerAnswers.h"

#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {

const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");
const QString Stopped = QStringLiteral("Run stopped");

// Runs what once the server has received the command line.
void OnCommand(RunPeer& peer, QObject* context, const QString& line, const std::function<void()>& what)
{
    QObject::connect(peer.scripted(), &ScriptedFtpServer::commandReceived, context, [=](const QString& received) {
        if (received == line)
            QTimer::singleShot(0, context, what);
    });
}

} // namespace

class TestRunControl : public QObject {
    Q_OBJECT

private slots:
    void windowDuringARun()
    {
        RunWindow w({TTempXdg::SettingsKey("Settings"), "\"AllowChange\"=dword:00000001"});
        TFormMain& window = w.window;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        peer->scripted()->setReply("NOOP", ScriptedReply::split({"200 ", "NOOP ok.\r\n"}, 300));
        w.open({{"NOOP"}});
        const QString other = w.xdg.Root() + "/other.ftp";
        WriteSimpleScript(other);
        const QStringList idle = w.enabledActions();

        QStringList during;
        bool closed = true;
        OnCommand(*peer, &window, "NOOP", [&] {
            during = w.enabledActions();
            closed = window.close();
            window.DropFiles({other});
            Edit(window, "EditPassword")->setText("typed meanwhile");
            window.FileRunExecute();   // a second run from inside the first
            during << QStringLiteral("after typing:") << w.enabledActions();
        });
        QVERIFY(w.run());

        const QStringList duringRun = {"FileStop", "FileExit", "HelpContents", "HelpAbout"};
        QCOMPARE(during, duringRun + QStringList("after typing:") + duringRun);
        QVERIFY(!closed);
        QVERIFY(window.isVisible());
        QCOMPARE(window.Script().GetFileName(), w.xdg.Root() + "/run.ftp");
        QCOMPARE(peer->scripted()->controlConnections(), 1);
        QCOMPARE(w.log(), QStringList({Connected, "DoCommand succeeded for NOOP", Disconnected}));
        QCOMPARE(w.enabledActions(), idle);
        QVERIFY(!w.action("FileStop")->isEnabled());
    }

    void stopDuringATransfer_data() { addPeerRows(); }
    void stopDuringATransfer()
    {
        RunWindow w;
        QString error;
        auto peer = RunPeer::start(QTest::currentDataTag(), &error);
        QVERIFY2(peer, qPrintable(error));
        w.connectTo(*peer);
        {
            QFile file(w.local.path("big.bin"));   // sparse: cheap on disk, long on the wire
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(4) << 30));
        }
        // The mark would allow a question: a stop asks none.
        w.open({{"PUT big.bin big.bin", true}, {"PWD"}});
        bool pressed = false;
        QObject::connect(w.window.statusBar(), &QStatusBar::messageChanged, &w.window, [&](const QString& text) {
            if (!pressed && text.startsWith("Sent ")) {
                pressed = true;
                QTimer::singleShot(0, &w.window, [&] { QTest::keyClick(&w.window, Qt::Key_Escape); });
            }
        });
        QVERIFY(w.run());
        QVERIFY(pressed);
        const QStringList log = w.log();
        QCOMPARE(log.size(), 4);
        QCOMPARE(QStringList({log[0], log[2], log[3]}), QStringList({Connected, Stopped, Disconnected}));
        const QRegularExpressionMatch note =
            QRegularExpression("^Upload of big\\.bin stopped after (\\d+) bytes; the server may keep a partial file$")
                .match(log[1]);
        QVERIFY2(note.hasMatch(), qPrintable(log[1]));
        QVERIFY(note.captured(1).toLongLong() > 0);
        QVERIFY(note.captured(1).toLongLong() < (qint64(4) << 30));
        QVERIFY(w.prompts.Asked().isEmpty());
        QVERIFY(!w.ftp().Connected());
        QCOMPARE(w.status(), QString());
        QVERIFY(!Find<QProgressBar>(w.window, "ProgressBar")->isVisible());
        QVERIFY(!w.action("FileStop")->isEnabled());

        // The next run starts afresh.
        w.closeLog();
        w.open({{"PWD"}});
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "CurrentDir succeeded for PWD", PwdAnswer, Disconnected}));
    }

    // The server takes the upload's data connection and never reads it: the
    // data went into the socket buffers whole, and Stop still stops it.
    void stopAnUploadNobodyReads()
    {
        RunWindow w;
        HostileFtpServer server("unread-upload");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        w.setConnection(QString("127.0.0.1:%1").arg(server.port()), server.user(), server.password());
        w.local.write("up.bin", TestFiles::randomBytes(1000));
        w.open({{"PUT up.bin up.bin", true}, {"PWD"}});
        bool pressed = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &w.window, [&] {
            if (!pressed && server.commands().contains("STOR up.bin")) {
                pressed = true;
                QTest::keyClick(&w.window, Qt::Key_Escape);
            }
        });
        poll.start(20);
        QVERIFY(w.run());
        QVERIFY(pressed);
        const QStringList log = w.log();
        QCOMPARE(log.size(), 4);
        QCOMPARE(QStringList({log[0], log[2], log[3]}), QStringList({Connected, Stopped, Disconnected}));
        QVERIFY2(QRegularExpression("^Upload of up\\.bin stopped after (0|1000) bytes; the server may keep a partial "
                                    "file$").match(log[1]).hasMatch(),
                 qPrintable(log[1]));
        QVERIFY(!server.commands().contains("PWD"));
    }

    // A server that stops answering can always be left: Stop ends the wait
    // for the reply and the closing QUIT that gets no answer either.
    void stopWhileTheServerIsSilent()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        peer->scripted()->setReply("NOOP", ScriptedReply::silence());
        peer->scripted()->setReply("QUIT", ScriptedReply::silence());
        w.open({{"NOOP"}, {"PWD"}});
        // Escape in the log window stops the run; it does not close the log.
        OnCommand(*peer, &w.window, "NOOP", [&] { QTest::keyClick(FormLog(), Qt::Key_Escape); });
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, Stopped, Disconnected}));
        QVERIFY(FormLog()->isVisible());
        QVERIFY(!peer->scripted()->commands().contains("PWD"));
        QVERIFY(!w.ftp().Connected());
    }

    void stopBeforeTheGreeting()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        peer->scripted()->setGreeting(ScriptedReply::silence());
        peer->scripted()->setReply("QUIT", ScriptedReply::silence());
        w.open({{"PWD"}});
        QTimer::singleShot(200, &w.window, [&] {
            QTest::mouseClick(Find<QToolButton>(w.window, "ToolButtonStop"), Qt::LeftButton);
        });
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Stopped, Disconnected}));
        QCOMPARE(w.summary(), QString("Run stopped before command 1 of 1"));
        QVERIFY(!w.ftp().Connected());
    }

    // Stop during a local command ends it at once: the command is logged as
    // stopped and no later command runs.
    void stopDuringALocalCommand()
    {
        RunWindow w;
        QString error;
        auto peer = RunPeer::start("pyftpdlib", &error);
        QVERIFY2(peer, qPrintable(error));
        w.connectTo(*peer);
        w.open({{"LCMD touch started; sleep 8; touch finished", true}, {"MKD later"}});
        // The run's wait processes events: the window answers meanwhile.
        const QString started = w.local.path("started");
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &w.window, [&] {
            if (QFile::exists(started)) {
                poll.stop();
                w.action("FileStop")->trigger();
            }
        });
        poll.start(10);
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "Local command failed for touch started; sleep 8; touch finished",
                                       "  stopped", Stopped, Disconnected}));
        QVERIFY(w.prompts.Asked().isEmpty());
        QVERIFY(!QFile::exists(w.local.path("finished")));
        QVERIFY(!peer->exists("later"));
    }

    // A stop that is still waiting among the window's events when a command
    // ends is taken before the next command goes out.
    void stopPendingBetweenCommands()
    {
        RunWindow w;
        QString error;
        auto peer = RunPeer::start("pyftpdlib", &error);
        QVERIFY2(peer, qPrintable(error));
        w.connectTo(*peer);
        w.open({{"PWD"}, {"MKD later"}});
        QObject::connect(w.window.statusBar(), &QStatusBar::messageChanged, &w.window, [&](const QString& text) {
            if (text == "CurrentDir succeeded for PWD")
                QTimer::singleShot(0, &w.window, [&] { w.action("FileStop")->trigger(); });
        });
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "CurrentDir succeeded for PWD", PwdAnswer, Stopped, Disconnected}));
        QCOMPARE(w.summary(), QString("Run stopped at command 1 of 2"));
        QVERIFY(!peer->exists("later"));
    }

    // An error that leaves the connection open (here a wait cancelled from
    // outside the run) is followed by closing it, so the next run connects
    // to the host the Host field names then.
    void everyRunEndsDisconnected()
    {
        RunWindow w;
        auto first = RunPeer::start("scripted");
        auto second = RunPeer::start("scripted");
        QVERIFY(first && second);
        w.connectTo(*first);
        first->scripted()->setReply("NOOP", ScriptedReply::silence());
        w.open({{"NOOP"}, {"PWD"}});
        OnCommand(*first, &w.window, "NOOP", [&] { w.ftp().Cancel(); });
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "Run ended: Socket readln aborted", Disconnected}));
        QVERIFY(!w.ftp().Connected());
        QVERIFY(first->scripted()->commands().contains("QUIT"));

        w.closeLog();
        w.connectTo(*second);
        QVERIFY(w.run());
        QCOMPARE(second->scripted()->controlConnections(), 1);
        QCOMPARE(w.log(), QStringList({Connected, "DoCommand succeeded for NOOP", "CurrentDir succeeded for PWD",
                                       PwdAnswer, Disconnected}));
    }
};

QTEST_MAIN(TestRunControl)
#include "tst_runcontrol.moc"
