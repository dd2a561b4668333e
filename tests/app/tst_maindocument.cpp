// The document life of the main window: the enabling rules, Open, New, Save,
// Save As with its overwrite question, and the save question before a
// document is dropped.

#include "MainWindowProbe.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Drives the main window through its document actions and checks the results against scripted
// prompt answers and the files written to disk. Each test creates a temporary settings root with
// TTempXdg and a TScriptedPrompts that answers file dialogs and message boxes from answers queued
// before the triggering action and records every question asked. It then builds a TFormMain on
// that root. AllowEditing must run before the window is constructed to turn editing on. FileBytes
// reads a file back for content checks and yields an empty array when the file cannot be opened,
// so a missing file simply fails a contains() check.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes AllowChange as dword 1 under the Settings key, and every caller does this before
// TFormMain is built; without it New, Save and Save As start disabled, as the first-start test in
// the settings suite shows.
void AllowEditing(const TTempXdg& xdg)
{
    xdg.WriteUserSettings({TTempXdg::SettingsKey(QStringLiteral("Settings")),
                           QStringLiteral("\"AllowChange\"=dword:00000001")});
}

} // namespace

// Each slot owns its TTempXdg, TScriptedPrompts and window, so no state carries from one test to
// the next.
class TestMainDocument : public QObject {
    Q_OBJECT

private slots:
    // Run is enabled only when a script is loaded and the host, user and password fields are all
    // non-empty.
    void runNeedsACommandHostUserAndPassword()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString path = xdg.Root() + QStringLiteral("/one.ftp");
        WriteSimpleScript(path);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QAction* run = Action(window, "FileRun");
        QLineEdit* host = Edit(window, "EditHost");
        QLineEdit* user = Edit(window, "EditUser");
        QLineEdit* password = Edit(window, "EditPassword");

        QTest::keyClicks(host, "h");
        QTest::keyClicks(user, "u");
        QTest::keyClicks(password, "p");
        QVERIFY(!run->isEnabled());   // no script, no command

        // OpenFile loads the script directly, so no Open dialog is asked and no answer needs
        // queuing.
        window.OpenFile(path);
        QVERIFY(run->isEnabled());
        // Clearing one field at a time shows that any single empty field disables Run; restoring
        // the text re-enables it, so each pass starts from an enabled state.
        for (QLineEdit* field : {host, user, password}) {
            const QString text = field->text();
            field->clear();
            QVERIFY2(!run->isEnabled(), qPrintable(field->objectName()));
            field->setText(text);
            QVERIFY(run->isEnabled());
        }
        // The password is the single character "p", so one real Backspace empties it, showing
        // typed edits feed the rule as well as setText.
        QTest::keyClick(password, Qt::Key_Backspace);
        QVERIFY(!run->isEnabled());
    }

    void openShowsTheScriptAndItsDefaults()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // Two different folders let the second Open's initial folder be told apart from the first
        // script's folder.
        const QString withHost = xdg.Root() + QStringLiteral("/scripts/with-host.ftp");
        const QString without = xdg.Root() + QStringLiteral("/other/no-host.ftp");
        WriteSimpleScript(withHost, QStringLiteral("ftp.example.org"), QStringLiteral("deploy"));
        WriteSimpleScript(without);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        // A typed host is expected to be replaced by the script's non-empty default.
        Edit(window, "EditHost")->setText(QStringLiteral("typed.example.org"));

        prompts.AnswerOpenFile(withHost);
        Action(window, "FileOpen")->trigger();
        // Exactly one question is asked: the Open dialog, with no save question, because nothing
        // was modified.
        QCOMPARE(prompts.Asked().size(), 1);
        const TFileDialogOptions asked = prompts.LastAsked().Options;
        QCOMPARE(asked.Filter, QStringLiteral("FTP command set (*.ftp)|*.ftp|Any file (*.*)|*.*"));
        QCOMPARE(asked.FilterIndex, 1);
        QCOMPARE(asked.InitialFolder, QDir::homePath());   // nothing opened before
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : with-host.ftp"));
        QCOMPARE(Edit(window, "EditHost")->text(), QStringLiteral("ftp.example.org"));
        QCOMPARE(Edit(window, "EditUser")->text(), QStringLiteral("deploy"));
        QCOMPARE(Find<QPlainTextEdit>(window, "MemoInstructions")->toPlainText(), QStringLiteral("with-host.ftp"));

        // Empty defaults leave the fields alone; the dialog opens where the
        // last script came from.
        Edit(window, "EditHost")->setText(QStringLiteral("typed.example.org"));
        prompts.AnswerOpenFile(without);
        Action(window, "FileOpen")->trigger();
        // The dialog now starts in root/scripts, the folder of with-host.ftp, not the folder of
        // the file about to be picked.
        QCOMPARE(prompts.LastAsked().Options.InitialFolder, xdg.Root() + QStringLiteral("/scripts"));
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : no-host.ftp"));
        QCOMPARE(Edit(window, "EditHost")->text(), QStringLiteral("typed.example.org"));
        // The user field still shows "deploy" from the first script because the second script's
        // defaults are empty.
        QCOMPARE(Edit(window, "EditUser")->text(), QStringLiteral("deploy"));

        // A cancelled Open dialog leaves the current document and its file name untouched.
        prompts.CancelOpenFile();
        Action(window, "FileOpen")->trigger();
        QCOMPARE(window.Script().GetFileName(), without);
        QCOMPARE(prompts.Unexpected(), 0);
    }

    // The folder last used is kept with the recent scripts for the next start.
    void openStartsInTheFolderOfTheLastScript()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString script = xdg.Root() + QStringLiteral("/scripts/a.ftp");
        WriteSimpleScript(script);
        // The temporary window is destroyed at the end of this statement, which stores the folder
        // of a.ftp; the second window reads it back at construction.
        TFormMain(ProgramIn(xdg.Root())).OpenFile(script);
        TFormMain window(ProgramIn(xdg.Root()));
        // The window need not be shown; the cancel answer only keeps the document unchanged while
        // the dialog's options are recorded.
        prompts.CancelOpenFile();
        Action(window, "FileOpen")->trigger();
        QCOMPARE(prompts.LastAsked().Options.InitialFolder, xdg.Root() + QStringLiteral("/scripts"));
    }

    void newReplacesTheDocumentAndKeepsHostAndUser()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // Editing must be allowed, or FileNew stays disabled and the trigger does nothing.
        AllowEditing(xdg);
        const QString path = xdg.Root() + QStringLiteral("/a.ftp");
        WriteSimpleScript(path, QStringLiteral("h.example.org"), QStringLiteral("u"));
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(path);

        // New asks no save question here because the document was just opened and is unmodified.
        Action(window, "FileNew")->trigger();
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));
        QVERIFY(window.Script().GetFileName().isEmpty());
        QCOMPARE(window.Script().CommandCount(), 0);
        // Host and user keep the values taken from the replaced script instead of being cleared.
        QCOMPARE(Edit(window, "EditHost")->text(), QStringLiteral("h.example.org"));
        QCOMPARE(Edit(window, "EditUser")->text(), QStringLiteral("u"));
        QVERIFY(Find<QPlainTextEdit>(window, "MemoInstructions")->toPlainText().isEmpty());
        QVERIFY(!Action(window, "FileRun")->isEnabled());
        QVERIFY(prompts.Asked().isEmpty());
    }

    void saveWritesTheNamedDocument()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        AllowEditing(xdg);
        const QString path = xdg.Root() + QStringLiteral("/a.ftp");
        WriteSimpleScript(path);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(path);
        // Setting a command marks the document modified and gives content to look for after the
        // save.
        window.Script().SetCommand(1, QStringLiteral("CWD /pub"), true);

        // With a file name already set, Save writes straight to it with no dialog or question.
        Action(window, "FileSave")->trigger();
        QVERIFY(!window.Script().IsModified());
        QVERIFY(prompts.Asked().isEmpty());
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : a.ftp"));
        // A separate TFTPset loads the file, proving the command reached disk and not just the
        // in-memory script.
        TFTPset reread;
        reread.SetFileName(path);
        reread.LoadFromFile();
        QCOMPARE(reread.GetCommand(1), QStringLiteral("CWD /pub"));
    }

    void saveAsAsksBeforeOverwriting()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        AllowEditing(xdg);
        const QString existing = xdg.Root() + QStringLiteral("/taken.ftp");
        // The existing file holds a known marker so an overwrite, or its absence, can be seen byte
        // for byte.
        TTempXdg::WriteFile(existing, QStringLiteral("precious"));
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        // Adding a comment to the untitled document marks it modified and gives content to find in
        // the saved file.
        window.Script().SetComment(0, QStringLiteral("new work"));

        // Cancel: nothing changes, neither the file nor the document.
        prompts.AnswerSaveFile(existing);
        // The answers are queued in asking order: the Save dialog picks the existing file, then
        // the overwrite question gets Cancel.
        prompts.AnswerMessage(TMsgButton::Cancel);
        Action(window, "FileSaveAs")->trigger();
        // Two questions: the Save dialog first, then the overwrite warning that names the full
        // path.
        QCOMPARE(prompts.Asked().size(), 2);
        const TScriptedPrompts::TQuestion dialog = prompts.Asked().first();
        QCOMPARE(dialog.Options.Title, QStringLiteral("Save FTP commands"));
        QCOMPARE(dialog.Options.Filter, QStringLiteral("FTP source file (*.ftp)|*.ftp"));
        QCOMPARE(dialog.Options.DefaultExt, QStringLiteral("ftp"));
        QCOMPARE(prompts.LastAsked().Text,
                 QStringLiteral("File\n%1\nalready exists, do you want to overwrite it?").arg(existing));
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Warning);
        QCOMPARE(prompts.LastAsked().Buttons, TMsgButton::OK | TMsgButton::Cancel);
        // After Cancel, the file still holds the marker and the document keeps no name.
        QCOMPARE(FileBytes(existing), QByteArray("precious"));
        QVERIFY(window.Script().GetFileName().isEmpty());
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));

        // OK: overwritten, renamed.
        prompts.AnswerSaveFile(existing);
        prompts.AnswerMessage(TMsgButton::OK);
        Action(window, "FileSaveAs")->trigger();
        // The saved form holds the comment under its index 0, so finding that text proves the
        // overwrite.
        QVERIFY(FileBytes(existing).contains("0=new work"));
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : taken.ftp"));
        QVERIFY(!window.Script().IsModified());
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void saveAsAddsTheExtensionBeforeLookingForTheFile()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        AllowEditing(xdg);
        const QString existing = xdg.Root() + QStringLiteral("/report.ftp");
        TTempXdg::WriteFile(existing, QStringLiteral("precious"));
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();

        // The picked name has no extension; the overwrite question is still asked and names
        // report.ftp, so DefaultExt is added before the existence check.
        prompts.AnswerSaveFile(xdg.Root() + QStringLiteral("/report"));
        prompts.AnswerMessage(TMsgButton::Cancel);
        Action(window, "FileSaveAs")->trigger();
        QCOMPARE(prompts.Asked().size(), 2);
        QVERIFY(prompts.LastAsked().Text.contains(existing));

        // No message answer is queued because fresh.ftp does not exist, so no overwrite question
        // may be asked; the file appears with the extension added.
        prompts.AnswerSaveFile(xdg.Root() + QStringLiteral("/fresh"));
        Action(window, "FileSaveAs")->trigger();
        QVERIFY(QFileInfo::exists(xdg.Root() + QStringLiteral("/fresh.ftp")));
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : fresh.ftp"));
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void failedSaveIsShownAndKeepsTheDocumentModified()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        AllowEditing(xdg);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.Script().SetComment(0, QStringLiteral("work"));
        // The folder does not exist, so writing there fails.
        const QString unreachable = xdg.Root() + QStringLiteral("/no such folder/x.ftp");

        prompts.AnswerSaveFile(unreachable);
        Action(window, "FileSaveAs")->trigger();
        // Two questions: the Save dialog and then an error message whose text carries the
        // unreachable path.
        QCOMPARE(prompts.Asked().size(), 2);
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        QVERIFY2(prompts.LastAsked().Text.contains(unreachable), qPrintable(prompts.LastAsked().Text));
        QVERIFY(window.Script().IsModified());
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));

        // The document keeps no name it could not be saved under: Save asks
        // for one again.
        const QString reachable = xdg.Root() + QStringLiteral("/x.ftp");
        prompts.AnswerSaveFile(reachable);
        // Key events reach the window only while it is active, so it is activated before Ctrl+S is
        // sent.
        QVERIFY(ActivateForKeys(window));
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        // The third question is another Save dialog, because the failed save left the document
        // untitled.
        QCOMPARE(prompts.Asked().size(), 3);
        QCOMPARE(prompts.LastAsked().Kind, TScriptedPrompts::TKind::SaveFile);
        QVERIFY(QFileInfo::exists(reachable));
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : x.ftp"));
    }

    // Columns: whether editing is allowed, whether the document was opened from a file or is
    // untitled, the answer to the save question, whether Save As picks a name, whether Open is
    // expected to replace the document, and whether the unsaved line is expected on disk. With Yes
    // but editing not allowed, nothing can be saved, so the document stays.
    void saveQuestionDecidesWhetherTheDocumentGoes_data()
    {
        QTest::addColumn<bool>("allowChange");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveAsPicks");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("saved");
        // The buttons are stored as int for the data column and turned back into TMsgButton when
        // queued.
        const int yes = int(TMsgButton::Yes), no = int(TMsgButton::No), cancel = int(TMsgButton::Cancel);
        QTest::newRow("cancel") << true << true << cancel << false << false << false;
        QTest::newRow("no discards") << true << true << no << false << true << false;
        QTest::newRow("yes saves") << true << true << yes << false << true << true;
        QTest::newRow("yes without editing stays") << false << true << yes << false << false << false;
        QTest::newRow("yes, untitled, save as cancelled") << true << false << yes << false << false << false;
        QTest::newRow("yes, untitled, save as picks") << true << false << yes << true << true << true;
    }

    void saveQuestionDecidesWhetherTheDocumentGoes()
    {
        QFETCH(bool, allowChange);
        QFETCH(bool, named);
        QFETCH(int, answer);
        QFETCH(bool, saveAsPicks);
        QFETCH(bool, replaced);
        QFETCH(bool, saved);
        TTempXdg xdg;
        TScriptedPrompts prompts;
        if (allowChange)
            AllowEditing(xdg);
        const QString current = xdg.Root() + QStringLiteral("/current.ftp");
        const QString savedAs = xdg.Root() + QStringLiteral("/saved-as.ftp");
        const QString next = xdg.Root() + QStringLiteral("/next.ftp");
        WriteSimpleScript(current);
        WriteSimpleScript(next);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        if (named)
            window.OpenFile(current);
        // A comment at index 5 marks the document modified in both the named and the untitled
        // case.
        window.Script().SetComment(5, QStringLiteral("unsaved line"));

        prompts.AnswerMessage(TMsgButton(answer));
        // Only an untitled document reaches the Save As dialog after Yes, so only then is a pick
        // or a cancel queued.
        if (!named)
            saveAsPicks ? prompts.AnswerSaveFile(savedAs) : prompts.CancelSaveFile();
        // The Open dialog is reached only once the document has gone, so its answer is queued only
        // in those rows; a zero Pending count then shows no queued answer went unused.
        if (replaced)
            prompts.AnswerOpenFile(next);
        Action(window, "FileOpen")->trigger();

        // Whatever the row, the first question asked is the save question.
        const TScriptedPrompts::TQuestion question = prompts.Asked().first();
        QCOMPARE(question.Text, QStringLiteral("Do you want to save changes?"));
        QCOMPARE(question.Icon, TMsgIcon::Warning);
        QCOMPARE(question.Buttons, TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel);
        QCOMPARE(prompts.Unexpected(), 0);
        QCOMPARE(prompts.Pending(), 0);
        // The document was replaced exactly when its file name is now next.ftp.
        QCOMPARE(window.Script().GetFileName() == next, replaced);
        if (!replaced)
            QVERIFY(window.Script().IsModified());
        // In the untitled rows the target is saved-as.ftp; when it was never written, FileBytes
        // gives empty bytes and contains() is false.
        const QString written = named ? current : savedAs;
        QCOMPARE(FileBytes(written).contains("unsaved line"), saved);
    }

    void closeAsksTheSameQuestion()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // Editing is not allowed here, so answering Yes cannot save.
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.Script().SetComment(0, QStringLiteral("unsaved"));

        prompts.AnswerMessage(TMsgButton::Cancel);
        Action(window, "FileExit")->trigger();
        // Cancel on Exit keeps the window open.
        QVERIFY(window.isVisible());

        // Yes without the right to save keeps the window open.
        prompts.AnswerMessage(TMsgButton::Yes);
        // close() returns false when the close is refused, and the change is still pending.
        QVERIFY(!window.close());
        QVERIFY(window.Script().IsModified());

        prompts.AnswerMessage(TMsgButton::No);
        // No discards the change, so close() now succeeds.
        QVERIFY(window.close());
        QCOMPARE(prompts.Unexpected(), 0);
    }

    void propertiesWithoutAChangeLeaveTheWindowAsItWas()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString path = xdg.Root() + QStringLiteral("/a.ftp");
        WriteSimpleScript(path);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        window.OpenFile(path);

        QVERIFY(Action(window, "FileProperties")->isEnabled());
        // TModalDriver waits for the modal dialog named FormProperties and runs the callback on
        // it; pressing OK with nothing edited.
        TModalDriver pressOK(QStringLiteral("FormProperties"),
                             [](QDialog& dialog) { Find<QPushButton>(dialog, "ButtonOK")->click(); });
        Action(window, "FileProperties")->trigger();
        // Ran shows the callback reached the dialog, and TimedOut being false shows it did so in
        // time.
        QVERIFY(pressOK.Ran() && !pressOK.TimedOut());
        // OK without an edit does not mark the document modified.
        QVERIFY(!window.Script().IsModified());
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : a.ftp"));
        QVERIFY(prompts.Asked().isEmpty());
    }

    void theTitleMarksUnsavedChanges()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        AllowEditing(xdg);
        const QString path = xdg.Root() + QStringLiteral("/a.ftp");
        WriteSimpleScript(path);
        // The path given to ProgramIn is opened at start, as the title shows before any action.
        TFormMain window(ProgramIn(xdg.Root(), {path}));
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : a.ftp"));
        QVERIFY(ActivateForKeys(window));

        TModalDriver comment(QStringLiteral("FormProperties"), [](QDialog& dialog) {
            // Typing into the comments changes the document.
            QTest::keyClicks(Find<QPlainTextEdit>(dialog, "MemoComments"), "more");
            Find<QPushButton>(dialog, "ButtonOK")->click();
        });
        Action(window, "FileProperties")->trigger();
        QVERIFY(comment.Ran() && !comment.TimedOut());
        // A leading asterisk marks unsaved changes.
        QCOMPARE(window.windowTitle(), QStringLiteral("*FTP script : a.ftp"));
        // The modal dialog took activation, so the window is activated again before Ctrl+S.
        QVERIFY(ActivateForKeys(window));
        // The document is named, so Ctrl+S saves with no dialog and the asterisk goes.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : a.ftp"));
        QVERIFY(prompts.Asked().isEmpty());
    }

    void hintsGoToTheStatusLineAndTooltipsAreShort()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        AllowEditing(xdg);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QAction* save = Action(window, "FileSaveAs");
        // Tooltips carry the short name while the longer description goes to the status tip.
        QCOMPARE(save->toolTip(), QStringLiteral("Save As"));
        QCOMPARE(save->statusTip(), QStringLiteral("Save current script file with different name"));
        QCOMPARE(Action(window, "FileRegisterExtention")->toolTip(), QStringLiteral("Register extension"));

        window.SetStatusMessage(QStringLiteral("Doing PWD"), true);
        // A status tip event stands in for hovering over an action; the hint temporarily replaces
        // the current status message.
        QStatusTipEvent hint(Action(window, "FileRun")->statusTip());
        QCoreApplication::sendEvent(&window, &hint);
        QStatusBar* bar = Find<QStatusBar>(window, "StatusBar");
        QCOMPARE(bar->currentMessage(), QStringLiteral("Run FTP script"));
        // An empty status tip ends the hint, and the earlier message shows again.
        QStatusTipEvent ended{QString()};
        QCoreApplication::sendEvent(&window, &ended);
        QCOMPARE(bar->currentMessage(), QStringLiteral("Doing PWD"));
    }
};

QTEST_MAIN(TestMainDocument)
#include "tst_maindocument.moc"
