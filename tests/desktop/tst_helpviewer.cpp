// The help: every help context of the windows has a topic in the help file,
// the help window shows a topic by number, F1 finds the nearest context, and
// Help Contents opens the main window's topic.

#include "app/Application.h"
#include "app/MainUnit.h"
#include "desktop/HelpViewer.h"
#include "dialogs/Properties.h"
#include "dialogs/UnitBrowseType.h"
#include "runlog/RunLog.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace {

// The help file's path comes from the HELP_FILE build definition.
const QString HelpFile = QStringLiteral(HELP_FILE);

QSet<int> ContextsOf(const QObject& window)
{
    // The set holds the window's own context and every descendant object's context, each counted
    // once; 0 means "no context" and is removed.
    QSet<int> contexts{HelpContextOf(&window)};
    for (const QObject* part : window.findChildren<QObject*>())
        contexts << HelpContextOf(part);
    contexts.remove(0);
    return contexts;
}

void CloseViewer()
{
    // The viewer is closed and deferred deletions are run, so that OpenHelpViewer returns null
    // afterwards, as the bare-widget check relies on.
    if (THelpViewer* viewer = OpenHelpViewer()) {
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

class TestHelpViewer : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test, so every test starts with no viewer open.
    void cleanup() { CloseViewer(); }

    void everyHelpContextHasATopic()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain main({xdg.Root() + "/vellomat", {}});
        TFormProperties properties;
        TFormBrowseType browseType;
        TFormLog log;
        QSet<int> contexts = ContextsOf(main) + ContextsOf(properties) + ContextsOf(browseType) + ContextsOf(log);
        // These contexts belong to no object in the windows, so they are added by hand.
        contexts << 100002 << 100003 << 100004;   // the main window's file dialogs
        contexts << 200000;                       // the About box
        // The lower bound guards against a near-empty set that would pass the loop trivially.
        QVERIFY(contexts.size() > 40);
        for (int context : contexts) {
            THelpViewer& viewer = ShowHelpContext(HelpFile, context);
            QVERIFY2(viewer.ShownContext() == context, qPrintable(QString::number(context)));
            // The shown URL's fragment is the context number, e.g. "#100006".
            QCOMPARE(viewer.source().fragment(), QString::number(context));
        }
    }

    void missingTopicOrFileIsSaidInTheWindow()
    {
        THelpViewer& viewer = ShowHelpContext(HelpFile, 123);
        // An unknown context shows 0 as its context and writes the reason into the window.
        QCOMPARE(viewer.ShownContext(), 0);
        QVERIFY2(viewer.toPlainText().contains("no topic for context 123"), qPrintable(viewer.toPlainText()));
        // Following a link into the help file shows it as HTML, though it is named .hlp.
        viewer.setSource(QUrl::fromLocalFile(HelpFile));
        QVERIFY(viewer.toPlainText().contains("runs FTP command scripts"));
        QVERIFY(!viewer.toPlainText().contains("<h1>"));
        // A missing file reuses the same viewer, keeps it visible and says in it that the file was
        // not found.
        ShowHelpContext("/nonexistent/vellomat.hlp", 100001);
        QVERIFY(viewer.isVisible());
        QVERIFY(viewer.toPlainText().contains("/nonexistent/vellomat.hlp was not found"));
    }

    void f1ShowsTheNearestContext()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        THelpKey key(HelpFile);
        // The key handler works as an application-wide event filter. It is removed before the
        // bare-widget part and installed again only around that part's key press.
        qApp->installEventFilter(&key);
        TFormMain main({xdg.Root() + "/vellomat", {}});
        main.show();
        // The window must be active for the key presses to reach it.
        QVERIFY(ActivateForKeys(main));
        auto* host = main.findChild<QLineEdit*>("EditHost");
        host->setFocus();
        QTest::keyClick(host, Qt::Key_F1);
        QVERIFY(OpenHelpViewer());
        QCOMPARE(OpenHelpViewer()->ShownContext(), 100006);

        // A control without a context of its own: the nearest parent's.
        auto* field = new QLineEdit(main.findChild<QWidget*>("PanelBottom"));
        // The bottom panel's context is 0, so the search climbs to the main form, whose context is
        // 100001.
        QCOMPARE(HelpContextFor(field), 100001);
        field = new QLineEdit(main.findChild<QWidget*>("ParameterArea"));
        QCOMPARE(HelpContextFor(field), 100012);
        QCOMPARE(HelpContextFor(main.findChild<QToolButton*>("ToolButtonRun")), 100027);

        // In an open menu: the highlighted entry's, else the menu's.
        auto* menu = main.findChild<QMenu*>("MenuItemFile");
        menu->popup(main.geometry().center());
        // The popup opens asynchronously, so the test waits until it is the active popup.
        QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        menu->setActiveAction(main.findChild<QAction*>("FileOpen"));
        QTest::keyClick(menu, Qt::Key_F1);
        QCOMPARE(OpenHelpViewer()->ShownContext(), 100021);
        menu->setActiveAction(menu->addAction("an entry without help"));
        QTest::keyClick(menu, Qt::Key_F1);
        // An entry with no context falls back to the menu's own context, 100020.
        QCOMPARE(OpenHelpViewer()->ShownContext(), 100020);
        menu->close();
        qApp->removeEventFilter(&key);

        CloseViewer();
        QWidget bare;   // 0 all along the chain: no help
        auto* edit = new QLineEdit(&bare);
        bare.show();
        QVERIFY(ActivateForKeys(bare));
        edit->setFocus();
        qApp->installEventFilter(&key);
        QTest::keyClick(edit, Qt::Key_F1);
        qApp->removeEventFilter(&key);
        QVERIFY(!OpenHelpViewer());
    }

    void helpContentsShowsTheMainWindowsTopic()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // Help Contents takes its file from the application setting, so the setting must be made
        // before the action is triggered.
        SetApplicationHelpFile(HelpFile);
        TFormMain main({xdg.Root() + "/vellomat", {}});
        main.findChild<QAction*>("HelpContents")->trigger();
        QVERIFY(OpenHelpViewer());
        QCOMPARE(OpenHelpViewer()->ShownContext(), 100001);
        QVERIFY(OpenHelpViewer()->toPlainText().contains("runs FTP command scripts"));
    }
};

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"
