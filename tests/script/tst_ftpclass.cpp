/*
 * Checks TFTPset as a document: a script is built in memory, saved as an INI-style file with CRLF
 * line ends, and loaded back. Comments, Parameters and Commands hold numbered entries (parameters
 * and commands as comma text), and Settings holds host, user, the file format Version,
 * IgnoreErrors and the connection options. Version and IgnoreErrors decide how a command value is
 * read. TLoaded writes given bytes to a temporary file and loads them, and Reload saves and then
 * loads into a fresh TFTPset, so a test sees only what survived the file. Errors come as Exception
 * with a message, and IsModified reports changes not yet saved.
 */
#include "platform/Exception.h"
#include "script/FTPclass.h"
#include "support/TestPaths.h"

#include <QtTest>

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison with
// expected content fails visibly instead of matching an empty expectation.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QVERIFY returns only from this helper, so a failed open stops the writing but not the
    // calling test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A document loaded from bytes written to a fresh file.
struct TLoaded {
    // Members are destroyed in reverse order, so the folder and its file outlast Script.
    QTemporaryDir Dir;
    TFTPset Script;
    explicit TLoaded(const QByteArray& bytes)
    {
        const QString path = Dir.filePath("s.ftp");
        WriteBytes(path, bytes);
        Script.SetFileName(path);
        // The load result is ignored here: bad bytes are loaded as far as they go, and the tests
        // check what came out.
        Script.LoadFromFile();
    }
    QString Path() const { return Dir.filePath("s.ftp"); }
    // Saves and loads again into a fresh document.
    void Reload()
    {
        QVERIFY(Script.SaveToFile());
        // Assigning a fresh TFTPset drops everything held in memory, including the file name,
        // which must then be set again.
        Script = TFTPset();
        Script.SetFileName(Path());
        QVERIFY(Script.LoadFromFile());
    }
};

// The exact bytes that SaveToFile is expected to write for the script built in
// writesWorkedExampleByteForByte.
const QByteArray kWorkedExample =
    "[Comments]\r\n0=Publishes the nightly build.\r\n1=\r\n"
    "[Parameters]\r\ndir=\"\"Remote folder\",/pub,.\"\r\n"
    "[Commands]\r\n0=\"CWD %%dir%%\",0\r\n1=\"PUT build.zip build.zip\",1\r\n"
    "[Settings]\r\nSystem=buildserver\r\nUser=deploy\r\nVersion=1\r\nIgnoreErrors=1\r\n";

} // namespace

class TestFTPset : public QObject {
    Q_OBJECT
private slots:
    void newDocumentIsEmpty()
    {
        TFTPset script;
        QVERIFY(!script.IsModified());
        // A new document has nothing in it and no file name, so both load and save fail and leave
        // it unmodified.
        QCOMPARE(script.CommentCount() + script.ParameterCount() + script.CommandCount(), 0);
        QVERIFY(!script.LoadFromFile());
        QVERIFY(!script.SaveToFile());
        QVERIFY(!script.IsModified());
    }

    void writesWorkedExampleByteForByte()
    {
        QTemporaryDir dir;
        TFTPset script;
        script.SetComment(0, "Publishes the nightly build.");
        // Comment index 5 on a list of one is appended and saved under key 1.
        script.SetComment(5, "");
        script.SetParameter("dir", "Remote folder", "/pub", ".");
        script.SetCommand(0, "CWD %%dir%%", false);
        script.SetCommand(1, "PUT build.zip build.zip", true);
        script.SetDefaultHost("buildserver");
        script.SetDefaultUser("deploy");
        script.SetFileName(dir.filePath("nightly.ftp"));
        QVERIFY(script.SaveToFile());
        QVERIFY(!script.IsModified());
        QCOMPARE(ReadBytes(script.GetFileName()), kWorkedExample);
    }

    void loadsWorkedExample()
    {
        TLoaded loaded(kWorkedExample);
        const TFTPset& s = loaded.Script;
        QVERIFY(!s.IsModified());
        QCOMPARE(s.CommentCount(), 2);
        QCOMPARE(s.GetComment(1), QString());
        QCOMPARE(s.GetParameterName(0), QString("dir"));
        QCOMPARE(s.GetParameterPrompt(0), QString("Remote folder"));
        QCOMPARE(s.GetParameterValue(0), QString("/pub"));
        QCOMPARE(s.GetParameterBrowse(0), QString("."));
        QCOMPARE(s.GetCommand(1), QString("PUT build.zip build.zip"));
        // An index past the last command reads as not ignored.
        QVERIFY(!s.GetIgnoreError(0));
        QVERIFY(s.GetIgnoreError(1));
        QVERIFY(!s.GetIgnoreError(2));
        QCOMPARE(s.GetExpandedCommand(0), QString("CWD /pub"));
        QCOMPARE(s.GetDefaultHost() + "/" + s.GetDefaultUser(), QString("buildserver/deploy"));
    }

    void roundTripsEdgeValues()
    {
        TLoaded loaded("");
        TFTPset& s = loaded.Script;
        s.SetComment(0, "  padded  ");
        s.SetComment(1, "'quoted'");
        s.SetComment(2, "Größe ✓ \"inner\" quotes");
        s.SetParameter("empty", "", "", "");
        s.SetParameter("marker", "Marker", "*EMPTY", "*empty");
        s.SetParameter("blanks", "  Prompt ", "  spaced value ", "Text|*.txt|All|*.*");
        s.SetCommand(0, "  PUT \"my file.txt\" remote.txt", true);
        s.SetCommand(1, "LCMD echo a,b", false);
        QVERIFY(s.SaveToFile());
        // Empty items are saved as the *EMPTY marker, and a value that is literally "*EMPTY" reads
        // back empty. The browse item "*empty" differs in case and is kept.
        QVERIFY(ReadBytes(loaded.Path()).contains("\r\nempty=\",*EMPTY,*EMPTY\"\r\n"));
        QVERIFY(ReadBytes(loaded.Path()).contains("\r\n0=\"  PUT \"\"my file.txt\"\" remote.txt\",1\r\n"));
        loaded.Reload();
        // On load, comments and parameter items lose blanks and single quotes around them, while a
        // command keeps its leading blanks because they were saved inside quotes.
        QCOMPARE(s.GetComment(0), QString("padded"));
        QCOMPARE(s.GetComment(1), QString("quoted"));
        QCOMPARE(s.GetComment(2), QString("Größe ✓ \"inner\" quotes"));
        QCOMPARE(s.GetParameterPrompt(0) + s.GetParameterValue(0) + s.GetParameterBrowse(0), QString());
        QCOMPARE(s.GetParameterValue(1), QString());
        QCOMPARE(s.GetParameterBrowse(1), QString("*empty"));
        QCOMPARE(s.GetParameterPrompt(2), QString("Prompt"));
        QCOMPARE(s.GetParameterValue(2), QString("spaced value"));
        QCOMPARE(s.GetParameterBrowse(2), QString("Text|*.txt|All|*.*"));
        QCOMPARE(s.GetCommand(0), QString("  PUT \"my file.txt\" remote.txt"));
        QCOMPARE(s.GetCommand(1), QString("LCMD echo a,b"));
        QVERIFY(s.GetIgnoreError(0));
        QVERIFY(!s.GetIgnoreError(1));
    }

    void readsCommandFlagsByVersion_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("ignore");
        const QString value = "\"CWD a\",0";
        // With no Version, or with one that is not a number, the whole value is the command text
        // and the flag comes from IgnoreErrors, which counts as set when it is missing. From
        // Version 1 on, the value is comma text with the flag as its second item. Hex numbers are
        // accepted for both keys.
        QTest::newRow("no version") << QByteArray() << value << true;
        QTest::newRow("version 0, flags clear") << QByteArray("Version=0\r\nIgnoreErrors=0") << value << false;
        QTest::newRow("version 1") << QByteArray("Version=1\r\nIgnoreErrors=1") << QString("CWD a") << false;
        QTest::newRow("hex version") << QByteArray("Version=0x1") << QString("CWD a") << false;
        QTest::newRow("version not a number") << QByteArray("Version=one") << value << true;
        QTest::newRow("ignore errors hex 0") << QByteArray("IgnoreErrors=0x0") << value << false;
    }
    void readsCommandFlagsByVersion()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, command);
        QFETCH(bool, ignore);
        TLoaded loaded("[Commands]\r\n0=\"CWD a\",0\r\n[Settings]\r\n" + settings + "\r\n");
        QCOMPARE(loaded.Script.GetCommand(0), command);
        QCOMPARE(loaded.Script.GetIgnoreError(0), ignore);
    }

    void oddCommandValuesSaveAsLoaded_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("ignore");
        // Each odd form must come back unchanged after a save and a reload in the current layout.
        QTest::newRow("an empty flag counts as set")
            << QByteArray("[Settings]\r\nVersion=1\r\nIgnoreErrors=0\r\n[Commands]\r\n0=QUIT,\"\"\r\n") << "QUIT" << true;
        QTest::newRow("a version 0 command ends at a NUL")
            << QByteArrayLiteral("[Settings]\r\nIgnoreErrors=0\r\n[Commands]\r\n0=\"\x01\0dup\"\r\n") << "\x01" << false;
    }
    void oddCommandValuesSaveAsLoaded()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, command);
        QFETCH(bool, ignore);
        TLoaded loaded(file);
        QCOMPARE(loaded.Script.GetCommand(0), command);
        QCOMPARE(loaded.Script.GetIgnoreError(0), ignore);
        loaded.Reload();
        QCOMPARE(loaded.Script.CommandCount(), 1);
        QCOMPARE(loaded.Script.GetCommand(0), command);
        QCOMPARE(loaded.Script.GetIgnoreError(0), ignore);
    }

    void legacyScriptSavesInCurrentLayout()
    {
        QFile sample(QStringLiteral(VELLOMAT_TEST_DATA_DIR "/legacy-1252.ftp"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        TLoaded loaded(sample.readAll());
        TFTPset& s = loaded.Script;
        QCOMPARE(s.GetComment(0), QString("Copie le résumé “final”"));
        QCOMPARE(s.CommandCount(), 3);
        QCOMPARE(s.GetCommand(2), QString("PUT \"a b.txt\" c.txt"));
        QVERIFY(!s.GetIgnoreError(2));
        QVERIFY(s.SaveToFile());
        const QByteArray saved = ReadBytes(loaded.Path());
        // Saving writes the current layout: Version=1 is added to the legacy settings, each
        // command becomes comma text with its flag, and the comment comes out as UTF-8 bytes.
        QVERIFY(saved.contains("[Settings]\r\nSystem=old.example\r\nIgnoreErrors=0\r\nUser=\r\nVersion=1\r\n"));
        QVERIFY(saved.contains("\r\n2=\"PUT \"\"a b.txt\"\" c.txt\",0\r\n"));
        QVERIFY(saved.contains("0=Copie le r\xc3\xa9sum\xc3\xa9 \xe2\x80\x9c" "final\xe2\x80\x9d\r\n"));
    }

    // Keys are positions only: file order, renumbered on save.
    void oddKeysLoadInFileOrder()
    {
        // "7", "x" and "0" become commands 0, 1 and 2 by file order, and the comments "z" and "3"
        // become 0 and 1.
        TLoaded loaded("[Commands]\r\n7=\"CWD b\",1\r\nx=\"CWD c\",0\r\n0=PWD,1\r\n"
                       "[Comments]\r\nz=first\r\n3=second\r\n[Settings]\r\nVersion=1\r\n");
        QCOMPARE(loaded.Script.GetCommand(0), QString("CWD b"));
        QCOMPARE(loaded.Script.GetComment(1), QString("second"));
        QVERIFY(loaded.Script.SaveToFile());
        QVERIFY(ReadBytes(loaded.Path()).contains(
            "[Commands]\r\n0=\"CWD b\",1\r\n1=\"CWD c\",0\r\n2=PWD,1\r\n"));
    }

    void savingOverKeepsForeignContent()
    {
        // Keys and sections the document does not own stay where they are. System is updated in
        // place, IgnoreErrors is appended to Settings, and Comments and Commands are written at
        // the end after [Mine], even though Commands stood before it.
        TLoaded loaded("top line\r\n[Settings]\r\nUser=old\r\nVersion=1\r\nTheme=dark\r\nSystem=old\r\n"
                       "[Commands]\r\n0=PWD,1\r\n[Mine]\r\nkeep=me\r\n");
        loaded.Script.SetDefaultHost("h");
        loaded.Script.SetComment(0, "c");
        QVERIFY(loaded.Script.SaveToFile());
        QCOMPARE(ReadBytes(loaded.Path()),
                 QByteArray("top line\r\n[Settings]\r\nUser=old\r\nVersion=1\r\nTheme=dark\r\n"
                            "System=h\r\nIgnoreErrors=1\r\n[Mine]\r\nkeep=me\r\n"
                            "[Comments]\r\n0=c\r\n[Commands]\r\n0=PWD,1\r\n"));
    }

    // Written only when they differ from the default, so that older
    // versions read the file as before; once in the file, kept current.
    void connectionSettings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("retryDelay");
        QTest::addColumn<QByteArray>("settings");
        // A file that starts empty gets only Version and IgnoreErrors in Settings, with no
        // connection keys.
        QTest::newRow("defaults write nothing") << QByteArray() << "none" << "ftp" << false << 0 << 5
                                                << QByteArray("Version=1\r\nIgnoreErrors=1\r\n");
        QTest::newRow("set") << QByteArray() << "Explicit" << "SFTP" << true << 3 << 0
                             << QByteArray("IgnoreErrors=1\r\nSecurity=explicit\r\nProtocol=sftp\r\nPassive=1\r\nRetries=3\r\n"
                                           "RetryDelay=0\r\n");
        QTest::newRow("back to the defaults")
            << QByteArray("[Settings]\r\nSecurity=implicit\r\nProtocol=sftp\r\nPassive=1\r\nRetries=2\r\nRetryDelay=9\r\n")
            << "none" << "ftp" << false << 0 << 5
            << QByteArray("Security=none\r\nProtocol=ftp\r\nPassive=0\r\nRetries=0\r\nRetryDelay=5\r\n");
    }
    void connectionSettings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, security);
        QFETCH(QString, protocol);
        QFETCH(bool, passive);
        QFETCH(int, retries);
        QFETCH(int, retryDelay);
        QFETCH(QByteArray, settings);
        TLoaded loaded(file);
        loaded.Script.SetSecurity(security);
        loaded.Script.SetProtocol(protocol);
        loaded.Script.SetPassive(passive);
        loaded.Script.SetRetries(retries);
        loaded.Script.SetRetryDelay(retryDelay);
        loaded.Reload();
        QVERIFY2(ReadBytes(loaded.Path()).contains(settings), ReadBytes(loaded.Path()).constData());
        // With an empty starting file and zero retries, neither Retries nor RetryDelay may be
        // written; "Retr" covers both.
        if (file.isEmpty() && retries == 0)
            QVERIFY(!ReadBytes(loaded.Path()).contains("Retr"));
        // Security and protocol are stored in lower case.
        QCOMPARE(loaded.Script.GetSecurity(), security.toLower());
        QCOMPARE(loaded.Script.GetProtocol(), protocol.toLower());
        QCOMPARE(loaded.Script.GetPassive(), passive);
        QCOMPARE(loaded.Script.GetRetries(), retries);
        QCOMPARE(loaded.Script.GetRetryDelay(), retryDelay);
    }

    void unknownSecurityIsKeptForTheRunToRefuse()
    {
        // An unknown value is trimmed and lowered, then kept and saved as it is.
        TLoaded loaded("[Settings]\r\nSecurity= SSLv3 \r\n");
        QCOMPARE(loaded.Script.GetSecurity(), QString("sslv3"));
        QVERIFY(loaded.Script.SaveToFile());
        QVERIFY(ReadBytes(loaded.Path()).contains("Security=sslv3\r\n"));
    }

    void malformedParametersReadWithEmptyItems()
    {
        // "none=" gives all items empty, "one=Prompt" gives only a prompt, and in "  two = a , b "
        // the name is trimmed, "a" is the prompt and "b" the value.
        TLoaded loaded("[Parameters]\r\nnone=\r\none=Prompt\r\n  two = a , b \r\n");
        const TFTPset& s = loaded.Script;
        QCOMPARE(s.ParameterCount(), 3);
        QCOMPARE(s.GetParameterName(2), QString("two"));
        QCOMPARE(s.GetParameterPrompt(0) + s.GetParameterValue(0), QString());
        QCOMPARE(s.GetParameterPrompt(1), QString("Prompt"));
        QCOMPARE(s.GetParameterValue(1) + s.GetParameterBrowse(1), QString());
        QCOMPARE(s.GetParameterValue(2), QString("b"));
    }

    void duplicatesReadFirstAndSaveClean()
    {
        // The first of duplicate keys wins, parameter names clash without regard to case, and a
        // second section whose header differs only in case is ignored. After the delete, the
        // reload shows that none of the shadowed entries reach the file.
        TLoaded loaded("[Commands]\r\n0=\"CWD a\",1\r\n0=\"CWD shadowed\",1\r\n1=PWD,0\r\n"
                       "[Parameters]\r\ndir=\"\",x\r\nDIR=\"\",y\r\n"
                       "[commands]\r\n0=\"CWD stale\",1\r\n5=\"DELE stale\",1\r\n[Settings]\r\nVersion=1\r\n");
        TFTPset& s = loaded.Script;
        QCOMPARE(s.CommandCount(), 2);
        QCOMPARE(s.GetCommand(0), QString("CWD a"));
        QCOMPARE(s.ParameterCount(), 1);
        QCOMPARE(s.GetParameterValue(0), QString("x"));
        s.DeleteCommand(0);
        loaded.Reload();
        QCOMPARE(s.CommandCount(), 1);
        QCOMPARE(s.GetCommand(0), QString("PWD"));
    }

    void badFilesLoadWithoutHarm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("commands");
        // Keys before any section, lines without "=" and a header without "]" are all skipped, and
        // loading still succeeds.
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("no sections") << QByteArray("just text\nmore=text\n") << 0;
        QTest::newRow("binary") << QByteArrayLiteral("\0\xff[Commands]\0\r\n\x01=\0\xfe\r\n") << 0;
        QTest::newRow("NUL in value") << QByteArrayLiteral("[Commands]\r\n0=PWD\0junk\r\n[Settings]\r\nVersion=1") << 1;
        QTest::newRow("keys before sections") << QByteArray("0=PWD\r\n[Commands]\r\nno equals\r\n1=NOOP") << 1;
        QTest::newRow("header without bracket") << QByteArray("[Commands\r\n0=PWD\r\n") << 0;
    }
    void badFilesLoadWithoutHarm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, commands);
        TLoaded loaded(bytes);
        QCOMPARE(loaded.Script.CommandCount(), commands);
        // With no commands, index 0 reads as not ignored, and each row that loads a command leaves
        // its flag set.
        QCOMPARE(loaded.Script.GetIgnoreError(0), commands > 0);
        loaded.Reload();
        QCOMPARE(loaded.Script.CommandCount(), commands);
    }

    void missingFileLoadsEmptyAndKeepsName()
    {
        QTemporaryDir dir;
        TFTPset script;
        script.SetComment(0, "old");
        script.SetFileName(dir.filePath("new.ftp"));
        // A missing file loads as an empty, unmodified document and keeps the name, so the next
        // save creates it.
        QVERIFY(script.LoadFromFile());
        QCOMPARE(script.CommentCount(), 0);
        QVERIFY(!script.IsModified());
        QCOMPARE(script.GetFileName(), dir.filePath("new.ftp"));
    }

    // A name at the file system's limit leaves no room for the temporary
    // file beside it, so only the final replace can fail there.
    void failedSaveKeepsFileAndModifiedMark_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing folder") << "gone/s.ftp";
        QTest::newRow("parent is a file") << "s.ftp/x.ftp";
        QTest::newRow("unreadable script (a folder)") << "folder.ftp";
        QTest::newRow("no room for a temporary file") << QString(251, u'n') + ".ftp";
    }
    void failedSaveKeepsFileAndModifiedMark()
    {
        QFETCH(QString, relative);
        TLoaded loaded(kWorkedExample);
        // folder.ftp is a folder, which the row for an unreadable script points at.
        QVERIFY(QDir(loaded.Dir.path()).mkdir("folder.ftp"));
        const QString path = loaded.Dir.filePath(relative);
        // The copy fails for rows whose folder is missing or is a file, and the test goes on
        // either way.
        QFile::copy(loaded.Path(), path);
        TFTPset& s = loaded.Script;
        s.SetFileName(path);
        s.SetComment(0, "changed");
        try {
            s.SaveToFile();
            QFAIL("no exception");
        } catch (const Exception& e) {
            // The message names the path that could not be written.
            QCOMPARE(e.Message(), "Unable to write to " + path);
        }
        QVERIFY(s.IsModified());
        QCOMPARE(ReadBytes(loaded.Path()), kWorkedExample);
        // When a file does exist at the target, the failed save leaves it holding the bytes it
        // had.
        if (QFileInfo(path).isFile())
            QCOMPARE(ReadBytes(path), kWorkedExample);
    }

    void hugeScriptKeepsEveryCommandWhole()
    {
        TLoaded loaded("");
        // One 50000-character command sits after 5000 short ones whose flags alternate, so 4999,
        // being odd, is ignored.
        const QString longLine = "LCMD " + QString(50000, u'x');
        for (int i = 0; i < 5000; ++i)
            loaded.Script.SetCommand(i, QString("DELE f%1.txt").arg(i), i % 2);
        loaded.Script.SetCommand(5000, longLine, true);
        loaded.Reload();
        QCOMPARE(loaded.Script.CommandCount(), 5001);
        QCOMPARE(loaded.Script.GetCommand(4999), QString("DELE f4999.txt"));
        QVERIFY(loaded.Script.GetIgnoreError(4999));
        QCOMPARE(loaded.Script.GetCommand(5000), longLine);
    }

    void operationsMarkModified()
    {
        TFTPset s;
        s.SetParameter("p", "", "", "");
        s.SaveToFile();   // no file name: changes nothing
        QVERIFY(s.IsModified());
        TLoaded loaded(kWorkedExample);
        // Setting a parameter's value does not mark the document modified. DeleteComment does,
        // even with an index past the end, where it removes nothing and raises nothing.
        loaded.Script.SetParameterValue(0, "/typed");
        QVERIFY(!loaded.Script.IsModified());
        loaded.Script.DeleteComment(99);
        QVERIFY(loaded.Script.IsModified());
        QCOMPARE(loaded.Script.CommentCount(), 2);
    }

    void setParameterMatchesNameWithoutCase()
    {
        TLoaded loaded(kWorkedExample);
        TFTPset& s = loaded.Script;
        // Setting a known name in another case replaces its prompt, value and browse, and the name
        // read back stays "dir", while the saved key is "DIR".
        s.SetParameter("DIR", "Folder", "/new", "");
        QCOMPARE(s.ParameterCount(), 1);
        QCOMPARE(s.GetParameterName(0), QString("dir"));
        QCOMPARE(s.GetParameterValue(0), QString("/new"));
        QVERIFY(s.SaveToFile());
        QVERIFY(ReadBytes(loaded.Path()).contains("\r\nDIR=\"Folder,/new,*EMPTY\"\r\n"));
        s.DeleteParameter(0);
        QCOMPARE(s.ParameterCount(), 0);
    }

    void badIndexesRaise_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        // Each message carries the offending index, and a failed call leaves the parameter list as
        // it was.
        QTest::newRow("name") << 0 << "List index out of bounds (1)";
        QTest::newRow("value setter") << 1 << "List index out of bounds (-1)";
        QTest::newRow("delete") << 2 << "List index out of bounds (1)";
        QTest::newRow("negative comment") << 3 << "List index out of bounds (-2)";
    }
    void badIndexesRaise()
    {
        QFETCH(int, which);
        QFETCH(QString, message);
        TLoaded loaded(kWorkedExample);
        TFTPset& s = loaded.Script;
        // The "which" column picks the call to make from this table.
        const std::function<void()> calls[] = {
            [&] { s.GetParameterName(1); }, [&] { s.SetParameterValue(-1, "v"); },
            [&] { s.DeleteParameter(1); }, [&] { s.GetComment(-2); },
        };
        try {
            calls[which]();
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(e.Message(), message);
        }
        QCOMPARE(s.ParameterCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFTPset)
#include "tst_ftpclass.moc"
