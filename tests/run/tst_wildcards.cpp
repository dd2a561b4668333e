// File name patterns: what they match, which names are patterns at all, and
// which local files a pattern picks.

#include "run/Wildcards.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestWildcards : public QObject {
    Q_OBJECT

private slots:
    void matches_data()
    {
        // Each row gives a pattern, a name, and whether MatchesWildcard must accept that name.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star, empty run") << "a*.txt" << "a.txt" << true;
        QTest::newRow("star, long run") << "a*.txt" << "abc.d.txt" << true;
        QTest::newRow("star needs the rest") << "a*.txt" << "abc.txt.bak" << false;
        // This passes only if a star can stop at more than one place: the first star takes "x" and
        // the second covers "aya", so the final "b" lands on the last character.
        QTest::newRow("two stars, backtracking") << "*a*b" << "xaayab" << true;
        QTest::newRow("question, one character") << "?.txt" << "ab.txt" << false;
        QTest::newRow("question") << "a?c" << "abc" << true;
        QTest::newRow("range") << "[a-c]1" << "b1" << true;
        QTest::newRow("outside range") << "[a-c]1" << "d1" << false;
        QTest::newRow("negated set") << "[!a]x" << "ax" << false;
        QTest::newRow("caret negates") << "[^a]x" << "bx" << true;
        // A "]" right after the opening bracket belongs to the set and does not close it, so
        // "[]a]" is the set of "]" and "a".
        QTest::newRow("bracket first in set") << "[]a]" << "]" << true;
        QTest::newRow("unclosed bracket is literal") << "a[b" << "a[b" << true;
        QTest::newRow("quoted star is literal") << "a\\*" << "a*" << true;
        QTest::newRow("quoted star matches no run") << "a\\*" << "abc" << false;
        QTest::newRow("quoted bracket") << "\\[x]" << "[x]" << true;
        // A star does not match a leading dot, so hidden names have to be spelled with the dot, as
        // the next row does.
        QTest::newRow("hidden not by star") << "*.txt" << ".hidden.txt" << false;
        QTest::newRow("hidden by its dot") << ".*" << ".hidden.txt" << true;
        // Matching is case sensitive.
        QTest::newRow("letter case counts") << "*.TXT" << "a.txt" << false;
    }
    void matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QTEST(MatchesWildcard(pattern, name), "matches");
    }

    void patternsAndLiterals_data()
    {
        // Each row gives a name, whether HasWildcards sees a pattern in it, and what
        // WithoutWildcardQuotes leaves once the quoting backslashes are gone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pattern");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "a.txt" << false << "a.txt";
        QTest::newRow("star") << "dir/*.txt" << true << "dir/*.txt";
        QTest::newRow("set") << "[ab].txt" << true << "[ab].txt";
        QTest::newRow("unclosed bracket") << "a[b" << false << "a[b";
        // Every wildcard is quoted, so the name is no pattern, and each backslash in front of a
        // wildcard is dropped.
        QTest::newRow("quoted") << "a\\*b\\?.txt" << false << "a*b?.txt";
        // One unquoted star is enough to make a pattern, and the quoted star still loses its
        // backslash.
        QTest::newRow("quoted and not") << "a\\**" << true << "a**";
        // A backslash in front of a character that is not a wildcard stays as it is.
        QTest::newRow("other backslash stays") << "a\\b" << false << "a\\b";
    }
    void patternsAndLiterals()
    {
        QFETCH(QString, name);
        QTEST(HasWildcards(name), "pattern");
        QTEST(WithoutWildcardQuotes(name), "literal");
    }

    // Regular files only, a link to one counting as one, sorted by name.
    void localFiles()
    {
        // The folder mixes hits with near misses: a hidden .txt file, a folder named d.txt, and a
        // link to that folder. Names are written b before a, so the sorted result shows that
        // sorting is done.
        TestFiles files;
        files.write("b.txt", "b");
        files.write("a.txt", "a");
        files.write("c.log", "c");
        files.write(".h.txt", "h");
        QVERIFY(QDir(files.folder()).mkdir("d.txt"));
        QVERIFY(QFile::link(files.path("a.txt"), files.path("link.txt")));
        QVERIFY(QFile::link(files.path("d.txt"), files.path("folderlink.txt")));
        QCOMPARE(MatchingLocalFiles(files.folder(), "*.txt"), QStringList({"a.txt", "b.txt", "link.txt"}));
        // A pattern with no hit gives an empty list.
        QCOMPARE(MatchingLocalFiles(files.folder(), "none*"), QStringList());
    }

    void pathsAndFolders()
    {
        // Split cuts at the last slash: the folder is what comes before it and the pattern is what
        // comes after.
        QCOMPARE(TWildcardPath::Split("up/sub/*.txt").Folder, QStringLiteral("up/sub"));
        QCOMPARE(TWildcardPath::Split("up/sub/*.txt").Pattern, QStringLiteral("*.txt"));
        // A pattern right under the root keeps "/" as its folder, and a pattern with no slash gets
        // a null folder.
        QCOMPARE(TWildcardPath::Split("/*.txt").Folder, QStringLiteral("/"));
        QCOMPARE(TWildcardPath::Split("*.txt").Folder, QString());
        QVERIFY(NamesSeveralFiles("up/*.txt"));
        // Only the last part is weighed, so a bracket set in a folder part does not make the path
        // name several files.
        QVERIFY(!NamesSeveralFiles("up/[x]/a.txt"));
        // "." and an empty folder add nothing, and the root gets no second slash.
        QCOMPARE(InFolder(".", "a.txt"), QStringLiteral("a.txt"));
        QCOMPARE(InFolder("", "a.txt"), QStringLiteral("a.txt"));
        QCOMPARE(InFolder("/", "a.txt"), QStringLiteral("/a.txt"));
        QCOMPARE(InFolder("in", "a.txt"), QStringLiteral("in/a.txt"));
    }
};

QTEST_GUILESS_MAIN(TestWildcards)
#include "tst_wildcards.moc"
