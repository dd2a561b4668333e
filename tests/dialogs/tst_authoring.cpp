// Writing a script from scratch in the main window, as a user does: the
// Properties dialog (with a Browse type on the way), Save As, Open again, and
// a run against a real FTP server.

#include "DialogProbe.h"
#include "run/RunWindow.h"
#include "support/ui/ModalDriver.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Settings handed to RunWindow so the main window starts with changes allowed. The Properties
// dialog it opens is then editable, unlike the bare RunWindow in
// withoutPermissionTheScriptOnlyShows.
const QStringList AllowChange = {TTempXdg::SettingsKey(QStringLiteral("Settings")),
                                 QStringLiteral("\"AllowChange\"=dword:00000001")};
// The bytes written to the local notes file and expected back, byte for byte, at pub/notes.txt on
// the server after the run. The trailing newline is part of the comparison.
const QByteArray Notes = "Release 1.0\n";

// Adds a command line through the list's Ins key and the editor's Enter.
void AddCommand(QDialog& dialog, const QString& line)
{
    auto* list = Find<QListWidget>(dialog, "ListBoxCommands");
    // The list must hold the focus so that Ins reaches it. Ins then shows EditCommand for a new
    // line, which takes the typed text and commits it on Return.
    list->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(list, Qt::Key_Insert);
    auto* editor = Find<QLineEdit>(dialog, "EditCommand");
    QTest::keyClicks(editor, line);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Picks a file dialog with one filter for the current parameter row of the
// dialog.
void BrowseForText(QDialog& dialog)
{
    // The driver waits for FormBrowseType and then chooses File, types one filter row (description
    // in column 0, pattern in column 1 of row 1) and presses OK. It must exist before Ctrl+B,
    // because that opens the dialog modally and blocks until it closes.
    TModalDriver driver(QStringLiteral("FormBrowseType"), [](QDialog& d) {
        Find<QRadioButton>(d, "RadioButtonFile")->click();
        auto* filters = Find<TStringGrid>(d, "StringGridFilters");
        TypeIntoCell(*filters, 0, 1, QStringLiteral("Text files"));
        TypeIntoCell(*filters, 1, 1, QStringLiteral("*.txt"));
        Find<QPushButton>(d, "ButtonOK")->click();
    });
    // Ctrl+B goes to whatever has the focus, here the cell editor TypeIntoCell left open, so the
    // browse string goes to that cell's row. The Properties dialog is activated again afterwards
    // so that later keys reach it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::ControlModifier);
    ActivateForKeys(dialog);
}

// Uploads the local file notesPath into the server's folder "pub".
void AuthorScript(QDialog& dialog, const QString& notesPath)
{
    QTest::keyClicks(Find<QLineEdit>(dialog, "EditDefaultHost"), "ftp.example.org");
    QTest::keyClicks(Find<QLineEdit>(dialog, "EditDefaultUser"), "deploy");

    // Cells are addressed as (column, row), with row 0 the header. Row 1 gets the name notes, its
    // prompt and the local file path. Its browse type is chosen while row 1 is still current,
    // before row 2 is touched.
    auto* grid = Find<TStringGrid>(dialog, "StringGridParameters");
    TypeIntoCell(*grid, 0, 1, QStringLiteral("notes"));
    TypeIntoCell(*grid, 1, 1, QStringLiteral("Release notes"));
    TypeIntoCell(*grid, 2, 1, notesPath);
    BrowseForText(dialog);
    // Row 2 is the empty row that typing a name into row 1 added. It never gets a browse string,
    // as the later check of GetParameterBrowse(1) expects.
    TypeIntoCell(*grid, 0, 2, QStringLiteral("dir"));
    TypeIntoCell(*grid, 1, 2, QStringLiteral("Remote folder"));
    TypeIntoCell(*grid, 2, 2, QStringLiteral("pub"));

    AddCommand(dialog, QStringLiteral("CWD %%dir%%"));
    AddCommand(dialog, QStringLiteral("PUT \"%%notes%%\" notes.txt"));
    QTest::keyClick(Find<QListWidget>(dialog, "ListBoxCommands"), Qt::Key_I, Qt::ControlModifier);

    QTest::keyClicks(Find<QPlainTextEdit>(dialog, "MemoComments"), "Uploads the release notes.");
    Find<QPushButton>(dialog, "ButtonOK")->click();
}

} // namespace

class TestAuthoring : public QObject {
    Q_OBJECT

private slots:
    void aScriptWrittenInTheToolIsSavedOpenedAndRun()
    {
        RunWindow w(AllowChange);
        QString error;
        // RunPeer::start returns null on failure and puts the reason in error, which QVERIFY2
        // prints when it stops the test.
        const std::unique_ptr<RunPeer> server = RunPeer::start(QStringLiteral("pyftpdlib"), &error);
        QVERIFY2(server, qPrintable(error));
        // The returned local path becomes the notes parameter's value, so the run uploads this
        // very file.
        const QString notesPath = w.local.write(QStringLiteral("notes.txt"), Notes);
        ActivateForKeys(w.window);

        // Set up before the trigger, since FileProperties shows the dialog modally. Ran and
        // !TimedOut then show that AuthorScript reached OK.
        TModalDriver author(QStringLiteral("FormProperties"),
                            [&](QDialog& dialog) { AuthorScript(dialog, notesPath); });
        w.action("FileProperties")->trigger();
        QVERIFY(author.Ran() && !author.TimedOut());
        QVERIFY(w.window.Script().IsModified());
        // The panel shows the new parameters at once.
        QCOMPARE(ParameterControls(w.window).size(), 5);   // two labels and fields, one browse button

        // Save As takes the scripted answer instead of a real file dialog.
        const QString path = w.xdg.Root() + QStringLiteral("/release.ftp");
        w.prompts.AnswerSaveFile(path);
        w.action("FileSaveAs")->trigger();
        QVERIFY(QFileInfo::exists(path));

        // The host field is cleared before reopening, so the host compared afterwards can only
        // have come from the saved file.
        Edit(w.window, "EditHost")->clear();
        w.prompts.AnswerOpenFile(path);
        w.action("FileOpen")->trigger();
        // Unexpected counts prompts that had no scripted answer. Zero means Save As and Open asked
        // only what was scripted.
        QCOMPARE(w.prompts.Unexpected(), 0);

        const TFTPset& script = w.window.Script();
        QCOMPARE(Edit(w.window, "EditHost")->text(), QStringLiteral("ftp.example.org"));
        QCOMPARE(Edit(w.window, "EditUser")->text(), QStringLiteral("deploy"));
        QCOMPARE(script.ParameterCount(), 2);
        QCOMPARE(script.GetParameterName(0), QStringLiteral("notes"));
        QCOMPARE(script.GetParameterPrompt(0), QStringLiteral("Release notes"));
        // The grid row's description and pattern come back joined by "|" as the parameter's browse
        // string.
        QCOMPARE(script.GetParameterBrowse(0), QStringLiteral("Text files|*.txt"));
        QCOMPARE(script.GetParameterName(1), QStringLiteral("dir"));
        QCOMPARE(script.GetParameterBrowse(1), QString());
        QCOMPARE(script.CommandCount(), 2);
        QCOMPARE(script.GetCommand(0), QStringLiteral("CWD %%dir%%"));
        QVERIFY(!script.GetIgnoreError(0));
        QCOMPARE(script.GetCommand(1), QStringLiteral("PUT \"%%notes%%\" notes.txt"));
        QVERIFY(script.GetIgnoreError(1));
        QCOMPARE(Find<QPlainTextEdit>(w.window, "MemoInstructions")->toPlainText(),
                 QStringLiteral("Uploads the release notes."));

        // Connecting enables FileRun. Success is judged by the uploaded bytes on the server and by
        // the absence of any unscripted prompt.
        w.connectTo(*server);
        QVERIFY(w.action("FileRun")->isEnabled());
        QVERIFY(w.run());
        QCOMPARE(server->file(QStringLiteral("pub/notes.txt")), Notes);
        QCOMPARE(w.prompts.Unexpected(), 0);
    }

    void withoutPermissionTheScriptOnlyShows()
    {
        // Without the AllowChange setting the Properties dialog only shows the script. Typing into
        // the comment memo and pressing OK must then leave the script unmodified, with its comment
        // still the one WriteSimpleScript wrote.
        RunWindow w;
        const QString path = w.xdg.Root() + QStringLiteral("/one.ftp");
        WriteSimpleScript(path);
        TFormMain& window = w.window;
        window.OpenFile(path);

        TModalDriver view(QStringLiteral("FormProperties"), [](QDialog& d) {
            QTest::keyClicks(Find<QPlainTextEdit>(d, "MemoComments"), "typed");
            Find<QPushButton>(d, "ButtonOK")->click();
        });
        Action(window, "FileProperties")->trigger();
        QVERIFY(view.Ran() && !view.TimedOut());
        QVERIFY(!window.Script().IsModified());
        QCOMPARE(window.Script().GetComment(0), QStringLiteral("one.ftp"));
    }
};

QTEST_MAIN(TestAuthoring)
#include "tst_authoring.moc"
