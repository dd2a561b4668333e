/*
 * Checks ToCommaText and FromCommaText, which join a string list into one comma-separated line and
 * split such a line back. Writing quotes an item that holds a blank, comma, tab or quote, doubles
 * inner quotes, and writes a lone empty item as a pair of quotes. Reading trims blanks around
 * items, also splits at unquoted spaces, stops at a NUL, and drops an empty last item. The
 * round-trip rows therefore keep their last item non-empty, because a list ending in an empty item
 * reads back one item short.
 */
#include "script/CommaText.h"

#include <QtTest>

class TestCommaText : public QObject {
    Q_OBJECT
private slots:
    void writes_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringList{"a", "b"} << "a,b";
        QTest::newRow("space quotes") << QStringList{"CWD %%dir%%", "0"} << "\"CWD %%dir%%\",0";
        QTest::newRow("inner quotes doubled")
            << QStringList{"PUT \"my file.txt\" remote.txt", "1"}
            << "\"PUT \"\"my file.txt\"\" remote.txt\",1";
        QTest::newRow("leading blanks") << QStringList{"  PUT a b", "1"} << "\"  PUT a b\",1";
        QTest::newRow("comma and tab") << QStringList{"a,b", "t\tx"} << "\"a,b\",\"t\tx\"";
        QTest::newRow("empty items") << QStringList{"", "x", ""} << ",x,";
        // A lone empty item written bare would give an empty text, which reads back as no items at
        // all.
        QTest::newRow("one empty item") << QStringList{""} << "\"\"";
    }
    void writes()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(ToCommaText(items), text);
    }

    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << "a,b" << QStringList{"a", "b"};
        QTest::newRow("blanks around") << " \t a , b \r" << QStringList{"a", "b"};
        // An unquoted space ends an item the way a comma does, so "a b,c" gives three items.
        QTest::newRow("space ends item") << "a b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("empty first and middle") << ",x,,y" << QStringList{"", "x", "", "y"};
        // A trailing comma gives no empty last item, so ",x," written above reads back as two
        // items, not three.
        QTest::newRow("empty last is lost") << "a," << QStringList{"a"};
        QTest::newRow("doubled quote") << "\"x\"\"y\",1" << QStringList{"x\"y", "1"};
        QTest::newRow("doubled quote last") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
        // A quote that never closes runs to the end of the text and keeps the commas inside it.
        QTest::newRow("unterminated quote") << "\"open, end" << QStringList{"open, end"};
        // Text right after a closing quote starts a new item.
        QTest::newRow("text after quote") << "\"a\"b" << QStringList{"a", "b"};
        QTest::newRow("nothing") << "" << QStringList{};
        QTest::newRow("only blanks") << "  \t" << QStringList{};
        QTest::newRow("NUL ends text") << QString("a,b") + QChar(0) + ",c" << QStringList{"a", "b"};
        QTest::newRow("NUL first") << QString(QChar(0)) + "a" << QStringList{};
    }
    void reads()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(FromCommaText(text), items);
    }

    void roundTripsItemsWithNonEmptyLast_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::newRow("parameter") << QStringList{"Remote folder", "/pub", "."};
        QTest::newRow("quotes and commas") << QStringList{"\"", ",", "\"\"a, b\""};
        QTest::newRow("empty inside") << QStringList{"", "", "x"};
        QTest::newRow("unicode") << QStringList{"Größe ✓", "1"};
    }
    void roundTripsItemsWithNonEmptyLast()
    {
        QFETCH(QStringList, items);
        QCOMPARE(FromCommaText(ToCommaText(items)), items);
    }
};

QTEST_APPLESS_MAIN(TestCommaText)
#include "tst_commatext.moc"
