// --check without the program: the warnings for values that reach a local
// command line, which runs through the shell.

#include "cli/ScriptCheck.h"
#include "script/FTPclass.h"

#include <QTemporaryDir>
#include <QTest>

// Each data row goes straight to CheckScript, without a server or the program running, and only
// the output lines that contain "warning:" are compared.
class TestScriptCheck : public QObject {
    Q_OBJECT

private slots:
    void shellCharactersInLocalCommands_data()
    {
        QTest::addColumn<QString>("command");
        // Each entry is split at its first '='; section(…, 1) runs to the end, so a value keeps
        // any later '='.
        QTest::addColumn<QStringList>("parameters");   // name=value, in list order
        QTest::addColumn<QStringList>("warnings");
        const QString warning = "  warning: the value of parameter %1 holds shell characters (%2) and runs through the shell";
        QTest::newRow("command substitution") << "LCMD gzip %%file%%" << QStringList{"file=x$(id);y.log"}
                                              << QStringList{warning.arg("file", "$;")};
        // The line refers to %%Outer%% while the parameter is named outer, and the warning names
        // inner, whose value reaches the line only through outer's value.
        QTest::newRow("through another value") << "LCMD cat %%Outer%%" << QStringList{"outer=[%%inner%%]", "inner=a`b`|c"}
                                               << QStringList{warning.arg("inner", "`|")};
        QTest::newRow("quotes, redirection, line break")
            << "LCMD echo %%a%% %%b%%" << QStringList{"a=it's \"x\"", "b=1>2\nrm &"}
            << QStringList{warning.arg("a", "'\""), warning.arg("b", ">\\n&")};
        // Spaces, digits and parentheses alone give no warning.
        QTest::newRow("plain name") << "LCMD gzip %%file%%" << QStringList{"file=report 2024 (v2).txt"} << QStringList();
        // The same shell characters draw no warning when the command is not LCMD.
        QTest::newRow("not a local command") << "GET %%file%% x" << QStringList{"file=a;b"} << QStringList();
        // A parameter that the line never uses is not checked.
        QTest::newRow("not in the line") << "LCMD ls" << QStringList{"file=a;b"} << QStringList();
    }
    void shellCharactersInLocalCommands()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, parameters);
        QFETCH(QStringList, warnings);
        TFTPset script;
        for (const QString& parameter : parameters)
            script.SetParameter(parameter.section('=', 0, 0), "", parameter.section('=', 1), "");
        script.SetCommand(0, command, false);
        // The local folder given here is where relative local paths in the script are resolved.
        const TScriptCheck check = CheckScript(script, "127.0.0.1", QDir::tempPath());
        const QStringList found = check.Lines.filter("warning:");
        QCOMPARE(found, warnings);
        // The warning count must match the number of warning lines, so none is counted twice or
        // left unshown.
        QCOMPARE(check.Warnings, warnings.size());
    }

    // What a run would find missing on this side, following LCD.
    void localFiles_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("warnings");
        const QString noFolder = "  warning: the local folder %1 does not exist";
        QTest::newRow("GET into a folder that exists") << QStringList{"GET a.txt sub/a.txt", "GET *.txt sub"}
                                                       << QStringList();
        // %1 stands for the temporary folder and is filled in by localFiles.
        QTest::newRow("GET into a missing folder") << QStringList{"GET a.txt nosuch/a.txt"}
                                                   << QStringList{noFolder.arg("%1/nosuch")};
        QTest::newRow("GET a pattern into a missing folder") << QStringList{"GET *.txt nosuch"}
                                                             << QStringList{noFolder.arg("%1/nosuch")};
        // After LCD sub, relative names resolve from sub, so sub/b.txt points at sub/sub, which
        // does not exist.
        QTest::newRow("GET after LCD") << QStringList{"LCD sub", "GET a.txt a.txt", "GET b.txt sub/b.txt"}
                                       << QStringList{noFolder.arg("%1/sub/sub")};
        // data[1].txt exists, so it is taken literally, while data[2].txt does not, so it is a
        // pattern that matches nothing.
        QTest::newRow("PUT of a name with brackets") << QStringList{"PUT data[1].txt x", "PUT data[2].txt ."}
                                                     << QStringList{"  warning: no local file matches %1/data[2].txt"};
        // Both nosuch paths fail, sub/site passes because sub exists, and the unknown option gives
        // one warning of its own.
        QTest::newRow("MIRROR of a missing tree, into a missing folder, with a bad option")
            << QStringList{"MIRROR -R nosuch site", "MIRROR site nosuch/site", "MIRROR site sub/site", "MIRROR --fast a b"}
            << QStringList{noFolder.arg("%1/nosuch"), noFolder.arg("%1/nosuch"),
                           "  warning: MIRROR cannot run: unknown option \"--fast\""};
    }
    void localFiles()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, warnings);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        // Opening the file for writing creates it empty, which is all the bracket rows need.
        QFile data(folder.filePath("data[1].txt"));
        QVERIFY(data.open(QIODevice::WriteOnly));
        TFTPset script;
        for (int i = 0; i < commands.size(); ++i)
            script.SetCommand(i, commands[i], false);
        const TScriptCheck check = CheckScript(script, "127.0.0.1", folder.path());
        // Rows without %1 are left as written.
        for (QString& warning : warnings)
            warning = warning.arg(folder.path());
        QCOMPARE(check.Lines.filter("warning:"), warnings);
    }
};

QTEST_APPLESS_MAIN(TestScriptCheck)
#include "tst_scriptcheck.moc"
