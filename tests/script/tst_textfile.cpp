/*
 * Tests the script text file helpers: DecodeScriptText turns bytes into text, ReadTextFile reports
 * missing or unreadable files through its Status, and ReplaceTextFile writes text as UTF-8 or
 * raises Exception naming the path. One test needs a user who cannot add files to a folder. When
 * run as root, the program starts itself again with kReplaceOption under an unprivileged id. main
 * handles that option before any Qt test setup, and its exit code carries the result back.
 */
#include "platform/Exception.h"
#include "script/TextFile.h"

#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks the child mode of main; the option is followed by the path and the text to write.
const char* const kReplaceOption = "--replace-text-file";
// User and group id the child switches to when the tests run as root.
constexpr uid_t kNobody = 65534;

// Replaces the file as a user other than root, who would bypass the folder's
// permissions: the test program itself, run again with kReplaceOption.
bool ReplaceAsUnprivilegedUser(const QString& path, const QString& text)
{
    // Any user but root is already bound by the folder's permissions, so the replace can run in
    // this process.
    if (geteuid() != 0) {
        ReplaceTextFile(path, text);
        return true;
    }
    QProcess child;
    // Runs in the child between fork and exec. Supplementary groups and the group id are dropped
    // before the user id, because after setuid the process could no longer change them. Any
    // failure exits with 3, so the replace never runs as root.
    child.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
    });
    // The text travels as a command-line argument, which the child's main decodes with
    // fromLocal8Bit.
    child.start(QCoreApplication::applicationFilePath(), {kReplaceOption, path, text});
    // True only if the child ended within a minute without crashing and exited with 0, which main
    // returns only when the replace raised nothing.
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit
           && child.exitCode() == 0;
}

ino_t Inode(const QString& path)
{
    struct stat info {};
    // Returns 0 when stat fails.
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QByteArray Content(const QString& path)
{
    QFile file(path);
    // The placeholder lets a failing QCOMPARE show that the file could not be opened, rather than
    // showing empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

class TestTextFile : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs raw bytes with the text DecodeScriptText must give. Valid UTF-8 is decoded as
    // such, with a leading BOM dropped. Input that is not valid UTF-8, overlong forms included, is
    // read as Windows-1252. Bytes that code page leaves undefined become the character of the same
    // number, and NUL is kept.
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("utf-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac") << QString("Größe €");
        QTest::newRow("bom dropped") << QByteArray("\xef\xbb\xbfk=v") << QString("k=v");
        QTest::newRow("invalid utf-8 is 1252") << QByteArray("caf\xe9 \x80 \x93q\x94 \x9f")
                                               << QString("café € “q” Ÿ");
        QTest::newRow("undefined 1252 bytes") << QByteArray("\x81\x8d\x8f\x90\x9d\xff")
                                              << QString("\u0081\u008d\u008f\u0090\u009d\u00ff");
        QTest::newRow("overlong utf-8 is 1252") << QByteArray("\xc0\xaf") << QString("À¯");
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString("a") + QChar(0) + "b";
    }
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeScriptText(bytes), text);
    }

    void reportsMissingAndUnreadable()
    {
        QTemporaryDir dir;
        // Only a path that does not exist gives Missing. A folder, a FIFO and a file one byte over
        // kMaxTextFileSize all give Unreadable.
        QCOMPARE(ReadTextFile(dir.filePath("none.ftp")).Status, TTextFileStatus::Missing);
        QCOMPARE(ReadTextFile(dir.path()).Status, TTextFileStatus::Unreadable);
        // Opening a pipe without a writer would block for ever.
        const QString pipe = dir.filePath("pipe.ftp");
        QCOMPARE(QProcess::execute("mkfifo", {pipe}), 0);
        QCOMPARE(ReadTextFile(pipe).Status, TTextFileStatus::Unreadable);
        QFile huge(dir.filePath("huge.ftp"));
        // resize sets the length without writing the bytes, so the size limit is checked cheaply.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxTextFileSize + 1));
        QCOMPARE(ReadTextFile(huge.fileName()).Status, TTextFileStatus::Unreadable);
    }

    void replacesWholeFileAsUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.ftp");
        // The longer first content must leave no tail behind the shorter second one. The entry
        // list afterwards shows that no temporary or other extra file is left in the folder.
        ReplaceTextFile(path, "first, much longer content\r\n");
        ReplaceTextFile(path, "Größe\r\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Gr\xc3\xb6\xc3\x9f" "e\r\n"));
        file.close();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ftp"});

        // Large text is encoded in slices; characters outside the BMP must
        // survive wherever the slices fall.
        QString large;
        // Each repetition adds one ASCII character and one four-byte UTF-8 character, which
        // QString holds as a surrogate pair, so slice borders land at many offsets within the
        // pairs.
        for (int i = 0; i < 200000; ++i)
            large += QString::fromUtf8("a\xf0\x9f\x98\x80");
        ReplaceTextFile(path, large);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(DecodeScriptText(file.readAll()), large);
    }

    // The folder takes no new file, the script itself is writable: it is
    // rewritten in place, so a hard link to it sees the new text.
    void writesInPlaceWhenTheFolderIsLocked()
    {
        QTemporaryDir dir;
        const QString locked = dir.filePath("locked");
        const QString path = locked + "/s.ftp";
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        ReplaceTextFile(path, "old text, longer than the new\r\n");
        // The hard link shares the inode, so it sees the new text only if the existing file is
        // written into rather than replaced by a new one.
        QCOMPARE(::link(qPrintable(path), qPrintable(dir.filePath("link"))), 0);
        const ino_t inode = Inode(path);
        // The outer folder is 0755 so the unprivileged user can reach it. The script is writable
        // by anyone, and locked is 0555 so no user but root can add an entry there.
        QVERIFY(chmod(qPrintable(dir.path()), 0755) == 0 && chmod(qPrintable(path), 0666) == 0
                && chmod(qPrintable(locked), 0555) == 0);

        const bool replaced = ReplaceAsUnprivilegedUser(path, "new\r\n");
        // Write permission is given back before any check, so QTemporaryDir can clean up even when
        // the replace failed.
        chmod(qPrintable(locked), 0755);
        QVERIFY(replaced);
        QCOMPARE(Content(path), QByteArray("new\r\n"));
        QCOMPARE(Content(dir.filePath("link")), QByteArray("new\r\n"));
        // The same inode and a single entry in locked show the text went into the existing file.
        QCOMPARE(Inode(path), inode);
        QCOMPARE(QDir(locked).entryList(QDir::Files), QStringList{"s.ftp"});
    }

    void failedReplaceRaisesWithPath_data()
    {
        QTest::addColumn<QString>("relative");
        // Each row makes the write fail in a different way: a missing parent chain, a parent that
        // is a regular file, and a target that is a folder.
        QTest::newRow("missing folder") << "no/such/a.ftp";
        QTest::newRow("parent is a file") << "file/a.ftp";
        QTest::newRow("path is a folder") << "folder";
    }
    void failedReplaceRaisesWithPath()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        // The regular file "file" serves as a parent in one row, and the folder made next is the
        // target in another.
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QString path = dir.filePath(relative);
        try {
            ReplaceTextFile(path, "x");
            QFAIL("no exception");
        } catch (const Exception& e) {
            // The whole message is compared, so both its wording and the full path are checked.
            QCOMPARE(e.Message(), "Unable to write to " + path);
        }
    }
};

int main(int argc, char** argv)
{
    // Child mode is checked before any QCoreApplication exists: it needs exactly the option, a
    // path and a text. The exit code is what ReplaceAsUnprivilegedUser checks, and the message
    // goes to stderr for the log.
    if (argc == 4 && qstrcmp(argv[1], kReplaceOption) == 0) {
        try {
            ReplaceTextFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
            return 0;
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    TestTextFile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_textfile.moc"
