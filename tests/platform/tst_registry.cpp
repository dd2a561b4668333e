// The registry store on its files: typed reads and writes, keys, the two
// roots, and files that are unreadable, garbled or written by another tool.

#include "platform/Registry.h"
#include "support/ui/TempXdg.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// The key path used throughout, with no root and no leading backslash; the tests also pass it with
// a leading backslash or in other letter case.
const QString Section = QStringLiteral("Software\\Tallowby Utilities Pty Ltd\\vellomat\\Settings");

// Returns the message of the ERegistryException that action throws, or the marker "<no error>"
// when it returns, so a failed QCOMPARE shows what happened instead of the test aborting; other
// exception types are not caught.
QString Message(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ERegistryException& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void writesAFileThatReadsBack()
    {
        TTempXdg xdg;
        TRegistry registry;
        // No file has been written yet, so the key cannot exist.
        QVERIFY(!registry.KeyExists(Section));
        // A leading backslash is accepted, and true lets OpenKey create the missing key.
        QVERIFY(registry.OpenKey("\\" + Section, true));
        registry.WriteString("LastSystem", "ftp.example.org");
        registry.WriteInteger("WindowState", 2);
        registry.WriteInteger("Offset", -20);
        registry.CloseKey();

        // The file gets a header, a blank line, the key in brackets under its root name, then
        // values in write order, all with CRLF line ends; a dword is eight hex digits, so -20 is
        // stored as its 32-bit two's complement ffffffec.
        QCOMPARE(TTempXdg::ReadFile(xdg.UserRegFile()),
                 QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Tallowby Utilities Pty Ltd\\vellomat\\Settings]\r\n"
                                "\"LastSystem\"=\"ftp.example.org\"\r\n"
                                "\"WindowState\"=dword:00000002\r\n"
                                "\"Offset\"=dword:ffffffec\r\n"));
        // Key names match without regard to letter case, while the file keeps the case they were
        // written in.
        QVERIFY(registry.KeyExists("software\\tallowby utilities pty ltd\\VELLOMAT\\settings"));
        QVERIFY(registry.OpenKeyReadOnly(Section));
        // Value names match without regard to case as well.
        QCOMPARE(registry.ReadString("lastsystem"), QStringLiteral("ftp.example.org"));
        QCOMPARE(registry.ReadInteger("WindowState"), 2);
        QCOMPARE(registry.ReadInteger("Offset"), -20);
        // A dword of 2 reads as true through ReadBool.
        QVERIFY(registry.ReadBool("WindowState"));
        // Names come back in file order and in their written case.
        QCOMPARE(registry.GetValueNames(), (QStringList{"LastSystem", "WindowState", "Offset"}));
    }

    void readsCheckTheStoredType()
    {
        TTempXdg xdg;
        // One value of each stored kind: a string, a dword, an expandable string (hex(2)) and raw
        // binary (hex).
        xdg.WriteUserSettings({"[HKEY_CURRENT_USER\\" + Section + "]", "\"Text\"=\"2\"", "\"Number\"=dword:00000002",
                               "\"Expand\"=hex(2):2f,00,00,00", "\"Binary\"=hex:00"});
        TRegistry registry;
        QVERIFY(registry.OpenKeyReadOnly(Section));
        // Typed reads refuse a value of another kind rather than convert it, even the string "2".
        QCOMPARE(Message([&] { registry.ReadInteger("Text"); }), QStringLiteral("Invalid data type for 'Text'"));
        QCOMPARE(Message([&] { registry.ReadString("Number"); }), QStringLiteral("Invalid data type for 'Number'"));
        QCOMPARE(Message([&] { registry.ReadBool("Binary"); }), QStringLiteral("Invalid data type for 'Binary'"));
        // A missing value fails ReadInteger with a message different from the wrong-type one.
        QCOMPARE(Message([&] { registry.ReadInteger("Missing"); }), QStringLiteral("Failed to get data for 'Missing'"));
        // An expandable string is read by ReadString, decoded from its hex bytes.
        QCOMPARE(registry.ReadString("Expand"), QStringLiteral("/"));
        // Unlike ReadInteger, ReadString on a missing value returns a null string and does not
        // throw.
        QCOMPARE(registry.ReadString("Missing"), QString());
        QVERIFY(!registry.ValueExists("Missing"));
    }

    void keysOpenAsTheAccessAllows()
    {
        TTempXdg xdg;
        TRegistry registry;
        // Without create, a missing key fails to open and no file is made.
        QVERIFY(!registry.OpenKey(Section, false));
        QVERIFY(!QFileInfo::exists(xdg.UserRegFile()));

        registry.SetAccess(KEY_READ);
        QVERIFY(!registry.OpenKey(Section, true));   // reading gives no right to create

        // Write access is what lets OpenKey create the key.
        registry.SetAccess(KEY_WRITE);
        QVERIFY(registry.OpenKey(Section, true));
        // The current path is prefixed by the root's full name.
        QCOMPARE(registry.CurrentPath(), "HKEY_CURRENT_USER\\" + Section);
        QVERIFY(registry.KeyExists(Section));   // created at once

        // A key opened read-only makes every write throw.
        QVERIFY(registry.OpenKeyReadOnly(Section));
        QCOMPARE(Message([&] { registry.WriteString("X", "y"); }), QStringLiteral("Failed to set data for 'X'"));
        registry.CloseKey();
        // After CloseKey no key is open, so writes fail with the same message.
        QCOMPARE(Message([&] { registry.WriteInteger("X", 1); }), QStringLiteral("Failed to set data for 'X'"));
    }

    void everyReadSeesTheFileAsItIsNow()
    {
        TTempXdg xdg;
        xdg.WriteUserSettings({"[HKEY_CURRENT_USER\\" + Section + "]", "\"LastUser\"=\"first\""});
        TRegistry registry;
        QVERIFY(registry.OpenKeyReadOnly(Section));
        QCOMPARE(registry.ReadString("LastUser"), QStringLiteral("first"));
        xdg.WriteUserSettings({"[HKEY_CURRENT_USER\\" + Section + "]", "\"LastUser\"=\"second\""});
        // The file was rewritten after the open, and the read sees the new value, so no earlier
        // content is kept between reads.
        QCOMPARE(registry.ReadString("LastUser"), QStringLiteral("second"));
    }

    void unreadableFileIsNeitherReadNorWritten()
    {
        TTempXdg xdg;
        QVERIFY(QDir().mkpath(xdg.UserRegFile()));   // a folder in the file's place
        TRegistry registry;
        // A path that cannot be read as a file makes the key absent instead of throwing.
        QVERIFY(!registry.KeyExists(Section));
        QVERIFY(!registry.OpenKey(Section, true));
        // The failed create left the folder in place.
        QVERIFY(QFileInfo(xdg.UserRegFile()).isDir());
    }

    void folderThatCannotBeMadeFailsTheOpen()
    {
        TTempXdg xdg;
        // A regular file takes the settings folder's path, so the folder cannot be made.
        TTempXdg::WriteFile(QFileInfo(xdg.UserRegFile()).absolutePath(), "a file where the folder should be");
        TRegistry registry;
        QVERIFY(!registry.OpenKey(Section, true));
    }

    void failedWriteLeavesTheOldFile()
    {
        TTempXdg xdg;
        xdg.WriteUserSettings({"[HKEY_CURRENT_USER\\" + Section + "]", "\"LastUser\"=\"kept\""});
        TRegistry registry;
        QVERIFY(registry.OpenKey(Section, false));
        // The file turns into a folder between the open and the write.
        QVERIFY(QFile::rename(xdg.UserRegFile(), xdg.Root() + "/saved.reg"));
        QVERIFY(QDir().mkpath(xdg.UserRegFile()));
        // The write cannot replace a folder and reports that as an exception.
        QCOMPARE(Message([&] { registry.WriteString("LastUser", "new"); }),
                 QStringLiteral("Failed to set data for 'LastUser'"));
        QVERIFY(QDir().rmdir(xdg.UserRegFile()));
        QVERIFY(QFile::rename(xdg.Root() + "/saved.reg", xdg.UserRegFile()));
        QVERIFY(registry.OpenKeyReadOnly(Section));
        // Once the saved file is put back, its old value is still there, so the failed write left
        // it unchanged.
        QCOMPARE(registry.ReadString("LastUser"), QStringLiteral("kept"));
    }

    void pipeInTheFilesPlaceNeitherBlocksNorIsReplaced()
    {
        TTempXdg xdg;
        xdg.WriteUserSettings({"[HKEY_CURRENT_USER\\" + Section + "]"});
        TRegistry registry;
        QVERIFY(registry.OpenKey(Section, false));
        QVERIFY(QFile::remove(xdg.UserRegFile()));
        // The settings file becomes a named pipe; mkfifo returns 0 when it succeeds.
        QCOMPARE(mkfifo(QFile::encodeName(xdg.UserRegFile()).constData(), 0600), 0);

        // A blocking read open of a pipe waits for a writer, so these calls return only if the
        // store does not open it that way.
        QCOMPARE(Message([&] { registry.WriteString("LastUser", "new"); }),
                 QStringLiteral("Failed to set data for 'LastUser'"));
        QVERIFY(!registry.KeyExists(Section));
        QVERIFY(!registry.OpenKey(Section, true));
        // The pipe is still there and was not swapped for a regular file.
        QVERIFY(QFileInfo(xdg.UserRegFile()).exists() && !QFileInfo(xdg.UserRegFile()).isFile());
    }

    void utf16FileStaysUtf16()
    {
        TTempXdg xdg;
        const QString text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + Section
                             + "]\r\n\"LastUser\"=\"jürgen\"\r\n";
        QFile file(xdg.UserRegFile());
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A UTF-16 little-endian byte-order mark, then the text as raw 16-bit code units, two
        // bytes each.
        file.write("\xFF\xFE");
        file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        file.close();

        TRegistry registry;
        QVERIFY(registry.OpenKey(Section, false));
        // The non-ASCII value is decoded from the UTF-16 file.
        QCOMPARE(registry.ReadString("LastUser"), QStringLiteral("jürgen"));
        registry.WriteString("LastSystem", "h");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xFF\xFE"));
        const QString back = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        // The rewritten file keeps the mark and the encoding, and the new value is added at the
        // end of the key's lines, after the old ones.
        QCOMPARE(back, text + "\"LastSystem\"=\"h\"\r\n");
    }

    void machineRootReadsTheFirstMachineFileOfTheConfigFolders()
    {
        TTempXdg xdg;
        const QString first = xdg.Root() + "/first";
        const QString second = xdg.Root() + "/second";
        // Three entries; per its name, the relative middle one is not used.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(first + ":relative/ignored:" + second));
        // With no machine file anywhere, the store points at the first config folder.
        QCOMPARE(TRegistry::StoreFile(TRootKey::LocalMachine),
                 first + "/Tallowby Utilities Pty Ltd/machine.reg");   // none yet: writes go to the first

        // Only the second folder holds a machine file, and it has no header line, so the read
        // skips the first folder and accepts the bare section.
        TTempXdg::WriteFile(second + "/Tallowby Utilities Pty Ltd/machine.reg",
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths]\r\n"
                            "\"Language\"=\"/opt/lang\"\r\n");
        TRegistry registry;
        registry.SetRootKey(TRootKey::LocalMachine);
        QVERIFY(registry.OpenKeyReadOnly("\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths"));
        QCOMPARE(registry.ReadString("Language"), QStringLiteral("/opt/lang"));
        registry.SetRootKey(TRootKey::CurrentUser);
        // The user root does not see keys of the machine file.
        QVERIFY(!registry.KeyExists("\\SOFTWARE\\Tallowby Utilities Pty Ltd\\Common\\Paths"));
    }

    void homeConfigIsTheDefaultForTheUser()
    {
        TTempXdg xdg;
        // With no XDG_CONFIG_HOME, the user file lies under ~/.config.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(TRegistry::StoreFile(TRootKey::CurrentUser),
                 QDir::homePath() + "/.config/Tallowby Utilities Pty Ltd/user.reg");
        // An empty folder list falls back to /etc/xdg for the machine file.
        qputenv("XDG_CONFIG_DIRS", "");
        QCOMPARE(TRegistry::StoreFile(TRootKey::LocalMachine),
                 QStringLiteral("/etc/xdg/Tallowby Utilities Pty Ltd/machine.reg"));
    }
};

// Runs the tests without creating a QApplication.
QTEST_APPLESS_MAIN(TestRegistry)
#include "tst_registry.moc"
