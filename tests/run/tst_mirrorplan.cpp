// What a MIRROR line asks for, what it would do from two trees, and the
// walk of a local tree.

#include "platform/Exception.h"
#include "run/MirrorPlan.h"
#include "run/MirrorTree.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fixed UTC instant. Every time made by File is an offset from it, so rows compare exact, known
// times.
const QDateTime Noon = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Builds a file entry whose time is minutesAfterNoon minutes from Noon. Precision defaults to 0,
// as in the rows of plan_data that compare exact times.
TTreeEntry File(const QString& path, qint64 size, int minutesAfterNoon = 0, int precision = 0)
{
    return {path, TEntryKind::File, size, Noon.addSecs(60 * minutesAfterNoon), precision};
}

// A folder entry carries size -1 and the Noon time, so only its path and kind matter to the plan.
TTreeEntry Folder(const QString& path)
{
    return {path, TEntryKind::Folder, -1, Noon, 0};
}

// Keeps the entries' order, so each QCOMPARE on the result also checks the order the walk or plan
// produced.
QStringList Paths(const QList<TTreeEntry>& entries)
{
    QStringList paths;
    for (const TTreeEntry& entry : entries)
        paths << entry.Path;
    return paths;
}

// A failed open records the failure and returns from this helper only. The QFile closes at scope
// end, so the bytes are on disk before the walk lists them.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestMirrorPlan : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("parsed");   // upload|source|target|delete newer dry|excludes|includes|parallel
        QTest::addColumn<QString>("error");
        // With no options every flag is 0 and --parallel is 1, giving "0|site|backup|000|||1".
        QTest::newRow("download") << "site backup" << "0|site|backup|000|||1" << "";
        QTest::newRow("upload, every option")
            << "-R --delete --newer-only --dry-run --exclude *.tmp --exclude cache --include *.html --parallel 4 out /www"
            << "1|out|/www|111|*.tmp,cache|*.html|4" << "";
        QTest::newRow("quoted names") << "\"my site\" \"C copy\"" << "0|my site|C copy|000|||1" << "";
        // After "--" nothing more is read as an option, so "-R" becomes the source name.
        QTest::newRow("a name after --") << "-- -R x" << "0|-R|x|000|||1" << "";
        QTest::newRow("one name") << "site" << "" << "a source and a target are needed, not 1 names";
        QTest::newRow("three names") << "a b c" << "" << "a source and a target are needed, not 3 names";
        QTest::newRow("unknown option") << "--mirror a b" << "" << "unknown option \"--mirror\"";
        QTest::newRow("no value") << "a b --exclude" << "" << "--exclude needs a value";
        // The number must lie from 1 to 16. This row and the next check each side just outside
        // that range.
        QTest::newRow("too many connections") << "--parallel 17 a b" << "" << "--parallel takes a number from 1 to 16, not \"17\"";
        QTest::newRow("no connection") << "--parallel 0 a b" << "" << "--parallel takes a number from 1 to 16, not \"0\"";
        QTest::newRow("open quote") << "\"a b" << "" << "a double quote is not closed";
        QTest::newRow("empty name") << "\"\" b" << "" << "the source and the target must not be empty";
    }
    void parse()
    {
        QFETCH(QString, line);
        QFETCH(QString, parsed);
        QFETCH(QString, error);
        // A row with an error expects Parse to throw an Exception whose message matches. If Parse
        // returns instead, QVERIFY2 fails and shows the expected message.
        try {
            const TMirrorOptions o = TMirrorOptions::Parse(line);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // Each bool goes through QString::number as 0 or 1, so the three flags read as one
            // string such as "111".
            const QString flags = QString::number(o.Delete) + QString::number(o.NewerOnly) + QString::number(o.DryRun);
            QCOMPARE(QStringList({QString::number(o.Upload), o.Source, o.Target, flags, o.Excludes.join(','),
                                  o.Includes.join(','), QString::number(o.Parallel)})
                         .join('|'),
                     parsed);
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), error);
        }
    }

    void takes_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("taken");
        // Every options string ends with two names because Parse rejects a line without a source
        // and a target.
        QTest::newRow("a name glob at any depth") << "--exclude *.tmp a b" << "x/y/z.tmp" << false << false;
        QTest::newRow("a path glob part by part") << "--exclude logs/*.gz a b" << "logs/1.gz" << false << false;
        QTest::newRow("a path glob not deeper") << "--exclude logs/*.gz a b" << "logs/old/1.gz" << false << true;
        QTest::newRow("an excluded folder") << "--exclude cache a b" << "site/cache" << true << false;
        QTest::newRow("include leaves folders") << "--include *.html a b" << "docs" << true << true;
        QTest::newRow("include takes a match") << "--include *.html a b" << "docs/i.html" << false << true;
        QTest::newRow("include drops the rest") << "--include *.html a b" << "docs/i.css" << false << false;
        // old.html matches the include, yet the exclude drops it.
        QTest::newRow("exclude wins") << "--include *.html --exclude old* a b" << "old.html" << false << false;
    }
    void takes()
    {
        QFETCH(QString, options);
        QFETCH(QString, path);
        QFETCH(bool, folder);
        // Takes is true when the entry at that path is kept in the mirror.
        QTEST(TMirrorOptions::Parse(options).Takes(path, folder), "taken");
    }

    // Sizes and times decide; a coarse time compares within its precision,
    // an unknown one not at all.
    void plan_data()
    {
        QTest::addColumn<QList<TTreeEntry>>("target");
        QTest::addColumn<bool>("newerOnly");
        QTest::addColumn<bool>("sent");
        const TTreeEntry source = File("a", 10, 0);
        QTest::newRow("missing") << QList<TTreeEntry>{} << false << true;
        QTest::newRow("same") << QList<TTreeEntry>{File("a", 10, 0)} << false << false;
        QTest::newRow("other size") << QList<TTreeEntry>{File("a", 11, 0)} << false << true;
        QTest::newRow("other time") << QList<TTreeEntry>{File("a", 10, 5)} << false << true;
        // The target is 40 seconds before the source's Noon. With a 60-second precision the times
        // count as equal, so the file is not sent.
        QTest::newRow("within a minute's precision")
            << QList<TTreeEntry>{{"a", TEntryKind::File, 10, Noon.addSecs(-40), 60}} << false << false;
        // A null time cannot be compared, so the equal size alone leaves the file unchanged.
        QTest::newRow("time unknown, same size") << QList<TTreeEntry>{{"a", TEntryKind::File, 10, {}, 0}} << false << false;
        QTest::newRow("newer only: target older") << QList<TTreeEntry>{File("a", 10, -5)} << true << true;
        // With newer-only a newer target is left alone even though its size, 99, differs from 10.
        QTest::newRow("newer only: target newer") << QList<TTreeEntry>{File("a", 99, 5)} << true << false;
        QTest::newRow("newer only: missing") << QList<TTreeEntry>{} << true << true;
    }
    void plan()
    {
        QFETCH(QList<TTreeEntry>, target);
        QFETCH(bool, newerOnly);
        TMirrorOptions options;
        options.NewerOnly = newerOnly;
        // The source is always one file "a" of 10 bytes at Noon. Each row either sends it or
        // counts it unchanged, as the next lines check.
        const TMirrorPlan plan = PlanMirror({File("a", 10, 0)}, target, options);
        QTEST(plan.FilesToSend.size() == 1, "sent");
        QCOMPARE(plan.Unchanged + plan.FilesToSend.size(), 1);
    }

    void planOfTrees()
    {
        // The link is only listed as skipped. "clash" is a file here and a folder in the target,
        // which makes it a conflict rather than a send.
        const QList<TTreeEntry> source = {Folder("d"), Folder("d/e"), File("d/e/f", 5), File("g", 7),
                                          {"link", TEntryKind::Link, -1, Noon, 0}, File("clash", 1)};
        const QList<TTreeEntry> target = {Folder("old"), Folder("old/deeper"), File("old/deeper/x", 1), File("stale", 1),
                                          Folder("clash"), File("g", 7)};
        TMirrorOptions options;
        TMirrorPlan plan = PlanMirror(source, target, options);
        // Folders to make come parent first. g matches in size and time, so it counts as the one
        // unchanged file, and only d/e/f's 5 bytes are sent.
        QCOMPARE(plan.FoldersToMake, (QStringList{"d", "d/e"}));
        QCOMPARE(Paths(plan.FilesToSend), (QStringList{"d/e/f"}));
        QCOMPARE(plan.BytesToSend, 5);
        QCOMPARE(plan.Unchanged, 1);
        QCOMPARE(plan.Skipped, (QStringList{"link"}));
        QCOMPARE(plan.Conflicts, (QStringList{"clash"}));
        QVERIFY(plan.FilesToDelete.isEmpty() && plan.FoldersToDelete.isEmpty());

        options.Delete = true;
        plan = PlanMirror(source, target, options);
        // Deletions appear only with Delete set. Folders are listed deepest first, old/deeper
        // before old, so each is emptied before its parent.
        QCOMPARE(plan.FilesToDelete, (QStringList{"old/deeper/x", "stale"}));
        QCOMPARE(plan.FoldersToDelete, (QStringList{"old/deeper", "old"}));
    }

    void followedFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("real");
        QTest::addColumn<bool>("follows");
        // Each row after "elsewhere" finds /other entered at "a".
        QTest::newRow("elsewhere") << "" << "a" << "/other" << true;
        QTest::newRow("the top itself") << "" << "b" << "/h/top" << false;
        QTest::newRow("above the top") << "x/y" << "x/y/up" << "/h" << false;
        QTest::newRow("the root") << "x" << "x/root" << "/" << false;
        QTest::newRow("a folder of the top") << "" << "c" << "/h/top/x" << true;
        // /other is already entered at "a", an ancestor of a/d, so following it again would loop.
        QTest::newRow("the folder it is in, entered by a link") << "a/d" << "a/d/l" << "/other" << false;
        // /other2 shares only a prefix with /other, so it counts as a different folder.
        QTest::newRow("a name that only begins alike") << "a" << "a/l" << "/other2" << true;
        QTest::newRow("not told") << "" << "e" << "" << true;
    }
    // A followed remote link that leads back into the walk's folders is not
    // followed; a server that tells no paths gets the bound on depth.
    void followedFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(QString, real);
        QFETCH(bool, follows);
        // The walk's top is /h/top. The first MayFollow records /other as entered through "a",
        // which the later rows rely on.
        TFollowedFolders followed("/h/top");
        QVERIFY(followed.MayFollow("", "a", "/other"));
        QCOMPARE(followed.MayFollow(folder, path, real), follows);

        // With no real paths told, only nesting counts. MaxLinksDeep links inside one another are
        // allowed, and the next one is refused.
        TFollowedFolders untold("");
        QString within;
        for (int depth = 0; depth < TFollowedFolders::MaxLinksDeep; ++depth) {
            const QString link = within.isEmpty() ? "l" : within + "/l";
            QVERIFY(untold.MayFollow(within, link, ""));
            within = link;
        }
        QVERIFY(!untold.MayFollow(within, within + "/l", ""));
    }

    // Folders before what they hold, excluded folders never listed, and a
    // link that leads back up the tree is not walked again.
    void walkOfALocalTree()
    {
        QTemporaryDir top;
        // The tree holds an excluded folder (cache), an excluded file (x.tmp), a link back to the
        // top (a/up) and a link to a file (a/f-link).
        QVERIFY(QDir(top.path()).mkpath("a/b") && QDir(top.path()).mkpath("cache/deep"));
        Write(top.filePath("a/b/f.txt"), "12345");
        Write(top.filePath("a/x.tmp"), "1");
        Write(top.filePath("cache/deep/y"), "1");
        QVERIFY(symlink("..", QFile::encodeName(top.filePath("a/up")).constData()) == 0);
        QVERIFY(symlink("b/f.txt", QFile::encodeName(top.filePath("a/f-link")).constData()) == 0);

        const TMirrorOptions options = TMirrorOptions::Parse("--exclude *.tmp --exclude cache s t");
        // Both settings must give the same paths. Following only changes f-link into a File, while
        // a/up stays a Link because it leads back up.
        for (const bool follow : {false, true}) {
            QString error;
            int listings = 0;
            const TFolderLister local = LocalLister(top.path(), follow, error);
            // The wrapper counts lister calls. Three calls means the top, a and a/b were listed,
            // and cache never was.
            const TFolderLister counted = [&](const QString& folder, QList<TTreeEntry>& entries) {
                ++listings;
                return local(folder, entries);
            };
            QList<TTreeEntry> tree;
            QString bound;
            QVERIFY2(WalkTree(counted, options, tree, bound), qPrintable(error));
            // Each folder's entries follow the folder: a, then what a holds, then what a/b holds.
            // x.tmp and cache are absent.
            QCOMPARE(Paths(tree), (QStringList{"a", "a/b", "a/f-link", "a/up", "a/b/f.txt"}));
            QCOMPARE(listings, 3);
            QCOMPARE(tree[4].Size, 5);
            QCOMPARE(tree[2].Kind, follow ? TEntryKind::File : TEntryKind::Link);
            QCOMPARE(tree[3].Kind, TEntryKind::Link);
        }

        QString error;
        QList<TTreeEntry> tree;
        QString bound;
        // The lister's failure reaches the test through the error string it captured by reference.
        // bound stays empty, which tells this failure apart from the depth limit.
        QVERIFY(!WalkTree(LocalLister(top.filePath("none"), false, error), options, tree, bound));
        QCOMPARE(error, top.filePath("none") + ": No such file or directory");
        QVERIFY(bound.isEmpty());
    }

    // A server that lists a folder inside every folder ends the walk at the
    // depth bound instead of never.
    void walkOfAnEndlessTree()
    {
        // Every listed folder holds another "a", so paths grow a, a/a, a/a/a and on until WalkTree
        // gives up at MaxTreeDepth.
        const TFolderLister endless = [](const QString&, QList<TTreeEntry>& entries) {
            entries << TTreeEntry{"a", TEntryKind::Folder, -1, {}, 0};
            return true;
        };
        QList<TTreeEntry> tree;
        QString bound;
        QVERIFY(!WalkTree(endless, TMirrorOptions(), tree, bound));
        QCOMPARE(bound, QString("the tree is deeper than %1 folders").arg(MaxTreeDepth));
    }
};

// Runs without widgets, with only a core application, since nothing here needs a window.
QTEST_GUILESS_MAIN(TestMirrorPlan)
#include "tst_mirrorplan.moc"
