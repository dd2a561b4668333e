/*
 * Checks how TFTPset sorts script lines into kinds and how it replaces %%name%% placeholders with
 * parameter values. GetCommandKind and GetCommandArgument classify a line, SplitTransferNames cuts
 * a transfer line into two names, and ExpandParameters and GetExpandedCommand do the replacing,
 * name by name in the order the parameters were set, with names matched without case. A built-in
 * fileflr placeholder stands for the script file's folder, and a script parameter of the same name
 * hides it. Passes repeat until the text stops changing, so chains of any length finish. A cycle,
 * or growth past TPlaceholderExpander::MaxGrowth, gives the text back as it was and clears the
 * complete flag.
 */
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
        // The keyword is matched without case, and the argument is the rest of the line with the
        // blanks around it trimmed.
        QTest::newRow("put any case") << "put A B" << int(ckPut) << "A B";
        QTest::newRow("get") << "GET r.txt l.txt " << int(ckGet) << "r.txt l.txt";
        QTest::newRow("lcd after blanks") << " \t LcD  /tmp/x " << int(ckLcd) << "/tmp/x";
        QTest::newRow("lcmd") << "LCMD ls -l > out" << int(ckLcmd) << "ls -l > out";
        // The keyword must be a whole word: "LCDX" is a server command and has no argument.
        QTest::newRow("lcd is not lcmd") << "LCDX a" << int(ckServer) << "";
        QTest::newRow("put alone") << "PUT" << int(ckServer) << "";
        // A tab after PUT does not count as the separator, and neither does PUT with nothing after
        // it, so the whole line goes to the server.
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
        // After a closing quote, one character is skipped whatever it is, so the "l" of "l.txt" is
        // lost. In the row above, the second blank is trimmed instead.
        QTest::newRow("no separator") << "GET \"r x\"l.txt" << "r x" << ".txt";
        QTest::newRow("quoted kept inner blanks") << "PUT \" a \" b" << " a " << "b";
        QTest::newRow("only quoted") << "GET \"remote file.txt\"" << "remote file.txt" << "";
        // A quoted first name keeps its inner blanks, but a quoted second name is trimmed, and
        // anything after its closing quote is dropped.
        QTest::newRow("second quoted") << "PUT local.txt \" r y.txt \" tail" << "local.txt" << "r y.txt";
        // When two names cannot be found, both outputs are set to empty strings.
        QTest::newRow("one unquoted") << "PUT a.txt" << "" << "";
        QTest::newRow("unclosed quote") << "PUT \"a b" << "" << "";
        QTest::newRow("no argument") << "PUT " << "" << "";
    }
    void splitsTransferNames()
    {
        QFETCH(QString, line);
        // The "stale" values show that both outputs are overwritten even when the result is empty.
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
        // With dir, first, later and second set in that order, the first pass turns "%%first%%"
        // into "[%%dir%%] %%later%%" and then, on later's turn, into "[%%dir%%] later". dir's turn
        // has already passed by then, so a second pass gives "[/pub/x] later".
        QTest::newRow("later in one pass") << "" << "%%first%%" << "[/pub/x] later";
        // second comes last in the list, and its value names dir, which comes first, so dir is
        // replaced only on the next pass.
        QTest::newRow("earlier in second pass") << "" << "%%second%%" << "again /pub/x";
        // fileflr is the script's folder with a trailing slash. It is empty when the script has no
        // file name or the name has no folder.
        QTest::newRow("fileflr") << file << "%%fileflr%%upload.log" << "/srv/scripts/upload.log";
        QTest::newRow("fileflr unsaved") << "" << "%%fileflr%%upload.log" << "upload.log";
        QTest::newRow("fileflr relative") << "x.ftp" << "%%FILEFLR%%a" << "a";
        QTest::newRow("value as is") << "" << "%%spaced%%|" << " a \"b\" |";
        // edge's value "%%dir" joins the "%%" that follows it in the text, forming "%%dir%%",
        // which a later pass expands.
        QTest::newRow("formed at a value's edge") << "" << "%%edge%%%%" << "/pub/x";
        // "%%" followed by "%%dir%%" still expands dir, and the lone mark in front is kept as it
        // is.
        QTest::newRow("lone mark before") << "" << "50%%%%dir%%" << "50%%/pub/x";
    }
    void expandsPlaceholders()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, text);
        TFTPset script;
        // An empty file name stands for a script that was never saved.
        script.SetFileName(fileName);
        script.SetParameter("dir", "", "/pub/x", "");
        script.SetParameter("first", "", "[%%dir%%] %%later%%", "");
        script.SetParameter("later", "", "later", "");
        script.SetParameter("second", "", "again %%dir%%", "");
        script.SetParameter("spaced", "", " a \"b\" ", "");
        script.SetParameter("edge", "", "%%dir", "");
        QTEST(script.ExpandParameters(text), "expanded");
    }

    // Each name in list order replaces all of its placeholders, left to
    // right, in what the names before it left.
    void namesApplyInListOrder_data()
    {
        QTest::addColumn<QStringList>("parameters");   // name=value, in list order
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        // With b first in the list, b claims "%%b%%" out of "%%a%%b%%", leaving "%%aVB", in which
        // a has no closing mark.
        QTest::newRow("later name's marks taken first") << QStringList{"b=VB", "a=VA"} << "%%a%%b%%" << "%%aVB";
        QTest::newRow("earlier name's marks taken first") << QStringList{"a=VA", "b=VB"} << "%%a%%b%%" << "VAb%%";
        QTest::newRow("leftmost first") << QStringList{"b=VB", "a=VA"} << "%%b%%a%%" << "VBa%%";
        // Replacements do not overlap: "%%a%%" at the start is replaced, the scan goes on after
        // it, finds "a", then the second "%%a%%", which gives "VA" + "a" + "VA".
        QTest::newRow("one name, overlapping") << QStringList{"a=VA"} << "%%a%%a%%a%%" << "VAaVA";
    }
    void namesApplyInListOrder()
    {
        QFETCH(QStringList, parameters);
        QFETCH(QString, text);
        TFTPset script;
        for (const QString& parameter : parameters)
            script.SetParameter(parameter.section('=', 0, 0), "", parameter.section('=', 1), "");
        QTEST(script.ExpandParameters(text), "expanded");
    }

    void scriptParameterHidesBuiltIn()
    {
        TFTPset script;
        script.SetFileName("/a/b.ftp");
        // Index 0 of the built-ins is fileflr, and an index past the built-ins gives an empty name
        // and an empty value.
        QCOMPARE(script.BuiltInParameterValue(0), QString("/a/"));
        // A script parameter named FileFlr, in any case, is used instead of the built-in.
        script.SetParameter("FileFlr", "", "/mine/", "");
        script.SetCommand(0, "LCD %%fileflr%%", true);
        QCOMPARE(script.GetExpandedCommand(0), QString("LCD /mine/"));
        // An index with no command expands to an empty string.
        QCOMPARE(script.GetExpandedCommand(1), QString());
        QCOMPARE(script.BuiltInParameterName(1) + script.BuiltInParameterValue(1), QString());
    }

    // The expansion follows every change of the parameters and of the file
    // name, made between two commands of a run.
    void expansionFollowsChanges()
    {
        TFTPset script;
        script.SetParameter("dir", "", "one", "");
        // With no file name, fileflr is empty, and %%new%% stays as it is until a parameter of
        // that name exists.
        script.SetCommand(0, "CWD %%fileflr%%%%dir%%%%new%%", false);
        QCOMPARE(script.GetExpandedCommand(0), QString("CWD one%%new%%"));
        // Every expansion reflects the current value, so a change made by index between two
        // commands takes effect at once.
        script.SetParameterValue(0, "two");
        QCOMPARE(script.GetExpandedCommand(0), QString("CWD two%%new%%"));
        script.SetParameter("new", "", "+", "");
        script.SetFileName("/s/x.ftp");
        QCOMPARE(script.GetExpandedCommand(0), QString("CWD /s/two+"));
        script.DeleteParameter(0);
        // Once dir is deleted, its placeholder stays in the text unexpanded.
        QCOMPARE(script.GetExpandedCommand(0), QString("CWD /s/%%dir%%+"));
        QTemporaryDir dir;
        QFile file(dir.filePath("p.ftp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The parameter's value is comma text: an empty prompt, the value "three", and the *EMPTY
        // marker as its browse item.
        file.write("[Parameters]\ndir=\",three,*EMPTY\"\n[Commands]\n1=CWD %%dir%%\n");
        file.close();
        script.SetFileName(file.fileName());
        // Loading replaces the parameters, and the same command then expands with the loaded
        // value.
        QVERIFY(script.LoadFromFile());
        QCOMPARE(script.GetExpandedCommand(0), QString("CWD three"));
    }

    // A chain longer than any fixed number of passes: each parameter names
    // the next, listed in chain order or against it.
    void chainExpandsFully_data()
    {
        QTest::addColumn<bool>("listedBackwards");
        QTest::newRow("names a later parameter") << false;
        QTest::newRow("names an earlier parameter") << true;
    }
    void chainExpandsFully()
    {
        QFETCH(bool, listedBackwards);
        // Listed forwards, each link is replaced on its own turn in a single pass. Listed
        // backwards, c0 is set last, so each pass reaches only one more link, and 300 passes are
        // needed.
        constexpr int kLinks = 300;
        TFTPset script;
        QString expected = "CWD ";
        for (int n = 0; n < kLinks; ++n) {
            const int i = listedBackwards ? kLinks - 1 - n : n;
            // The placeholders use an upper case C for the lower case parameter names, which also
            // checks that names match without case.
            const QString next = i + 1 < kLinks ? QString("%%C%1%%").arg(i + 1) : QString("end");
            script.SetParameter(QString("c%1").arg(i), "", QString("%1/").arg(i) + next, "");
            // The expected text follows the chain position n, whatever order the parameters were
            // set in.
            expected += QString("%1/").arg(n);
        }
        script.SetCommand(0, "CWD %%c0%%", false);
        bool complete = false;
        QCOMPARE(script.GetExpandedCommand(0, &complete), expected + "end");
        QVERIFY(complete);
    }

    // Expansions that cannot finish come back as given, marked incomplete.
    void incompleteExpansionIsReported_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("aValue");
        QTest::addColumn<QString>("bValue");
        // a's value contains a's own placeholder, so each pass makes the text longer.
        QTest::newRow("grows") << "CWD %%a%%" << "x%%a%%" << "";
        // "%%a%%" becomes "%%A%%" and back again: the length never changes, but the text never
        // settles.
        QTest::newRow("same length") << "CWD %%a%%" << "%%A%%" << "";
        QTest::newRow("through another") << "CWD %%b%%" << "(%%b%%)" << "[%%a%%]";
        QTest::newRow("swap") << "CWD %%a%%" << "%%b%%" << "%%a%%";
        // Nothing loops here, since b ends the chain, but a's value alone would push the text past
        // MaxGrowth, so the expansion is refused.
        QTest::newRow("longer than the bound")
            << "CWD %%a%%" << QString(TPlaceholderExpander::MaxGrowth, u'y') + "%%b%%" << "0123456789";
    }
    void incompleteExpansionIsReported()
    {
        QFETCH(QString, text);
        QFETCH(QString, aValue);
        QFETCH(QString, bValue);
        TFTPset script;
        script.SetParameter("a", "", aValue, "");
        script.SetParameter("b", "", bValue, "");
        // complete starts as true, so the test can see the expansion clear it.
        bool complete = true;
        QCOMPARE(script.ExpandParameters(text, &complete), text);
        QVERIFY(!complete);
        // A single replacement whose value contains the placeholder it replaces is refused as
        // well, and its text comes back unchanged.
        QCOMPARE(script.ReplacePlaceholder("%%a%%", "a", "x%%a%%"), QString("%%a%%"));
    }

    // Each level doubles the one below: the result is 2^levels characters.
    // Before the last name's turn the text holds 2^levels placeholders of
    // seven characters, which is what the bound weighs.
    void doublingStopsOnlyAtTheBound_data()
    {
        // At 17 levels the result is 131072 characters, and before the last name's turn the text
        // holds 131072 seven-character placeholders, 917504 characters. At 18 levels that is
        // 262144 placeholders, 1835008 characters, which is past the bound.
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("fits");
        QTest::newRow("0.9 million on the way") << 17 << true;
        QTest::newRow("1.8 million on the way") << 18 << false;
    }
    void doublingStopsOnlyAtTheBound()
    {
        QFETCH(int, levels);
        QFETCH(bool, fits);
        TFTPset script;
        for (int i = 0; i < levels; ++i)
            script.SetParameter(QString("d%1").arg(i), "", QString("%%d%1%%%%d%1%%").arg(i + 1), "");
        script.SetParameter(QString("d%1").arg(levels), "", "x", "");
        // complete starts opposite to the expected result, so the check proves that the expansion
        // set it.
        bool complete = !fits;
        const QString expanded = script.ExpandParameters("%%d0%%", &complete);
        QCOMPARE(complete, fits);
        QCOMPARE(expanded, fits ? QString(1 << levels, u'x') : QString("%%d0%%"));
    }

    // A 90 KB line with ten thousand placeholders of two thousand
    // parameters, half of whose values name another parameter.
    void largeLineExpandsWhole()
    {
        constexpr int kParameters = 2000;
        TFTPset script;
        for (int i = 0; i < kParameters; ++i)
            script.SetParameter(QString("p%1").arg(i), "",
                                i % 2 ? QString("<%%p%1%%>").arg(i - 1) : QString("v%1").arg(i), "");
        QString line = "SITE ", expected = "SITE ";
        for (int n = 0; n < 10000; ++n) {
            // 7919 shares no factor with 2000, so over 10000 placeholders each of the 2000
            // parameters is named exactly five times, scattered through the line.
            const int k = (n * 7919) % kParameters;
            line += QString("%%P%1%%.").arg(k);
            expected += (k % 2 ? QString("<v%1>").arg(k - 1) : QString("v%1").arg(k)) + ".";
        }
        QVERIFY(line.size() > 90000);
        script.SetCommand(0, line, false);
        bool complete = false;
        QCOMPARE(script.GetExpandedCommand(0, &complete), expected);
        QVERIFY(complete);
    }
};

QTEST_APPLESS_MAIN(TestExpansion)
#include "tst_expansion.moc"
