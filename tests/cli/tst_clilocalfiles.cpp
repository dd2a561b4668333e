// Where the downloads of unattended runs write, through the built program:
// a device or FIFO as it is (the devices in a mount namespace of their own,
// so that no real one is ever at stake), a symbolic link through to its
// file, the finished file synced before it replaces the old one, and a kept
// part goes on only when it is the running user's own.

#include "CliProcess.h"
#include "CliRunTest.h"

#include "support/HostileFtpServer.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;   // nobody; any user but the tester would do

// lstat describes a link itself and not its target. On failure the struct stays zeroed, so its
// type and mode read as 0.
struct stat StatusOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// The umask can only be read by setting it, so it is restored at once. The result is the mode a
// new file gets when it asks for 0666; for example, umask 022 gives 0644.
mode_t CreationMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// readlink does not add a terminating NUL and returns -1 on error. qMax turns -1 into an empty
// result for a path that is not a link. Link texts longer than 4096 bytes come back cut short.
QByteArray LinkText(const QString& path)
{
    QByteArray text(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return text.left(qMax<ssize_t>(length, 0));
}

// This lists names starting with "." but not "." or "..", so a leftover temporary or part file
// beside a download shows up.
QStringList HiddenFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

// Reads a FIFO, open before any writer comes, until the writer closes it.
class FifoReader {
public:
    // Opening the read side with O_NONBLOCK succeeds with no writer, so the FIFO already has a
    // reader when the program opens it. The thread stops at end of file, on an error other than
    // EAGAIN, or when a poll waits 30 s with nothing.
    explicit FifoReader(const QString& path)
        : FHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK)), FThread([this] {
              char buffer[65536];
              for (;;) {
                  pollfd watch{FHandle, POLLIN, 0};
                  if (::poll(&watch, 1, 30000) <= 0)
                      return;
                  const ssize_t n = ::read(FHandle, buffer, sizeof buffer);
                  if (n > 0)
                      FBytes.append(buffer, n);
                  else if (n == 0 || errno != EAGAIN)
                      return;
              }
          })
    {
    }
    // The thread is joined before the descriptor is closed, so it never reads from a closed or
    // reused descriptor.
    ~FifoReader()
    {
        if (FThread.joinable())
            FThread.join();
        ::close(FHandle);
    }
    // This blocks until the thread has stopped, that is, until the writer closed the FIFO or the
    // 30 s poll ran out.
    QByteArray bytes()
    {
        FThread.join();
        return FBytes;
    }

private:
    int FHandle;
    QByteArray FBytes;
    // Members are built in the order they are declared, so FHandle and FBytes exist before this
    // thread starts using them.
    std::thread FThread;
};

} // namespace

class TestCliLocalFiles : public CliRunTest {
    Q_OBJECT

    QByteArray content;

    // A run of "GET remote.bin <target>".
    std::unique_ptr<CliProcess> get(const QString& target, const QStringList& prefix = {})
    {
        WriteScript(script, {qPrintable("GET remote.bin " + target)});
        const QStringList arguments = connection();
        // A prefix such as unshare or strace is run with the program and its arguments after it.
        return prefix.isEmpty() ? std::make_unique<CliProcess>(arguments, password())
                                : CliProcess::through(prefix, arguments, password());
    }

private slots:
    void initTestCase()
    {
        startPeer();
        // 100000 random bytes make any truncation, padding or reordering show up in the byte
        // comparisons.
        content = TestFiles::randomBytes(100000);
        QFile remote(ftpd.homePath("remote.bin"));
        QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(content) == content.size());
    }

    // The device keeps being the device; one that refuses the bytes fails
    // the download. Nothing is left beside it.
    void deviceTarget_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("null") << "null" << 0 << "";
        QTest::newRow("full") << "full" << 1 << "No space left on device";
    }
    void deviceTarget()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for a mount namespace and device nodes");
        QFETCH(QString, device);
        const QString dev = local.path("dev");
        QVERIFY(QDir().mkpath(dev));
        // $1 is the dev folder, and shift leaves the program's command in "$@". Inside the private
        // mount namespace of unshare -m, a tmpfs covers the folder and gets its own null and full
        // nodes, with exit 99 if that fails. The program's status is kept, and stat then lists
        // every entry, dotfiles included, so a leftover file would add one more "after:" line.
        const QString inNamespace =
            "dev=$1; shift; mount -t tmpfs -o mode=755 none \"$dev\" && mknod -m 666 \"$dev/null\" c 1 3 "
            "&& mknod -m 666 \"$dev/full\" c 1 7 || exit 99; \"$@\"; status=$?; "
            "stat -c 'after: %n %F' \"$dev\"/.* \"$dev\"/*; exit $status";
        // The "sh" after the script text becomes $0 and dev becomes $1.
        auto run = get(dev + "/" + device, {"unshare", "-m", "sh", "-c", inNamespace, "sh", dev});
        QVERIFY(run->finish());
        QTEST(run->exitCode(), "status");
        const QStringList after = run->out().split('\n').filter(QRegularExpression("^after: "));
        // There must be exactly four entries: both nodes are still character devices, and nothing
        // was written beside them.
        QCOMPARE(after, QStringList({"after: " + dev + "/. directory", "after: " + dev + "/.. directory",
                                     "after: " + dev + "/full character special file",
                                     "after: " + dev + "/null character special file"}));
        QFETCH(QString, reason);
        if (!reason.isEmpty())
            QVERIFY2(run->out().contains(dev + "/" + device + ": " + reason), qPrintable(run->out()));
    }

    // A FIFO gets the bytes as they came; one that nobody reads fails at once.
    void fifoTarget_data()
    {
        QTest::addColumn<bool>("read");
        QTest::newRow("read") << true;
        QTest::newRow("nobody reads") << false;
    }
    void fifoTarget()
    {
        QFETCH(bool, read);
        const QString fifo = local.path("out.fifo");
        QFile::remove(fifo);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // The reader exists before the run starts. In the "nobody reads" row the program must fail
        // at once and not wait, which finish() would reveal by timing out.
        std::unique_ptr<FifoReader> reader(read ? new FifoReader(fifo) : nullptr);
        auto run = get(fifo);
        QVERIFY2(run->finish(), "the run waited for a reader");
        QCOMPARE(run->exitCode(), read ? 0 : 1);
        if (read)
            QVERIFY2(reader->bytes() == content, "the bytes differ");
        else
            QVERIFY2(run->out().contains(fifo + ": No process reads from the FIFO"), qPrintable(run->out()));
        // The FIFO must still be a FIFO in both rows, not replaced by a regular file.
        QVERIFY(S_ISFIFO(StatusOf(fifo).st_mode));
        QCOMPARE(HiddenFiles(local.folder()), QStringList());
    }

    // Through a chain of links the file at its end is replaced, keeping its
    // mode, and the links stay; a link to nothing, and one that another user
    // put in a folder all may write, are refused.
    void targetBehindALink_data()
    {
        QTest::addColumn<QString>("link");       // the target, a link to data/real.bin but in the first row
        QTest::addColumn<QString>("reason");     // empty: the download goes through
        QTest::newRow("chain") << "out.bin" << "";
        QTest::newRow("to nothing") << "out.bin" << "It is a symbolic link to a file that does not exist";
        QTest::newRow("another user's, in a folder all may write")
            << "shared/out.bin" << "It is a symbolic link of another user in a folder that all may write";
    }
    void targetBehindALink()
    {
        QFETCH(QString, link);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("data") && QDir(dir.path()).mkpath("shared"));
        const QString real = dir.filePath("data/real.bin");
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        // Mode 0640 differs from a typical creation mode, so keeping it shows that the file behind
        // the link was written and its mode preserved.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
        const QString target = dir.filePath(link);
        QString linkText;
        // Link texts are relative to the link's own folder. "chain" makes out.bin point to
        // chain.bin and then to data/real.bin; "to nothing" makes out.bin point to the missing
        // data/missing.bin. The last row makes shared/out.bin point to ../data/real.bin inside a
        // sticky folder that all may write.
        if (QTest::currentDataTag() == QLatin1String("chain")) {
            linkText = "chain.bin";
            QVERIFY(QFile::link("data/real.bin", dir.filePath("chain.bin")));
        } else if (QTest::currentDataTag() == QLatin1String("to nothing")) {
            linkText = "data/missing.bin";
        } else {
            if (::geteuid() != 0)
                QSKIP("needs root to give a link to another user");
            linkText = "../data/real.bin";
            QVERIFY(::chmod(QFile::encodeName(dir.filePath("shared")).constData(), 01777) == 0);
        }
        QVERIFY(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(target).constData()) == 0);
        if (link.startsWith("shared/"))
            QVERIFY(::lchown(QFile::encodeName(target).constData(), kOtherUser, kOtherUser) == 0);

        auto run = get(target);
        QVERIFY(run->finish());
        QCOMPARE(run->exitCode(), reason.isEmpty() ? 0 : 1);
        // In every row the link text stays as it was made, so the links were never replaced.
        QCOMPARE(LinkText(target), QFile::encodeName(linkText));
        if (reason.isEmpty()) {
            QVERIFY(TestFiles::read(real) == content);
            QCOMPARE(StatusOf(real).st_mode & 07777, mode_t(0640));
        } else {
            QVERIFY2(run->out().contains(target + ": " + reason), qPrintable(run->out()));
            QCOMPARE(TestFiles::read(real), QByteArray("old"));
            // A refused link to nothing must not create the file it names.
            QVERIFY(!QFileInfo::exists(dir.filePath("data/missing.bin")));
        }
        for (const QString& folder : {dir.path(), dir.filePath("data"), dir.filePath("shared")})
            QCOMPARE(HiddenFiles(folder), QStringList());
    }

    // A new file that takes an old one's place is on the disk before the
    // rename, and the rename once it is done. A new name costs no sync of
    // its own: its file system is synced once, before the run ends.
    void finishedFileIsSynced_data()
    {
        QTest::addColumn<bool>("replaces");
        QTest::newRow("replacing a file") << true;
        QTest::newRow("a new name") << false;
    }
    void finishedFileIsSynced()
    {
        QFETCH(bool, replaces);
        if (QStandardPaths::findExecutable("strace").isEmpty())
            QSKIP("needs strace");
        const QString target = local.path("synced.bin");
        QFile::remove(target);
        if (replaces)
            local.write("synced.bin", "old");
        const QString trace = local.path("trace.log");
        // -f follows child processes, -y adds the path of each descriptor in <...>, and -e keeps
        // only the sync, rename and exit calls.
        auto run = get(target, {"strace", "-f", "-qq", "-y", "-o", trace, "-e",
                                "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,exit_group"});
        QVERIFY(run->finish());
        QCOMPARE(run->exitCode(), 0);
        const QStringList calls = QString::fromUtf8(TestFiles::read(trace)).split('\n');
        // The temporary name is ".synced.bin.part-" followed by at least one digit, beside the
        // target.
        const QString temporary = QRegularExpression::escape(local.path(".synced.bin.part-")) + "\\d";
        const QString folder = QRegularExpression::escape(local.folder());
        const auto find = [&](const QString& pattern) { return calls.indexOf(QRegularExpression(pattern)); };
        const qsizetype synced = find(".*fsync\\(\\d+<" + temporary + ">\\) = 0$");
        const qsizetype renamed = find(".*rename.*\"" + temporary + "\".*\"" + QRegularExpression::escape(target)
                                       + "\".* = 0$");
        const qsizetype folderSynced = find(".*fsync\\(\\d+<" + folder + ">\\) = 0$");
        const qsizetype systemSynced = find(".*syncfs\\(\\d+<" + folder + ">\\) = 0$");
        const qsizetype exited = find(".*exit_group.*");
        // indexOf gives -1 when a call is missing. In the replacing row the order must be: file
        // fsync, then rename, then folder fsync. A new name must have no file fsync, and its
        // syncfs must come after the rename and before exit_group.
        if (replaces)
            QVERIFY2(synced >= 0 && synced < renamed && renamed < folderSynced, qPrintable(calls.join('\n')));
        else
            QVERIFY2(synced < 0 && renamed >= 0 && renamed < systemSynced && systemSynced < exited,
                     qPrintable(calls.join('\n')));
        QVERIFY(TestFiles::read(target) == content);
        QFile::remove(trace);
    }

    // A download cut at 40 % keeps its part; the next one goes on from it
    // only when part and record are the running user's own, private files.
    // The folder is one that all may write, as /tmp.
    void keptPartIsTheUsersOwn_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the user's own") << "";
        QTest::newRow("another user's part and record") << "planted";
        QTest::newRow("another user's record") << "record";
        QTest::newRow("a hard link") << "link";
        QTest::newRow("writable by the group") << "group";
        QTest::newRow("a record that is a link, no part") << "linked record";
    }
    void keptPartIsTheUsersOwn()
    {
        QFETCH(QString, change);
        // Only these two rows need chown to give files to another user.
        if ((change == "planted" || change == "record") && ::geteuid() != 0)
            QSKIP("needs root to give files to another user");
        // "drop-at-40-once" cuts the first download at 40 % of 200000 bytes, which is the 80000
        // checked below, and lets the second one through.
        HostileFtpServer server("drop-at-40-once");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QByteArray whole = TestFiles::randomBytes(200000);
        QFile remote(server.homePath("big.bin"));
        QVERIFY(remote.open(QIODevice::WriteOnly) && remote.write(whole) == whole.size());
        remote.close();
        QTemporaryDir dir;
        // Mode 01777 makes the folder sticky and writable by all, like /tmp.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 01777) == 0);
        const QString target = dir.filePath("big.bin");
        const QString part = dir.filePath(".big.bin.part");
        const QString record = dir.filePath(".big.bin.part.info");
        WriteScript(script, {qPrintable("GET big.bin " + target)});
        const QStringList arguments{"--run", script, "--host", QString("127.0.0.1:%1").arg(server.port()), "--user",
                                    server.user()};
        const QMap<QString, QString> environment{{"VELLOMAT_PASSWORD", server.password()}};
        {
            CliProcess cut(arguments, environment);
            QVERIFY(cut.finish());
            QCOMPARE(cut.exitCode(), 1);
        }
        QCOMPARE(QFileInfo(part).size(), qint64(80000));

        // Another user's part of the same size but different bytes: resuming from it would make
        // the target differ from whole.
        const QByteArray his(80000, 'X');
        if (change == "planted") {
            QFile planted(part);
            QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write(his) == his.size());
            planted.close();
            QVERIFY(::chown(QFile::encodeName(part).constData(), kOtherUser, kOtherUser) == 0);
        }
        if (change == "planted" || change == "record")
            QVERIFY(::chown(QFile::encodeName(record).constData(), kOtherUser, kOtherUser) == 0);
        const QString elsewhere = dir.filePath("elsewhere.bin");
        if (change == "link")
            QVERIFY(::link(QFile::encodeName(part).constData(), QFile::encodeName(elsewhere).constData()) == 0);
        if (change == "group")
            QVERIFY(::chmod(QFile::encodeName(part).constData(), 0660) == 0);
        // Here the part is gone and the record's name is a symbolic link to elsewhere.bin.
        if (change == "linked record") {
            QVERIFY(QFile::remove(part) && QFile::rename(record, elsewhere));
            QVERIFY(QFile::link(elsewhere, record));
        }
        // The bytes of elsewhere.bin before the second run must be unchanged after it, so nothing
        // was written through the hard link or the linked record.
        const QByteArray elsewhereBefore = TestFiles::read(elsewhere);

        CliProcess run(arguments, environment);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        const QStringList log = run.outLines();
        // Only the untouched row resumes; every changed row must log that it discarded the kept
        // part.
        QCOMPARE(log.contains("Resumed at 80000 bytes"), change.isEmpty());
        QCOMPARE(log.contains("Discarded a kept part that is not the running user's own: " + part), !change.isEmpty());
        QVERIFY2(TestFiles::read(target) == whole, "the file differs from the server's");
        const struct stat status = StatusOf(target);
        QCOMPARE(status.st_uid, ::geteuid());
        // The target belongs to the running user and has the umask's creation mode, not the
        // planted part's owner or mode.
        QCOMPARE(status.st_mode & 07777, CreationMode());
        QCOMPARE(HiddenFiles(dir.path()), QStringList());
        QCOMPARE(TestFiles::read(elsewhere), elsewhereBefore);
    }
};

QTEST_GUILESS_MAIN(TestCliLocalFiles)
#include "tst_clilocalfiles.moc"
