/*
 * Tests TProfileFile, which parses INI-style text held in memory and rewrites it. Values are found
 * by section and key regardless of case, lines it does not recognise are kept byte for byte, and
 * writes change the first matching line or append to the section or the text. Each test builds a
 * profile from a string and reads or writes through ReadString, ReadSectionKeys,
 * ReadSectionEntries, WriteString and EraseSection. It then compares ToText with the exact
 * expected output, whose lines always end in CRLF.
 */
#include "script/ProfileFile.h"

#include <QtTest>

class TestProfileFile : public QObject {
    Q_OBJECT
private slots:
    // Each row is a line placed under [Sec] and the value ReadString must return. Blanks around
    // key and value are trimmed. Only one outer pair of matching quotes is removed, so "k=""v"""
    // gives "v" still in quotes. Mixed or lone quotes stay, and the value starts after the first
    // '='.
    void readsValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "k=v" << "v";
        QTest::newRow("blanks around") << " k \t= v w \t" << "v w";
        QTest::newRow("double quotes") << "k=\" v \"" << " v ";
        QTest::newRow("single quotes") << "k='v'" << "v";
        QTest::newRow("only one pair") << "k=\"\"v\"\"" << "\"v\"";
        QTest::newRow("mixed quotes kept") << "k=\"v'" << "\"v'";
        QTest::newRow("lone quote kept") << "k=\"" << "\"";
        QTest::newRow("first equals") << "k=a=b" << "a=b";
        QTest::newRow("empty") << "k=" << "";
        QTest::newRow("key case") << "K=v" << "v";
    }
    void readsValue()
    {
        QFETCH(QString, line);
        QFETCH(QString, value);
        // The header is written as [Sec] but looked up as sec, so every row also checks that
        // section names match regardless of case.
        const TProfileFile profile("[Sec]\r\n" + line + "\r\n");
        QCOMPARE(profile.ReadString("sec", "k", "default"), value);
    }

    void missingGivesDefault()
    {
        const TProfileFile profile("[a]\r\nk=v\r\n");
        QCOMPARE(profile.ReadString("a", "other", "d"), QString("d"));
        QCOMPARE(profile.ReadString("b", "k", "d"), QString("d"));
        // A profile built without text has no sections, so reads fall back to the default and key
        // lists come back empty.
        QCOMPARE(TProfileFile().ReadString("a", "k", "d"), QString("d"));
        QVERIFY(TProfileFile().ReadSectionKeys("a").isEmpty());
    }

    // Lines before the first section, lines without "=" and blank lines are
    // no keys, but survive a rewrite byte for byte.
    void keepsForeignLines()
    {
        // The preamble, the keyless "=nameless", the blank line and the spaced header must all
        // come back unchanged from ToText. [ Other ] lists no keys because its only line has no
        // '='.
        const QString text = "; preamble\r\nx=1\r\n[S]\r\nnot a key\r\n=nameless\r\n\r\n"
                             "k = v\r\n[ Other ]\r\n  odd  line\r\n";
        TProfileFile profile(text);
        QCOMPARE(profile.ReadSectionKeys("S"), QStringList{"k"});
        QCOMPARE(profile.ReadSectionKeys("other"), QStringList{});
        QCOMPARE(profile.ToText(), text);
    }

    void lfOnlyAndUnterminatedLastLine()
    {
        // A bare LF, a CRLF and an unterminated last line are each accepted as line ends. ToText
        // ends every line in CRLF, adding one after b=2.
        TProfileFile profile("[S]\na=1\r\nb=2");
        QCOMPARE(profile.ReadString("S", "a", ""), QString("1"));
        QCOMPARE(profile.ReadString("S", "b", ""), QString("2"));
        QCOMPARE(profile.ToText(), QString("[S]\r\na=1\r\nb=2\r\n"));
    }

    void firstDuplicateWins()
    {
        // Sections and keys repeat here, ignoring case. Reads see only the first [S] and its first
        // k, so K=3 and the whole [s] copy never show in ReadString or ReadSectionKeys.
        TProfileFile profile("[S]\r\nk=1\r\nj=2\r\nK=3\r\n[s]\r\nk=4\r\nnew=5\r\n");
        QCOMPARE(profile.ReadSectionKeys("S"), (QStringList{"k", "j"}));
        QCOMPARE(profile.ReadString("S", "K", ""), QString("1"));
        QCOMPARE(profile.ReadString("S", "new", "none"), QString("none"));
        // ReadSectionEntries gives the same view: two entries, k=1 then j=2, with Key and Value
        // turned into text by toString.
        const QList<TProfileFile::TEntry> entries = profile.ReadSectionEntries("s");
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].Key.toString() + entries[0].Value.toString(), QString("k1"));
        // Only the first k line is rewritten. The later K=3 line and the [s] copy stay as they
        // were in the text.
        profile.WriteString("S", "k", "9");
        QCOMPARE(profile.ToText(), QString("[S]\r\nk=9\r\nj=2\r\nK=3\r\n[s]\r\nk=4\r\nnew=5\r\n"));
    }

    void writesInPlaceOrAtSectionEnd()
    {
        // A rewritten key keeps its line and its original spelling (k, though written as K). A new
        // key goes after the section's last key line, ahead of the blank line, and a new section
        // is appended at the end.
        TProfileFile profile("[A]\r\nk=old\r\n\r\n[B]\r\nx=1\r\n");
        QCOMPARE(profile.ReadString("A", "k", ""), QString("old"));
        profile.WriteString("a", "K", "newer");
        profile.WriteString("a", "K", "new");
        profile.WriteString("A", "added", "v w");
        profile.WriteString("C", "c", "3");
        QCOMPARE(profile.ToText(),
                 QString("[A]\r\nk=new\r\nadded=v w\r\n\r\n[B]\r\nx=1\r\n[C]\r\nc=3\r\n"));
        QCOMPARE(profile.ReadString("A", "added", ""), QString("v w"));
        QCOMPARE(profile.ReadString("A", "k", ""), QString("new"));
        QCOMPARE(profile.ReadSectionKeys("A"), (QStringList{"k", "added"}));
    }

    void eraseRemovesEveryCopyOfTheSection()
    {
        TProfileFile profile("[A]\r\nk=1\r\n[B]\r\nb=1\r\n[a]\r\nk=2\r\nz=3\r\n");
        // Every section matching A regardless of case is dropped with all its lines, here both [A]
        // and [a]. The later write therefore starts a fresh [A] at the end.
        profile.EraseSection("A");
        QCOMPARE(profile.ToText(), QString("[B]\r\nb=1\r\n"));
        profile.WriteString("A", "k", "new");
        QCOMPARE(profile.ReadSectionKeys("A"), QStringList{"k"});
        QCOMPARE(profile.ToText(), QString("[B]\r\nb=1\r\n[A]\r\nk=new\r\n"));
    }

    // The 16 KiB key list and 2047-character values of the old profile
    // functions dropped commands and cut lines.
    void listsEveryKeyAndWholeValues()
    {
        // 20000 keys and a 100000-character value go through ToText and a fresh parse, so neither
        // the key list nor a value may be capped.
        TProfileFile profile;
        for (int i = 0; i < 20000; ++i)
            profile.WriteString("Commands", QString::number(i), QString::number(i * 7));
        const QString longValue(100000, u'x');
        profile.WriteString("Long", "v", longValue);
        const TProfileFile reread(profile.ToText());
        const QStringList keys = reread.ReadSectionKeys("Commands");
        QCOMPARE(keys.size(), 20000);
        QCOMPARE(keys.last(), QString("19999"));
        QCOMPARE(reread.ReadString("Commands", "19999", ""), QString::number(19999 * 7));
        QCOMPARE(reread.ReadString("Long", "v", ""), longValue);
    }
};

// No QCoreApplication is created; TProfileFile works on strings alone.
QTEST_APPLESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
