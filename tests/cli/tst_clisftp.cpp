// The same scripts over SFTP: the built program against OpenSSH's sshd,
// with the log lines of an FTP run, the host key judged as ssh judges it,
// and the logins ssh users expect; names a wildcard takes, and a download
// stopped and taken up again.

#include "CliProcess.h"
#include "CliRunTest.h"
#include "ftp/ResumeRecord.h"
#include "support/SshdServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// First and last lines of every SFTP run's log; rawCommands frames the expected rows with them.
const QString Connected = QStringLiteral("Connected to 127.0.0.1");
const QString Disconnected = QStringLiteral("Disconnected from 127.0.0.1");

QStringList Rows(const QStringList& log)
{
    QStringList rows;
    for (const QString& line : log)
        if (!line.startsWith("  "))
            rows << line;
    return rows;
}

// The inverse of Rows: only the indented lines, with the two spaces removed, so "  4" becomes "4".
QStringList Details(const QStringList& log)
{
    QStringList details;
    for (const QString& line : log)
        if (line.startsWith("  "))
            details << line.mid(2);
    return details;
}

// Parent folders are made first, so a path such as "sub/in.txt" works in an empty home, and a
// short write fails the check.
void Put(const QString& path, const QByteArray& content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size());
}

// The same files in each server's home: a dated a.txt, sub/in.txt and an
// empty folder.
void Seed(const QString& root)
{
    // Everything in the home is removed, hidden entries included, so no effect of an earlier row
    // or test is seen by the next.
    QDir home(root);
    for (const QString& entry : home.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        QVERIFY(QFileInfo(home.filePath(entry)).isDir() ? QDir(home.filePath(entry)).removeRecursively()
                                                        : home.remove(entry));
    Put(home.filePath("a.txt"), "four");
    // The fixed time 2001-02-03 04:05:06 UTC is what the MDTM and STAT rows expect as
    // 20010203040506.
    QFile dated(home.filePath("a.txt"));
    QVERIFY(dated.open(QIODevice::ReadWrite)
            && dated.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC), QFileDevice::FileModificationTime));
    Put(home.filePath("sub/in.txt"), "five!");
    QVERIFY(home.mkpath("empty"));
    // Mode 644 on both files matches LIST's "-rw-r--r--", MLSD's UNIX.mode=0644 and the "a.txt
    // 644" effect.
    for (const char* file : {"a.txt", "sub/in.txt"})
        QVERIFY(QFile::setPermissions(home.filePath(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                              | QFile::ReadOther));
}

// "box/" is a folder, "b.txt" a file, "!a.txt" is gone, "a.txt 600" has that mode.
bool Shows(const QString& root, const QString& effect)
{
    // The first word is the name; a leading "!" asks only that the entry be absent.
    const QString name = effect.section(' ', 0, 0);
    const QFileInfo entry(QDir(root).filePath(name.startsWith('!') ? name.mid(1) : name));
    if (name.startsWith('!'))
        return !entry.exists();
    struct stat status {};
    // With a mode given, the low twelve bits of st_mode are compared with the octal word: "a.txt
    // 600" needs 0600, that is 384.
    if (effect.contains(' '))
        return ::stat(QFile::encodeName(entry.filePath()).constData(), &status) == 0
               && int(status.st_mode & 07777) == effect.section(' ', 1).toInt(nullptr, 8);
    // A trailing slash asks for a folder, anything else for a regular file.
    return name.endsWith('/') ? entry.isDir() : entry.isFile();
}

} // namespace

// sshd runs for the whole case; each test slot rewrites known_hosts, the script and usually the
// server's home before its run.
class TestCliSftp : public CliRunTest {
    Q_OBJECT
    SshdServer sshd;
    // Given to the program as HOME, so the known_hosts and config it reads are the ones the tests
    // write here.
    QTemporaryDir home;   // the user's, with .ssh/known_hosts

    QStringList sftp(const QStringList& extra = {}) const
    {
        return QStringList{"--run", script, "--host", QStringLiteral("sftp://127.0.0.1:%1").arg(sshd.port()),
                           "--user", sshd.user()}
            + extra;
    }
    QMap<QString, QString> environment(const QString& password) const
    {
        // The password goes in through the environment, and HOME points at the test's own home.
        return {{"VELLOMAT_PASSWORD", password}, {"HOME", home.path()}};
    }
    void knowHost(const QString& line)
    {
        QDir(home.path()).mkpath(".ssh");
        // The file is truncated each time; an empty line leaves only a newline, which the
        // unknown-key rows expect to stay all there is.
        QFile known(home.path() + "/.ssh/known_hosts");
        QVERIFY(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
        known.write(line.toUtf8() + "\n");
    }

private slots:
    void initTestCase()
    {
        QString why;
        // The whole case is skipped, not failed, where sshd cannot be run.
        if (!SshdServer::available(&why))
            QSKIP(qPrintable(why));
        startPeer();
        QVERIFY2(sshd.start(), qPrintable(sshd.errorString()));
        QVERIFY(home.isValid());
    }

    // A script written for an FTP server runs unchanged, and logs as it would.
    void scriptOfAnFtpServer()
    {
        knowHost(sshd.knownHostsLine());
        const QByteArray content = TestFiles::randomBytes(300000);
        local.write("up.bin", content);
        QVERIFY(sshd.handOver());
        const QString up = local.path("up.bin"), down = local.path("down.bin");
        // Every command here has an FTP meaning; SYST, which is last, is the only one expected to
        // fail.
        WriteScript(script, {"TYPE I", "MKD box", "CWD box", qPrintable("PUT " + up + " up.bin"), "SIZE up.bin",
                             "RNFR up.bin", "RNTO kept.bin", qPrintable("GET kept.bin " + down), "NLST", "PWD",
                             "DELE kept.bin", "CDUP", "RMD box", "SYST"});
        CliProcess run(sftp(), environment(sshd.password()));
        QVERIFY(run.finish());
        const QStringList log = run.outLines();
        QCOMPARE(run.exitCode(), 1);   // SYST has no SFTP equivalent
        // "292 KB" is 300000 / 1024 = 292.97 cut to a whole number; "  300000" is the SIZE answer
        // and "  kept.bin" the NLST answer.
        for (const QString& line : QStringList{QString("Connected to 127.0.0.1"), QString("MakeDir succeeded for MKD box"),
                                    QString("ChangeDir succeeded for CWD box"),
                                    "Copy succeeded for PUT " + up + " up.bin. File size is 292 KB", QString("  300000"),
                                    "Copy succeeded for GET kept.bin " + down + ". File size is 292 KB",
                                    QString("  kept.bin"), QString("Delete succeeded for DELE kept.bin"),
                                    QString("RemoveDir succeeded for RMD box"),
                                    QString("DoCommand failed for SYST."), QString("  SYST has no SFTP equivalent")})
            QVERIFY2(log.contains(line), qPrintable(line + "\n" + run.out()));
        QVERIFY(TestFiles::read(local.path("down.bin")) == content);
        // The folder is gone, so the DELE, CDUP and RMD after the GET were carried out in that
        // order.
        QVERIFY(!QFileInfo::exists(sshd.homePath("box")));
    }

    void hostKeysAndLogins_data()
    {
        QTest::addColumn<QString>("known");      // known_hosts: "", "right", "changed"
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        const QStringList none;
        // Without known_hosts or trust, the run is refused with status 2 and names the key's
        // SHA256 fingerprint.
        QTest::newRow("an unknown host key") << "" << none << true << 2 << "is not known (SHA256:";
        QTest::newRow("an unknown key whose fingerprint is trusted")
            << "" << QStringList{"--trust-fingerprint", "FINGERPRINT"} << true << 0 << "CurrentDir succeeded for PWD";
        // A key that differs from the known one is refused even when its fingerprint is trusted on
        // the command line.
        QTest::newRow("a changed host key") << "changed" << QStringList{"--trust-fingerprint", "FINGERPRINT"} << true
                                            << 2 << "WARNING: the host key of [127.0.0.1]:";
        // With the key known, a wrong password alone fails the login.
        QTest::newRow("a wrong password") << "right" << none << false << 2 << "Could not connect to 127.0.0.1";
        // The password is wrong here, so the run succeeds only through the key file.
        QTest::newRow("a key file") << "right" << QStringList{"--identity", "KEY"} << false << 0
                                    << "CurrentDir succeeded for PWD";
        // "nightly" is only a Host entry of the config written below; its HostName, Port and
        // IdentityFile lead to the server while the password is wrong.
        QTest::newRow("a host of ~/.ssh/config") << "right" << QStringList{"--host", "sftp://nightly"} << false << 0
                                                 << "CurrentDir succeeded for PWD";
    }
    void hostKeysAndLogins()
    {
        QFETCH(QString, known);
        QFETCH(QStringList, extra);
        QFETCH(bool, rightPassword);
        QFETCH(QString, told);
        // Three states: the right key line, a changed one, or an empty file.
        knowHost(known == "right" ? sshd.knownHostsLine() : known == "changed" ? sshd.changedKnownHostsLine() : "");
        // Placeholders in the row become the real fingerprint and client key path.
        extra.replaceInStrings("FINGERPRINT", sshd.hostKeyFingerprint()).replaceInStrings("KEY", sshd.clientKey());
        QFile config(home.path() + "/.ssh/config");
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The config is written for every row, but only the row whose host is "nightly" reads from
        // it.
        config.write(QStringLiteral("Host nightly\n  HostName 127.0.0.1\n  Port %1\n  IdentityFile %2\n")
                         .arg(sshd.port())
                         .arg(sshd.clientKey())
                         .toUtf8());
        config.close();
        WriteScript(script, {"PWD"});
        CliProcess run(sftp(extra), environment(rightPassword ? sshd.password() : QStringLiteral("wrong")));
        QVERIFY(run.finish());
        // QTEST compares with the row's status column.
        QTEST(run.exitCode(), "status");
        QVERIFY2(run.out().contains(told), qPrintable(run.out()));
        // The command line never adds a key: trusting one is for this run.
        if (known.isEmpty())
            QCOMPARE(TestFiles::read(home.path() + "/.ssh/known_hosts").trimmed(), QByteArray());
    }

    // Each raw command SFTP carries out, and those it cannot: the log's rows
    // are those of the same script on an FTP server, the lines under them
    // SFTP's answer or reason, and the files change as they do there.
    void rawCommands_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("rows");      // between Connected and Disconnected
        QTest::addColumn<QStringList>("details");   // patterns of the lines under them; HOME: the login's folder
        QTest::addColumn<QStringList>("effects");   // see Shows
        QTest::addColumn<bool>("asFtp");            // an FTP server carries it out too
        const QStringList none;
        QTest::newRow("CWD, PWD") << QStringList{"CWD sub", "PWD"}
                                  << QStringList{"ChangeDir succeeded for CWD sub", "CurrentDir succeeded for PWD"}
                                  << QStringList{"\"HOME/sub\" is the current folder"} << none << true;
        // After CDUP, PWD must report the login folder again.
        QTest::newRow("CDUP") << QStringList{"CWD sub", "CDUP", "PWD"}
                              << QStringList{"ChangeDir succeeded for CWD sub", "DoCommand succeeded for CDUP",
                                             "CurrentDir succeeded for PWD"}
                              << QStringList{"\"HOME\" is the current folder"} << none << true;
        QTest::newRow("MKD") << QStringList{"MKD sub/box"} << QStringList{"MakeDir succeeded for MKD sub/box"} << none
                             << QStringList{"sub/box/"} << true;
        QTest::newRow("RMD") << QStringList{"RMD empty"} << QStringList{"RemoveDir succeeded for RMD empty"} << none
                             << QStringList{"!empty"} << true;
        QTest::newRow("DELE") << QStringList{"CWD sub", "DELE in.txt"}
                              << QStringList{"ChangeDir succeeded for CWD sub", "Delete succeeded for DELE in.txt"}
                              << none << QStringList{"!sub/in.txt", "a.txt"} << true;
        QTest::newRow("RNFR, RNTO") << QStringList{"RNFR a.txt", "RNTO sub/b.txt"}
                                    << QStringList{"DoCommand succeeded for RNFR a.txt",
                                                   "DoCommand succeeded for RNTO sub/b.txt"}
                                    << none << QStringList{"!a.txt", "sub/b.txt"} << true;
        // "4" is the size of a.txt, which Seed fills with "four".
        QTest::newRow("SIZE") << QStringList{"TYPE I", "SIZE a.txt"}
                              << QStringList{"DoCommand succeeded for TYPE I", "DoCommand succeeded for SIZE a.txt"}
                              << QStringList{"4"} << none << true;
        QTest::newRow("MDTM") << QStringList{"MDTM a.txt"} << QStringList{"DoCommand succeeded for MDTM a.txt"}
                              << QStringList{"20010203040506"} << none << true;
        // The 5 in the pattern is the length of "five!" in sub/in.txt.
        QTest::newRow("LIST") << QStringList{"LIST sub"} << QStringList{"List succeeded for LIST sub"}
                              << QStringList{"-rw-r--r-- .* 5 .* in\\.txt"} << none << true;
        QTest::newRow("NLST") << QStringList{"NLST sub"} << QStringList{"NList succeeded for NLST sub"}
                              << QStringList{"in\\.txt"} << none << true;
        QTest::newRow("MLSD") << QStringList{"MLSD sub"} << QStringList{"List succeeded for MLSD sub"}
                              << QStringList{"type=file;size=5;modify=\\d{14};UNIX\\.mode=0644; in\\.txt"} << none
                              << true;
        QTest::newRow("SITE CHMOD") << QStringList{"SITE CHMOD 600 a.txt"}
                                    << QStringList{"DoCommand succeeded for SITE CHMOD 600 a.txt"} << none
                                    << QStringList{"a.txt 600"} << true;
        QTest::newRow("NOOP, TYPE") << QStringList{"NOOP", "TYPE A"}
                                    << QStringList{"DoCommand succeeded for NOOP", "DoCommand succeeded for TYPE A"}
                                    << none << none << true;
        QTest::newRow("STAT") << QStringList{"STAT"} << QStringList{"DoCommand succeeded for STAT"}
                              << QStringList{"Connected to 127\\.0\\.0\\.1 port \\d+ over SFTP as vellosftp"} << none
                              << true;
        QTest::newRow("STAT of a file") << QStringList{"STAT a.txt"} << QStringList{"DoCommand succeeded for STAT a.txt"}
                                        << QStringList{"type=file;size=4;modify=20010203040506;UNIX\\.mode=0644; a\\.txt"}
                                        << none << true;

        // From here on each row's last command fails, so rawCommands expects exit status 1.
        QTest::newRow("MKD of a folder there") << QStringList{"MKD sub"} << QStringList{"MakeDir failed for MKD sub."}
                                               << QStringList{"Failure"} << QStringList{"sub/in.txt"} << true;
        QTest::newRow("RMD of a full folder") << QStringList{"RMD sub"} << QStringList{"RemoveDir failed for RMD sub."}
                                              << QStringList{"Failure"} << QStringList{"sub/in.txt"} << true;
        QTest::newRow("DELE of nothing") << QStringList{"DELE nosuch"} << QStringList{"Delete failed for DELE nosuch."}
                                         << QStringList{"No such file"} << none << true;
        QTest::newRow("CWD to a file") << QStringList{"CWD a.txt"} << QStringList{"ChangeDir failed for CWD a.txt."}
                                       << QStringList{"a.txt is not a folder"} << none << true;
        QTest::newRow("RNFR of nothing") << QStringList{"RNFR nosuch"} << QStringList{"DoCommand failed for RNFR nosuch."}
                                         << QStringList{"No such file"} << none << true;
        // RNTO with no RNFR before it renames nothing, so b.txt must not appear.
        QTest::newRow("RNTO alone") << QStringList{"RNTO b.txt"} << QStringList{"DoCommand failed for RNTO b.txt."}
                                    << QStringList{"RNTO without RNFR"} << QStringList{"!b.txt"} << true;
        QTest::newRow("SIZE of a folder") << QStringList{"TYPE I", "SIZE sub"}
                                          << QStringList{"DoCommand succeeded for TYPE I", "DoCommand failed for SIZE sub."}
                                          << QStringList{"sub is not a file"} << none << true;
        QTest::newRow("MDTM of a folder") << QStringList{"MDTM sub"} << QStringList{"DoCommand failed for MDTM sub."}
                                          << QStringList{"sub is not a file"} << none << true;
        QTest::newRow("LIST of nothing") << QStringList{"LIST nosuch"} << QStringList{"List failed for LIST nosuch."}
                                         << QStringList{"No such file"} << none << true;
        // The failed SITE CHMOD must leave the mode that Seed set.
        QTest::newRow("SITE CHMOD without a mode")
            << QStringList{"SITE CHMOD a.txt"} << QStringList{"DoCommand failed for SITE CHMOD a.txt."}
            << QStringList{"SITE CHMOD needs an octal mode and a name"} << QStringList{"a.txt 644"} << true;
        // asFtp is false: the FTP peer is not asked, because these commands only fail over SFTP.
        QTest::newRow("FEAT") << QStringList{"FEAT"} << QStringList{"DoCommand failed for FEAT."}
                              << QStringList{"FEAT has no SFTP equivalent"} << none << false;
        QTest::newRow("ABOR") << QStringList{"ABOR"} << QStringList{"DoCommand failed for ABOR."}
                              << QStringList{"ABOR has no SFTP equivalent"} << none << false;
    }
    void rawCommands()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, details);
        QFETCH(QStringList, effects);
        QList<CliScriptLine> lines;
        // Each command becomes one script line, in the row's order.
        for (const QString& command : commands)
            lines << CliScriptLine(qPrintable(command));
        WriteScript(script, lines);
        knowHost(sshd.knownHostsLine());
        Seed(sshd.home());
        QVERIFY(sshd.handOver());
        CliProcess run(sftp(), environment(sshd.password()));
        QVERIFY(run.finish());
        const QStringList log = run.outLines();
        // The expected status comes from the last row only: "DoCommand failed for SIZE sub." gives
        // 1, "CurrentDir succeeded for PWD" gives 0.
        QCOMPARE(run.exitCode(), rows.last().contains(" failed for ") ? 1 : 0);
        // The rows must match exactly and in order, framed by the connect and disconnect lines.
        QCOMPARE(Rows(log), QStringList{Connected} + rows + QStringList{Disconnected});
        const QStringList under = Details(log);
        // The counts must agree before the patterns are matched pairwise by index.
        QCOMPARE(under.size(), details.size());
        // HOME in a pattern stands for the login folder's canonical path, escaped so its
        // characters match literally.
        const QString loginFolder = QRegularExpression::escape(QFileInfo(sshd.home()).canonicalFilePath());
        for (qsizetype i = 0; i < details.size(); ++i) {
            // anchoredPattern makes each pattern match the whole detail line, not just a part of
            // it.
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(details[i].replace("HOME", loginFolder)));
            QVERIFY2(pattern.match(under[i]).hasMatch(), qPrintable(under[i]));
        }
        for (const QString& effect : effects)
            QVERIFY2(Shows(sshd.home(), effect), qPrintable(effect));

        QFETCH(bool, asFtp);
        if (!asFtp)
            return;
        // The FTP peer's home gets the same seed, so both servers start from the same files.
        Seed(ftpd.home());
        CliProcess ftp(connection(), password());
        QVERIFY(ftp.finish());
        // Only the rows are compared, because the detail lines differ between the protocols; the
        // status and the file effects must be the same.
        QCOMPARE(Rows(ftp.outLines()), Rows(log));
        QCOMPARE(ftp.exitCode(), run.exitCode());
        for (const QString& effect : effects)
            QVERIFY2(Shows(ftpd.home(), effect), qPrintable(effect));
    }

    // A GET with a wildcard takes the plain names of files only, as from an
    // FTP server's MLSD: not "." and "..", which readdir always gives, nor a
    // name with a control character, nor a folder or a link to one; nothing
    // is written outside its target, and the listing itself is not logged.
    void wildcardTakesPlainNames()
    {
        knowHost(sshd.knownHostsLine());
        Seed(sshd.home());
        // A backslash is an ordinary character in a name and is fetched; the other names hold a
        // newline, an escape and a tab.
        const QStringList plain{"good.txt", "back\\slash.txt"};
        const QStringList other{"line\nbreak.txt", "esc\x1b[2J.txt", "tab\tname.txt"};
        for (const QString& name : plain + other)
            Put(sshd.homePath("w/" + name), name.toUtf8());
        Put(sshd.homePath("w/folder/deep.txt"), "deep");
        // A link to a file is fetched with the linked file's content, but a link to a folder, like
        // the folder itself, is not.
        QVERIFY(QFile::link("good.txt", sshd.homePath("w/link.txt")));
        QVERIFY(QFile::link("folder", sshd.homePath("w/folder-link")));
        QVERIFY(sshd.handOver());
        const QString target = local.path("dl");
        QVERIFY(QDir(target).removeRecursively() && QDir().mkpath(target));
        WriteScript(script, {qPrintable("GET w/* " + target)});
        // Taken before the run, so a name that escaped the target folder would show up as a new
        // entry here.
        const QStringList before = QDir(local.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        CliProcess run(sftp(), environment(sshd.password()));
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode() == 0, qPrintable(run.out()));
        QStringList fetched = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QStringList expected = plain + QStringList{"link.txt"};
        fetched.sort();
        expected.sort();
        QCOMPARE(fetched, expected);
        for (const QString& name : plain)
            QCOMPARE(TestFiles::read(target + "/" + name), name.toUtf8());
        // The link's copy holds good.txt's content, which is the text "good.txt".
        QCOMPARE(TestFiles::read(target + "/link.txt"), QByteArray("good.txt"));
        QCOMPARE(QDir(local.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // The skipped names appear with their control characters escaped: newline as \n, escape as
        // \x1b, tab as \x09.
        for (const char* name : {"line\\nbreak.txt", "esc\\x1b[2J.txt", "tab\\x09name.txt"})
            QVERIFY2(run.err().contains("Skipped a listed name that is not a plain file name: " + QString(name)),
                     qPrintable(run.err()));
        // Connected, a line for each name skipped and each file, Disconnected.
        QCOMPARE(run.outLines().size(), 2 + other.size() + expected.size());
    }

    // Stopped in the middle of a download, the run keeps the part that came
    // as FTP's does, and the next run goes on from it.
    void stoppedDownloadGoesOn_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void stoppedDownloadGoesOn()
    {
        QFETCH(int, signal);
        // 64 MiB, 67108864 bytes, which the log later shows as 65536 KB.
        constexpr qint64 size = qint64(64) << 20;
        knowHost(sshd.knownHostsLine());
        Seed(sshd.home());
        const QByteArray content = TestFiles::randomBytes(size);
        Put(sshd.homePath("big.bin"), content);
        const QString target = local.path("big.bin");
        WriteScript(script, {qPrintable("GET big.bin " + target)});
        // The partial download and its record are hidden files whose names start with ".big.bin".
        const auto hidden = [&] {
            return QDir(local.folder()).entryList({".big.bin*"}, QDir::Files | QDir::Hidden);
        };
        // Parts left by the other signal's row would otherwise be resumed from, or would break the
        // count checked below.
        for (const QString& left : hidden())
            QVERIFY(QFile::remove(local.path(left)));
        {
            CliProcess run(sftp(), environment(sshd.password()));
            // The server is held once the first bytes are in, so the run is
            // stopped in the middle whatever the speed of the loopback.
            QVERIFY(WaitUntil([&] {
                const QStringList parts = hidden();
                return parts.size() == 1 && QFileInfo(local.path(parts[0])).size() > 0;
            }, 20000));
            // The sessions are stopped before the signal is sent, so the transfer cannot finish
            // between the check and the signal.
            QVERIFY(sshd.signalSessions(SIGSTOP));
            QCOMPARE(::kill(pid_t(run.pid()), signal), 0);
            QVERIFY(run.finish());
            // Sessions are continued after the run ends so the second run can log in; the stopped
            // run's session is left to end.
            sshd.signalSessions(SIGCONT);
            // A stopped run has its own exit status, 4, and only the "Run stopped" line between
            // connect and disconnect.
            QCOMPARE(run.exitCode(), 4);
            QCOMPARE(run.outLines(), QStringList({Connected, "Run stopped", Disconnected}));
        }
        // The target is never created for an unfinished download; only the part and its record
        // stay.
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(hidden(), QStringList({".big.bin.part", ".big.bin.part.info"}));
        const qint64 kept = QFileInfo(KeptPartPath(target)).size();
        // The part is neither empty nor the whole file, so the second run really has to resume.
        QVERIFY(kept > 0 && kept < size);

        CliProcess again(sftp(), environment(sshd.password()));
        QVERIFY(again.finish());
        QCOMPARE(again.exitCode(), 0);
        // The second run reports the exact byte count the first one kept before the download row.
        QCOMPARE(again.outLines(), QStringList({Connected, QStringLiteral("Resumed at %1 bytes").arg(kept),
                                                "DownloadRestore succeeded for GET big.bin " + target
                                                    + ". File size is 65536 KB",
                                                Disconnected}));
        QVERIFY(TestFiles::read(target) == content);
        // Once the download completes, the part and its record are removed.
        QCOMPARE(hidden(), QStringList());
        // Removed so the next signal's row starts with no target file.
        QFile::remove(target);
    }
};

QTEST_GUILESS_MAIN(TestCliSftp)
#include "tst_clisftp.moc"
