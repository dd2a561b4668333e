// The help-id export: the file's lines for the three windows, the rules for
// what is listed, and the "/HELPID" switch of the main window's start.

#include "app/MainUnit.h"
#include "desktop/DoHelpIds.h"
#include "script/FTPclass.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"
#include "widgetbase/ControlProperties.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

namespace {

// Splits on CRLF and drops the empty piece that a final CRLF leaves. For example, "a\r\nb\r\n"
// gives ["a","b"], and empty bytes give an empty list.
QStringList LinesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList HelpIdLines(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty list, so later index checks fail instead of
    // reading stale data.
    return file.open(QIODevice::ReadOnly) ? LinesOf(file.readAll()) : QStringList();
}

TCommandLine ProgramIn(const QString& folder, const QStringList& arguments)
{
    // The program path is folder + "/vellomat"; the tests expect the help-id export to be written
    // beside it as vellomat.HID.
    return {folder + QStringLiteral("/vellomat"), arguments};
}

// Prompts that note, at each message box, which script the window had open.
class TRecordingPrompts final : public TPrompts {
public:
    // Installs itself as the prompt handler and keeps the one it replaced; the destructor puts
    // that one back, so instances must end in the reverse order of their creation.
    explicit TRecordingPrompts(const TFormMain*& window) : FWindow(window) { FPrevious = InstallPrompts(this); }
    ~TRecordingPrompts() override { InstallPrompts(FPrevious); }

    struct TBox {
        QString Text, Caption, OpenScript;
        TMsgIcon Icon;
    };
    QList<TBox> Boxes;

    TMsgButton MessageBox(const QString& text, const QString& caption, TMsgIcon icon, TMsgButtons,
                          TMsgButton) override
    {
        // While the caller's pointer is still null, as it is during the window's constructor, the
        // recorded script name is empty.
        Boxes.append({text, caption, FWindow ? FWindow->Script().GetFileName() : QString(), icon});
        // Every message box is answered with OK, and no dialog is shown.
        return TMsgButton::OK;
    }
    std::optional<QString> OpenFileName(const TFileDialogOptions&) override { return {}; }
    std::optional<QString> BrowseFolder(const QString&) override { return {}; }

protected:
    std::optional<QString> PickSaveFileName(const TFileDialogOptions&) override { return {}; }

private:
    // A reference to the caller's pointer, so an assignment made after construction is seen at
    // later message boxes.
    const TFormMain*& FWindow;
    TPrompts* FPrevious = nullptr;
};

void WriteScriptFile(const QString& path)
{
    // Missing folders are created first so that the save can succeed in a fresh temporary tree.
    QDir().mkpath(QFileInfo(path).absolutePath());
    TFTPset script;
    // A one-command script, just enough for the window to open it as its script.
    script.SetCommand(0, QStringLiteral("PWD"), false);
    script.SetFileName(path);
    script.SaveToFile();
}

} // namespace

class TestDoHelpIds : public QObject {
    Q_OBJECT

private slots:
    void fileListsTheThreeWindowsInOrder()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        prompts.AnswerMessage(TMsgButton::OK);
        TFormMain window(ProgramIn(xdg.Root(), {}));
        const QString path = xdg.Root() + QStringLiteral("/vellomat.HID");
        // Existing content must be replaced and not appended to; the fixed first lines checked
        // below prove this.
        TTempXdg::WriteFile(path, QStringLiteral("an older file, replaced\r\n"));

        SaveHelpIds(path, window);

        const QStringList lines = HelpIdLines(path);
        // The first 13 lines are the main window's header and controls in a fixed order.
        QCOMPARE(lines.mid(0, 13), (QStringList{
            "// Form: FormMain", "HELPMAIN_FormMain=100001;", "HELPMAIN_StatusBar=100011;",
            "HELPMAIN_ScrollBoxParameters=100012;", "HELPMAIN_ToolBar=100005;", "HELPMAIN_PanelBottom=0;",
            "HELPMAIN_MemoInstructions=100009;", "HELPMAIN_ProgressBar=100010;", "HELPMAIN_PanelTop=0;",
            "HELPMAIN_EditHost=100006;", "HELPMAIN_EditUser=100007;", "HELPMAIN_EditPassword=100008;",
            "HELPMAIN_MenuItemFile=100020;"}));
        // The menu entries take their actions' contexts.
        QVERIFY(lines.contains("HELPMAIN_FileRegisterExtention=100028;"));
        const qsizetype properties = lines.indexOf("// Form: FormProperties");
        const qsizetype browseType = lines.indexOf("// Form: FormBrowseType");
        // The properties header must come after the main window's fixed lines, and the browse-type
        // header after it.
        QVERIFY(13 < properties && properties < browseType);
        // Starting at 1 skips the main header. Each other line must carry the prefix of the
        // section it falls in, judged by its index against the two header positions.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (i == properties || i == browseType)
                continue;
            const char* prefix = i < properties ? "HELPMAIN_" : i < browseType ? "HELPPROP_" : "HELPBRW_";
            QVERIFY2(lines[i].startsWith(QLatin1String(prefix)) && lines[i].endsWith(';'), qPrintable(lines[i]));
        }
        QCOMPARE(lines[properties + 1], "HELPPROP_FormProperties=200001;");
        QCOMPARE(lines[browseType + 1], "HELPBRW_FormBrowseType=300001;");
        QVERIFY(lines.contains("HELPMAIN_FileStop=100029;"));
        // Popup entries are named menu items that take their actions' contexts.
        for (const char* entry : {"HELPPROP_StringGridParameters=200002;", "HELPPROP_MemoComments=200004;",
                                  "HELPPROP_ButtonCancel=200006;", "HELPPROP_Browser1=200013;",
                                  "HELPPROP_Moveup1=200011;", "HELPPROP_Movedown1=200012;"})
            QVERIFY2(lines.indexOf(entry) > properties && lines.indexOf(entry) < browseType, entry);
        for (const char* entry : {"HELPBRW_RadioButtonNoBrowse=300005;", "HELPBRW_StringGridFilters=300008;",
                                  "HELPBRW_Moveup1=300003;", "HELPBRW_Movedown1=300004;", "HELPBRW_ButtonOK=300009;"})
            QVERIFY2(lines.indexOf(entry) > browseType, entry);
        // No entry's name may begin with "Action".
        QVERIFY(!lines.join('\n').contains("_Action"));
        // Labels, tool buttons, popup menus as a whole and Qt's inner parts are absent.
        for (const QString& line : lines)
            QVERIFY2(!QRegularExpression("_(Label|ToolButton|PopupMenu|MainMenu|qt_)").match(line).hasMatch(),
                     qPrintable(line));

        QCOMPARE(prompts.Asked().size(), 1);
        // The text and the path are joined by a single carriage return.
        QCOMPARE(prompts.LastAsked().Text, QStringLiteral("Help Ids saved to file \r") + path);
        QCOMPARE(prompts.LastAsked().Caption, QStringLiteral("Help IDS"));
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Information);
        QCOMPARE(prompts.LastAsked().Buttons, TMsgButtons(TMsgButton::OK));
    }

    // The form holds named and unnamed parts, menus and actions; only those that end up in the
    // three expected lines are written.
    void unnamedPartsAndWhatTheyHoldAreAbsent()
    {
        QWidget form;
        form.setObjectName("FormTest");
        auto* named = new QLineEdit(&form);
        named->setObjectName("EditNamed");
        auto* unnamed = new QWidget(&form);
        auto* inside = new QLineEdit(unnamed);
        inside->setObjectName("EditInsideUnnamed");
        // This context is nonzero, yet the edit is still left out because its parent has no name.
        SetHelpContext(inside, 7);
        auto* bar = new QMenuBar(&form);
        bar->setObjectName("MainMenu");
        QMenu* menu = bar->addMenu("&Menu");
        menu->setObjectName("MenuItemTop");
        SetHelpContext(menu, 42);
        menu->addAction("no name");
        QAction* item = menu->addAction("named");
        item->setObjectName("MenuItemNamed");
        auto* loose = new QAction("not in a menu", &form);
        loose->setObjectName("ActionLoose");
        form.addAction(loose);
        // Reparented to the form after being added to the menu, the named entry is still listed,
        // with context 0.
        item->setParent(&form);

        // An in-memory device, so no file on disk is needed.
        QBuffer file;
        file.open(QIODevice::WriteOnly);
        WriteHelpIds(form, file, "P_");
        QCOMPARE(LinesOf(file.data()), (QStringList{"P_FormTest=0;", "P_EditNamed=0;", "P_MenuItemNamed=0;"}));
    }

    void switchExportsBeforeTheScriptOpens()
    {
        TTempXdg xdg;
        const QString bin = xdg.Root() + QStringLiteral("/bin");
        WriteScriptFile(bin + QStringLiteral("/a.ftp"));
        // It stays null until the window is built, so message boxes raised during construction
        // record no script.
        const TFormMain* shown = nullptr;
        TRecordingPrompts prompts(shown);
        // The switch is matched regardless of case and is given twice, so the export runs twice
        // and the script named between the switches is still opened.
        TFormMain window(ProgramIn(bin, {"/helpid", "a.ftp", "/HelpID"}));
        shown = &window;
        window.show();

        QCOMPARE(prompts.Boxes.size(), 2);
        for (const auto& box : prompts.Boxes) {
            QCOMPARE(box.Caption, QStringLiteral("Help IDS"));
            QCOMPARE(box.Text, QStringLiteral("Help Ids saved to file \r") + bin + QStringLiteral("/vellomat.HID"));
            // No script was open at any box, which shows each export came before the script was
            // opened.
            QCOMPARE(box.OpenScript, QString());
        }
        QCOMPARE(window.Script().GetFileName(), bin + QStringLiteral("/a.ftp"));
        QCOMPARE(HelpIdLines(bin + QStringLiteral("/vellomat.HID")).first(), QStringLiteral("// Form: FormMain"));
    }

    void fileThatCannotBeCreatedIsReportedAndTheStartGoesOn()
    {
        TTempXdg xdg;
        // A folder of the file's name means the file cannot be created.
        QVERIFY(QDir().mkpath(xdg.Root() + QStringLiteral("/vellomat.HID")));   // a folder in its way
        WriteScriptFile(xdg.Root() + QStringLiteral("/a.ftp"));
        TScriptedPrompts prompts;
        prompts.AnswerMessage(TMsgButton::OK);
        TFormMain window(ProgramIn(xdg.Root(), {"/HELPID", "a.ftp"}));
        window.show();

        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        QVERIFY2(prompts.LastAsked().Text.contains(xdg.Root() + QStringLiteral("/vellomat.HID")),
                 qPrintable(prompts.LastAsked().Text));
        // The failed export does not stop the start, because the script named on the command line
        // is opened anyway.
        QCOMPARE(window.Script().GetFileName(), xdg.Root() + QStringLiteral("/a.ftp"));
    }
};

QTEST_MAIN(TestDoHelpIds)
#include "tst_dohelpids.moc"
