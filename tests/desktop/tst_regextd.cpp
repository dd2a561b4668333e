// The settings layer: base paths, reads with defaults, writes, and the stored
// window rectangle.

#include "desktop/regextd.h"
#include "support/ui/TempXdg.h"

#include <QWidget>
#include <QtTest>

namespace {

// The base has a trailing backslash but no leading one, and the layer adds the leading one.
const QString Base = QStringLiteral("Software\\Tallowby Utilities Pty Ltd\\vellomat\\");

// A settings object on the program's base path.
struct TSettings : TRegistryX {
    TSettings() { SetBasePath(Base); }
};

void WriteLocation(const TTempXdg& xdg, const QString& location)
{
    // Writes the value as a .reg-style string under the MainForm key of the user settings.
    xdg.WriteUserSettings({TTempXdg::SettingsKey("MainForm"), QStringLiteral("\"FormLocation\"=\"%1\"").arg(location)});
}

QString ErrorOf(const std::function<void()>& action)
{
    // Returns the message of a thrown Exception, or "<no error>" when nothing is thrown, so a
    // comparison failure shows which case happened.
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestRegistryX : public QObject {
    Q_OBJECT

private slots:
    void basePathAlwaysHasBothBackslashes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::newRow("empty") << "" << "\\";
        QTest::newRow("one name") << "A" << "\\A\\";
        QTest::newRow("settings path") << Base << "\\" + Base;
        QTest::newRow("leading only") << "\\A" << "\\A\\";
        QTest::newRow("both") << "\\A\\" << "\\A\\";
    }

    // Before any set, the base is "\\". Setting it adds a missing leading or trailing backslash
    // but never doubles one, and FullKey drops a section's own leading backslash. For example, "A"
    // gives "\\A\\", and FullKey("\\Section") gives "\\A\\Section".
    void basePathAlwaysHasBothBackslashes()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        TRegistryX registry;
        QCOMPARE(registry.BasePath(), QStringLiteral("\\"));
        registry.SetBasePath(path);
        QCOMPARE(registry.BasePath(), base);
        QCOMPARE(registry.FullKey("Section"), base + "Section");
        QCOMPARE(registry.FullKey("\\Section"), base + "Section");
    }

    void readsGiveTheDefaultForWhatIsMissing()
    {
        TTempXdg xdg;
        TSettings registry;
        QCOMPARE(registry.ReadStringDef("Settings", "LastSystem", "dflt"), QStringLiteral("dflt"));
        QCOMPARE(registry.ReadIntegerDef("MainForm", "WindowState", 7), 7);
        QVERIFY(registry.ReadBoolDef("Settings", "AllowChange", true));

        xdg.WriteUserSettings({TTempXdg::SettingsKey("Settings"), "\"Other\"=\"x\""});
        // A key that exists but lacks the value still gives the default.
        QCOMPARE(registry.ReadStringDef("Settings", "LastSystem", "dflt"), QStringLiteral("dflt"));
        QVERIFY(!registry.ReadBoolDef("Settings", "AllowChange", false));
        // Reads leave no key open, whichever branch they took.
        QCOMPARE(registry.CurrentPath(), QString());   // no key stays open
    }

    void readsAndWritesGoThroughTheBasePath()
    {
        TTempXdg xdg;
        TSettings registry;
        registry.WriteStringTo("Settings", "LastUser", "anna");
        // A section with a leading backslash names the same key as one without it.
        registry.WriteIntegerTo("\\Settings", "AllowChange", 2);
        QCOMPARE(registry.CurrentPath(), QString());
        QCOMPARE(registry.ReadStringDef("Settings", "LastUser", {}), QStringLiteral("anna"));
        // The stored integer 2 reads back as true.
        QVERIFY(registry.ReadBoolDef("Settings", "AllowChange", false));
        QCOMPARE(registry.ReadIntegerDef("Settings", "AllowChange", 0), 2);
        QVERIFY(TTempXdg::ReadFile(xdg.UserRegFile()).contains(TTempXdg::SettingsKey("Settings")));
    }

    // A string where an integer is expected, and a dword where a string is expected, each throw to
    // the caller. The key is still closed afterwards.
    void wrongTypeReachesTheCaller()
    {
        TTempXdg xdg;
        xdg.WriteUserSettings({TTempXdg::SettingsKey("MainForm"), "\"WindowState\"=\"2\"",
                               "\"FormLocation\"=dword:00000001"});
        TSettings registry;
        QCOMPARE(ErrorOf([&] { registry.ReadIntegerDef("MainForm", "WindowState", 0); }),
                 QStringLiteral("Invalid data type for 'WindowState'"));
        QCOMPARE(ErrorOf([&] { registry.ReadFormLocation("MainForm"); }),
                 QStringLiteral("Invalid data type for 'FormLocation'"));
        QCOMPARE(registry.CurrentPath(), QString());
    }

    void keyThatCannotBeMadeIsSkippedSilently()
    {
        TTempXdg xdg;
        // A plain file where the settings folder should be makes keys impossible to create.
        TTempXdg::WriteFile(QFileInfo(xdg.UserRegFile()).absolutePath(), "not a folder");
        TSettings registry;
        // Writes that cannot create their key throw nothing and prompt nothing, and the later read
        // falls back to its default.
        registry.WriteStringTo("Settings", "LastUser", "anna");
        registry.WriteIntegerTo("MainForm", "WindowState", 0);
        QCOMPARE(registry.ReadStringDef("Settings", "LastUser", "none"), QStringLiteral("none"));
    }

    void formLocationIsTopLeftRightBottom_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        // The stored order is top, left, right, bottom, so "100,50,650,500" means left 50, top
        // 100, right 650 and bottom 500.
        QTest::newRow("example") << "100,50,650,500" << 50 << 100 << 650 << 500;
        QTest::newRow("negative") << "-20,-1200,-400,-300" << -1200 << -20 << -400 << -300;
        QTest::newRow("zeros") << "0,0,0,0" << 0 << 0 << 0 << 0;
        // Blanks split items too, so " 1 2,3 ,4,5" gives 1, 2, 3, 4 as top, left, right and
        // bottom, and the fifth item is ignored.
        QTest::newRow("blanks separate, extra items ignored") << " 1 2,3 ,4,5" << 2 << 1 << 3 << 4;
        // The backslashes are the .reg escaping; the stored item is "7" in quotes, and the quotes
        // are dropped before it is parsed.
        QTest::newRow("quoted item") << "\\\"7\\\",8,9,10" << 8 << 7 << 9 << 10;
    }

    void formLocationIsTopLeftRightBottom()
    {
        QFETCH(QString, text);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, right);
        QFETCH(int, bottom);
        TTempXdg xdg;
        WriteLocation(xdg, text);
        TSettings registry;
        QCOMPARE(registry.ReadFormLocation("MainForm"), (TFormRect{left, top, right, bottom}));
    }

    void missingLocationReadsAsZeros()
    {
        TTempXdg xdg;
        // A missing value yields an all-zero rectangle rather than an error.
        QCOMPARE(TSettings().ReadFormLocation("MainForm"), TFormRect{});
    }

    void malformedLocationRaises_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Fewer than four items raise an index error that names the count found, and an item that
        // is not an integer raises one naming the item.
        QTest::newRow("three items") << "1,2,3" << "List index out of bounds (3)";
        QTest::newRow("empty") << "" << "List index out of bounds (0)";
        QTest::newRow("not a number") << "1,x,3,4" << "'x' is not a valid integer value";
        QTest::newRow("empty item") << "1,,3,4" << "'' is not a valid integer value";
        QTest::newRow("fraction") << "1,2.5,3,4" << "'2.5' is not a valid integer value";
    }

    void malformedLocationRaises()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        TTempXdg xdg;
        WriteLocation(xdg, text);
        TSettings registry;
        QCOMPARE(ErrorOf([&] { registry.ReadFormLocation("MainForm"); }), message);
    }

    void locationIsWrittenWithSignsAndNoBlanks()
    {
        TTempXdg xdg;
        TSettings registry;
        // The rectangle is passed as left, top, right, bottom but stored with the top first.
        registry.WriteFormLocation("MainForm", {-1200, -20, -400, -300});
        QCOMPARE(registry.ReadStringDef("MainForm", "FormLocation", {}), QStringLiteral("-20,-1200,-400,-300"));

        QWidget window;
        window.move(-1200, -20);
        window.resize(800, 280);
        registry.SaveFormLocation("MainForm", window);
        // SaveFormLocation adds the size to the position: right is -1200 + 800 = -400, and bottom
        // is -20 + 280 = 260.
        QCOMPARE(registry.ReadStringDef("MainForm", "FormLocation", {}), QStringLiteral("-20,-1200,-400,260"));
    }

    void restoreSetsTheSizeAndKeepsThePosition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        // The size is right minus left by bottom minus top, here 650 - 50 = 600 by 500 - 100 =
        // 400. A difference of 0 keeps that side's current size, and the position is never moved.
        QTest::newRow("example") << "100,50,650,500" << QSize(600, 400);
        QTest::newRow("zeros keep the size") << "0,0,0,0" << QSize(433, 427);
        QTest::newRow("no height stored") << "30,50,650,30" << QSize(600, 427);
        QTest::newRow("no width stored") << "100,50,50,500" << QSize(433, 400);
    }

    void restoreSetsTheSizeAndKeepsThePosition()
    {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        TTempXdg xdg;
        WriteLocation(xdg, text);
        QWidget window;
        window.move(210, 67);
        window.resize(433, 427);
        TSettings().RestoreFormLocation("MainForm", window);
        QCOMPARE(window.size(), size);
        QCOMPARE(window.pos(), QPoint(210, 67));
    }

    void commonFolderComesFromTheMachine()
    {
        TTempXdg xdg;
        // Common folders are read only from the machine file, and a missing value gives an empty
        // string.
        QCOMPARE(GetCommonFolder("Language"), QString());
        TTempXdg::WriteFile(xdg.MachineRegFile(),
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths]\r\n"
                            "\"Language\"=\"/opt/vellomat/lang/\"\r\n");
        // The same key for the current user does not count.
        xdg.WriteUserSettings({"[HKEY_CURRENT_USER\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths]",
                               "\"Help\"=\"/user\""});
        QCOMPARE(GetCommonFolder("Language"), QStringLiteral("/opt/vellomat/lang/"));
        QCOMPARE(GetCommonFolder("Help"), QString());
    }
};

QTEST_MAIN(TestRegistryX)
#include "tst_regextd.moc"
