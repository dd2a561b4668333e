// What the main window opens by itself: the script of the command line or the
// one beside the program, and files dropped on it.

#include "MainWindowProbe.h"
#include "support/ui/ScriptedPrompts.h"
#include "support/ui/TempXdg.h"

#include <QMimeData>

namespace {

// Makes the current folder folder while it lives.
class TCurrentFolder {
public:
    // Saves the current folder before switching, so the destructor can restore it. The startup
    // tests resolve relative arguments against the folder set here.
    explicit TCurrentFolder(const QString& folder) : FOld(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~TCurrentFolder() { QDir::setCurrent(FOld); }

private:
    QString FOld;
};

// Sends a drag-enter and then a drop carrying the URLs, in the same order a real drag delivers
// them.
void Drop(QWidget& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // If the window rejects the enter event, QVERIFY returns from this helper and the drop is
    // never sent. The calling test is still marked failed.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
}

} // namespace

class TestMainStartup : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the command-line arguments and the script expected to open, relative to the
    // root. An empty expected path means the window stays untitled.
    void commandLineChoosesTheStartupScript_data()
    {
        // Paths are relative to the test's root folder: "bin" holds the
        // program, "work" is the current folder.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("opened");   // empty: none
        // "a.ftp" exists both in "bin" and in "work", so this row shows that a bare name is looked
        // up beside the program rather than in the current folder.
        QTest::newRow("bare name beside the program") << QStringList{"a.ftp"} << "bin/a.ftp";
        // Only "work" holds "sub/a.ftp", so a name with a folder part resolves against the current
        // folder.
        QTest::newRow("relative folder from the current folder") << QStringList{"sub/a.ftp"} << "work/sub/a.ftp";
        // The test replaces '@' with the root, which makes this argument an absolute path.
        QTest::newRow("absolute path") << QStringList{"@/elsewhere/b.ftp"} << "elsewhere/b.ftp";
        QTest::newRow("several: the last wins") << QStringList{"a.ftp", "@/elsewhere/b.ftp"} << "elsewhere/b.ftp";
        QTest::newRow("none: the script named like the program") << QStringList{} << "bin/vellomat.ftp";
        // A missing file leaves the window untitled; it does not fall back to the script beside
        // the program.
        QTest::newRow("missing file: untitled") << QStringList{"missing.ftp"} << "";
        // The switch is recognised without regard to case ("/helpid" here, "/HelpId" below) and is
        // never taken as a script name.
        QTest::newRow("/HELPID is not a file") << QStringList{"/helpid"} << "bin/vellomat.ftp";
        QTest::newRow("/HelpId then a script") << QStringList{"/HelpId", "a.ftp"} << "bin/a.ftp";
    }

    void commandLineChoosesTheStartupScript()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, opened);
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString root = xdg.Root();
        // Writes a one-command script at every place a row might open, so a wrong lookup opens
        // some other existing file instead of failing for lack of one.
        for (const char* script : {"bin/a.ftp", "bin/vellomat.ftp", "work/a.ftp", "work/sub/a.ftp",
                                   "elsewhere/b.ftp"})
            WriteSimpleScript(root + QLatin1Char('/') + QLatin1String(script));
        for (QString& argument : arguments)
            argument.replace(QLatin1Char('@'), root);
        // The current folder must be set before the window is built and shown, because the
        // expected paths depend on it.
        TCurrentFolder current(root + QStringLiteral("/work"));

        TFormMain window(ProgramIn(root + QStringLiteral("/bin"), arguments));
        window.show();

        if (opened.isEmpty()) {
            QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));
            QVERIFY(window.Script().GetFileName().isEmpty());
        } else {
            // The full path is compared, not just the name, so opening the same name from another
            // folder fails here.
            QCOMPARE(window.Script().GetFileName(), root + QLatin1Char('/') + opened);
            QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : ") + QFileInfo(opened).fileName());
            // One command shows the file was actually loaded, not only named.
            QCOMPARE(window.Script().CommandCount(), 1);
        }
        // The help-id export, when asked for, is the only message.
        for (const auto& question : prompts.Asked())
            QCOMPARE(question.Caption, QStringLiteral("Help IDS"));
    }

    // The root holds no script named like the program, so nothing opens and no message appears.
    void withoutArgumentsOrDefaultScriptTheWindowIsUntitled()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : Untitled"));
        QVERIFY(prompts.Asked().isEmpty());
    }

    void droppedFileOpensWithItsWholePath()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        // Longer than 144 characters, so a cut name would name another file.
        const QString longFolder = xdg.Root() + QLatin1Char('/') + QString(60, QLatin1Char('f')) + QLatin1Char('/')
                                   + QString(60, QLatin1Char('g'));
        const QString path = longFolder + QStringLiteral("/dropped.ftp");
        // Guards the premise: with a shorter path, a cut name would still be the right file and
        // the test would prove nothing.
        QVERIFY(path.size() > 144);
        WriteSimpleScript(path, QStringLiteral("drop.example.org"));
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();

        Drop(window, {QUrl::fromLocalFile(path)});
        QCOMPARE(window.Script().GetFileName(), path);
        QCOMPARE(window.windowTitle(), QStringLiteral("FTP script : dropped.ftp"));
        // The host written into the dropped script reaches the host field, so the contents were
        // loaded, not just the name taken.
        QCOMPARE(Edit(window, "EditHost")->text(), QStringLiteral("drop.example.org"));
        QVERIFY(prompts.Asked().isEmpty());
    }

    void twoDroppedFilesAreRefused()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString a = xdg.Root() + QStringLiteral("/a.ftp");
        const QString b = xdg.Root() + QStringLiteral("/b.ftp");
        WriteSimpleScript(a);
        WriteSimpleScript(b);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();

        // The answer is queued before the drop because the error message is modal and appears
        // during the drop.
        prompts.AnswerMessage(TMsgButton::OK);
        Drop(window, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text, QStringLiteral("Can only open one file."));
        QCOMPARE(prompts.LastAsked().Caption, QStringLiteral("Open"));
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        // After refusing two files, neither is opened.
        QVERIFY(window.Script().GetFileName().isEmpty());
    }

    void dropAsksBeforeDroppingAModifiedDocument()
    {
        TTempXdg xdg;
        TScriptedPrompts prompts;
        const QString path = xdg.Root() + QStringLiteral("/a.ftp");
        WriteSimpleScript(path);
        TFormMain window(ProgramIn(xdg.Root()));
        window.show();
        // Changing a comment modifies the document, so the following drops must ask before
        // replacing it.
        window.Script().SetComment(0, QStringLiteral("unsaved"));

        // Cancel keeps the modified document; no file name is set.
        prompts.AnswerMessage(TMsgButton::Cancel);
        Drop(window, {QUrl::fromLocalFile(path)});
        QVERIFY(window.Script().GetFileName().isEmpty());

        // No discards the changes, and the dropped file then opens.
        prompts.AnswerMessage(TMsgButton::No);
        Drop(window, {QUrl::fromLocalFile(path)});
        QCOMPARE(window.Script().GetFileName(), path);
        QCOMPARE(prompts.Unexpected(), 0);
    }
};

QTEST_MAIN(TestMainStartup)
#include "tst_mainstartup.moc"
