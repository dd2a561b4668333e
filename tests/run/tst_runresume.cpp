// Downloads that go on where a stopped or broken one ended, and the run's
// bounded retries: against pyftpdlib, vsftpd and the hostile server, through
// the main window.

#include "RunWindow.h"

#include "ftp/FtpClient.h"
#include "ftp/ResumeRecord.h"
#include "run/RetryPolicy.h"
#include "support/HostileFtpServer.h"
#include "support/PyFtpServer.h"
#include "support/RunSummary.h"
#include "support/TestCertificates.h"
#include "support/VsftpdServer.h"

#include <QDir>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <sys/time.h>

namespace {

// 8 << 20 is 8388608 bytes, which the log reports as 8192 KB; a stop after the first data can then
// leave a kept part strictly between empty and complete.
constexpr qint64 kBigSize = qint64(8) << 20;

// One real server of a row, as the run reaches it.
struct Peer {
    // Only one of the two server pointers is set after a successful start; the accessors below
    // read vsftpd whenever pyftpd is null, so they may be used only after start returned true.
    std::unique_ptr<PyFtpServer> pyftpd;
    std::unique_ptr<VsftpdServer> vsftpd;
    // Holds the reason a start failed, either from the availability check or from the server's own
    // error string.
    QString error;

    // maxClients: sessions beyond it are greeted with 421 (0: no limit).
    bool start(const QString& kind, bool tls, int maxClients = 0)
    {
        // Any kind other than "vsftpd" starts pyftpdlib.
        if (kind == "vsftpd") {
            // Fills error when vsftpd cannot run here; the tests use this case to skip a row
            // rather than fail it.
            if (!VsftpdServer::available(&error))
                return false;
            VsftpdOptions options{tls ? VsftpdSecurity::Explicit : VsftpdSecurity::None};
            options.maxClients = maxClients;
            vsftpd = std::make_unique<VsftpdServer>(options);
            if (!vsftpd->start())
                return (error = vsftpd->errorString(), false);
            return true;
        }
        QStringList options = tls ? PyFtpServer::tlsOptions(TestCertificates::Kind::SelfSigned) : QStringList{};
        // pyftpdlib gets the session limit as --max-cons, and only when it is nonzero.
        if (maxClients)
            options << "--max-cons" << QString::number(maxClients);
        pyftpd = std::make_unique<PyFtpServer>(options);
        if (!pyftpd->start())
            return (error = pyftpd->errorString(), false);
        return true;
    }
    // Always loopback; the port comes from whichever server was started.
    QString host() const { return QString("127.0.0.1:%1").arg(pyftpd ? pyftpd->port() : vsftpd->port()); }
    QString user() const { return pyftpd ? pyftpd->user() : vsftpd->user(); }
    QString password() const { return pyftpd ? pyftpd->password() : vsftpd->password(); }
    // pyftpdlib takes the bare name, while vsftpd needs it prefixed with its remoteHome.
    QString remote(const QString& name) const { return pyftpd ? name : vsftpd->remoteHome() + "/" + name; }
    // A path on the local disk inside the server's home, so the tests can write server files and
    // read uploads back directly.
    QString path(const QString& name) const { return pyftpd ? pyftpd->homePath(name) : vsftpd->homePath(name); }
};

// Returns false both when the file cannot be opened and when fewer bytes than the content's size
// are written.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file with a modification time of its own, so that a changed file shows
// in MDTM whatever the clock's resolution.
void writeServerFile(const QString& path, const QByteArray& content, int ageSeconds)
{
    // A QVERIFY in a helper returns only from the helper, but the test is still marked failed.
    QVERIFY(writeFile(path, content));
    // The first content is dated 3600 s back and the changed content 60 s back, so the two
    // modification times are almost an hour apart.
    const timeval now = {time(nullptr) - ageSeconds, 0};
    // utimes takes the access time and then the modification time; both get the same value.
    const timeval times[2] = {now, now};
    QVERIFY(::utimes(QFile::encodeName(path).constData(), times) == 0);
}

QStringList hiddenFiles(const TestFiles& local)
{
    // Names starting with a dot are taken as leftovers, and the tests expect the list to be empty
    // once a download has finished.
    return QDir(local.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

// Stops the run once the first data of a download has arrived.
void stopOnFirstData(RunWindow& w)
{
    // The flag is shared so it outlives this function, and the first matching message is the only
    // one that triggers a stop.
    auto pressed = std::make_shared<bool>(false);
    // The connection uses the window as its context, so it lasts until it is disconnected
    // explicitly or the window goes.
    QObject::connect(w.window.statusBar(), &QStatusBar::messageChanged, &w.window, [&w, pressed](const QString& text) {
        if (!*pressed && text.startsWith("Received ")) {
            *pressed = true;
            // The zero-delay timer fires Stop from the event loop after messageChanged has
            // returned, not from inside the signal.
            QTimer::singleShot(0, &w.window, [&w] { w.action("FileStop")->trigger(); });
        }
    });
}

} // namespace

// Each row gets its window from w(), and cleanup destroys it, so no state carries from one row to
// the next.
class TestRunResume : public QObject {
    Q_OBJECT

private slots:
    void stoppedDownloadGoesOn_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("changed");   // the remote file changed between the runs
        // Gives four plain rows: each server in active and in passive mode, without TLS and
        // unchanged.
        for (const char* server : {"pyftpdlib", "vsftpd"}) {
            for (bool passive : {false, true})
                QTest::addRow("%s, %s", server, passive ? "passive" : "active") << server << passive << false << false;
        }
        QTest::newRow("pyftpdlib, TLS") << "pyftpdlib" << true << true << false;
        QTest::newRow("vsftpd, TLS") << "vsftpd" << true << true << false;
        // The two changed rows use different modes: passive for pyftpdlib and active for vsftpd.
        QTest::newRow("pyftpdlib, changed meanwhile") << "pyftpdlib" << true << false << true;
        QTest::newRow("vsftpd, changed meanwhile") << "vsftpd" << false << false << true;
    }
    void stoppedDownloadGoesOn()
    {
        QFETCH(QString, server);
        QFETCH(bool, passive);
        QFETCH(bool, tls);
        QFETCH(bool, changed);
        Peer peer;
        // Only a missing vsftpd skips the row; any other start failure fails it.
        if (!peer.start(server, tls)) {
            if (server == "vsftpd" && !VsftpdServer::available())
                QSKIP(qPrintable(peer.error));
            QFAIL(qPrintable(peer.error));
        }
        const QByteArray first = TestFiles::randomBytes(kBigSize);
        writeServerFile(peer.path("big.bin"), first, 3600);
        if (tls) {
            QVERIFY(TestCertificates::instance().isValid());
            // Creates the window through w() and queues a Yes for the certificate question; run
            // below is the same window.
            w().prompts.AnswerMessage(TMsgButton::Yes);
        }
        RunWindow& run = w();
        const QString get = "GET " + peer.remote("big.bin") + " big.bin";
        run.open({{get}}, [&](TFTPset& s) {
            s.SetPassive(passive);
            if (tls)
                s.SetSecurity("explicit");
        });
        run.setConnection(peer.host(), peer.user(), peer.password());
        stopOnFirstData(run);
        QVERIFY(run.run());
        // After the stop there must be no final file, only a kept part shorter than the whole.
        QVERIFY2(run.log().contains("Run stopped"), qPrintable(run.log().join('\n')));
        QVERIFY(!QFile::exists(run.local.path("big.bin")));
        const qint64 kept = QFileInfo(KeptPartPath(run.local.path("big.bin"))).size();
        QVERIFY(kept > 0 && kept < kBigSize);

        QByteArray expected = first;
        if (changed) {
            // New random content dated 60 s back makes the remote file differ in both bytes and
            // modification time from what the kept part came from.
            expected = TestFiles::randomBytes(kBigSize);
            writeServerFile(peer.path("big.bin"), expected, 60);
        }
        // Removes every status-bar connection to the window, including the stop-on-first-data
        // lambda, so the second run goes to the end.
        QObject::disconnect(run.window.statusBar(), nullptr, &run.window, nullptr);
        run.closeLog();
        QVERIFY(run.run());
        const QStringList log = run.log();
        // An unchanged file is resumed and logged as DownloadRestore; a changed one is fetched
        // whole and logged as Copy.
        const QString word = changed ? "Copy" : "DownloadRestore";
        QVERIFY2(log.contains(word + " succeeded for " + get + ". File size is 8192 KB"), qPrintable(log.join('\n')));
        // ResumedAtOf gives -1 when no resume was logged; otherwise it must equal the kept size,
        // e.g. 1 MiB kept means 7 MiB moved in the second run.
        QCOMPARE(ResumedAtOf(log), changed ? qint64(-1) : kept);
        QCOMPARE(run.ftp().TransferredBytes(), changed ? kBigSize : kBigSize - kept);
        QVERIFY(TestFiles::read(run.local.path("big.bin")) == expected);
        QCOMPARE(hiddenFiles(run.local), QStringList());
    }

    // A transfer that broke on its data connection or got 450 is tried
    // again within the budget; a broken download goes on from what it has.
    void transferRetries_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("retries");
        QTest::addColumn<QStringList>("expected");
        // With retries 1 there are two attempts in all, hence "attempt 2 of 2"; with retries 2 the
        // 450 line reads "attempt 2 of 3".
        const QString drop = "Retrying in 0 s (attempt 2 of 2): 426 Connection closed; transfer aborted.";
        const QString busy = "Retrying in 0 s (attempt 2 of 3): 450 File busy, try again later.";
        // 40 % of the 200000-byte file is 80000 bytes, the offset at which the retry resumes;
        // 200000 bytes shows as 195 KB.
        QTest::newRow("dropped at 40 %") << "drop-at-40-once" << "GET big.bin big.bin" << 1
                                         << QStringList{drop, "Resumed at 80000 bytes",
                                                        "DownloadRestore succeeded for GET big.bin big.bin. File size is 195 KB"};
        // When REST is refused, the retry fetches the whole file again and is logged as a Copy.
        QTest::newRow("dropped, REST refused") << "drop-at-40-once-no-rest" << "GET big.bin big.bin" << 1
                                               << QStringList{drop, "Copy succeeded for GET big.bin big.bin. File size is 195 KB"};
        // With no retries the first 426 ends the transfer at once.
        QTest::newRow("dropped, no retries") << "drop-at-40-once" << "GET big.bin big.bin" << 0
                                             << QStringList{"Copy failed for GET big.bin big.bin.",
                                                            "  426 Connection closed; transfer aborted."};
        // The real port is replaced by N in the log before comparing.
        const QString reset = "127.0.0.1 port N: Connection reset by peer";
        // Here the retry fails with the same reason as the first attempt, so the log shows one
        // retry and then the failure.
        QTest::newRow("data connection reset") << "reset-after-part" << "GET big.bin big.bin" << 1
                                               << QStringList{"Retrying in 0 s (attempt 2 of 2): " + reset,
                                                              "Copy failed for GET big.bin big.bin.", "  " + reset};
        const QString shortData = "received 100000 bytes of the 200000 the server announced";
        QTest::newRow("short data") << "short-then-226" << "GET big.bin big.bin" << 1
                                    << QStringList{"Retrying in 0 s (attempt 2 of 2): " + shortData,
                                                   "Copy failed for GET big.bin big.bin.", "  " + shortData};
        QTest::newRow("450 download") << "450-once" << "GET big.bin big.bin" << 2
                                      << QStringList{busy, "Copy succeeded for GET big.bin big.bin. File size is 195 KB"};
        QTest::newRow("450 upload") << "450-once" << "PUT up.bin up.bin" << 2
                                    << QStringList{busy, "Copy succeeded for PUT up.bin up.bin. File size is 195 KB"};
        QTest::newRow("upload cut at 40 %")
            << "upload-cut-at-40-once" << "PUT up.bin up.bin" << 1
            << QStringList{drop, "Resumed at 80000 bytes", "UploadRestore succeeded for PUT up.bin up.bin. File size is 195 KB"};
    }
    void transferRetries()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, command);
        QFETCH(int, retries);
        QFETCH(QStringList, expected);
        HostileFtpServer server(scenario);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The same 200000 bytes serve as the server's big.bin and the local up.bin, so either
        // direction is checked against one content.
        const QByteArray content = TestFiles::randomBytes(200000);
        QVERIFY(writeFile(server.homePath("big.bin"), content));
        RunWindow& run = w();
        run.local.write("up.bin", content);
        run.open({{command}}, [&](TFTPset& s) {
            s.SetPassive(true);
            s.SetRetries(retries);
            s.SetRetryDelay(0);
        });
        run.setConnection(QString("127.0.0.1:%1").arg(server.port()), server.user(), server.password());
        // The connection is tied to this local object, so it ends with the function rather than
        // with the window.
        QObject rowOnly;
        QString lastSent;
        QObject::connect(run.window.statusBar(), &QStatusBar::messageChanged, &rowOnly, [&](const QString& text) {
            if (text.startsWith("Sent "))
                lastSent = text;
        });
        QVERIFY(run.run());
        // The regular expression masks port numbers, which change from run to run.
        const QStringList log = run.log().replaceInStrings(QRegularExpression("port \\d+:"), "port N:");
        // The comparison skips the log's first line and checks only as many lines as the row
        // expects.
        QCOMPARE(log.mid(1, expected.size()), expected);
        // Whether the transfer should have succeeded is read from the row's last expected line.
        const bool done = expected.last().contains("succeeded");
        if (done && command.startsWith("GET")) {
            QVERIFY(TestFiles::read(run.local.path("big.bin")) == content);
            QCOMPARE(hiddenFiles(run.local), QStringList());
        }
        if (done && command.startsWith("PUT")) {
            QVERIFY(TestFiles::read(server.homePath("up.bin")) == content);
            // A resumed upload counts from the start of the file.
            QCOMPARE(lastSent, "Sent 195 KB of 195 KB total for " + command);
        }
        // Only rows that list "Resumed at 80000 bytes" give a positive offset, and those must show
        // the server received REST 80000.
        if (ResumedAtOf(expected) > 0)
            QVERIFY(server.commands().contains("REST 80000"));
    }

    // A server that turns the first two logins away with 421 is reached with
    // two retries, not with one; a port nobody listens on is tried as often
    // as allowed.
    void connectionRetries_data()
    {
        QTest::addColumn<bool>("refused");   // no server at all
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("connects");
        // The server refuses the first two logins, so two retries make three attempts and the
        // third connects; one retry gives two attempts, and both are refused.
        QTest::newRow("421, two retries") << false << 2 << true;
        QTest::newRow("421, one retry") << false << 1 << false;
        QTest::newRow("refused") << true << 2 << false;
    }
    void connectionRetries()
    {
        QFETCH(bool, refused);
        QFETCH(int, retries);
        QFETCH(bool, connects);
        // Built even for the refused row, which still takes its user and password.
        HostileFtpServer server("refuse-first-two");
        quint16 port = 0;
        if (refused) {
            // closed goes out of scope at the closing brace, so nothing listens on the port when
            // the run connects.
            QTcpServer closed;   // a port that was just free
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        } else {
            QVERIFY2(server.start(), qPrintable(server.errorString()));
            port = server.port();
        }
        RunWindow& run = w();
        run.open({{"SITE x"}}, [&](TFTPset& s) {
            s.SetRetries(retries);
            s.SetRetryDelay(0);
        });
        run.setConnection(QString("127.0.0.1:%1").arg(port), server.user(), server.password());
        QVERIFY(run.run());
        const QString reason = refused ? QString("127.0.0.1 port %1: Connection refused").arg(port)
                                       : QString("421 Too many connections, try again later.");
        QStringList expected;
        // One line per retry: with retries 2 these are "attempt 2 of 3" and "attempt 3 of 3".
        for (int attempt = 2; attempt <= retries + 1; ++attempt)
            expected << QString("Retrying in 0 s (attempt %1 of %2): %3").arg(attempt).arg(retries + 1).arg(reason);
        expected << (connects ? QString("Connected to 127.0.0.1") : QString("Could not connect to 127.0.0.1"));
        // Unlike transferRetries, the check starts at the log's first line, because the retries
        // come before any connection line.
        QVERIFY2(run.log().mid(0, expected.size()) == expected, qPrintable(run.log().join('\n')));
    }

    // A real server that is full at first (421 to every session beyond the
    // one a bystander holds) takes the run once the bystander leaves; the
    // upload after the retried login goes through in either mode and over TLS.
    void busyRealServerIsTriedAgain_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("tls");
        for (const char* server : {"pyftpdlib", "vsftpd"}) {
            for (bool passive : {false, true})
                QTest::addRow("%s, %s", server, passive ? "passive" : "active") << server << passive << false;
            // Each server also gets a TLS row, always in passive mode.
            QTest::addRow("%s, TLS", server) << server << true << true;
        }
    }
    void busyRealServerIsTriedAgain()
    {
        QFETCH(QString, server);
        QFETCH(bool, passive);
        QFETCH(bool, tls);
        Peer peer;
        // A limit of 1 means that once the bystander holds its session, every other session is
        // greeted with 421.
        if (!peer.start(server, tls, 1)) {
            if (server == "vsftpd" && !VsftpdServer::available())
                QSKIP(qPrintable(peer.error));
            QFAIL(qPrintable(peer.error));
        }
        // The fixture's own probe may still be leaving the server.
        QTcpSocket bystander;
        QByteArray greeting;
        // Up to 50 tries, 100 ms apart; a greeting other than 220 means the slot is still taken,
        // and the socket is dropped and tried again.
        for (int attempt = 0; attempt < 50 && !greeting.startsWith("220"); ++attempt) {
            bystander.abort();
            // The port is the part of host() after the colon.
            bystander.connectToHost(QHostAddress::LocalHost, quint16(peer.host().section(':', 1).toUInt()));
            QVERIFY(bystander.waitForConnected(10000) && bystander.waitForReadyRead(10000));
            greeting = bystander.readAll();
            if (!greeting.startsWith("220"))
                QTest::qWait(100);
        }
        QVERIFY2(greeting.startsWith("220"), greeting.constData());
        if (tls)
            w().prompts.AnswerMessage(TMsgButton::Yes);
        RunWindow& run = w();
        run.local.write("up.bin", "retried");
        run.open({{"PUT up.bin " + peer.remote("up.bin")}}, [&](TFTPset& s) {
            s.SetPassive(passive);
            // Four retries make five attempts, which the "of 5" in the watch below depends on.
            s.SetRetries(4);
            s.SetRetryDelay(1);
            if (tls)
                s.SetSecurity("explicit");
        });
        run.setConnection(peer.host(), peer.user(), peer.password());
        // The bystander leaves once the run has been turned away.
        QTimer watch;
        // Every 10 ms the log is checked; once the first 421 retry is logged, the bystander leaves
        // and frees the slot for a later attempt.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (run.log().join('\n').contains("Retrying in 1 s (attempt 2 of 5): 421"))
                bystander.abort();
        });
        watch.start(10);
        QVERIFY(run.run());
        const QStringList log = run.log();
        // The very first log line must be that retry, proving the first login was turned away.
        QVERIFY2(log.first().startsWith("Retrying in 1 s (attempt 2 of 5): 421"), qPrintable(log.join('\n')));
        QVERIFY2(log.contains("Connected to 127.0.0.1"), qPrintable(log.join('\n')));
        // The 7-byte file shows as " 0 KB", with the extra space the log prints before the figure.
        QVERIFY2(log.contains("Copy succeeded for PUT up.bin " + peer.remote("up.bin") + ". File size is  0 KB"),
                 qPrintable(log.join('\n')));
        QCOMPARE(TestFiles::read(peer.path("up.bin")), QByteArray("retried"));
    }

    // RETR sent as a raw command gets the same 450 that a GET would retry, yet it fails at once
    // under DoCommand.
    void rawCommandIsNeverRetried()
    {
        HostileFtpServer server("450-once");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(writeFile(server.homePath("x.bin"), "x"));
        RunWindow& run = w();
        // The same 450 that a GET would retry.
        run.open({{"RETR x.bin"}}, [](TFTPset& s) {
            s.SetRetries(3);
            s.SetRetryDelay(0);
        });
        run.setConnection(QString("127.0.0.1:%1").arg(server.port()), server.user(), server.password());
        QVERIFY(run.run());
        QCOMPARE(run.log().mid(1, 2), QStringList({"DoCommand failed for RETR x.bin.",
                                                   "  450 File busy, try again later."}));
        // The server saw RETR only once, although three retries were allowed.
        QCOMPARE(server.commands().filter("RETR").size(), 1);
    }

    // The longest wait ends with Stop: the hang guard would end the run first
    // if it did not.
    void stopEndsTheWait()
    {
        HostileFtpServer server("refuse-first-two");
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        RunWindow& run = w();
        run.open({{"SITE x"}}, [](TFTPset& s) {
            s.SetRetries(2);
            // A 300 s delay is far longer than the run could wait, so only Stop can end it in
            // time.
            s.SetRetryDelay(300);
        });
        run.setConnection(QString("127.0.0.1:%1").arg(server.port()), server.user(), server.password());
        // As in stopOnFirstData, Stop is deferred out of the status-bar signal by a zero-delay
        // timer.
        QObject::connect(run.window.statusBar(), &QStatusBar::messageChanged, &run.window, [&](const QString& text) {
            if (text.startsWith("Retrying in 300 s"))
                QTimer::singleShot(0, &run.window, [&] { run.action("FileStop")->trigger(); });
        });
        QVERIFY(run.run());
        const QStringList log = run.log();
        // A single Retrying line shows the run stopped during its first wait.
        QCOMPARE(log.filter("Retrying").size(), 1);
        QVERIFY2(log.contains("Run stopped"), qPrintable(log.join('\n')));
        QCOMPARE(server.commands().filter("USER").size(), 0);   // the 421 came before any login
    }

    void delayDoubles_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("retry");
        QTest::addColumn<int>("seconds");
        // The delay doubles with each retry: 5 s for retry 1, 5 × 4 = 20 s for retry 3; retry 8
        // would give 640 s but is capped at 300.
        QTest::newRow("first") << 5 << 1 << 5;
        QTest::newRow("third") << 5 << 3 << 20;
        QTest::newRow("capped") << 5 << 8 << 300;
        // A huge retry count still yields the 300 s cap.
        QTest::newRow("far beyond") << 7 << 1000 << 300;
        // A zero base delay stays zero at any retry.
        QTest::newRow("none") << 0 << 4 << 0;
    }
    void delayDoubles()
    {
        QFETCH(int, delay);
        QFETCH(int, retry);
        QFETCH(int, seconds);
        QCOMPARE(RetryDelaySeconds(delay, retry), seconds);
    }

    // Destroying the window after each row makes the next call to w() build a fresh one.
    void cleanup() { FWindow.reset(); }

private:
    // Builds the window on first use, so a row can queue prompt answers before calling open.
    RunWindow& w()
    {
        if (!FWindow)
            FWindow = std::make_unique<RunWindow>();
        return *FWindow;
    }
    std::unique_ptr<RunWindow> FWindow;
};

QTEST_MAIN(TestRunResume)
#include "tst_runresume.moc"
