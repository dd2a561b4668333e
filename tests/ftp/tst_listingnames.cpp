// Names out of listing lines, and which of them may be taken.

#include "ftp/ListingNames.h"

#include <QStringList>
#include <QTest>

// Each _data slot feeds its test slot one listing line or name per row.
class TestListingNames : public QObject {
    Q_OBJECT

private slots:
    // A name is given only for a line whose type fact is exactly file. The fact may stand anywhere
    // and be written in any case; other types give an empty name.
    void factsLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << "type=file;size=12;modify=20261207101010; a.txt" << "a.txt";
        QTest::newRow("type not first, upper case") << "size=1;Type=FILE; b.txt" << "b.txt";
        QTest::newRow("blanks in the name") << "type=file; a b  c.txt" << "a b  c.txt";
        QTest::newRow("folder") << "type=dir;modify=20261207101010; sub" << "";
        QTest::newRow("current folder") << "type=cdir; ." << "";
        // The type value is compared whole, so notfile is not a file.
        QTest::newRow("a fact that only ends in file") << "type=notfile; x" << "";
        QTest::newRow("no facts") << "a.txt" << "";
    }
    void factsLines()
    {
        QFETCH(QString, line);
        QTEST(FileNameOfFactsLine(line), "name");
    }

    // Only the folder that was listed comes off: "a/b.txt" in a listing
    // of another folder names no file of it.
    void nameLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("bare") << "a.txt" << "" << "a.txt";
        // The listed folder is taken off the front of the line, with or without its trailing
        // slash, and the root "/" leaves a bare name.
        QTest::newRow("listed folder") << "/files/sub/a.txt" << "/files/sub" << "a.txt";
        QTest::newRow("listed folder with a slash") << "sub/a.txt" << "sub/" << "a.txt";
        QTest::newRow("root") << "/a.txt" << "/" << "a.txt";
        QTest::newRow("another folder") << "a/b.txt" << "" << "a/b.txt";
        // Only the listed folder comes off, so a deeper path keeps its subfolder.
        QTest::newRow("deeper than listed") << "sub/x/a.txt" << "sub" << "x/a.txt";
        // The folder must be followed by a slash in the line; matching "sub" as the start of
        // "subway" is not enough.
        QTest::newRow("prefix of a longer name") << "subway/a.txt" << "sub" << "subway/a.txt";
    }
    void nameLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, folder);
        QTEST(NameOfNameLine(line, folder), "name");
    }

    // A plain name is a single non-empty path part, not "." or "..", with no slash and no control
    // character.
    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("file") << "a b.txt" << true;
        // Dots and brackets are allowed, even at the start.
        QTest::newRow("brackets and dots") << "..rep[1].txt" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("absolute") << "/home/u/victim.txt" << false;
        QTest::newRow("climbs") << "../../x/PWNED.txt" << false;
        QTest::newRow("in a folder") << "a/b.txt" << false;
        // The NUL, CR, LF, ESC and C1 rows each put one control character into the name, and each
        // must fail.
        QTest::newRow("NUL") << QStringLiteral("a%1b").arg(QChar(0)) << false;
        QTest::newRow("CR") << "a\rb" << false;
        QTest::newRow("LF") << "a\nb" << false;
        QTest::newRow("ESC") << "\x1b]0;title\x07" << false;
        QTest::newRow("C1") << QString::fromUtf8("a\xc2\x9b" "b") << false;
    }
    void plainNames()
    {
        QFETCH(QString, name);
        QTEST(IsPlainFileName(name), "plain");
    }
};

// The tests run with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestListingNames)
#include "tst_listingnames.moc"
