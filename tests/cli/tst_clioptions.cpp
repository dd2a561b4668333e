// The small units of unattended runs: the command line, the progress line,
// the watchdog and the console front end.

#include "cli/CliOptions.h"
#include "cli/ConsoleFrontEnd.h"
#include "cli/Netrc.h"
#include "cli/ProgressLine.h"
#include "cli/RunWatchdog.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <cstdio>

namespace {

// The options as one line, for table rows.
QString Describe(const TCliOptions& o)
{
    // Parameters are compared in the order the options gave them, so the "everything" row expects
    // dir, then file, then empty.
    QStringList params;
    for (const auto& [name, value] : o.Parameters)
        params << name + "=" + value;
    // The first arg call fills %1 to %7, and the next two fill %8 and %9. Passive has three
    // states: "-" when neither --passive nor --active was given, "1" for passive, "0" for active.
    // The defaults row therefore reads "passive=- timeout=120 quiet=0 log= verbose=0".
    return QStringLiteral("run=%1 host=%2 user=%3 pwfile=%4 params=[%5] onerror=%6 passive=%7 timeout=%8 quiet=%9")
        .arg(o.ScriptFile, o.Host, o.User, o.PasswordFile, params.join(","),
             o.OnError == TOnError::Ignore ? "ignore" : "stop", !o.Passive ? "-" : *o.Passive ? "1" : "0")
        .arg(o.TimeoutSeconds)
        .arg(o.Quiet ? "1" : "0")
        + QStringLiteral(" log=%1 verbose=%2").arg(o.LogFile, o.Verbose ? "1" : "0")
        + (o.Security.isEmpty() && o.CaFile.isEmpty() && o.TrustedFingerprints.isEmpty()
               ? QString()
               : QStringLiteral(" tls=%1 ca=%2 fingerprints=%3").arg(o.Security, o.CaFile).arg(o.TrustedFingerprints.size()))
        + (o.Retries ? QStringLiteral(" retry=%1").arg(*o.Retries) : QString())
        + (o.RetryDelaySeconds ? QStringLiteral(" retry-delay=%1").arg(*o.RetryDelaySeconds) : QString());
}

// A memory stream that the front end writes to like a terminal.
class MemoryStream {
public:
    // FBuffer and FSize are declared before FFile, so their initialisers run first and
    // open_memstream receives their addresses already set.
    MemoryStream() : FFile(open_memstream(&FBuffer, &FSize)) {}
    // The stream is closed before the buffer is freed. The stream writes into that buffer, and
    // closing it may still flush text there.
    ~MemoryStream()
    {
        std::fclose(FFile);
        std::free(FBuffer);
    }
    FILE* file() { return FFile; }
    QString text()
    {
        // The buffer pointer and size only hold what was written once the stream has been flushed;
        // without this the text could come back short.
        std::fflush(FFile);
        return QString::fromUtf8(FBuffer, qsizetype(FSize));
    }

private:
    // Written by the stream and owned by this object once the stream is open; freed in the
    // destructor.
    char* FBuffer = nullptr;
    size_t FSize = 0;
    FILE* FFile;
};

} // namespace

// Needs no servers. Each slot with a _data partner runs once per table row, reading that row's
// columns by name.
class TestCliOptions : public QObject {
    Q_OBJECT

private slots:
    // Help and version win over everything; options without --run are a
    // mistake, never a window start; "--" hands the rest to the window.
    void modes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The mode is kept in the table as an int and compared as one.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("window");
        const int window = int(TCliMode::Window);
        QTest::newRow("nothing") << QStringList() << window << QStringList();
        QTest::newRow("a script for the window") << QStringList{"a.ftp"} << window << QStringList{"a.ftp"};
        // An argument that starts with a slash is not an option, so it and the script name both go
        // to the window.
        QTest::newRow("help ids") << QStringList{"/HELPID", "b.ftp"} << window << QStringList{"/HELPID", "b.ftp"};
        QTest::newRow("a lone dash is a name") << QStringList{"-"} << window << QStringList{"-"};
        // Everything after "--", even "--run", is handed on as a name, and the mode stays the
        // window.
        QTest::newRow("after --, dashes are names")
            << QStringList{"--", "-x.ftp", "--run"} << window << QStringList{"-x.ftp", "--run"};
        QTest::newRow("run") << QStringList{"--run", "a.ftp"} << int(TCliMode::Run) << QStringList();
        QTest::newRow("check") << QStringList{"--check", "--run=a.ftp"} << int(TCliMode::Check) << QStringList();
        QTest::newRow("help") << QStringList{"--help"} << int(TCliMode::Help) << QStringList();
        // On its own, "--passive" is the "--run SCRIPT is missing" mistake of invalidLines; "-h"
        // beside it still gives help.
        QTest::newRow("short help beside a mistake")
            << QStringList{"--passive", "-h"} << int(TCliMode::Help) << QStringList();
        // Version wins, yet the script name is still collected as a window argument.
        QTest::newRow("version") << QStringList{"a.ftp", "--version"} << int(TCliMode::Version)
                                 << QStringList{"a.ftp"};
    }
    void modes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(QStringList, window);
        // A usage error fails the row and shows its message.
        try {
            const TCliOptions options = ParseCliArguments(arguments);
            QCOMPARE(int(options.Mode), mode);
            QCOMPARE(options.WindowArguments, window);
        } catch (const EUsageError& e) {
            QFAIL(qPrintable(e.Message()));
        }
    }

    void validLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("options");
        // Without the options: stop on errors, passive not chosen, a timeout of 120, and no TLS or
        // retry part.
        QTest::newRow("defaults") << QStringList{"--run", "a.ftp"}
                                  << "run=a.ftp host= user= pwfile= params=[] onerror=stop passive=- timeout=120 quiet=0 log= verbose=0";
        // A value may hold blanks and further "=" signs, since only the first "=" splits name from
        // value. "--param=empty=" keeps a name with an empty value.
        QTest::newRow("everything")
            << QStringList{"--host", "ftp.example.org:2121", "--user=me", "--password-file", "pw.txt",
                           "--param", "dir=in box", "--param", "file=a=b.txt", "--param=empty=",
                           "--on-error", "ignore", "--passive", "--timeout=5", "--quiet", "--run", "s.ftp",
                           "--log", "cron.log", "--verbose"}
            << "run=s.ftp host=ftp.example.org:2121 user=me pwfile=pw.txt params=[dir=in box,file=a=b.txt,empty=] "
               "onerror=ignore passive=1 timeout=5 quiet=1 log=cron.log verbose=1";
        // Each repeated option keeps its last value: ignore then stop gives stop.
        QTest::newRow("the last of a repeated option")
            << QStringList{"--run", "a.ftp", "--on-error", "ignore", "--on-error", "stop", "--timeout", "1"}
            << "run=a.ftp host= user= pwfile= params=[] onerror=stop passive=- timeout=1 quiet=0 log= verbose=0";
        // 31 "AB:" groups and "CD" make 32 bytes in colon form. The second form is the same bytes
        // in lower case without colons and with a lower-case prefix. Both are accepted and counted
        // as two fingerprints.
        const QString fingerprint = QString("AB:").repeated(31) + "CD";
        QTest::newRow("the last of passive and active, and TLS")
            << QStringList{"--run", "a.ftp", "--passive", "--active", "--tls", "implicit", "--ca-file", "ca.pem",
                           "--trust-fingerprint", "SHA256:" + fingerprint, "--trust-fingerprint",
                           "sha256:" + QString(fingerprint).remove(':').toLower()}
            << "run=a.ftp host= user= pwfile= params=[] onerror=stop passive=0 timeout=120 quiet=0 log= verbose=0 "
               "tls=implicit ca=ca.pem fingerprints=2";
        // A retry count of 0 still shows, because it is a given value rather than an absent one.
        // 300 is the top of the delay range; 301 is refused below.
        QTest::newRow("retries, none and the longest delay")
            << QStringList{"--run", "a.ftp", "--retry", "0", "--retry-delay=300"}
            << "run=a.ftp host= user= pwfile= params=[] onerror=stop passive=- timeout=120 quiet=0 log= verbose=0 "
               "retry=0 retry-delay=300";
        QTest::newRow("a script from standard input, the host a URL that agrees with --tls")
            << QStringList{"--run", "-", "--host", "ftps://me@h:990/pub", "--tls", "implicit"}
            << "run=- host=ftps://me@h:990/pub user= pwfile= params=[] onerror=stop passive=- timeout=120 quiet=0 log= "
               "verbose=0 tls=implicit ca= fingerprints=0";
        // Help parses without --run, so every field keeps its default.
        QTest::newRow("help needs no script") << QStringList{"--help"}
                                              << "run= host= user= pwfile= params=[] onerror=stop passive=- timeout=120 quiet=0 log= verbose=0";
    }
    void validLines()
    {
        QFETCH(QStringList, arguments);
        // The parsed options are turned into one line and compared with the row's "options"
        // column.
        QTEST(Describe(ParseCliArguments(arguments)), "options");
    }

    void invalidLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Options without --run are refused here, while the modes table shows a help flag beside
        // them still winning.
        QTest::newRow("no run") << QStringList{"--passive"} << "--run SCRIPT is missing";
        QTest::newRow("run without value") << QStringList{"--run"} << "--run needs a value";
        // An empty value after "=" counts as no value.
        QTest::newRow("run with an empty value") << QStringList{"--run="} << "--run needs a value";
        QTest::newRow("unknown option") << QStringList{"--run", "a.ftp", "--verbos"} << "Unknown option \"--verbos\"";
        QTest::newRow("unknown short option") << QStringList{"-x", "a.ftp"} << "Unknown option \"-x\"";
        // Options that Qt itself would take are refused like any unknown one.
        QTest::newRow("an option of Qt's") << QStringList{"-platform", "offscreen"} << "Unknown option \"-platform\"";
        QTest::newRow("a second script name") << QStringList{"--run", "a.ftp", "b.ftp"}
                                              << "Unexpected argument \"b.ftp\" beside --run";
        QTest::newRow("log without a file") << QStringList{"--run", "a.ftp", "--log"} << "--log needs a value";
        QTest::newRow("password") << QStringList{"--run", "a.ftp", "--password", "x"}
                                  << "--password is not taken, as it would show in process lists";
        QTest::newRow("flag with value") << QStringList{"--run", "a.ftp", "--passive=yes"} << "--passive takes no value";
        QTest::newRow("timeout 0") << QStringList{"--run", "a.ftp", "--timeout", "0"}
                                   << "--timeout takes a whole number of seconds from 1 to 1000000, not \"0\"";
        QTest::newRow("timeout text") << QStringList{"--run", "a.ftp", "--timeout", "2m"}
                                      << "--timeout takes a whole number of seconds from 1 to 1000000, not \"2m\"";
        // Only the start of the message is compared, so a row may give just its first words.
        QTest::newRow("timeout too long") << QStringList{"--run", "a.ftp", "--timeout", "1000001"}
                                          << "--timeout takes a whole number of seconds";
        QTest::newRow("on-error other") << QStringList{"--run", "a.ftp", "--on-error", "ask"}
                                        << "--on-error takes stop or ignore, not \"ask\"";
        QTest::newRow("param without =") << QStringList{"--run", "a.ftp", "--param", "dir"}
                                         << "--param takes NAME=VALUE, not \"dir\"";
        QTest::newRow("param without name") << QStringList{"--run", "a.ftp", "--param", "=x"}
                                            << "--param takes NAME=VALUE";
        // A host of only a blank counts as no value.
        QTest::newRow("empty host") << QStringList{"--run", "a.ftp", "--host", " "} << "--host needs a value";
        // The host is refused outright when it holds a password, however the rest of it reads.
        QTest::newRow("a password in the host")
            << QStringList{"--run", "a.ftp", "--host", "ftp://me:s3cret@h"}
            << "The host holds a password; a password is never taken from there";
        QTest::newRow("a host of another scheme") << QStringList{"--run", "a.ftp", "--host", "http://h"}
                                                  << "The host \"http://h\" is a URL of another kind";
        QTest::newRow("--tls against the host's")
            << QStringList{"--run", "a.ftp", "--tls", "none", "--host", "ftps://h"}
            << "--tls none contradicts --host ftps://, which asks for implicit TLS";
        QTest::newRow("tls other") << QStringList{"--run", "a.ftp", "--tls", "ssl"}
                                   << "--tls takes none, explicit or implicit, not \"ssl\"";
        QTest::newRow("retry negative") << QStringList{"--run", "a.ftp", "--retry", "-1"}
                                        << "--retry takes a whole number from 0 to 100, not \"-1\"";
        QTest::newRow("retry text") << QStringList{"--run", "a.ftp", "--retry=many"}
                                    << "--retry takes a whole number from 0 to 100, not \"many\"";
        QTest::newRow("retry delay beyond the longest wait") << QStringList{"--run", "a.ftp", "--retry-delay", "301"}
                                                             << "--retry-delay takes a whole number from 0 to 300, not \"301\"";
        // 64 hex digits without the SHA256: prefix are refused, and so are 62 digits (31 bytes)
        // with it. The message start is the same for both.
        QTest::newRow("fingerprint without its kind")
            << QStringList{"--run", "a.ftp", "--trust-fingerprint", QString("ab").repeated(32)}
            << "--trust-fingerprint takes SHA256:";
        QTest::newRow("fingerprint of 31 bytes")
            << QStringList{"--run", "a.ftp", "--trust-fingerprint", "SHA256:" + QString("ab").repeated(31)}
            << "--trust-fingerprint takes SHA256:";
    }
    void invalidLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        try {
            ParseCliArguments(arguments);
            QFAIL("no usage error");
        } catch (const EUsageError& e) {
            // The check is by prefix. For example "--timeout takes a whole number of seconds"
            // matches the full message of the "timeout 0" row.
            QVERIFY2(e.Message().startsWith(message), qPrintable(e.Message()));
        }
    }

    // Every option name, the password variable, the signal and the netrc file must appear in the
    // help text. So must each exit status from 0 to 4, each at the start of a line indented by two
    // blanks.
    void usageTextNamesEveryOption()
    {
        const QString text = CliUsageText();
        for (const QString& option : CliOptionNames())
            QVERIFY2(text.contains(option), qPrintable(option));
        for (const char* other : {"VELLOMAT_PASSWORD", "SIGINT", ".netrc"})
            QVERIFY2(text.contains(QLatin1String(other)), other);
        for (int status = 0; status <= 4; ++status)
            QVERIFY(text.contains(QStringLiteral("\n  %1  ").arg(status)));
    }

    // The bar has 20 cells, and the percentage is right-aligned to three digits before the status
    // text.
    void progressLine_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("line");
        const QString text = "Sent 1 KB of 2 KB total for PUT a b";
        QTest::newRow("start") << qint64(0) << qint64(2048) << 80 << "[--------------------]   0% " + text;
        // 1024 of 2048 is 50%, so 10 of the 20 cells are filled.
        QTest::newRow("half") << qint64(1024) << qint64(2048) << 80 << "[##########----------]  50% " + text;
        QTest::newRow("done") << qint64(2048) << qint64(2048) << 80 << "[####################] 100% " + text;
        // 3·2³² of 4·2³² gives 75% and 15 filled cells; sizes past 32 bits must not wrap.
        QTest::newRow("beyond 4 GiB") << (qint64(3) << 32) << (qint64(4) << 32) << 80
                                      << "[###############-----]  75% " + text;
        // A position past the total is held at a full bar and 100%.
        QTest::newRow("more than the total") << qint64(5000) << qint64(2048) << 80
                                             << "[####################] 100% " + text;
        // A total of 0 means the size is unknown: no bar, only the text.
        QTest::newRow("unknown size") << qint64(12288) << qint64(0) << 80 << text;
        // For a width of 20 the expected line is cut to 19 characters.
        QTest::newRow("narrow terminal") << qint64(1024) << qint64(2048) << 20 << "[##########--------";
    }
    void progressLine()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, total);
        QFETCH(int, width);
        QTEST(ProgressLine(position, total, "Sent 1 KB of 2 KB total for PUT a b", width), "line");
    }

    // Driven by a clock of the test's own: no real time passes.
    void watchdogExpiresOnceWithoutSigns()
    {
        int expired = 0;
        qint64 now = 0;
        // The nullptr takes the place of the timer owner or parent, and the last argument replaces
        // the real clock with the test's own counter.
        TRunWatchdog watchdog(200, [&] { ++expired; }, nullptr, [&] { return now; });
        watchdog.Start();
        // Signs keep it quiet for longer than one period.
        for (int i = 0; i < 30; ++i) {
            now += 20;
            watchdog.Sign();
            watchdog.Check();
        }
        // The last sign was at 600, so 799 is one short of a period and 800 reaches it.
        now += 199;
        watchdog.Check();
        QCOMPARE(expired, 0);
        now += 1;
        watchdog.Check();
        QCOMPARE(expired, 1);
        QVERIFY(watchdog.Expired());
        // Once expired, the watchdog calls back no more, however much further time passes.
        now += 1000;
        watchdog.Check();
        QCOMPARE(expired, 1);
    }

    void watchdogStopped()
    {
        int expired = 0;
        qint64 now = 0;
        TRunWatchdog watchdog(50, [&] { ++expired; }, nullptr, [&] { return now; });
        watchdog.Start();
        // Stopped right after starting: a Check far past the period of 50 must not expire it.
        watchdog.Stop();
        now += 1000;
        watchdog.Check();
        QCOMPARE(expired, 0);
    }

    // The real clock and timer: it does expire on its own.
    void watchdogExpiresByItself()
    {
        int expired = 0;
        // With no test clock, only the watchdog's own timer can expire it. QTRY keeps the event
        // loop turning for up to 5000 ms so that timer can fire without any Check.
        TRunWatchdog watchdog(50, [&] { ++expired; });
        watchdog.Start();
        QTRY_COMPARE_WITH_TIMEOUT(expired, 1, 5000);
    }

    void frontEndLinesAndQuestion_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("ignore");
        QTest::addColumn<QString>("log");
        // Without quiet, the log stream gets the failure line too, between the two log lines.
        QTest::newRow("all lines, stop") << false << false << "Connected to h\nDelete failed for DELE x.\nDisconnected from h\n";
        // Quiet empties the log stream, and ignore makes the question answer yes without asking
        // anyone.
        QTest::newRow("quiet, ignore") << true << true << "";
    }
    void frontEndLinesAndQuestion()
    {
        QFETCH(bool, quiet);
        QFETCH(bool, ignore);
        TCliOptions options;
        options.Quiet = quiet;
        options.OnError = ignore ? TOnError::Ignore : TOnError::Stop;
        MemoryStream log, failures, progress;
        // The streams for log lines, failures and progress, and whether the output is a terminal.
        TConsoleFrontEnd frontEnd(options, {log.file(), failures.file(), progress.file(), true});
        int signs = 0;
        frontEnd.OnActivity = [&] { ++signs; };
        frontEnd.AddRunLogLine("Connected to h");
        frontEnd.AddRunFailureLine("Delete failed for DELE x.");
        QCOMPARE(frontEnd.AskIgnoreError("Delete failed for DELE x. Press OK to ignore error"), ignore);
        frontEnd.AddRunLogLine("Disconnected from h");
        QTEST(log.text(), "log");
        // Failure lines reach their own stream in every row, quiet or not.
        QCOMPARE(failures.text(), QStringLiteral("Delete failed for DELE x.\n"));
        QCOMPARE(progress.text(), QString());
        // Four calls reach the front end, and three of them count as activity.
        QCOMPARE(signs, 3);
    }

    // On a terminal the transfer's line is redrawn in place and cleared
    // before the next log line; quiet shows none.
    void frontEndProgress_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("progress");
        // A carriage return and the ANSI erase to the end of the line.
        const QString clear = "\r\033[K";
        // The expected text holds two drawings, each after a clear, and one last clear before the
        // log line. The bar shows only for the status that follows SetProgress, and the status
        // after the log line adds nothing.
        QTest::newRow("terminal") << false << true
                                  << clear + "[##########----------]  50% Sent 1 KB of 2 KB total for PUT a b" + clear
                                         + "Received 3 KB of unknown total for GET c d" + clear;
        QTest::newRow("quiet") << true << true << QString();
        // Without a terminal there is no in-place line to redraw, so nothing is written.
        QTest::newRow("no terminal") << false << false << QString();
    }
    void frontEndProgress()
    {
        QFETCH(bool, quiet);
        QFETCH(bool, terminal);
        TCliOptions options;
        options.Quiet = quiet;
        MemoryStream log, failures, progress;
        TConsoleFrontEnd frontEnd(options, {log.file(), failures.file(), progress.file(), terminal});
        frontEnd.SetStatusMessage("Doing PUT a b", true);   // no transfer yet: not shown
        frontEnd.StartProgress();
        frontEnd.SetProgress(1024, 2048);
        frontEnd.SetStatusMessage("Sent 1 KB of 2 KB total for PUT a b", true);
        frontEnd.StartProgress();
        frontEnd.HideProgress();
        frontEnd.SetStatusMessage("Received 3 KB of unknown total for GET c d", true);
        frontEnd.AddRunLogLine("Copy succeeded for GET c d. File size is  3 KB");
        frontEnd.SetStatusMessage("Doing PWD", true);      // the transfer is over
        frontEnd.FinishRunLog();
        QTEST(progress.text(), "progress");
        QCOMPARE(log.text(), quiet ? QString() : "Copy succeeded for GET c d. File size is  3 KB\n");
    }

    void netrcEntries_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");   // "-": no entry
        // An empty login takes the first entry for the machine.
        QTest::newRow("the machine's entry") << "b.example" << "" << "pb";
        // Machine names are matched without regard to case.
        QTest::newRow("machine in another case") << "B.EXAMPLE" << "" << "pb";
        QTest::newRow("the entry of the login") << "b.example" << "second" << "pb2";
        // The default's login is anonymous, so a login of nobody fits neither b.example entry nor
        // the default.
        QTest::newRow("another login: the default") << "b.example" << "nobody" << "-";
        QTest::newRow("unknown machine: the default") << "c.example" << "" << "guest pw";
        // The lines of a macro body are no entries, so the machine named there falls to the
        // default.
        QTest::newRow("a machine only named in a macro") << "evil.example" << "" << "guest pw";
        // An entry that names no login fits whatever login is asked for.
        QTest::newRow("an entry without login fits any") << "open.example" << "anyone" << "po";
    }

    void netrcCommentsAndMacros_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        // A line that starts with "#" is skipped, so the live entry after it is found.
        QTest::newRow("a commented-out entry first")
            << "# machine h login u password old\nmachine h login u password new\n" << "new";
        QTest::newRow("a comment after an entry") << "machine h login u password new # was: old\n" << "new";
        // A "#" inside a value is kept as part of the password.
        QTest::newRow("# inside a value") << "machine h login u password ab#cd\n" << "ab#cd";
        // A macro ends at an empty line, and a CR LF pair counts as a line end. The line inside
        // the macro is never read as an entry.
        QTest::newRow("a macro with CR LF ends")
            << "macdef init\r\nmachine h password evil\r\n\r\nmachine h password new\r\n" << "new";
        // An empty line at once after macdef ends the macro with no body.
        QTest::newRow("an empty macro") << "macdef init\n\nmachine h password new\n" << "new";
    }
    void netrcCommentsAndMacros()
    {
        QFETCH(QString, text);
        // Some rows name no login, and those entries still fit the login "u".
        const std::optional<TNetrcEntry> entry = FindNetrcEntry(text, "h", "u");
        QTEST(entry ? entry->Password : QString("-"), "password");
    }
    void netrcEntries()
    {
        QFETCH(QString, machine);
        QFETCH(QString, login);
        QFETCH(QString, password);
        // The default line is last and quoted, so "guest pw" keeps its blank as one password.
        const QString text = "machine b.example login first password pb\n"
                             "machine b.example login second password pb2 account x\n"
                             "macdef init\nmachine evil.example password evil\n\n"
                             "machine open.example password po\n"
                             "default login anonymous password \"guest pw\"\n";
        const std::optional<TNetrcEntry> entry = FindNetrcEntry(text, machine, login);
        QCOMPARE(entry ? entry->Password : QString("-"), password);
    }

    void logLineFormats()
    {
        const QDate day(2026, 12, 7);
        const QTime time(2, 30, 1);
        // The stamp is the local time with its offset, in ISO 8601 form to the second.
        QCOMPARE(StampedLine(QDateTime(day, time, QTimeZone(3600)), "Copy succeeded"),
                 QStringLiteral("2026-12-07T02:30:01+01:00 Copy succeeded"));
        QCOMPARE(StampedLine(QDateTime(day, time, QTimeZone(-(5 * 3600 + 30 * 60))), "x"),
                 QStringLiteral("2026-12-07T02:30:01-05:30 x"));
        // UTC is written as +00:00, not as Z.
        QCOMPARE(StampedLine(QDateTime(day, time, QTimeZone::utc()), "x"), QStringLiteral("2026-12-07T02:30:01+00:00 x"));
        // The PASS argument is masked whatever its case, as the next line shows.
        QCOMPARE(ProtocolLogLine(true, "PASS s3cret"), QStringLiteral("> PASS ****"));
        QCOMPARE(ProtocolLogLine(true, "pass s3cret"), QStringLiteral("> pass ****"));
        // PASSIVE is not PASS followed by an argument, so nothing in it is masked.
        QCOMPARE(ProtocolLogLine(true, "PASSIVE"), QStringLiteral("> PASSIVE"));
        // Sent lines start with ">", received lines with "<".
        QCOMPARE(ProtocolLogLine(false, "230 Login successful."), QStringLiteral("< 230 Login successful."));
    }

    // The log file keeps every line, quiet or not; the dialogue shows with
    // verbose only; a failed write is told once.
    void frontEndLogFileAndDialogue_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("plain") << false << false << QStringList{"Connected to h", "Delete failed for DELE x."};
        // Quiet leaves the console log empty, though the file below still receives the two lines.
        QTest::newRow("quiet") << true << false << QStringList();
        // Only with verbose does the masked protocol line reach the console, ahead of the others.
        QTest::newRow("verbose") << false << true
                                 << QStringList{"> PASS ****", "Connected to h", "Delete failed for DELE x."};
    }
    void frontEndLogFileAndDialogue()
    {
        QFETCH(bool, quiet);
        QFETCH(bool, verbose);
        QFETCH(QStringList, logged);
        TCliOptions options;
        options.Quiet = quiet;
        options.Verbose = verbose;
        MemoryStream log, failures, progress, file;
        // The fifth member is the log file; every line written there carries a stamp.
        TConsoleFrontEnd frontEnd(options, {log.file(), failures.file(), progress.file(), false, file.file()});
        frontEnd.AddProtocolLine(true, "PASS s3cret");
        frontEnd.AddRunLogLine("Connected to h");
        frontEnd.AddRunFailureLine("Delete failed for DELE x.");
        QCOMPARE(log.text().split('\n', Qt::SkipEmptyParts), logged);
        const QStringList stamped = file.text().split('\n', Qt::SkipEmptyParts);
        // Verbose adds the protocol line, so there are three stamped lines instead of two.
        QCOMPARE(stamped.size(), verbose ? 3 : 2);
        static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d ");
        for (const QString& line : stamped)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        QVERIFY(stamped.last().endsWith(" Delete failed for DELE x."));
        // The password is masked in the file as well as on the console.
        QVERIFY(!file.text().contains("s3cret"));
    }

    void frontEndOutputFailure()
    {
        // Every write to /dev/full fails for lack of space, which makes the log stream fail on
        // each line.
        FILE* full = std::fopen("/dev/full", "w");
        QVERIFY(full);
        TCliOptions options;
        MemoryStream failures, progress;
        TConsoleFrontEnd frontEnd(options, {full, failures.file(), progress.file(), false});
        QStringList reasons;
        frontEnd.OnOutputFailed = [&](const QString& reason) { reasons << reason; };
        frontEnd.AddRunLogLine("Connected to h");
        frontEnd.AddRunFailureLine("Delete failed for DELE x.");
        std::fclose(full);
        // Two lines failed to write, yet the failure is reported once. Its reason carries the
        // system's no-space error text.
        QCOMPARE(reasons.size(), 1);
        QVERIFY2(reasons.first().contains("space", Qt::CaseInsensitive), qPrintable(reasons.first()));
        // The failure stream is separate from the failing one, so its line still arrives.
        QCOMPARE(failures.text(), QStringLiteral("Delete failed for DELE x.\n"));
    }
};

// The macro creates a QCoreApplication, whose event loop the real-timer watchdog test needs.
QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
