// The prompts interface: filter lists, the default extension of the save
// dialog, and what happens when no prompts are installed.

#include "platform/Prompts.h"
#include "support/ui/ScriptedPrompts.h"

#include <QtTest>

class TestPrompts : public QObject {
    Q_OBJECT

private slots:
    void filterListsBecomeQtNameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // Descriptions and patterns alternate, separated by "|". Each pair becomes "description
        // (patterns)" with the description kept as written, so one that already names its pattern
        // shows it twice, and "*.*" becomes "*".
        QTest::newRow("open dialog") << "FTP command set (*.ftp)|*.ftp|Any file (*.*)|*.*"
                                     << QStringList{"FTP command set (*.ftp) (*.ftp)", "Any file (*.*) (*)"};
        // Patterns separated by ";" and blanks become one space-separated list.
        QTest::newRow("several masks") << "Text|*.txt; *.log" << QStringList{"Text (*.txt *.log)"};
        // A description with no pattern after it is dropped, and so is a pair whose pattern is
        // empty. Text with no "|" at all gives no filters.
        QTest::newRow("description without pattern") << "Archives|*.zip|Dangling" << QStringList{"Archives (*.zip)"};
        QTest::newRow("empty pattern") << "Nothing||Text|*.txt" << QStringList{"Text (*.txt)"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("no bar") << "*.csv" << QStringList{};
    }

    void filterListsBecomeQtNameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(QtNameFilters(filter), expected);
    }

    void defaultExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("expected");
        // The extension is added only when the file name itself has none. A dot in a folder name
        // does not count. A trailing dot counts as no extension, and the extension goes after it
        // without doubling the dot. An empty default leaves the path as it is.
        QTest::newRow("added") << "/home/a/report" << "ftp" << "/home/a/report.ftp";
        QTest::newRow("own extension kept") << "/home/a/report.txt" << "ftp" << "/home/a/report.txt";
        QTest::newRow("dot in the folder only") << "/home/a.b/report" << "ftp" << "/home/a.b/report.ftp";
        QTest::newRow("trailing dot") << "/home/a/report." << "ftp" << "/home/a/report.ftp";
        QTest::newRow("no default") << "/home/a/report" << "" << "/home/a/report";
    }

    void defaultExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(QString, expected);
        QCOMPARE(WithDefaultExtension(path, ext), expected);
    }

    void saveDialogAddsTheDefaultExtension()
    {
        TScriptedPrompts prompts;
        TFileDialogOptions options;
        options.DefaultExt = QStringLiteral("ftp");
        // The scripted prompts answer the next save dialog with "/tmp/typed". The default
        // extension is added to that answer as it would be to a real dialog, and a cancelled
        // dialog gives an empty optional.
        prompts.AnswerSaveFile(QStringLiteral("/tmp/typed"));
        QCOMPARE(Prompts().SaveFileName(options), std::optional<QString>(QStringLiteral("/tmp/typed.ftp")));
        prompts.CancelSaveFile();
        QCOMPARE(Prompts().SaveFileName(options), std::optional<QString>());
    }

    void scriptedPromptsAreInstalledWhileTheyLive()
    {
        // Constructing TScriptedPrompts installs it as the global prompts, and its destructor puts
        // back whatever was there before. The pointer comparisons check both steps.
        TPrompts* before = &Prompts();
        {
            TScriptedPrompts prompts;
            QCOMPARE(&Prompts(), static_cast<TPrompts*>(&prompts));
        }
        QCOMPARE(&Prompts(), before);
    }

    void withoutInstalledPromptsEveryQuestionIsCancelled()
    {
        QVERIFY(!InstallPrompts(nullptr));
        const TMsgButtons yesNoCancel = TMsgButton::Yes | TMsgButton::No | TMsgButton::Cancel;
        // With no prompts installed, each message box is logged as a warning "title: text" and
        // answered with Cancel when offered, with No when there is no Cancel, and with OK when
        // that is the only button. ignoreMessage expects each warning and keeps it out of the log;
        // the file and folder dialogs give nothing.
        QTest::ignoreMessage(QtWarningMsg, "Warning: Save?");
        QCOMPARE(Prompts().MessageBox(QStringLiteral("Save?"), QStringLiteral("Warning"), TMsgIcon::Warning,
                                      yesNoCancel), TMsgButton::Cancel);
        QTest::ignoreMessage(QtWarningMsg, "Q: Go on?");
        QCOMPARE(Prompts().MessageBox(QStringLiteral("Go on?"), QStringLiteral("Q"), TMsgIcon::Question,
                                      TMsgButton::Yes | TMsgButton::No), TMsgButton::No);
        QTest::ignoreMessage(QtWarningMsg, "vellomat: Failed");
        QCOMPARE(Prompts().MessageBox(QStringLiteral("Failed"), QStringLiteral("vellomat"), TMsgIcon::Error,
                                      TMsgButton::OK), TMsgButton::OK);
        QVERIFY(!Prompts().OpenFileName({}));
        QVERIFY(!Prompts().SaveFileName({}));
        QVERIFY(!Prompts().BrowseFolder(QStringLiteral("/tmp")));
    }
};

QTEST_APPLESS_MAIN(TestPrompts)
#include "tst_prompts.moc"
