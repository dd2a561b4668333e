// Listings and several files with one line, in whole runs against real
// servers in another process, in both data connection modes and over TLS:
// pyftpdlib (MLSD) and vsftpd (no MLSD: wildcard downloads list with NLST).

#include "run/RunDriver.h"
#include "script/FTPclass.h"
#include "support/PyFtpServer.h"
#include "support/RunSummary.h"
#include "support/TestFiles.h"
#include "support/VsftpdServer.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Every line the run logs, in order, and every question, all answered alike.
class RecordingFrontEnd final : public TRunFrontEnd {
public:
    // Every line from both AddRunLogLine and AddRunDetailLine, in the order the run sends them, so
    // detail lines sit directly under the success or failure line they belong to.
    QStringList log;
    // Counts only the detail lines the run flags as listing entries; largeListing expects exactly
    // one per folder entry.
    int listed = 0;
    QStringList asked;
    // The answer given to every question; true by default, so a marked failure is ignored and the
    // run goes on.
    bool ignore = true;
    QStringList status;
    // Called after each run log line, but not after detail lines; stopBetweenFiles uses it to stop
    // the driver from inside the run.
    std::function<void(const QString&)> onLine;
    void SetStatusMessage(const QString& text, bool) override { status << text; }
    void AddRunLogLine(const QString& text) override
    {
        log << text;
        if (onLine)
            onLine(text);
    }
    void AddRunDetailLine(const QString& text, bool listing) override
    {
        log << text;
        listed += listing ? 1 : 0;
    }
    void FinishRunLog() override {}
    void StartProgress() override {}
    void SetProgress(qint64, qint64) override {}
    void HideProgress() override {}
    void SetBusy(bool) override {}
    // Records the question text and answers it with ignore, so every question in one run gets the
    // same answer.
    bool AskIgnoreError(const QString& question) override
    {
        asked << question;
        return ignore;
    }
};

// One of the two servers, started, with the folder the login works in.
struct Peer {
    std::unique_ptr<PyFtpServer> py;
    std::unique_ptr<VsftpdServer> vsftpd;
    QString home;         // local path of the working folder
    QString remoteHome;   // and its name on the server
    quint16 port = 0;
    QString user, password;

    // A kind of "vsftpd" starts vsftpd, with explicit TLS when tls is set; any other kind starts
    // pyftpdlib, with CA-signed TLS options when tls is set. On failure the server's error string
    // goes to error and false is returned; error must not be null.
    bool start(const QString& kind, bool tls, QString* error)
    {
        if (kind == "vsftpd") {
            vsftpd = std::make_unique<VsftpdServer>(
                VsftpdOptions{.security = tls ? VsftpdSecurity::Explicit : VsftpdSecurity::None});
            if (!vsftpd->start())
                return fail(vsftpd->errorString(), error);
            home = vsftpd->home();
            remoteHome = vsftpd->remoteHome();
            port = vsftpd->port();
            user = vsftpd->user();
            password = vsftpd->password();
            return true;
        }
        py = std::make_unique<PyFtpServer>(tls ? PyFtpServer::tlsOptions(TestCertificates::Kind::CaSigned)
                                               : QStringList());
        if (!py->start())
            return fail(py->errorString(), error);
        home = py->home();
        // The pyftpdlib login starts at the root of its home folder, so "/" names the folder that
        // home points to locally.
        remoteHome = "/";
        port = py->port();
        user = py->user();
        password = py->password();
        return true;
    }
    bool fail(const QString& why, QString* error)
    {
        *error = why;
        return false;
    }
};

// Ends the whole test process through qFatal when the file cannot be opened or the write is short.
// A failed setup never reaches a comparison.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList Sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// The lines that follow the one that is line, up to the next line that is
// not indented.
QStringList LinesUnder(const QStringList& log, const QString& line)
{
    QStringList under;
    // indexOf gives -1 when line is absent, so i starts at 0 and the i > 0 test gives an empty
    // list. For example, with log {"X", "  a", "  b", "Y"} and line "X", i starts at 1, collects "
    // a" and "  b", and stops at "Y".
    for (qsizetype i = log.indexOf(line) + 1; i > 0 && i < log.size() && log[i].startsWith("  "); ++i)
        under << log[i];
    return under;
}

// A pyftpdlib peer, and a current folder that holds a.txt and b.txt.
struct TwoLocalFiles {
    // Members are built in declaration order, so here is built from local.folder() after local
    // exists. The server is not started here; each test calls ftpd.start() itself.
    TwoLocalFiles()
    {
        local.write("a.txt", "a");
        local.write("b.txt", "b");
    }
    PyFtpServer ftpd;
    TestFiles local;
    CurrentFolder here{local.folder()};
};

} // namespace

class TestRunListings : public QObject {
    Q_OBJECT

    bool FRoot = VsftpdServer::available();

    void skipWithoutVsftpd(const QString& kind)
    {
        if (kind == "vsftpd" && !FRoot)
            QSKIP("vsftpd needs root");
    }

private slots:
    // Three rows per server (active, passive, and passive over TLS), six rows in all.
    void listingsAndSeveralFiles_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("tls");
        for (const char* server : {"pyftpdlib", "vsftpd"}) {
            QTest::addRow("%s active", server) << server << false << false;
            QTest::addRow("%s passive", server) << server << true << false;
            QTest::addRow("%s passive, TLS", server) << server << true << true;
        }
    }
    void listingsAndSeveralFiles()
    {
        QFETCH(QString, server);
        QFETCH(bool, passive);
        QFETCH(bool, tls);
        skipWithoutVsftpd(server);
        Peer peer;
        QString error;
        QVERIFY2(peer.start(server, tls, &error), qPrintable(error));
        // 70000 bytes log as "68 KB" because the size is whole kilobytes, rounded down: 70000 /
        // 1024 = 68.36. In the same way 5000 bytes log as " 4 KB".
        const QByteArray s1 = TestFiles::randomBytes(70000);
        WriteFile(peer.home + "/s1.txt", s1);
        WriteFile(peer.home + "/s2.txt", "two");
        WriteFile(peer.home + "/other.log", "log");

        TestFiles local;
        CurrentFolder here(local.folder());
        QVERIFY(QDir(local.folder()).mkpath("up") && QDir(local.folder()).mkpath("got"));
        const QByteArray a = TestFiles::randomBytes(5000);
        local.write("up/a.txt", a);
        local.write("up/b.txt", "b");
        local.write("up/c.log", "c");

        TFTPset script;
        const QStringList commands = {"CWD " + peer.remoteHome, "PUT up/*.txt .", "NLST", "LIST", "GET *.txt got",
                                      "PUT none*.txt .", "MLSD", "GET nosuch/*.txt got"};
        for (int i = 0; i < commands.size(); ++i)
            script.SetCommand(i, commands[i], i >= 5);
        script.SetPassive(passive);
        RecordingFrontEnd frontEnd;
        TRunDriver driver(frontEnd);
        if (tls) {
            // The test CA file is passed to the driver as an override for the TLS rows.
            script.SetSecurity("explicit");
            driver.Overrides.CaFile = TestCertificates::instance().caFile();
        }
        QCOMPARE(driver.Run(script, QString("127.0.0.1:%1").arg(peer.port), peer.user, peer.password),
                 TRunOutcome::Done);
        const QStringList log = frontEnd.log;
        const QString all = log.join('\n');

        // Each matching file on a line of its own, the folder's other files left.
        QVERIFY2(log.contains("Copy succeeded for PUT up/a.txt a.txt. File size is  4 KB"), qPrintable(all));
        QVERIFY2(log.contains("Copy succeeded for PUT up/b.txt b.txt. File size is  0 KB"), qPrintable(all));
        QCOMPARE(TestFiles::read(peer.home + "/a.txt"), a);
        QVERIFY(!QFile::exists(peer.home + "/c.log"));

        // The listings under their success lines, one entry a line.
        const QStringList names = {"  a.txt", "  b.txt", "  other.log", "  s1.txt", "  s2.txt"};
        // Sorted because the server's NLST order is not checked. a.txt and b.txt appear because
        // the earlier PUT has uploaded them.
        QCOMPARE(Sorted(LinesUnder(log, "NList succeeded for NLST")), names);
        const QStringList long_ = LinesUnder(log, "List succeeded for LIST");
        QCOMPARE(long_.size(), names.size());
        for (const QString& name : names)
            QVERIFY2(long_.filter(QRegularExpression(" " + QRegularExpression::escape(name.mid(2)) + "$")).size() == 1,
                     qPrintable(long_.join('\n')));

        // The remote matches in name order, each into the folder.
        const QStringList got = log.filter(QRegularExpression("^Copy succeeded for GET "));
        // Four of the five remote files match *.txt, in name order; other.log is left on the
        // server. 300000-byte-style rounding applies here too: 70000 bytes give 68 KB.
        QCOMPARE(got, QStringList({"Copy succeeded for GET a.txt got/a.txt. File size is  4 KB",
                                   "Copy succeeded for GET b.txt got/b.txt. File size is  0 KB",
                                   "Copy succeeded for GET s1.txt got/s1.txt. File size is 68 KB",
                                   "Copy succeeded for GET s2.txt got/s2.txt. File size is  0 KB"}));
        QCOMPARE(TestFiles::read(local.path("got/s1.txt")), s1);
        QCOMPARE(TestFiles::read(local.path("got/a.txt")), a);
        QVERIFY(!QFile::exists(local.path("got/other.log")));

        // The double dot is the target "." followed by the sentence's full stop.
        QCOMPARE(LinesUnder(log, "Copy failed for PUT none*.txt ..").value(0), "  no local file matches none*.txt");
        // A listing after an upload shows as received, not sent.
        QVERIFY2(frontEnd.status.contains("Received 0 KB of unknown total for NLST"),
                 qPrintable(frontEnd.status.join('\n')));
        // A folder that is not there: MLSD fails; vsftpd's NLST lists nothing.
        if (server == "vsftpd") {
            // vsftpd has no MLSD, so MLSD fails, and its wildcard GET lists with NLST, finding
            // nothing in the missing folder.
            QVERIFY2(log.contains("List failed for MLSD."), qPrintable(all));
            QCOMPARE(LinesUnder(log, "Copy failed for GET nosuch/*.txt got.").value(0),
                     "  no remote file matches nosuch/*.txt");
        } else {
            // pyftpdlib's MLSD lists the five entries. Its listing of the missing folder fails
            // with 501, so the GET fails at the listing step.
            QCOMPARE(LinesUnder(log, "List succeeded for MLSD").size(), names.size());
            QCOMPARE(LinesUnder(log, "List failed for GET nosuch/*.txt got."), QStringList("  501 No such directory."));
        }
        const int ignored = server == "vsftpd" ? 3 : 2;
        QCOMPARE(log.filter("Error ignored").size(), ignored);
        // Six transfers: the two uploaded files and the four downloaded ones.
        QVERIFY2(RunSummaryOf(log).startsWith("Run finished: 8 commands, 6 transfers, "), qPrintable(RunSummaryOf(log)));
        // ignored is never 1 here, so the suffix is always "s".
        QVERIFY2(RunSummaryOf(log).endsWith(QString(", %1 error%2 ignored").arg(ignored).arg(ignored == 1 ? "" : "s")),
                 qPrintable(RunSummaryOf(log)));
    }

    // Each file is a transfer of its own for the failure rows and the
    // question: ignored, the next file is tried; not ignored, the run ends.
    void eachFileFailsOnItsOwn()
    {
        TwoLocalFiles files;
        QVERIFY2(files.ftpd.start(), qPrintable(files.ftpd.errorString()));
        PyFtpServer& ftpd = files.ftpd;
        TFTPset script;
        // Marked, so each file's failure asks its own question. The target folder nosuch does not
        // exist, so both uploads are refused.
        script.SetCommand(0, "PUT *.txt nosuch", true);
        const QString host = QString("127.0.0.1:%1").arg(ftpd.port());
        const QStringList failedA = {"Copy failed for PUT a.txt nosuch/a.txt.", "  550 No such file or directory."};
        const QStringList failedB = {"Copy failed for PUT b.txt nosuch/b.txt.", "  550 No such file or directory."};

        RecordingFrontEnd ignoring;
        TRunDriver first(ignoring);
        QCOMPARE(first.Run(script, host, ftpd.user(), ftpd.password()), TRunOutcome::Done);
        // mid(1, 6) skips the first log line and leaves the summary out, keeping the two failure
        // blocks, each followed by its Error ignored line.
        QCOMPARE(WithoutRunSummary(ignoring.log).mid(1, 6),
                 failedA + QStringList("Error ignored") + failedB + QStringList("Error ignored"));
        // Each question joins the failure line, the fixed prompt, a blank line and the server's
        // reply without its indent.
        QCOMPARE(ignoring.asked, QStringList({failedA[0] + " Press OK to ignore error\n\n" + failedA[1].trimmed(),
                                              failedB[0] + " Press OK to ignore error\n\n" + failedB[1].trimmed()}));
        QVERIFY2(RunSummaryOf(ignoring.log).endsWith(", 2 errors ignored"), qPrintable(RunSummaryOf(ignoring.log)));

        RecordingFrontEnd stopping;
        stopping.ignore = false;
        TRunDriver second(stopping);
        // Not ignoring the a.txt failure ends the run, so b.txt is never tried and the connection
        // closes.
        QCOMPARE(second.Run(script, host, ftpd.user(), ftpd.password()), TRunOutcome::CommandFailed);
        QCOMPARE(WithoutRunSummary(stopping.log).mid(1), failedA + QStringList("Disconnected from 127.0.0.1"));
        QCOMPARE(RunSummaryOf(stopping.log), "Run failed at command 1 of 1: 550 No such file or directory.");
    }

    // A stop between two files of one line ends the run there.
    void stopBetweenFiles()
    {
        TwoLocalFiles files;
        QVERIFY2(files.ftpd.start(), qPrintable(files.ftpd.errorString()));
        PyFtpServer& ftpd = files.ftpd;
        TFTPset script;
        script.SetCommand(0, "PUT *.txt .", false);
        RecordingFrontEnd frontEnd;
        TRunDriver driver(frontEnd);
        // The first Copy succeeded line comes after a.txt, so Stop lands between the two files of
        // the one PUT.
        frontEnd.onLine = [&](const QString& line) {
            if (line.startsWith("Copy succeeded"))
                driver.Stop();
        };
        QCOMPARE(driver.Run(script, QString("127.0.0.1:%1").arg(ftpd.port()), ftpd.user(), ftpd.password()),
                 TRunOutcome::Stopped);
        // a.txt is uploaded before the stop takes effect; b.txt never is.
        QVERIFY(QFile::exists(ftpd.homePath("a.txt")));
        QVERIFY(!QFile::exists(ftpd.homePath("b.txt")));
        QCOMPARE(RunSummaryOf(frontEnd.log), "Run stopped at command 1 of 1");
    }

    // A folder of 10,000 entries: every one reaches the log, none twice.
    void largeListing()
    {
        PyFtpServer ftpd;
        QVERIFY2(ftpd.start(), qPrintable(ftpd.errorString()));
        QVERIFY(QDir(ftpd.home()).mkdir("many"));
        constexpr int count = 10000;
        for (int i = 0; i < count; ++i)
            WriteFile(ftpd.homePath(QString("many/entry-%1").arg(i, 5, 10, QChar('0'))), QByteArray());
        TFTPset script;
        script.SetCommand(0, "NLST many", false);
        script.SetPassive(true);
        RecordingFrontEnd frontEnd;
        TRunDriver driver(frontEnd);
        QCOMPARE(driver.Run(script, QString("127.0.0.1:%1").arg(ftpd.port()), ftpd.user(), ftpd.password()),
                 TRunOutcome::Done);
        QCOMPARE(frontEnd.listed, count);
        const QStringList entries = LinesUnder(frontEnd.log, "NList succeeded for NLST many");
        QCOMPARE(entries.size(), count);
        // Duplicates would make the set smaller than count even when the list size matches.
        QCOMPARE(QSet<QString>(entries.begin(), entries.end()).size(), count);
        // The listing may give bare names or names prefixed with the folder; either form is
        // accepted.
        QVERIFY(entries.contains("  entry-09999") || entries.contains("  many/entry-09999"));
    }
};

// No GUI application is created for these tests.
QTEST_GUILESS_MAIN(TestRunListings)
#include "tst_runlistings.moc"
