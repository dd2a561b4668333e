// The run log window: its layout, its single-instance life, and what runs
// do with it.

#include "run/RunWindow.h"

#include "dialogs/DialogProbe.h"

#include "support/ServerAnswers.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/OffscreenScreen.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/GridUtils.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Lines a run is expected to log when it connects to the test server and when it leaves it.
// runsAccumulateUntilOK builds its expected runs from them.
const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");

// Design sizes are turned into pixels for the screen that main sets up, so the layout checks hold
// whatever that screen's scale is.
int Scaled(int designPixels)
{
    return ScaleToScreen(designPixels);
}

} // namespace

class TestRunLog : public QObject {
    Q_OBJECT

private slots:
    // The log is one window shared by the whole program, so each test frees it first and starts
    // with none. cleanupTestCase frees the one the last test leaves behind.
    void init() { FreeRunLog(); }
    void cleanupTestCase() { FreeRunLog(); }

    void layoutFollowsTheWindowSize()
    {
        // Adding a line creates the log window when there is none, and FormLog then returns it.
        AddRunLogLine("one line");
        TFormLog& log = *FormLog();
        QCOMPARE(log.windowTitle(), QStringLiteral("Log"));
        QCOMPARE(HelpContextOf(&log), 800000);
        // The log has no minimize or maximize buttons, is not modal, and does not keep the
        // application running once it is closed.
        QVERIFY(!(log.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!log.isModal());
        QVERIFY(!log.testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(log.MemoLog->isReadOnly());
        QCOMPARE(log.MemoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(log.MemoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(log.ButtonOK->text(), QStringLiteral("OK"));
        QVERIFY(log.ButtonOK->isDefault());
        QCOMPARE(HelpContextOf(log.ButtonOK), 200005);

        // Shown, the window ends just below the button; the log fills the
        // height above it, and the button keeps to the lower right corner.
        const auto checkLayout = [&] {
            // In design pixels, a 374 by 205 window gives the log 205 - 35 = 170 rows and puts the
            // 60 by 25 button at x = 374 - 7 - 60 = 307 and y = 205 - 3 - 25 = 177.
            QCOMPARE(log.MemoLog->geometry(), QRect(0, 0, log.width(), log.height() - Scaled(35)));
            QCOMPARE(log.ButtonOK->geometry(), QRect(log.width() - Scaled(7) - Scaled(60),
                                                     log.height() - Scaled(3) - Scaled(25), Scaled(60), Scaled(25)));
        };
        QCOMPARE(log.size(), QSize(Scaled(374), Scaled(205)));
        checkLayout();
        // The same margins must hold after a resize, so the layout is worked out from the current
        // size and not only when the window is built.
        log.resize(600, 420);
        checkLayout();
    }

    void lifeOfTheSingleLogWindow()
    {
        // The end of a run that logged nothing shows a log never shown before.
        QVERIFY(!FormLog());
        // Finishing a run with no window yet creates the log and shows it empty, with OK usable.
        FinishRunLog();
        TFormLog* log = FormLog();
        QVERIFY(log && log->isVisible());
        QVERIFY(log->Lines().isEmpty());
        QVERIFY(log->ButtonOK->isEnabled());

        // A hidden log stays hidden at the end of a run.
        QTest::mouseClick(log->ButtonOK, Qt::LeftButton);
        QVERIFY(!log->isVisible());
        FinishRunLog();
        QVERIFY(!log->isVisible());

        // Lines show it again, with OK disabled until the run ends.
        AddRunLogLine("a");
        AddRunLogLine("b");
        QCOMPARE(FormLog(), log);
        QVERIFY(log->isVisible());
        // OK stays disabled while a run is adding lines.
        QVERIFY(!log->ButtonOK->isEnabled());
        QCOMPARE(log->Lines(), QStringList({"a", "b"}));
        FinishRunLog();
        QVERIFY(log->ButtonOK->isEnabled());

        // Closing empties it, whichever way it is closed.
        QTest::keyClick(log, Qt::Key_Escape);
        QVERIFY(!log->isVisible());
        AddRunLogLine("c");
        QCOMPARE(log->Lines(), QStringList({"c"}));
    }

    void theLogOpensBesideTheWindowAndKeepsItsPlace_data()
    {
        // Where the screen has room for the log: to the right of the main window, below it, or
        // nowhere, when the main window fills the available area.
        QTest::addColumn<QString>("room");
        QTest::newRow("right") << "right";
        QTest::newRow("below") << "below";
        QTest::newRow("none") << "none";
    }

    void theLogOpensBesideTheWindowAndKeepsItsPlace()
    {
        QFETCH(QString, room);
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        w.open({{"PWD"}});
        const QRect screen = w.window.screen()->availableGeometry();
        // Placing the window at the top left leaves room to its right, and placing it against the
        // right edge leaves room only below. Filling the screen leaves no room anywhere.
        if (room == "right")
            w.window.move(screen.topLeft());
        else if (room == "below")
            w.window.move(screen.right() + 1 - w.window.frameGeometry().width(), screen.top());
        else
            w.window.setGeometry(screen);
        QVERIFY(ActivateForKeys(w.window));
        // The guard is armed only around the key press, and a guard that fired fails the test.
        w.guard.arm(RunWindow::GuardMs);
        // Alt+Return is expected to open the log.
        QTest::keyClick(&w.window, Qt::Key_Return, Qt::AltModifier);
        w.guard.disarm();
        QVERIFY(!w.guard.fired());
        QVERIFY(FormLog() && FormLog()->isVisible());

        const QRect log = FormLog()->frameGeometry();
        const QRect main = w.window.frameGeometry();
        QWidget* panel = Find<QWidget>(w.window, "PanelBottom");
        // The progress area is the top strip of the bottom panel, as tall as the progress bar. It
        // is mapped to global coordinates so that it can be compared with the frame of the
        // top-level log.
        const QRect progress(panel->mapToGlobal(QPoint(0, 0)),
                             QSize(panel->width(), Find<QWidget>(w.window, "ProgressBar")->height()));
        QVERIFY(screen.contains(log));
        // Whatever the room, the log stays on the screen and clear of the progress area.
        QVERIFY(!log.intersects(progress));
        if (room == "right")
            QVERIFY(log.left() > main.right());
        if (room == "below")
            QVERIFY(log.top() > main.bottom());
    }

    void theLogsPlaceIsStoredWithTheWindowSettings()
    {
        TTempXdg xdg;
        const QRect given(250, 300, 500, 260);
        {
            // The main window is built on xdg.Root(), and the file at UserRegFile must hold a
            // LogForm entry once that window is gone.
            TFormMain window(ProgramIn(xdg.Root()));
            window.show();
            AddRunLogLine("a");
            FormLog()->move(given.topLeft());
            FormLog()->resize(given.size());
        }
        QVERIFY(TTempXdg::ReadFile(xdg.UserRegFile()).contains("LogForm"));
        // Freeing the log makes the second main window create a fresh one, which can only get its
        // place from the stored settings.
        FreeRunLog();
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        AddRunLogLine("b");
        QCOMPARE(QRect(FormLog()->pos(), FormLog()->size()), given);
    }

    void theLogsMenuCopiesAndSavesItsLines()
    {
        TScriptedPrompts prompts;
        TestFiles files;
        AddRunLogLine("Connected to h");
        AddRunLogLine("Disconnected from h");
        FinishRunLog();
        TFormLog& log = *FormLog();

        QMenu* menu = OpenContextMenu(*log.MemoLog, "PopupMenuLog");
        QVERIFY(menu);
        QStringList texts = MenuTexts(*menu);
        // Entries are compared without their mnemonic ampersands and without any shortcut text
        // after a tab.
        for (QString& text : texts)
            text = text.remove(u'&').section(u'\t', 0, 0);
        QVERIFY2(texts.contains("Copy") && texts.contains("Select All") && texts.last() == "Save Log As\u2026",
                 qPrintable(texts.join(", ")));
        ClickEntry(*menu, MenuEntry(*menu, "Select All"));
        QCOMPARE(log.MemoLog->textCursor().selectedText().size(), log.MemoLog->toPlainText().size());

        // The scripted prompt answers the coming Save dialog with run.txt. The lines are expected
        // there, each ending in a bare "\n".
        prompts.AnswerSaveFile(files.path("run.txt"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);   // the closed menu goes
        menu = OpenContextMenu(*log.MemoLog, "PopupMenuLog");
        QVERIFY(menu);
        ClickEntry(*menu, menu->actions().last());
        QCOMPARE(TestFiles::read(files.path("run.txt")), QByteArray("Connected to h\nDisconnected from h\n"));
        QVERIFY(log.isVisible());   // the lines stay until the log is closed
        QCOMPARE(log.Lines().size(), 2);
    }

    void closingTheLogDuringARun()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        w.open({{"NOOP"}});
        bool okEnabled = true;
        // The server reports each command line it receives. When NOOP arrives the run is still
        // going, so the state of OK is recorded then and the log is closed in the middle of the
        // run.
        QObject::connect(peer->scripted(), &ScriptedFtpServer::commandReceived, &w.window, [&](const QString& line) {
            if (line != "NOOP")
                return;
            okEnabled = FormLog()->ButtonOK->isEnabled();
            w.closeLog();
        });
        QVERIFY(w.run());
        QVERIFY(!okEnabled);
        // Closing the log during the run empties it, and the lines logged after that (the command
        // result and the disconnect) start a new list and show the window again.
        QCOMPARE(w.log(), QStringList({"DoCommand succeeded for NOOP", Disconnected}));
        QVERIFY(FormLog()->isVisible());
    }

    void runsAccumulateUntilOK()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        w.open({{"PWD"}});
        QVERIFY(w.run());
        QVERIFY(w.run());
        const QStringList oneRun = {Connected, "CurrentDir succeeded for PWD", PwdAnswer, Disconnected};
        // The first run's summary stays between them; the second's is cut off by log().
        const QStringList lines = w.log();
        QCOMPARE(lines.size(), 9);
        QVERIFY2(lines[4].startsWith("Run finished: 1 command, 0 transfers"), qPrintable(lines[4]));
        QCOMPARE(lines.mid(0, 4) + lines.mid(5), oneRun + oneRun);
        QVERIFY(FormLog()->ButtonOK->isEnabled());

        QTest::mouseClick(FormLog()->ButtonOK, Qt::LeftButton);
        QVERIFY(!FormLog()->isVisible());
        // OK empties the log, so the third run's lines stand alone.
        QVERIFY(w.log().isEmpty());
        QVERIFY(w.run());
        QCOMPARE(w.log(), oneRun);
    }
};

int main(int argc, char* argv[])
{
    // A screen with room beside the main window.
    UseOffscreenScreen(96);
    QApplication app(argc, argv);
    TestRunLog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_runlog.moc"
