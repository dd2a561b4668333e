// Control of a run: what the window allows while it runs, Stop during a
// transfer and while the server is silent, and a run that always ends
// disconnected.

#include "RunWindow.h"

#include "ftp/FtpClient.h"

#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {

const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");
const QString Stopped = QStringLiteral("Run stopped");

const char* const AllActions[] = {"FileNew", "FileOpen", "FileSave",     "FileSaveAs", "FileProperties",
                                  "FileRun", "FileStop", "FileExit", "HelpContents", "HelpAbout"};

QStringList EnabledActions(RunWindow& w)
{
    QStringList enabled;
    for (const char* name : AllActions)
        if (w.action(name)->isEnabled())
            enabled << QString::fromLatin1(name);
    return enabled;
}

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
        const QStringList idle = EnabledActions(w);

        QStringList during;
        bool closed = true;
        OnCommand(*peer, &window, "NOOP", [&] {
            during = EnabledActions(w);
            closed = window.close();
            window.DropFiles({other});
            Edit(window, "EditPassword")->setText("typed meanwhile");
            window.FileRunExecute();   // a second run from inside the first
            during << QStringLiteral("after typing:") << EnabledActions(w);
        });
        QVERIFY(w.run());

        const QStringList duringRun = {"FileStop", "HelpContents", "HelpAbout"};
        QCOMPARE(during, duringRun + QStringList("after typing:") + duringRun);
        QVERIFY(!closed);
        QVERIFY(window.isVisible());
        QCOMPARE(window.Script().GetFileName(), w.xdg.Root() + "/run.ftp");
        QCOMPARE(peer->scripted()->controlConnections(), 1);
        QCOMPARE(w.log(), QStringList({Connected, "DoCommand succeeded for NOOP", Disconnected}));
        QCOMPARE(EnabledActions(w), idle);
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
        QCOMPARE(w.log(), QStringList({Connected, Stopped, Disconnected}));
        QVERIFY(w.prompts.Asked().isEmpty());
        QVERIFY(!w.ftp().Connected());
        QCOMPARE(w.status(), QString());
        QVERIFY(!Find<QProgressBar>(w.window, "ProgressBar")->isVisible());
        QVERIFY(!w.action("FileStop")->isEnabled());

        // The next run starts afresh.
        w.closeLog();
        w.open({{"PWD"}});
        QVERIFY(w.run());
        QCOMPARE(w.log(), QStringList({Connected, "CurrentDir succeeded for PWD", Disconnected}));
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
        QCOMPARE(w.log(), QStringList({Disconnected, Stopped}));
        QVERIFY(!w.ftp().Connected());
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
                                       Disconnected}));
    }
};

QTEST_MAIN(TestRunControl)
#include "tst_runcontrol.moc"
