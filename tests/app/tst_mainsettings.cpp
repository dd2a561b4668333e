// The main window's settings: what a first start looks like, what is restored
// from and written back to the user's settings file, and how faulty settings
// files are survived.

#include "MainWindowProbe.h"
#include "platform/Registry.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include "support/ui/ModalDriver.h"

namespace {

// Checks how the main window takes its size, state, host, user and editing right from the user
// settings file at start and writes them back when it is destroyed. Each test seeds the file in a
// TTempXdg root with WriteUserSettings, as a key line followed by value lines with a QString()
// entry between sections, then builds TFormMain on that root. Windows built in an inner scope are
// destroyed at its end, and the file is checked only after that. ReadSetting reads values back
// through TRegistry in read-only mode, returning a marker for a missing key or value and falling
// back to ReadInteger when ReadString throws ERegistryException, so dwords come back as decimal
// text.
QString ReadSetting(const QString& section, const QString& name)
{
    TRegistry registry;
    if (!registry.OpenKeyReadOnly(QStringLiteral("Software\\Tallowby Utilities Pty Ltd\\vellomat\\") + section))
        return QStringLiteral("<no key>");
    if (!registry.ValueExists(name))
        return QStringLiteral("<no value>");
    try {
        return registry.ReadString(name);
    } catch (const ERegistryException&) {
        return QString::number(registry.ReadInteger(name));
    }
}

} // namespace

// Several tests survive faulty settings files, and check both the message shown and which values
// kept their defaults.
class TestMainSettings : public QObject {
    Q_OBJECT

private slots:
    void firstStartShowsTheDesignedEmptyWindow()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();

        // With no settings file the window takes its designed size and position.
        QCOMPARE(window.size(), QSize(433, 427));
        QCOMPARE(window.pos(), QPoint(210, 67));
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));
        QVERIFY(Edit(window, "EditHost")->text().isEmpty());
        QVERIFY(Edit(window, "EditUser")->text().isEmpty());
        QVERIFY(!window.AllowChange());
        // New, Save and Save As are disabled because editing is off by default; Run is disabled
        // because no script is loaded.
        for (const char* name : {"FileNew", "FileSave", "FileSaveAs", "FileRun"})
            QVERIFY2(!Action(window, name)->isEnabled(), name);
        for (const char* name : {"FileOpen", "FileProperties", "FileExit", "HelpContents", "HelpAbout"})
            QVERIFY2(Action(window, name)->isEnabled(), name);
        QVERIFY(prompts.Asked().isEmpty());
    }

    // FormLocation holds top,left,right,bottom; for example 100,50,650,500 gives width 650-50=600
    // and height 500-100=400. A zero width or height keeps the designed value, so 10,5,5,510 gives
    // width 433 and height 500.
    void storedValuesAreRestored_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QSize>("size");
        QTest::newRow("100,50,650,500") << "100,50,650,500" << QSize(600, 400);
        QTest::newRow("0,0,0,0 keeps the design") << "0,0,0,0" << QSize(433, 427);
        QTest::newRow("negative coordinates") << "-320,-1200,-400,100" << QSize(800, 420);
        QTest::newRow("only a height") << "10,5,5,510" << QSize(433, 500);
    }

    void storedValuesAreRestored()
    {
        QFETCH(QString, location);
        QFETCH(QSize, size);
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("MainForm")),
                               QStringLiteral("\"FormLocation\"=\"%1\"").arg(location),
                               QStringLiteral("\"WindowState\"=dword:00000000"), QString(),
                               TTempXdg::SettingsKey(QStringLiteral("Settings")),
                               QStringLiteral("\"LastSystem\"=\"ftp.example.org\""),
                               QStringLiteral("\"LastUser\"=\"anna\""),
                               QStringLiteral("\"AllowChange\"=dword:00000001")});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();

        QCOMPARE(window.size(), size);
        QCOMPARE(window.pos(), QPoint(210, 67));   // the stored position is not used
        QCOMPARE(Edit(window, "EditHost")->text(), QStringLiteral("ftp.example.org"));
        QCOMPARE(Edit(window, "EditUser")->text(), QStringLiteral("anna"));
        QVERIFY(window.AllowChange());
        for (const char* name : {"FileNew", "FileSave", "FileSaveAs"})
            QVERIFY2(Action(window, name)->isEnabled(), name);
        // Once editing is allowed, the File menu entry that allows it is hidden.
        QVERIFY(!Action(window, "FileAllowChange")->isVisible());
        QVERIFY(prompts.Asked().isEmpty());
    }

    // The expected stored text is "1" when the value was written and "<no key>" when nothing
    // reached the file.
    void allowChangingScriptsFromTheFileMenu_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Yes") << true << false << "1";
        QTest::newRow("No") << false << false << "<no key>";
        // Allowed for the session, and the user is told it is not kept.
        QTest::newRow("Yes, the settings file cannot be written") << true << true << "<no key>";
    }

    // With fresh settings the greyed actions tell where changing scripts is
    // turned on; the File menu's entry does it at once.
    void allowChangingScriptsFromTheFileMenu()
    {
        QFETCH(bool, yes);
        QFETCH(bool, unwritable);
        QFETCH(QString, stored);
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // A folder in place of the settings file makes writing it fail.
        if (unwritable)
            QVERIFY(QDir().mkpath(xdg.UserRegFile()));   // a folder where the file should be
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QVERIFY(ActivateForKeys(window));
        const QString key =
            QStringLiteral("[HKEY_CURRENT_USER\\Software\\Tallowby Utilities Pty Ltd\\vellomat\\Settings]");
        const QString line = QStringLiteral("\"AllowChange\"=dword:00000001");
        // Every greyed action's tooltip and status tip name the settings file path, the key, the
        // value line and the menu entry that turns editing on.
        for (const char* name : {"FileNew", "FileSave", "FileSaveAs", "FileProperties"})
            for (const QString& hint : {Action(window, name)->toolTip(), Action(window, name)->statusTip()})
                QVERIFY2(hint.contains(xdg.UserRegFile()) && hint.contains(key) && hint.contains(line)
                             && hint.contains("File > Allow changing scripts..."),
                         qPrintable(hint));

        // The OK answer is there for the "not kept" message; it is only used in the unwritable
        // row, and unused answers are not checked here.
        prompts.AnswerMessage(yes ? TMsgButton::Yes : TMsgButton::No);
        prompts.AnswerMessage(TMsgButton::OK);
        QMenuBar* bar = window.menuBar();
        QMenu* file = Find<QMenu>(window, "MenuItemFile");
        // Clicks the centre of the File menu's title in the menu bar to open it, then clicks the
        // entry inside the open menu.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        QVERIFY(file->isVisible());
        QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(Action(window, "FileAllowChange")).center());

        QVERIFY(!prompts.Asked().isEmpty());
        const QString question = prompts.Asked().first().Text;
        QVERIFY2(question.endsWith("Allow changing scripts?") && question.contains(xdg.UserRegFile())
                     && question.contains(line),
                 qPrintable(question));
        QCOMPARE(window.AllowChange(), yes);
        for (const char* name : {"FileNew", "FileSave", "FileSaveAs"})
            QVERIFY2(Action(window, name)->isEnabled() == yes, name);
        QCOMPARE(Action(window, "FileAllowChange")->isVisible(), !yes);
        // The tooltip goes back to the plain "New" only when editing was allowed.
        QCOMPARE(Action(window, "FileNew")->toolTip() == QStringLiteral("New"), yes);
        QCOMPARE(ReadSetting("Settings", "AllowChange"), stored);
        // An unwritable file adds a second message after the question, telling the user the
        // setting is not kept.
        QCOMPARE(prompts.Asked().size(), unwritable ? 2 : 1);
        if (unwritable)
            QVERIFY(prompts.LastAsked().Text.contains("not kept"));
    }

    void closingWritesSizeStateHostAndUserButNeverThePassword()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        {
            TFormMain window(ProgramIn(xdg.Root()));
            window.show();
            // Moving to -1200,-20 and resizing to 800x450 gives top -20, left -1200, right
            // -1200+800=-400 and bottom -20+450=430, the text checked after the window goes.
            window.move(-1200, -20);
            window.resize(800, 450);
            Edit(window, "EditHost")->setText(QStringLiteral("files.example.org"));
            Edit(window, "EditUser")->setText(QStringLiteral("bob"));
            Edit(window, "EditPassword")->setText(QStringLiteral("s3cret-word"));
        }
        QCOMPARE(ReadSetting("MainForm", "FormLocation"), QStringLiteral("-20,-1200,-400,430"));
        QCOMPARE(ReadSetting("MainForm", "WindowState"), QStringLiteral("0"));
        QCOMPARE(ReadSetting("Settings", "LastSystem"), QStringLiteral("files.example.org"));
        QCOMPARE(ReadSetting("Settings", "LastUser"), QStringLiteral("bob"));
        // AllowChange was never changed, so it is not written, though the Settings key exists.
        QCOMPARE(ReadSetting("Settings", "AllowChange"), QStringLiteral("<no value>"));
        // The raw file is searched so the password cannot be stored under any value name.
        QVERIFY(!TTempXdg::ReadFile(xdg.UserRegFile()).contains(QStringLiteral("s3cret-word")));

        // The next start gets the size back.
        TFormMain again(ProgramIn(xdg.Root()));
        again.show();
        QCOMPARE(again.size(), QSize(800, 450));
        QCOMPARE(Edit(again, "EditHost")->text(), QStringLiteral("files.example.org"));
    }

    void maximisedCloseKeepsTheNormalSizeAndReopensMaximised()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("MainForm")),
                               QStringLiteral("\"FormLocation\"=\"100,50,650,500\"")});
        {
            TFormMain window(ProgramIn(xdg.Root()));
            window.show();
            // Maximised at destruction, the window still stores its normal-state rectangle.
            window.setWindowState(Qt::WindowMaximized);
        }
        QCOMPARE(ReadSetting("MainForm", "FormLocation"), QStringLiteral("100,50,650,500"));
        // WindowState 2 stands for maximised, as the reopened window shows.
        QCOMPARE(ReadSetting("MainForm", "WindowState"), QStringLiteral("2"));

        TFormMain again(ProgramIn(xdg.Root()));
        // The state is restored at construction, before show().
        QVERIFY(again.windowState() & Qt::WindowMaximized);
    }

    void emptiedFieldsKeepTheLastValues()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("Settings")),
                               QStringLiteral("\"LastSystem\"=\"old.example.org\""),
                               QStringLiteral("\"LastUser\"=\"olduser\"")});
        {
            TFormMain window(ProgramIn(xdg.Root()));
            window.show();
            // A cleared host leaves the stored host alone, while a changed user is written.
            Edit(window, "EditHost")->clear();
            Edit(window, "EditUser")->setText(QStringLiteral("newuser"));
        }
        QCOMPARE(ReadSetting("Settings", "LastSystem"), QStringLiteral("old.example.org"));
        QCOMPARE(ReadSetting("Settings", "LastUser"), QStringLiteral("newuser"));
    }

    void valueOfWrongTypeIsReportedAndLaterValuesKeepDefaults()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("MainForm")),
                               QStringLiteral("\"FormLocation\"=\"100,50,650,500\""),
                               QStringLiteral("\"WindowState\"=\"2\""), QString(),
                               TTempXdg::SettingsKey(QStringLiteral("Settings")),
                               QStringLiteral("\"LastSystem\"=\"ftp.example.org\"")});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();

        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text, QStringLiteral("Invalid data type for 'WindowState'"));
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        // FormLocation, read before the faulty value, is applied; LastSystem, read after it, keeps
        // its default, so reading stops at the first error.
        QCOMPARE(window.size(), QSize(600, 400));          // read before the faulty value
        QVERIFY(Edit(window, "EditHost")->text().isEmpty());   // read after it: default
        QVERIFY(window.isVisible());
    }

    void malformedLocationIsReported_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("message");
        // With only two items, index 2 is the first missing item and is named in the message.
        QTest::newRow("too few items") << "100,50" << "List index out of bounds (2)";
        QTest::newRow("not a number") << "100,fifty,650,500" << "'fifty' is not a valid integer value";
    }

    void malformedLocationIsReported()
    {
        QFETCH(QString, location);
        QFETCH(QString, message);
        TTempXdg xdg;
        TScriptedPrompts prompts;
        xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("MainForm")),
                               QStringLiteral("\"FormLocation\"=\"%1\"").arg(location)});
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text, message);
        // After the error, the designed size is kept.
        QCOMPARE(window.size(), QSize(433, 427));
    }

    void garbledSettingsFileGivesDefaultsAndKeepsItsContent()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // A file that is not in the expected form, but also holds another program's key; reading
        // it must neither fail nor throw that content away.
        const QString garbage = QStringLiteral("\x01\x02 not a registry file \xff\r\n"
                                               "[HKEY_CURRENT_USER\\Software\\Other Vendor\\Tool]\r\n"
                                               "\"Keep\"=\"me\"\r\n"
                                               "\"Broken\"=dword:zz\r\n"
                                               "=== half a line\r\n");
        TTempXdg::WriteFile(xdg.UserRegFile(), garbage);
        {
            TFormMain window(ProgramIn(xdg.Root()));
            window.show();
            QCOMPARE(window.size(), QSize(433, 427));
            QVERIFY(Edit(window, "EditHost")->text().isEmpty());
            Edit(window, "EditHost")->setText(QStringLiteral("h.example.org"));
        }
        // Unreadable content is skipped without any message.
        QVERIFY(prompts.Asked().isEmpty());
        const QString after = TTempXdg::ReadFile(xdg.UserRegFile());
        // The old content stays as a prefix of the file, with the new values written after it.
        QVERIFY2(after.startsWith(garbage), qPrintable(after));
        QCOMPARE(ReadSetting("Settings", "LastSystem"), QStringLiteral("h.example.org"));
    }

    void unreadableSettingsFileGivesDefaultsAndIsLeftAlone()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // A folder at the settings path makes the file unreadable as well as unwritable.
        QVERIFY(QDir().mkpath(xdg.UserRegFile()));   // a folder where the file should be
        {
            TFormMain window(ProgramIn(xdg.Root()));
            window.show();
            QCOMPARE(window.size(), QSize(433, 427));
            Edit(window, "EditHost")->setText(QStringLiteral("h.example.org"));
        }
        QVERIFY(prompts.Asked().isEmpty());
        // The folder is left in place, not replaced by a file.
        QVERIFY(QFileInfo(xdg.UserRegFile()).isDir());
    }

    void recentScriptsAreKeptAndAMissingOneIsTakenOff()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        QStringList paths;
        for (int i = 0; i < 10; ++i) {
            paths << xdg.Root() + QStringLiteral("/s%1.ftp").arg(i);
            WriteSimpleScript(paths.last());
        }
        {
            TFormMain window(ProgramIn(xdg.Root()));
            for (const QString& path : paths)
                window.OpenFile(path);
            // Opening s4 again moves it to the top and does not list it twice.
            window.OpenFile(paths[4]);   // once only, and first again
        }
        // The missing script stays listed until it is chosen.
        QFile::remove(paths[9]);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QVERIFY(ActivateForKeys(window));
        QMenu* file = Find<QMenu>(window, "MenuItemFile");
        // Recent entries are the File menu actions whose text starts with an ampersand followed by
        // a digit.
        const auto recent = [&] {
            QStringList shown;
            for (QAction* entry : file->actions())
                if (entry->text().startsWith(u'&') && entry->text().at(1).isDigit())
                    shown << entry->text();
            return shown;
        };
        // At most eight scripts are kept: s4 first, then s9 down to s5, s3 and s2, with s1 and s0
        // dropped.
        QCOMPARE(recent(), (QStringList{"&1 s4.ftp", "&2 s9.ftp", "&3 s8.ftp", "&4 s7.ftp", "&5 s6.ftp",
                                        "&6 s5.ftp", "&7 s3.ftp", "&8 s2.ftp"}));
        // The recent entries sit above Exit, which stays last.
        QCOMPARE(file->actions().last(), Action(window, "FileExit"));

        // Chosen with the keyboard: Alt+F, then its number.
        prompts.AnswerMessage(TMsgButton::OK);
        QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
        QVERIFY(file->isVisible());
        // Entry 2 is the missing s9: an error naming its path is shown, it is taken off the list
        // leaving seven, and the document stays untitled.
        QTest::keyClick(file, Qt::Key_2);
        QVERIFY(prompts.LastAsked().Text.contains(paths[9]));
        QCOMPARE(recent().size(), 7);
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));

        QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
        // With s9 gone, entry 3 is s7 (after s4 and s8), and opening it moves it to the top.
        QTest::keyClick(file, Qt::Key_3);
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : s7.ftp"));
        QCOMPARE(recent().first(), QStringLiteral("&1 s7.ftp"));
    }
};

QTEST_MAIN(TestMainSettings)
#include "tst_mainsettings.moc"
