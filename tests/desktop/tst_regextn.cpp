// Registration of ".ftp" with the desktop, into temporary XDG folders, and
// the File menu entry that offers it.

#include "app/MainUnit.h"
#include "desktop/RegExtn.h"
#include "support/ui/FindControl.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

#include <QAction>
#include <QMenu>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QString FileType = QStringLiteral("Tallowby FTP command script");
const QString MimeType = QStringLiteral("application/x-tallowby-ftp-command-script");

// The files of a registration of ".ftp" below the temporary folders.
struct TFiles {
    // Each path lies below the temporary root: the two MIME packages and the desktop entry under
    // data, and the association list under config.
    explicit TFiles(const TTempXdg& xdg)
        : ExtensionPackage(xdg.Root() + "/data/mime/packages/ftp-extension.xml"),
          TypePackage(xdg.Root() + "/data/mime/packages/tallowby-ftp-command-script.xml"),
          DesktopEntry(xdg.Root() + "/data/applications/tallowby-ftp-command-script-open.desktop"),
          MimeApps(xdg.Root() + "/config/mimeapps.list")
    {
    }
    QString ExtensionPackage, TypePackage, DesktopEntry, MimeApps;
};

void Register(const QString& exeName, const QString& extension = QStringLiteral(".ftp"))
{
    // Registers with the verb "open"; the remaining arguments are left empty or 0.
    TRegisterExtensions().RegisterExtension(exeName, extension, FileType, QStringLiteral("open"), QString(),
                                            QString(), 0);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // Raw bytes are written, with no text conversion, after the folders are created.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool HaveMimeDatabaseTool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty();
}

} // namespace

class TestRegisterExtensions : public QObject {
    Q_OBJECT

private slots:
    void freshRegistrationWritesEveryPart_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("with the dot") << ".ftp";
        QTest::newRow("without the dot") << "ftp";
    }

    void freshRegistrationWritesEveryPart()
    {
        QFETCH(QString, extension);
        TTempXdg xdg;
        const TFiles files(xdg);
        TRegisterExtensions registration;
        // The extension must not be known before registering, with or without the dot.
        QVERIFY(!registration.IsRegistered(extension));

        Register(QStringLiteral("/opt/ftp tools/vellomat"), extension);

        const QString glob = TTempXdg::ReadFile(files.ExtensionPackage);
        QVERIFY2(glob.contains("type=\"" + MimeType + "\"") && glob.contains("pattern=\"*.ftp\""), qPrintable(glob));
        QVERIFY(TTempXdg::ReadFile(files.TypePackage).contains("<comment>" + FileType + "</comment>"));
        const QString entry = TTempXdg::ReadFile(files.DesktopEntry);
        // The path contains a space, so the command quotes it, and %f stands for the file.
        QVERIFY2(entry.contains("\nExec=\"/opt/ftp tools/vellomat\" %f\n"), qPrintable(entry));
        QVERIFY(entry.contains("\nMimeType=" + MimeType + ";\n"));
        QCOMPARE(TTempXdg::ReadFile(files.MimeApps),
                 "[Default Applications]\n" + MimeType + "=tallowby-ftp-command-script-open.desktop\n\n"
                 "[Added Associations]\n" + MimeType + "=tallowby-ftp-command-script-open.desktop;\n");

        // The checks below need the MIME database tool to be installed, so without it the test
        // stops here, once the written files have been checked.
        if (!HaveMimeDatabaseTool())
            QSKIP("update-mime-database is not installed");
        QVERIFY(registration.IsRegistered(".ftp"));
        // The check ignores case but matches the whole extension, so ".ft" is not registered.
        QVERIFY(registration.IsRegistered("FTP"));
        QVERIFY(!registration.IsRegistered(".ft"));
    }

    void defaultCommandQuotesTheProgram()
    {
        QCOMPARE(TRegisterExtensions::DefaultCommand("/a b/$x\"y`\\50%"), "\"/a b/\\$x\\\"y\\`\\\\50%%\" %f");
        TTempXdg xdg;
        Register(QStringLiteral("/opt/back\\slash/vellomat"));
        // The desktop entry escapes the backslash once more as a string value.
        const QString entry = TTempXdg::ReadFile(TFiles(xdg).DesktopEntry);
        // One backslash in the path becomes two in the command and four in the entry file.
        QVERIFY(entry.contains("Exec=\"/opt/back\\\\\\\\slash/vellomat\" %f\n"));
    }

    void extensionKnownFromSystemOrUserGlobs_data()
    {
        QTest::addColumn<QString>("globFile");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("registered");
        QTest::newRow("system globs2") << "share/mime/globs2" << "50:text/x-other:*.ftp" << true;
        QTest::newRow("user globs2, upper case") << "data/mime/globs2" << "50:text/x-other:*.FTP" << true;
        // A glob marked ":cs" matches case-sensitively, so "*.FTP" does not cover "ftp".
        QTest::newRow("case-sensitive other case") << "data/mime/globs2" << "50:text/x-other:*.FTP:cs" << false;
        QTest::newRow("old globs file") << "share/mime/globs" << "text/x-other:*.ftp" << true;
        // "*.ftps" is a longer extension and does not match "ftp".
        QTest::newRow("longer extension") << "share/mime/globs2" << "50:text/x-other:*.ftps" << false;
    }

    void extensionKnownFromSystemOrUserGlobs()
    {
        QFETCH(QString, globFile);
        QFETCH(QString, line);
        QFETCH(bool, registered);
        TTempXdg xdg;
        TTempXdg::WriteFile(xdg.Root() + "/" + globFile, "# header\n" + line + "\n");
        QCOMPARE(TRegisterExtensions().IsRegistered("ftp"), registered);
    }

    void leftoversOfAnEarlierRegistrationAreKept()
    {
        TTempXdg xdg;
        const TFiles files(xdg);
        // The desktop entry still points to an old place, and the list already names the type in
        // both sections, with odd spacing and CRLF in part.
        const QString oldEntry = "[Desktop Entry]\nType=Application\nName=vellomat\nExec=\"/old/place/vellomat\" %f\n"
                                 "MimeType=" + MimeType + ";\n";
        const QString oldApps = "[Added Associations]\ntext/plain=editor.desktop;\n" + MimeType
                                + " = old.desktop;\n\n[Default Applications]\r\nimage/png=viewer.desktop\r\n"
                                + MimeType + "=old.desktop\r\n";
        TTempXdg::WriteFile(files.DesktopEntry, oldEntry);
        TTempXdg::WriteFile(files.MimeApps, oldApps);

        // Only the MIME packages are written here; the existing entry and list stay byte for byte,
        // even though the program path has changed.
        Register(QStringLiteral("/new/place/vellomat"));

        QVERIFY(QFileInfo::exists(files.ExtensionPackage));
        QCOMPARE(TTempXdg::ReadFile(files.DesktopEntry), oldEntry);
        QCOMPARE(TTempXdg::ReadFile(files.MimeApps), oldApps);
    }

    void defaultApplicationJoinsTheUsersList()
    {
        TTempXdg xdg;
        const TFiles files(xdg);
        // Bytes that are no UTF-8 stay as they are.
        const QByteArray before = "[Default Applications]\nimage/png=vi\xe9wer.desktop\n\n"
                                  "[Added Associations]\ntext/plain=editor.desktop;\n";
        // The bytes go through raw so that the \xe9 byte, which is not valid UTF-8, reaches the
        // file unchanged.
        QVERIFY(WriteBytes(files.MimeApps, before));
        Register(QStringLiteral("/opt/vellomat"));
        QFile file(files.MimeApps);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new association is appended at the end of each existing section, and every other
        // byte is left as it was.
        QCOMPARE(file.readAll(), "[Default Applications]\nimage/png=vi\xe9wer.desktop\n" + MimeType.toUtf8()
                                     + "=tallowby-ftp-command-script-open.desktop\n\n"
                                       "[Added Associations]\ntext/plain=editor.desktop;\n"
                                     + MimeType.toUtf8() + "=tallowby-ftp-command-script-open.desktop;\n");
    }

    void menuOffersRegistrationOnlyWhileUnregistered()
    {
        if (!HaveMimeDatabaseTool())
            QSKIP("update-mime-database is not installed");
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window({xdg.Root() + "/bin/vellomat", {}});
        QMenu* file = Find<QMenu>(window, "MenuItemFile");
        QAction* action = Find<QAction>(window, "FileRegisterExtention");
        QVERIFY(file && action);

        // The signal is emitted directly, which runs the visibility update without opening the
        // menu.
        emit file->aboutToShow();
        QVERIFY(action->isVisible());
        action->trigger();
        // A successful registration raises no prompt, and its desktop entry runs the window's own
        // program path.
        QVERIFY(prompts.Asked().isEmpty());
        QVERIFY(TTempXdg::ReadFile(TFiles(xdg).DesktopEntry).contains(xdg.Root() + "/bin/vellomat\" %f"));

        emit file->aboutToShow();
        // Once registered, the entry is hidden at the next showing of the menu.
        QVERIFY(!action->isVisible());
    }

    void extensionOfAnotherProgramIsLeftAlone()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TTempXdg::WriteFile(xdg.Root() + "/share/mime/globs2", "50:text/x-other:*.ftp\n");
        TFormMain window({xdg.Root() + "/bin/vellomat", {}});
        QMenu* file = Find<QMenu>(window, "MenuItemFile");
        emit file->aboutToShow();
        // A system glob of another type already claims ".ftp", so the entry is hidden.
        QVERIFY(!Find<QAction>(window, "FileRegisterExtention")->isVisible());

        Find<QAction>(window, "FileRegisterExtention")->trigger();
        // Even a direct trigger writes nothing, so neither the user MIME folder nor the
        // association list is created.
        QVERIFY(!QDir(xdg.Root() + "/data/mime").exists());
        QVERIFY(!QFileInfo::exists(TFiles(xdg).MimeApps));
    }

    void unwritableFolderIsReportedInTheErrorBox()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // A file where the data folder should be: nothing can be created in it.
        QDir(xdg.Root()).rmdir("data");
        TTempXdg::WriteFile(xdg.Root() + "/data", "not a folder");
        TFormMain window({xdg.Root() + "/bin/vellomat", {}});
        // The answer must be set up before the trigger raises the error box.
        prompts.AnswerMessage(TMsgButton::OK);
        Find<QAction>(window, "FileRegisterExtention")->trigger();
        QCOMPARE(prompts.Asked().size(), 1);
        // The message names the first package path that could not be written.
        QVERIFY2(prompts.LastAsked().Text.startsWith("Cannot write \"" + xdg.Root() + "/data/mime/packages/"),
                 qPrintable(prompts.LastAsked().Text));
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        // After the failure, the association list is never written.
        QVERIFY(!QFileInfo::exists(TFiles(xdg).MimeApps));
    }
};

QTEST_MAIN(TestRegisterExtensions)
#include "tst_regextn.moc"
