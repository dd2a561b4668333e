// What the main window lets a user do while a run goes on: nothing that opens
// a modal box, which would hold the run still, but the About box, which
// opens without blocking; Escape that stops the run wherever the focus is;
// and a close request that asks whether to stop the run.

#include "run/RunWindow.h"

#include "support/ui/ModalDriver.h"
#include "widgetbase/ControlProperties.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

template <class T>
T* FirstParameterControl(const TFormMain& window)
{
    for (QWidget* control : ParameterControls(window))
        if (auto* found = qobject_cast<T*>(control))
            return found;
    return nullptr;
}

// Help, then About, clicked in the menu bar; the box that opened, if any.
QDialog* OpenAboutWithTheMouse(TFormMain& window)
{
    QMenuBar* bar = window.menuBar();
    QMenu* help = Find<QMenu>(window, "MenuItemHelp");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help->menuAction()).center());
    if (!help->isVisible())
        return nullptr;
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(Action(window, "HelpAbout")).center());
    return window.findChild<QDialog*>(QStringLiteral("AboutBox"));
}

// Presses key where a user's key would go: the open menu, else the focus.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

} // namespace

class TestWindowDuringRun : public QObject {
    Q_OBJECT

private slots:
    void aboutDuringAnUploadLetsItFinish()
    {
        RunWindow w({TTempXdg::SettingsKey("Settings"), "\"AllowChange\"=dword:00000001"});
        QString error;
        auto peer = RunPeer::start("pyftpdlib", &error);
        QVERIFY2(peer, qPrintable(error));
        w.connectTo(*peer);
        const QString source = w.local.writeRandom("big.bin", 16 << 20);
        w.open({{"TYPE I"}, {"PUT %%file%% up.bin"}},
               [](TFTPset& s) { s.SetParameter("file", "Data file", "big.bin", "Data (*.bin)|*.bin"); });
        QPushButton* browse = FirstParameterControl<QPushButton>(w.window);
        QVERIFY(browse && browse->isEnabled());
        QLineEdit* field = FirstParameterControl<QLineEdit>(w.window);
        // As the File menu shows it while the file type is unknown.
        w.action("FileRegisterExtention")->setVisible(true);
        const QStringList idle = w.enabledActions();

        QStringList during;
        bool browseEnabledDuring = true;
        bool sentAny = false;
        QPointer<QDialog> about;
        int sentWhileAboutShows = 0;
        QStatusBar* status = w.window.statusBar();
        QObject::connect(status, &QStatusBar::messageChanged, &w.window, [&](const QString& text) {
            if (!text.startsWith("Sent "))
                return;
            if (about && about->isVisible())
                ++sentWhileAboutShows;
            if (std::exchange(sentAny, true))
                return;
            QTimer::singleShot(0, &w.window, [&] {
                during = w.enabledActions();
                QTest::mouseClick(browse, Qt::LeftButton);
                browseEnabledDuring = browse->isEnabled();
                // What the run has yet to read must not change under it.
                QTest::mouseClick(field, Qt::LeftButton);
                QTest::keyClick(field, Qt::Key_End);
                QTest::keyClicks(field, ".x");
                about = OpenAboutWithTheMouse(w.window);
            });
        });
        // A box that blocked the run would keep it from ever ending: close it
        // long after the run would have ended.
        QTimer closeBlockingBox;
        closeBlockingBox.setSingleShot(true);
        QObject::connect(&closeBlockingBox, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closeBlockingBox.start(2 * RunWindow::GuardMs);

        QVERIFY(w.run());
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QVERIFY(sentWhileAboutShows > 0);
        QCOMPARE(peer->file("up.bin"), TestFiles::read(source));
        QCOMPARE(w.log(), QStringList({"Connected to 127.0.0.1", "DoCommand succeeded for TYPE I",
                                       "Copy succeeded for PUT big.bin up.bin. File size is 16384 KB",
                                       "Disconnected from 127.0.0.1"}));

        // Exit asks first during a run.
        QCOMPARE(during, QStringList({"FileStop", "FileExit", "HelpContents", "HelpAbout"}));
        QVERIFY(!browseEnabledDuring);
        QCOMPARE(field->text(), QStringLiteral("big.bin"));
        QCOMPARE(w.window.Script().GetParameterValue(0), QStringLiteral("big.bin"));
        QVERIFY(!field->isReadOnly());
        QVERIFY(w.prompts.Asked().isEmpty());
        QCOMPARE(w.enabledActions(), idle);
        QVERIFY(idle.contains("FileSaveAs") && idle.contains("FileRegisterExtention"));
        QVERIFY(browse->isEnabled());
    }

    void escapeStopsTheRunWhereverTheFocusIs_data()
    {
        QTest::addColumn<bool>("throughTheMenu");
        QTest::newRow("in a field") << false;
        QTest::newRow("after a menu closed with Escape") << true;
    }

    // One Escape stops the run, also when a menu opened and closed with the
    // keyboard left the menu bar holding the keys; Stop then shows at once
    // that it was heard, however long the run takes to end.
    void escapeStopsTheRunWhereverTheFocusIs()
    {
        QFETCH(bool, throughTheMenu);
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        peer->scripted()->setReply("NOOP", ScriptedReply::silence());
        w.open({{"NOOP"}, {"PWD"}});
        bool menuShown = false;
        QString statusAfterEscape;
        QString statusAtQuit;
        bool stopEnabledAfterEscape = true;
        QObject::connect(peer->scripted(), &ScriptedFtpServer::commandReceived, &w.window, [&](const QString& line) {
            if (line == "QUIT")
                statusAtQuit = w.status();
            if (line != "NOOP")
                return;
            QTimer::singleShot(0, &w.window, [&] {
                // Back from the run log to the window, as a user clicks.
                ActivateForKeys(w.window);
                QTest::mouseClick(Edit(w.window, "EditPassword"), Qt::LeftButton);
                if (throughTheMenu) {
                    PressKey(Qt::Key_H, Qt::AltModifier);
                    menuShown = Find<QMenu>(w.window, "MenuItemHelp")->isVisible();
                    PressKey(Qt::Key_Escape);
                }
                PressKey(Qt::Key_Escape);
                statusAfterEscape = w.status();
                stopEnabledAfterEscape = w.action("FileStop")->isEnabled()
                                         || Find<QToolButton>(w.window, "ToolButtonStop")->isEnabled();
            });
        });
        QVERIFY(w.run());

        QCOMPARE(menuShown, throughTheMenu);
        QCOMPARE(statusAfterEscape, QStringLiteral("Stopping..."));
        QCOMPARE(statusAtQuit, QStringLiteral("Stopping..."));   // still, while the run ends
        QVERIFY(!stopEnabledAfterEscape);
        QCOMPARE(w.log(), QStringList({"Connected to 127.0.0.1", "Run stopped", "Disconnected from 127.0.0.1"}));
        QCOMPARE(w.status(), QString());
        QVERIFY(!w.action("FileStop")->isEnabled());
        QVERIFY(w.action("FileRun")->isEnabled());
    }

    void closingDuringARunAsks_data()
    {
        QTest::addColumn<bool>("withCtrlQ");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("closes");
        QTest::newRow("close box, No") << false << false << false << "DoCommand succeeded for NOOP" << false;
        QTest::newRow("Ctrl+Q, Yes") << true << true << false << "Run stopped" << true;
        // The document's changes are asked about once the run has ended.
        QTest::newRow("close box, Yes, unsaved changes") << false << true << true << "Run stopped" << false;
    }

    void closingDuringARunAsks()
    {
        QFETCH(bool, withCtrlQ);
        QFETCH(bool, stop);
        QFETCH(bool, unsaved);
        QFETCH(QString, ending);
        QFETCH(bool, closes);
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        peer->scripted()->setReply("NOOP", ScriptedReply::split({"200 ", "NOOP ok.\r\n"}, 300));
        w.open({{"NOOP"}});
        if (unsaved)
            w.window.Script().SetComment(0, "changed");
        w.prompts.AnswerMessage(stop ? TMsgButton::Yes : TMsgButton::No);
        w.prompts.AnswerMessage(TMsgButton::Cancel);   // the unsaved changes
        const auto requestClose = [&] {
            if (withCtrlQ)
                PressKey(Qt::Key_Q, Qt::ControlModifier);
            else
                w.window.windowHandle()->close();   // as the window manager's close box does
        };
        QObject::connect(peer->scripted(), &ScriptedFtpServer::commandReceived, &w.window, [&](const QString& line) {
            if (line != "NOOP")
                return;
            QTimer::singleShot(0, &w.window, [&] {
                ActivateForKeys(w.window);
                QTest::mouseClick(Edit(w.window, "EditPassword"), Qt::LeftButton);
                requestClose();
                if (stop)
                    requestClose();   // a stop under way asks nothing more
            });
        });
        QVERIFY(w.run());
        QVERIFY(w.window.isVisible());   // not closed under the run

        QVERIFY(!w.prompts.Asked().isEmpty());
        QCOMPARE(w.prompts.Asked().first().Text, QStringLiteral("A script is running. Stop it and quit?"));
        QCOMPARE(w.prompts.Asked().first().Buttons, TMsgButton::Yes | TMsgButton::No);
        QCOMPARE(w.log().at(1), ending);
        if (closes)
            QTRY_VERIFY(!w.window.isVisible());
        QCoreApplication::sendPostedEvents();   // a close requested for after the run
        QCOMPARE(w.window.isVisible(), !closes);
        QCOMPARE(w.prompts.Asked().size(), unsaved ? 2 : 1);
        if (unsaved)
            QCOMPARE(w.prompts.LastAsked().Text, QStringLiteral("Do you want to save changes?"));
    }
};

QTEST_MAIN(TestWindowDuringRun)
#include "tst_windowduringrun.moc"
