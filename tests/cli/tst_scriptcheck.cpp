// --check without the program: the warnings for values that reach a local
// command line, which runs through the shell.

#include "cli/ScriptCheck.h"
#include "script/FTPclass.h"

#include <QTest>

class TestScriptCheck : public QObject {
    Q_OBJECT

private slots:
    void shellCharactersInLocalCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("parameters");   // name=value, in list order
        QTest::addColumn<QStringList>("warnings");
        const QString warning = "  warning: the value of parameter %1 holds shell characters (%2) and runs through the shell";
        QTest::newRow("command substitution") << "LCMD gzip %%file%%" << QStringList{"file=x$(id);y.log"}
                                              << QStringList{warning.arg("file", "$;")};
        QTest::newRow("through another value") << "LCMD cat %%Outer%%" << QStringList{"outer=[%%inner%%]", "inner=a`b`|c"}
                                               << QStringList{warning.arg("inner", "`|")};
        QTest::newRow("quotes, redirection, line break")
            << "LCMD echo %%a%% %%b%%" << QStringList{"a=it's \"x\"", "b=1>2\nrm &"}
            << QStringList{warning.arg("a", "'\""), warning.arg("b", ">\\n&")};
        QTest::newRow("plain name") << "LCMD gzip %%file%%" << QStringList{"file=report 2024 (v2).txt"} << QStringList();
        QTest::newRow("not a local command") << "GET %%file%% x" << QStringList{"file=a;b"} << QStringList();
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
        const TScriptCheck check = CheckScript(script, "127.0.0.1", QDir::tempPath());
        const QStringList found = check.Lines.filter("warning:");
        QCOMPARE(found, warnings);
        QCOMPARE(check.Warnings, warnings.size());
    }
};

QTEST_APPLESS_MAIN(TestScriptCheck)
#include "tst_scriptcheck.moc"
