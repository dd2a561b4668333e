// What the main window lets a user do while a run moves data to a real FTP
// server in another process: nothing that opens a modal box, which would
// hold the run still, but the About box, which opens without blocking.

#include "run/RunWindow.h"

#include "widgetbase/ControlProperties.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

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

        QCOMPARE(during, QStringList({"FileStop", "HelpContents", "HelpAbout"}));
        QVERIFY(!browseEnabledDuring);
        QCOMPARE(field->text(), QStringLiteral("big.bin"));
        QCOMPARE(w.window.Script().GetParameterValue(0), QStringLiteral("big.bin"));
        QVERIFY(!field->isReadOnly());
        QVERIFY(w.prompts.Asked().isEmpty());
        QCOMPARE(w.enabledActions(), idle);
        QVERIFY(idle.contains("FileSaveAs") && idle.contains("FileRegisterExtention"));
        QVERIFY(browse->isEnabled());
    }
};

QTEST_MAIN(TestWindowDuringRun)
#include "tst_windowduringrun.moc"
