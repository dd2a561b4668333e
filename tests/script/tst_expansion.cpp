#include "script/FTPclass.h"
#include "script/Placeholders.h"

#include <QtTest>

class TestExpansion : public QObject {
    Q_OBJECT
private slots:
    void classifiesLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("argument");
        QTest::newRow("put any case") << "put A B" << int(ckPut) << "A B";
        QTest::newRow("get") << "GET r.txt l.txt " << int(ckGet) << "r.txt l.txt";
        QTest::newRow("lcd after blanks") << " \t LcD  /tmp/x " << int(ckLcd) << "/tmp/x";
        QTest::newRow("lcmd") << "LCMD ls -l > out" << int(ckLcmd) << "ls -l > out";
        QTest::newRow("lcd is not lcmd") << "LCDX a" << int(ckServer) << "";
        QTest::newRow("put alone") << "PUT" << int(ckServer) << "";
        QTest::newRow("put and tab") << "PUT\ta b" << int(ckServer) << "";
        QTest::newRow("server") << "MKD PUT " << int(ckServer) << "";
        QTest::newRow("empty") << "" << int(ckServer) << "";
    }
    void classifiesLines()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, argument);
        TFTPset script;
        QCOMPARE(int(script.GetCommandKind(line)), kind);
        QCOMPARE(script.GetCommandArgument(line), argument);
    }

    void splitsTransferNames_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("two names") << "PUT a.txt b.txt" << "a.txt" << "b.txt";
        QTest::newRow("rest is second") << "PUT a.txt my b.txt" << "a.txt" << "my b.txt";
        QTest::newRow("both quoted") << "PUT \"my a.txt\" \"my b.txt\"" << "my a.txt" << "my b.txt";
        QTest::newRow("second after one blank") << "GET \"r x\"  l.txt" << "r x" << "l.txt";
        QTest::newRow("no separator") << "GET \"r x\"l.txt" << "r x" << ".txt";
        QTest::newRow("quoted kept inner blanks") << "PUT \" a \" b" << " a " << "b";
        QTest::newRow("only quoted") << "GET \"remote file.txt\"" << "remote file.txt" << "";
        QTest::newRow("second quoted") << "PUT local.txt \" r y.txt \" tail" << "local.txt" << "r y.txt";
        QTest::newRow("one unquoted") << "PUT a.txt" << "" << "";
        QTest::newRow("unclosed quote") << "PUT \"a b" << "" << "";
        QTest::newRow("no argument") << "PUT " << "" << "";
    }
    void splitsTransferNames()
    {
        QFETCH(QString, line);
        QString first = "stale", second = "stale";
        TFTPset().SplitTransferNames(line, first, second);
        QTEST(first, "first");
        QTEST(second, "second");
    }

    void expandsPlaceholders_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        const QString file = "/srv/scripts/nightly.ftp";
        QTest::newRow("any case") << "" << "CWD %%DIR%%:%%Dir%%" << "CWD /pub/x:/pub/x";
        QTest::newRow("unknown and lone marks") << "" << "SITE %%nosuch%% 50%%" << "SITE %%nosuch%% 50%%";
        QTest::newRow("later in one pass") << "" << "%%first%%" << "[/pub/x] later";
        QTest::newRow("earlier in second pass") << "" << "%%second%%" << "again /pub/x";
        QTest::newRow("fileflr") << file << "%%fileflr%%upload.log" << "/srv/scripts/upload.log";
        QTest::newRow("fileflr unsaved") << "" << "%%fileflr%%upload.log" << "upload.log";
        QTest::newRow("fileflr relative") << "x.ftp" << "%%FILEFLR%%a" << "a";
        QTest::newRow("value as is") << "" << "%%spaced%%|" << " a \"b\" |";
    }
    void expandsPlaceholders()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, text);
        TFTPset script;
        script.SetFileName(fileName);
        script.SetParameter("dir", "", "/pub/x", "");
        script.SetParameter("first", "", "[%%dir%%] %%later%%", "");
        script.SetParameter("later", "", "later", "");
        script.SetParameter("second", "", "again %%dir%%", "");
        script.SetParameter("spaced", "", " a \"b\" ", "");
        QTEST(script.ExpandParameters(text), "expanded");
    }

    void scriptParameterHidesBuiltIn()
    {
        TFTPset script;
        script.SetFileName("/a/b.ftp");
        QCOMPARE(script.BuiltInParameterValue(0), QString("/a/"));
        script.SetParameter("FileFlr", "", "/mine/", "");
        script.SetCommand(0, "LCD %%fileflr%%", true);
        QCOMPARE(script.GetExpandedCommand(0), QString("LCD /mine/"));
        QCOMPARE(script.GetExpandedCommand(1), QString());
        QCOMPARE(script.BuiltInParameterName(1) + script.BuiltInParameterValue(1), QString());
    }

    // Values that name themselves have no finite expansion; every one of
    // these must return, with the text reached.
    void selfReferenceStops_data()
    {
        QTest::addColumn<QString>("aValue");
        QTest::addColumn<QString>("bValue");
        QTest::newRow("grows") << "x%%a%%" << "";
        QTest::newRow("same length") << "%%A%%" << "";
        QTest::newRow("through another") << "(%%b%%)" << "[%%a%%]";
        QTest::newRow("swap") << "%%b%%" << "%%a%%";
    }
    void selfReferenceStops()
    {
        QFETCH(QString, aValue);
        QFETCH(QString, bValue);
        TFTPset script;
        script.SetParameter("a", "", aValue, "");
        script.SetParameter("b", "", bValue, "");
        const QString expanded = script.ExpandParameters("CWD %%a%%");
        QVERIFY(expanded.startsWith("CWD "));
        QVERIFY(expanded.size() <= 4 + 5 + TPlaceholderReplacer::MaxGrowth);
        const QString replaced = script.ReplacePlaceholder("%%a%%", "a", aValue);
        QVERIFY(replaced.size() <= 5 + TPlaceholderReplacer::MaxGrowth);
    }

    void replacerStopsAtItsBudget()
    {
        TPlaceholderReplacer growing("%%a%%");
        QVERIFY(!growing.Replace("a", "xx%%a%%"));
        QVERIFY(growing.Exhausted());
        QCOMPARE(growing.Text().count(u'x'), 2 * TPlaceholderReplacer::MaxReplacements);
        TPlaceholderReplacer huge("%%a%%");
        QVERIFY(!huge.Replace("a", QString(TPlaceholderReplacer::MaxGrowth + 1, u'y') + "%%a%%"));
        QCOMPARE(huge.Text(), QString("%%a%%"));
        QVERIFY(!huge.Replace("b", "z"));
    }
};

QTEST_APPLESS_MAIN(TestExpansion)
#include "tst_expansion.moc"
