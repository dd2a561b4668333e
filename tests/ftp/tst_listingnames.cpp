// Names out of listing lines, and the lines out of a listing's bytes.

#include "ftp/ListingNames.h"

#include <QStringList>
#include <QTest>

class TestListingNames : public QObject {
    Q_OBJECT

private slots:
    void factsLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << "type=file;size=12;modify=20261207101010; a.txt" << "a.txt";
        QTest::newRow("type not first, upper case") << "size=1;Type=FILE; b.txt" << "b.txt";
        QTest::newRow("blanks in the name") << "type=file; a b  c.txt" << "a b  c.txt";
        QTest::newRow("folder") << "type=dir;modify=20261207101010; sub" << "";
        QTest::newRow("current folder") << "type=cdir; ." << "";
        QTest::newRow("a fact that only ends in file") << "type=notfile; x" << "";
        QTest::newRow("no facts") << "a.txt" << "";
    }
    void factsLines()
    {
        QFETCH(QString, line);
        QTEST(FileNameOfFactsLine(line), "name");
    }

    void nameLines()
    {
        QCOMPARE(NameOfNameLine("a.txt"), QStringLiteral("a.txt"));
        QCOMPARE(NameOfNameLine("/files/sub/a.txt"), QStringLiteral("a.txt"));
    }

    void splitting()
    {
        QStringList lines{"kept"};
        SplitListing("one\r\ntwo\n\r\n\nthr\xc3\xa9\xc3\xa9", lines);
        QCOMPARE(lines, QStringList({"kept", "one", "two", QString::fromUtf8("thr\xc3\xa9\xc3\xa9")}));
    }
};

QTEST_GUILESS_MAIN(TestListingNames)
#include "tst_listingnames.moc"
