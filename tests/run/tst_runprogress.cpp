// The status line and the progress bar during a run: progress texts for
// known and unknown sizes, the bar's range for files beyond 2 GiB, and the
// remembered text under hints and transient messages.

#include "RunWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace {

// The progress bar as it stood when the status line showed a text.
struct BarAtMessage {
    QString text;
    int value = 0;
    int maximum = 0;
    bool visible = false;
    QString barText;   // the percentage the bar shows
    QString rate;      // the status bar's rate and time left
};

class BarRecorder {
public:
    explicit BarRecorder(RunWindow& w)
        : FBar(Find<QProgressBar>(w.window, "ProgressBar")), FRate(Find<QLabel>(w.window, "StatusRate"))
    {
        QObject::connect(w.window.statusBar(), &QStatusBar::messageChanged, FBar, [this](const QString& text) {
            shown << BarAtMessage{text, FBar->value(), FBar->maximum(), FBar->isVisible(), FBar->text(), FRate->text()};
        });
    }
    // The entry of the first text that starts with prefix.
    BarAtMessage first(const QString& prefix) const
    {
        for (const BarAtMessage& entry : shown)
            if (entry.text.startsWith(prefix))
                return entry;
        return {};
    }
    // The entry shown just before the first text that starts with prefix.
    BarAtMessage before(const QString& prefix) const
    {
        for (qsizetype i = 1; i < shown.size(); ++i)
            if (shown[i].text.startsWith(prefix))
                return shown[i - 1];
        return {};
    }
    QList<BarAtMessage> shown;

private:
    QProgressBar* FBar;
    QLabel* FRate;
};

} // namespace

class TestRunProgress : public QObject {
    Q_OBJECT

private slots:
    void uploadProgressEndsFull()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        w.local.writeRandom("big.bin", 3000000);
        w.open({{"PUT big.bin big.bin"}});
        BarRecorder bar(w);
        QVERIFY(w.run());

        QCOMPARE(bar.first("Doing").text, QStringLiteral("Doing PUT big.bin big.bin"));
        const BarAtMessage last = bar.before("Copy succeeded");
        QCOMPARE(last.text, QStringLiteral("Sent 2929 KB of 2929 KB total for PUT big.bin big.bin"));
        QCOMPARE(last.maximum, 3000000);
        QCOMPARE(last.value, 3000000);
        QVERIFY(last.visible);
        QCOMPARE(last.barText, QStringLiteral("100%"));
        static const QRegularExpression rate(QStringLiteral("^\\d+(\\.\\d)? (B|KB|MB|GB)/s, 0:00 left$"));
        QVERIFY2(rate.match(last.rate).hasMatch(), qPrintable(last.rate));
        QVERIFY(bar.first("Sent ").text.startsWith("Sent "));
        QVERIFY(!Find<QProgressBar>(w.window, "ProgressBar")->isVisible());
        QCOMPARE(Find<QLabel>(w.window, "StatusRate")->text(), QString());   // no transfer, no rate
        QCOMPARE(peer->file("big.bin").size(), 3000000);
    }

    void downloadProgressForKnownAndUnknownSizes()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        peer->putFile("known.bin", TestFiles::randomBytes(300000));
        peer->putFile("unknown.bin", TestFiles::randomBytes(12 * 1024 + 100));
        ScriptedFtpServer& server = *peer->scripted();
        // The second RETR is answered without a size.
        server.queueReply("RETR", ScriptedFtpServer::defaultReply("RETR"));
        server.queueReply("RETR", ScriptedReply::text("150 Opening data connection.\r\n"));
        w.open({{"GET known.bin known.bin"}, {"GET unknown.bin unknown.bin"}});
        BarRecorder bar(w);
        QVERIFY(w.run());

        const BarAtMessage known = bar.before("Copy succeeded for GET known.bin");
        QCOMPARE(known.text, QStringLiteral("Received 292 KB of 292 KB total for GET known.bin known.bin"));
        QCOMPARE(known.value, known.maximum);
        QVERIFY(known.visible);

        const BarAtMessage unknown = bar.before("Copy succeeded for GET unknown.bin");
        QCOMPARE(unknown.text, QStringLiteral("Received 12 KB of unknown total for GET unknown.bin unknown.bin"));
        QVERIFY(!unknown.visible);
        for (const BarAtMessage& entry : bar.shown)
            if (entry.text.startsWith("Received") && entry.text.endsWith("unknown.bin"))
                QVERIFY2(!entry.visible, qPrintable(entry.text));
        QCOMPARE(w.log().filter("unknown.bin"),
                 QStringList({"Copy succeeded for GET unknown.bin unknown.bin. File size is 12 KB"}));
    }

    // The bar counts in int; the byte counts of a file beyond 2 GiB are
    // scaled, and the bar still tells the share sent.
    void progressBeyond2GiB()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        peer->scripted()->setKeepStoredContent(false);
        w.connectTo(*peer);
        const qint64 size = (qint64(5) << 30) / 2 + 12345;   // 2.5 GiB and a bit
        {
            QFile file(w.local.path("huge.bin"));   // sparse: cheap on disk
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        w.open({{"PUT huge.bin huge.bin"}});
        BarRecorder bar(w);
        QVERIFY(w.run());

        static const QRegularExpression sent(QStringLiteral("^Sent (\\d+) KB of (\\d+) KB total"));
        int reports = 0;
        for (const BarAtMessage& entry : bar.shown) {
            const QRegularExpressionMatch match = sent.match(entry.text);
            if (!match.hasMatch())
                continue;
            ++reports;
            QVERIFY2(entry.maximum > 0, qPrintable(entry.text));
            const double shareSent = match.captured(1).toDouble() / match.captured(2).toDouble();
            const double shareShown = double(entry.value) / entry.maximum;
            QVERIFY2(qAbs(shareSent - shareShown) < 0.001, qPrintable(entry.text));
        }
        QVERIFY(reports >= 2);
        const BarAtMessage last = bar.before("Copy succeeded");
        QCOMPARE(last.text, QStringLiteral("Sent %1 KB of %1 KB total for PUT huge.bin huge.bin").arg(size / 1024));
        QCOMPARE(last.value, last.maximum);
        QCOMPARE(peer->scripted()->receivedSize("huge.bin"), size);
    }

    void rememberedTextUnderHintsAndTransientMessages()
    {
        RunWindow w;
        auto peer = RunPeer::start("scripted");
        QVERIFY(peer);
        w.connectTo(*peer);
        w.open({{"NOOP"}});
        QStringList seen;
        const auto hint = [&](const QString& text) {
            QStatusTipEvent tip(text);
            QCoreApplication::sendEvent(&w.window, &tip);
            seen << w.status();
        };
        // Checked while the server has the command and the run waits.
        QObject::connect(peer->scripted(), &ScriptedFtpServer::commandReceived, &w.window, [&](const QString& line) {
            if (line != "NOOP")
                return;
            seen << w.status();
            hint("Open|Open a script file");
            hint(QString());
            w.window.SetStatusMessage("A passing message", false);
            seen << w.status();
            w.window.SetStatusMessage(QString(), false);
            seen << w.status();
        });
        QVERIFY(w.run());
        QCOMPARE(seen, QStringList({"Doing NOOP", "Open|Open a script file", "Doing NOOP", "A passing message",
                                    "Doing NOOP"}));
        // The end of the run forgets the remembered text.
        QCOMPARE(w.status(), QString());
        hint(QString());
        QCOMPARE(seen.last(), QString());
    }
};

QTEST_MAIN(TestRunProgress)
#include "tst_runprogress.moc"
