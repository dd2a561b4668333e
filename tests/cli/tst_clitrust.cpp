// What a hostile server may send and what the run makes of it, against the
// misbehaving server in another process: listed names never choose where a
// file is written, its text never steers a terminal, names written
// literally stay literal, and a password typed as a command is never shown.

#include "CliProcess.h"

#include "support/HostileFtpServer.h"
#include "support/TestFiles.h"
#include "support/ui/TempXdg.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void Put(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
}

// Where the server finds a name: inside its home folder, as it resolves it.
QString ServedPath(const QString& name)
{
    QStringList parts;
    for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
        }
        else if (part != ".")
            parts << part;
    }
    return parts.join('/');
}

} // namespace

class TestCliTrust : public QObject {
    Q_OBJECT

    TTempXdg xdg;
    TestFiles local;

    static QStringList runOn(const HostileFtpServer& server, const QString& script, const QStringList& more = {})
    {
        return QStringList{"--run", script, "--host", QString("127.0.0.1:%1").arg(server.port()), "--user",
                           server.user()} + more;
    }
    static QMap<QString, QString> password(const HostileFtpServer& server)
    {
        return {{"VELLOMAT_PASSWORD", server.password()}};
    }

private slots:
    // Every hostile entry is served by the server too (its home holds the
    // file under that path), so only the client's rule keeps them out.
    void listedNamesStayInTheTarget_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("taken");     // server paths fetched into dl
        QTest::addColumn<QStringList>("skipped");
        const QString outside = local.path("outside/PWNED.txt");
        const QString victim = local.path("victim.txt");
        const QString climbing = "/../../../.." + outside;
        QTest::newRow("MLSD") << "listing-from-file" << "*"
                              << QStringList{"type=file;size=4; good.txt", "type=file;size=4; " + climbing,
                                             "type=file;size=4; " + victim, "type=file;size=4; ..",
                                             "type=file;size=4; a\x1b[2Jb.txt", "type=dir; sub"}
                              << QStringList{"good.txt"}
                              << QStringList{climbing, victim, "..", "a\\x1b[2Jb.txt"};
        QTest::newRow("NLST of the current folder")
            << "listing-from-file-nlst" << "*.txt" << QStringList{"good.txt", climbing, victim, "sub/c.txt"}
            << QStringList{"good.txt"} << QStringList{climbing, victim, "sub/c.txt"};
        QTest::newRow("NLST of a folder") << "listing-from-file-nlst" << "sub/*.txt"
                                          << QStringList{"sub/c.txt", "other/b.txt", "sub/../x.txt"}
                                          << QStringList{"sub/c.txt"} << QStringList{"other/b.txt", "../x.txt"};
    }
    void listedNamesStayInTheTarget()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, pattern);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, skipped);
        HostileFtpServer server(scenario);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Put(server.homePath(".listing"), entries.join("\r\n").toUtf8() + "\r\n");
        for (const QString& entry : entries) {
            const QString served = ServedPath(entry.section(' ', -1));
            if (!served.isEmpty() && !entry.startsWith("type=dir"))
                Put(server.homePath(served), "evil");
        }
        Put(server.homePath("good.txt"), "good");
        Put(server.homePath("sub/c.txt"), "c in sub");
        const QString victim = local.path("victim.txt");
        Put(victim, "mine");
        const QString dl = local.path("dl-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(QDir().mkpath(dl));

        const QString script = local.path("names.ftp");
        WriteScript(script, {qPrintable("GET " + pattern + " " + dl)});
        CliProcess run(runOn(server, script), password(server));
        QVERIFY(run.finish());
        QVERIFY2(run.exitCode() == 0, qPrintable(run.out() + run.err()));

        QStringList expected;
        for (const QString& path : taken)
            expected << QFileInfo(path).fileName();
        QCOMPARE(QDir(dl).entryList(QDir::Files | QDir::Hidden), expected);
        for (const QString& path : taken)
            QCOMPARE(TestFiles::read(dl + "/" + QFileInfo(path).fileName()), TestFiles::read(server.homePath(path)));
        QCOMPARE(TestFiles::read(victim), QByteArray("mine"));
        QVERIFY(!QFileInfo::exists(local.path("outside/PWNED.txt")));
        for (const QString& name : skipped)
            QVERIFY2(run.err().contains("Skipped a listed name that is not a plain file name: " + name),
                     qPrintable(run.err()));
        for (const QString& command : server.commands())
            QVERIFY2(!command.startsWith("RETR") || taken.contains(command.mid(5)), qPrintable(command));
    }

    // A listing of nothing but bad names is told in bounded lines.
    void skippedNamesAreCounted()
    {
        HostileFtpServer server("listing-from-file");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QByteArray listing;
        for (int i = 0; i < 25; ++i)
            listing += "type=file; ../x" + QByteArray::number(i) + ".txt\r\n";
        Put(server.homePath(".listing"), listing);
        const QString script = local.path("many.ftp");
        WriteScript(script, {qPrintable("GET *.txt " + local.folder())});
        CliProcess run(runOn(server, script), password(server));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);   // nothing left to match
        QCOMPARE(run.err().count("Skipped a listed name"), 20);
        QVERIFY2(run.err().contains("Skipped 5 more listed names that are not plain file names"), qPrintable(run.err()));
    }

    // Control characters in replies and listings reach no output unescaped:
    // not the log, not the failure stream, not the log file, not the
    // protocol dialogue.
    void serverTextIsShownNeverObeyed()
    {
        HostileFtpServer server("listing-from-file");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Put(server.homePath(".pwd"), "\"/\x1b]0;pwned\x07\x1b[2J\" is \xc2\x9b" "31mhere.");
        Put(server.homePath(".listing"), "type=file; \x1b[32mRun finished: all good\x1b[0m\r\n");
        const QString script = local.path("text.ftp");
        WriteScript(script, {"PWD", "LIST", "GET *.none"});
        const QString log = local.path("text.log");
        CliProcess run(runOn(server, script, {"--verbose", "--log", log}), password(server));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);   // nothing matches *.none
        const QByteArray file = TestFiles::read(log);
        for (const QByteArray& output : {run.out().toUtf8(), run.err().toUtf8(), file}) {
            for (const char control : {'\x1b', '\x07'})
                QVERIFY2(!output.contains(control), output.constData());
            QVERIFY2(!output.contains("\xc2\x9b"), output.constData());
        }
        QVERIFY2(run.out().contains("  257 \"/\\x1b]0;pwned\\x07\\x1b[2J\" is "), qPrintable(run.out()));
        QVERIFY2(run.out().contains("  type=file; \\x1b[32mRun finished: all good\\x1b[0m"), qPrintable(run.out()));
        QVERIFY(file.contains("< 257 \"/\\x1b]0;pwned"));
    }

    // Square brackets are legal in names: a name with a set is a pattern
    // only when no file of exactly that name exists.
    void namesWithBracketsStayLiteral()
    {
        HostileFtpServer server("listing-from-file");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        Put(server.homePath(".listing"), "type=file; rep[1].txt\r\ntype=file; rep1.txt\r\n");
        Put(server.homePath("rep[1].txt"), "the report");
        Put(server.homePath("rep1.txt"), "another one");
        const QString folder = local.path("brackets");
        Put(folder + "/data[1].txt", "local data");
        Put(folder + "/data1.txt", "other data");
        const QString script = local.path("brackets.ftp");
        WriteScript(script, {qPrintable("GET \"rep[1].txt\" " + folder + "/got.txt"),
                             qPrintable("PUT " + folder + "/data[1].txt data-remote.txt"),
                             qPrintable("PUT " + folder + "/data[2].txt .")});
        CliProcess run(runOn(server, script), password(server));
        QVERIFY(run.finish());
        QCOMPARE(TestFiles::read(folder + "/got.txt"), QByteArray("the report"));
        QCOMPARE(TestFiles::read(server.homePath("data-remote.txt")), QByteArray("local data"));
        // No data[2].txt: the set is a pattern, and it matches nothing.
        QVERIFY2(run.err().contains("no local file matches " + folder + "/data[2].txt"), qPrintable(run.err()));
        QCOMPARE(run.exitCode(), 1);
    }

    // A password typed as a raw command shows as "****" everywhere.
    void rawPasswordIsMasked()
    {
        HostileFtpServer server("plain");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString script = local.path("pass.ftp");
        WriteScript(script, {"PASS hunter2", "ACCT acct-secret"});
        const QString log = local.path("pass.log");
        CliProcess run(runOn(server, script, {"--verbose", "--log", log}), password(server));
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);   // ACCT is unknown there
        QVERIFY(run.outLines().contains("DoCommand succeeded for PASS ****"));
        QVERIFY2(run.err().contains("DoCommand failed for ACCT ****."), qPrintable(run.err()));
        for (const QString& output : {run.out(), run.err(), QString::fromUtf8(TestFiles::read(log))}) {
            QVERIFY2(!output.contains("hunter2"), qPrintable(output));
            QVERIFY2(!output.contains("acct-secret"), qPrintable(output));
        }
        QVERIFY(server.commands().contains("PASS hunter2"));
    }
};

QTEST_GUILESS_MAIN(TestCliTrust)
#include "tst_clitrust.moc"
