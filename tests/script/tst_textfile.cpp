#include "platform/Exception.h"
#include "script/TextFile.h"

#include <QtTest>

class TestTextFile : public QObject {
    Q_OBJECT
private slots:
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
        QCOMPARE(ReadTextFile(dir.filePath("none.ftp")).Status, TTextFileStatus::Missing);
        QCOMPARE(ReadTextFile(dir.path()).Status, TTextFileStatus::Unreadable);
        // Opening a pipe without a writer would block for ever.
        const QString pipe = dir.filePath("pipe.ftp");
        QCOMPARE(QProcess::execute("mkfifo", {pipe}), 0);
        QCOMPARE(ReadTextFile(pipe).Status, TTextFileStatus::Unreadable);
        QFile huge(dir.filePath("huge.ftp"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(kMaxTextFileSize + 1));
        QCOMPARE(ReadTextFile(huge.fileName()).Status, TTextFileStatus::Unreadable);
    }

    void replacesWholeFileAsUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.ftp");
        ReplaceTextFile(path, "first, much longer content\r\n");
        ReplaceTextFile(path, "Größe\r\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("Gr\xc3\xb6\xc3\x9f" "e\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ftp"});
    }

    void failedReplaceRaisesWithPath_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing folder") << "no/such/a.ftp";
        QTest::newRow("parent is a file") << "file/a.ftp";
        QTest::newRow("path is a folder") << "folder";
    }
    void failedReplaceRaisesWithPath()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QString path = dir.filePath(relative);
        try {
            ReplaceTextFile(path, "x");
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), "Unable to write to " + path);
        }
    }
};

QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
