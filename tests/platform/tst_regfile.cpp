// The registry export text: what it reads, and that a change rewrites only the
// lines it concerns.

#include "platform/RegFile.h"

#include <QtTest>

namespace {

// The key the tests read and write. Key names compare without regard to case, as the rows using
// lower-case forms show.
const QString Key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Tallowby Utilities Pty Ltd\\vellomat\\Settings");

// Joins lines with CRLF and ends the last with CRLF too, the line ends the writer produces.
QString Lines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Builds a file holding the version line, a blank line, the header of Key and the one given value
// line.
TRegFile SettingsWith(const QString& valueLine)
{
    return TRegFile::Parse(Lines({"Windows Registry Editor Version 5.00", "", "[" + Key + "]", valueLine}));
}

} // namespace

// Registers TRegValueType so it can be a column type of the data-driven rows.
Q_DECLARE_METATYPE(TRegValueType)

class TestRegFile : public QObject {
    Q_OBJECT

private slots:
    void readsValueLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::addColumn<TRegValueType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("number");
        const auto S = TRegValueType::String;
        const auto D = TRegValueType::DWord;
        // Each row gives the line read, the name it is looked up by, whether a value is found, and
        // its type with text or number. DWord rows compare only the number; other rows compare
        // only the text.
        QTest::newRow("string") << "\"LastSystem\"=\"ftp.example.org\"" << "LastSystem" << true << S << "ftp.example.org" << 0u;
        QTest::newRow("escapes") << "\"Path\"=\"C:\\\\dir \\\"quoted\\\"\"" << "Path" << true << S << "C:\\dir \"quoted\"" << 0u;
        QTest::newRow("name in other case") << "\"LASTSYSTEM\"=\"x\"" << "LastSystem" << true << S << "x" << 0u;
        QTest::newRow("dword") << "\"WindowState\"=dword:00000002" << "WindowState" << true << D << "" << 2u;
        // Eight hex digits are read as an unsigned 32-bit number, so a value with the top bit set
        // stays exactly as written.
        QTest::newRow("negative dword") << "\"Left\"=dword:ffffffec" << "Left" << true << D << "" << 0xffffffecu;
        // hex(2) data is read as two bytes per character, with the closing zero pair dropped,
        // which gives the text shown.
        QTest::newRow("expand string") << "\"Folder\"=hex(2):2f,00,74,00,00,00" << "Folder" << true
                                       << TRegValueType::ExpandString << "/t" << 0u;
        QTest::newRow("string as hex") << "\"Note\"=hex(1):61,00,0a,00,62,00,00,00" << "Note" << true << S
                                       << "a\nb" << 0u;
        // A type the reader does not interpret is kept as Other, with the raw data after "=" as
        // its text.
        QTest::newRow("other type") << "\"Bin\"=hex:01,02" << "Bin" << true << TRegValueType::Other
                                    << "hex:01,02" << 0u;
        // "@" is the unnamed value, looked up by an empty name.
        QTest::newRow("unnamed value") << "@=\"default\"" << "" << true << S << "default" << 0u;
        QTest::newRow("blanks around =") << "  \"Name\" = \"v\"  " << "Name" << true << S << "v" << 0u;
        // From here on no line yields a value: a deletion "=-", a dword that is not hex or has
        // more than eight digits, an unclosed quote, text after the closing quote, and hex bytes
        // that are not two hex digits.
        QTest::newRow("deletion") << "\"Gone\"=-" << "Gone" << false << S << "" << 0u;
        QTest::newRow("bad dword") << "\"WindowState\"=dword:zz" << "WindowState" << false << S << "" << 0u;
        QTest::newRow("dword too long") << "\"N\"=dword:123456789" << "N" << false << S << "" << 0u;
        QTest::newRow("unclosed string") << "\"Name\"=\"open" << "Name" << false << S << "" << 0u;
        QTest::newRow("text after string") << "\"Name\"=\"a\" b" << "Name" << false << S << "" << 0u;
        QTest::newRow("bad hex") << "\"Bin\"=hex:0x,zz" << "Bin" << false << S << "" << 0u;
    }

    void readsValueLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(bool, found);
        QFETCH(TRegValueType, type);
        QFETCH(QString, text);
        QFETCH(uint, number);
        const std::optional<TRegValue> value = SettingsWith(line).Value(Key, name);
        QCOMPARE(value.has_value(), found);
        if (!found)
            return;
        QCOMPARE(value->Type, type);
        if (type == TRegValueType::DWord)
            QCOMPARE(value->Number, number);
        else
            QCOMPARE(value->Text, text);
    }

    void hexDataGoesOnAfterABackslash()
    {
        // A backslash at the end of hex data continues it on the next line, whose leading blanks
        // are skipped. The three lines together make "/a", and the value after them is read
        // normally.
        const TRegFile file = TRegFile::Parse(Lines({"[" + Key + "]", "\"Folder\"=hex(2):2f,00,\\",
                                                     "  61,00,\\", "  00,00", "\"Next\"=\"n\""}));
        QCOMPARE(file.Value(Key, "Folder")->Text, QStringLiteral("/a"));
        QCOMPARE(file.Value(Key, "Next")->Text, QStringLiteral("n"));
    }

    // A backslash that no hex data follows ends the value; the line after
    // it is read as a line of its own.
    void backslashBeforeOtherLinesEndsTheData_data()
    {
        QTest::addColumn<QStringList>("after");
        QTest::newRow("value") << QStringList{"\"Next\"=\"n\""};
        QTest::newRow("key, value") << QStringList{"[" + Key + "]", "\"Next\"=\"n\""};
    }
    void backslashBeforeOtherLinesEndsTheData()
    {
        QFETCH(QStringList, after);
        const QStringList before{"[" + Key + "]", "\"Folder\"=hex(2):2f,00,\\"};
        const TRegFile file = TRegFile::Parse(Lines(before + after));
        // The data before the backslash stands alone and gives "/", and the next line is not taken
        // as hex. Names are listed in the order they first appear.
        QCOMPARE(file.Value(Key, "Folder")->Text, QStringLiteral("/"));
        QCOMPARE(file.Value(Key, "Next")->Text, QStringLiteral("n"));
        QCOMPARE(file.ValueNames(Key), (QStringList{"Folder", "Next"}));
    }

    void deletionRemovesWhatWasReadBefore_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::newRow("the key") << Key;
        // Deleting a key removes everything under it as well. The parent is given in lower case,
        // so the match ignores case.
        QTest::newRow("a key above") << "hkey_current_user\\software\\tallowby utilities pty ltd";
    }
    void deletionRemovesWhatWasReadBefore()
    {
        QFETCH(QString, deleted);
        const QString sub = Key + "\\Sub";
        // Values read before the "[-...]" line are gone. Key is listed again afterwards with B, so
        // it exists again; sub is not listed again, so it stays gone.
        TRegFile file = TRegFile::Parse(Lines({"[" + Key + "]", "\"A\"=\"1\"", "[" + sub + "]", "\"S\"=\"s\"",
                                               "[-" + deleted + "]", "[" + Key + "]", "\"B\"=\"2\""}));
        QVERIFY(!file.Value(Key, "A"));
        QCOMPARE(file.ValueNames(Key), QStringList{"B"});
        QVERIFY(file.HasKey(Key));
        QVERIFY(!file.HasKey(sub));
        QVERIFY(!file.Value(sub, "S"));
        // A value set again lands after the deletion, so it reads back.
        file.SetValue(sub, "S", {TRegValueType::String, "again", 0});
        file.SetValue(Key, "A", {TRegValueType::String, "new", 0});
        const TRegFile back = TRegFile::Parse(file.ToText());
        QCOMPARE(back.Value(sub, "S")->Text, QStringLiteral("again"));
        QCOMPARE(back.ValueNames(Key), (QStringList{"B", "A"}));
    }

    void keysAndNames()
    {
        // Holds a comment, a blank line, a deleted subkey, Key listed again in lower case, a
        // second "b", and a deletion of C, which was never set.
        const TRegFile file = TRegFile::Parse(Lines({"; a comment", "[" + Key + "]", "\"B\"=\"1\"",
                                                     "\"A\"=\"2\"", "", "[-" + Key + "\\Gone]",
                                                     "[" + Key.toLower() + "]", "\"b\"=\"3\"", "\"C\"=-"}));
        QVERIFY(file.HasKey(Key));
        // HasKey is true for a parent of a listed key and ignores a trailing backslash, but a
        // partial name such as "Soft" is no parent.
        QVERIFY(file.HasKey("hkey_current_user\\software"));   // a parent of a listed key
        QVERIFY(file.HasKey(Key + "\\"));
        QVERIFY(!file.HasKey(Key + "\\Gone"));
        QVERIFY(!file.HasKey("HKEY_CURRENT_USER\\Soft"));
        // The last line of a value counts, over all listings of its key.
        QCOMPARE(file.Value(Key, "B")->Text, QStringLiteral("3"));
        QCOMPARE(file.ValueNames(Key), (QStringList{"B", "A"}));
    }

    void untouchedLinesSurviveAChange()
    {
        // Comments, a garbage line, a foreign key with an unread type, an unreadable dword and
        // trailing blank lines must all come back unchanged.
        const QStringList original{"Windows Registry Editor Version 5.00", "", "; kept comment", "garbage \x01 line",
                                   "[HKEY_CURRENT_USER\\Software\\Other]", "\"Foreign\"=hex(7):41,00,00,00,00,00",
                                   "", "[" + Key + "]", "\"LastSystem\"=\"old\"", "\"Broken\"=dword:zz",
                                   "\"LastUser\"=\"u\"", "", ""};
        TRegFile file = TRegFile::Parse(original.join("\n"));   // LF line ends read the same
        // The final empty element only ends the last line, so the written text equals the other
        // lines with CRLF ends.
        QCOMPARE(file.ToText(), Lines(original.mid(0, original.size() - 1)));

        // An existing value is rewritten in place and keeps the spelling of its name in the file
        // ("LastSystem", though set as "lastsystem"). A new value goes after the key's last value
        // line, before the blank line, and a new key's header goes at the end after it.
        file.SetValue(Key, "lastsystem", {TRegValueType::String, "new", 0});
        file.SetValue(Key, "AllowChange", {TRegValueType::DWord, {}, 1});
        // quint32(-5) is written as the eight hex digits of its 32 bits, fffffffb.
        file.SetValue(Key + "\\Deeper", "N", {TRegValueType::DWord, {}, quint32(-5)});
        QCOMPARE(file.ToText(), Lines({"Windows Registry Editor Version 5.00", "", "; kept comment",
                                       "garbage \x01 line", "[HKEY_CURRENT_USER\\Software\\Other]",
                                       "\"Foreign\"=hex(7):41,00,00,00,00,00", "", "[" + Key + "]",
                                       "\"LastSystem\"=\"new\"", "\"Broken\"=dword:zz", "\"LastUser\"=\"u\"",
                                       "\"AllowChange\"=dword:00000001", "",
                                       "[" + Key + "\\Deeper]", "\"N\"=dword:fffffffb"}));
    }

    void newFileStartsWithTheVersionLine()
    {
        TRegFile file = TRegFile::Parse(QString());
        // Setting a value in an empty file brings the version line, a blank line and the key
        // header with it. Quotes and backslashes inside a string are escaped with a backslash.
        file.SetValue(Key, "LastUser", {TRegValueType::String, "a\"b\\c", 0});
        QCOMPARE(file.ToText(), Lines({"Windows Registry Editor Version 5.00", "", "[" + Key + "]",
                                       "\"LastUser\"=\"a\\\"b\\\\c\""}));
        QCOMPARE(TRegFile::Parse(file.ToText()).Value(Key, "LastUser")->Text, QStringLiteral("a\"b\\c"));
    }

    void blankPathNamesNoKey_data()
    {
        QTest::addColumn<QString>("path");
        // Paths that are empty, blank, or only blanks and backslashes name no key. Setting a value
        // there changes nothing and reading finds nothing, while Key's own value is untouched.
        QTest::newRow("empty") << "";
        QTest::newRow("a blank") << " ";
        QTest::newRow("backslashes") << " \\\\";
    }

    void blankPathNamesNoKey()
    {
        QFETCH(QString, path);
        TRegFile file = SettingsWith("\"A\"=\"1\"");
        const QString before = file.ToText();
        file.SetValue(path, "A", {TRegValueType::String, "2", 0});
        QCOMPARE(file.ToText(), before);
        QVERIFY(!file.Value(path, "A"));
        QCOMPARE(file.Value(Key, "A")->Text, QStringLiteral("1"));
    }

    void textWithLineBreaksIsWrittenAsHexAndReadsBack()
    {
        TRegFile file = TRegFile::Parse(QString());
        file.SetValue(Key, "Note", {TRegValueType::String, "one\r\ntwo", 0});
        // A string holding a line break is written as hex(1) data ending in a zero character, not
        // as a quoted string. It reads back with type String and the same text.
        QVERIFY(file.ToText().contains("\"Note\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00"));
        const std::optional<TRegValue> back = TRegFile::Parse(file.ToText()).Value(Key, "Note");
        QCOMPARE(back->Type, TRegValueType::String);
        QCOMPARE(back->Text, QStringLiteral("one\r\ntwo"));
    }
};

QTEST_APPLESS_MAIN(TestRegFile)
#include "tst_regfile.moc"
