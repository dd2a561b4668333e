// How amounts, rates and times left read: unit steps, rounding at their
// edges, hours; and the rate that follows the last few seconds of a
// transfer, on a clock the test moves.

#include "run/TransferFigures.h"

#include <QtTest>

#include <cmath>

namespace {

// A transfer that moves at the rates of "KB/s:seconds,..." in turn, its
// position noted every stepMs as the window does.
struct TFedTransfer {
    qint64 Now = 0;   // microseconds
    qint64 Position = 0;
    TTransferRate Rate{[this] { return Now; }};

    void Feed(const QString& phases, int stepMs)
    {
        for (const QString& phase : phases.split(u',', Qt::SkipEmptyParts)) {
            const double bytesPerMs = phase.section(u':', 0, 0).toDouble() * 1024 / 1000;
            const qint64 steps = qint64(phase.section(u':', 1, 1).toDouble() * 1000 / stepMs);
            for (qint64 i = 0; i < steps; ++i) {
                Now += qint64(stepMs) * 1000;
                Position += qint64(std::llround(bytesPerMs * stepMs));
                Rate.Note(Position);
            }
        }
    }
};

} // namespace

class TestTransferFigures : public QObject {
    Q_OBJECT

private slots:
    void figures_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes") << FormatBytes(1023) << "1023 B";
        QTest::newRow("a kilobyte") << FormatBytes(1024) << "1.0 KB";
        QTest::newRow("just under a megabyte") << FormatBytes(1024 * 1024 - 1) << "1.0 MB";
        QTest::newRow("megabytes") << FormatBytes(qint64(14.2 * 1024 * 1024)) << "14.2 MB";
        QTest::newRow("beyond 4 GiB") << FormatBytes(qint64(5) << 30) << "5.0 GB";
        QTest::newRow("rate") << FormatRate(12.4 * 1024 * 1024) << "12.4 MB/s";
        QTest::newRow("seconds") << FormatTimeLeft(42) << "0:42";
        QTest::newRow("minutes") << FormatTimeLeft(59 * 60 + 59) << "59:59";
        QTest::newRow("hours") << FormatTimeLeft(3600 + 5 * 60 + 9) << "1:05:09";
    }

    void figures()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    void rateFollowsTheLastSeconds_data()
    {
        QTest::addColumn<qint64>("resumedAt");
        QTest::addColumn<QString>("phases");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<double>("recentKBps");
        QTest::newRow("steady") << qint64(0) << "200:20" << 40 << 200.0;
        QTest::newRow("a burst at the start fades") << qint64(0) << "869.5:2,200:40" << 40 << 200.0;
        QTest::newRow("a slowdown shows") << qint64(0) << "1000:40,100:40" << 40 << 100.0;
        QTest::newRow("few, long samples") << qint64(0) << "869.5:2,200:40" << 1000 << 200.0;
        QTest::newRow("a resumed download starts at its offset") << qint64(40) << "200:1" << 40 << 200.0;
    }

    // The time left follows from the recent rate: what is left, moved at
    // that rate.
    void rateFollowsTheLastSeconds()
    {
        QFETCH(qint64, resumedAt);
        QFETCH(QString, phases);
        QFETCH(int, stepMs);
        QFETCH(double, recentKBps);
        TFedTransfer transfer;
        transfer.Rate.Start();
        transfer.Position = resumedAt << 20;
        transfer.Now = 250000;   // spent connecting
        transfer.Rate.Note(transfer.Position);
        transfer.Feed(phases, stepMs);

        const double shown = transfer.Rate.BytesPerSecond() / 1024;
        QVERIFY2(std::abs(shown - recentKBps) < recentKBps / 100, qPrintable(QString::number(shown)));
        const qint64 total = transfer.Position + qint64(recentKBps * 1024 * 90);
        const QString text = transfer.Rate.Text(transfer.Position, total);
        QVERIFY2(text.endsWith(QStringLiteral(", 1:30 left")) || text.endsWith(QStringLiteral(", 1:31 left")),
                 qPrintable(text));
    }

    void nothingKnownBeforeTheSecondPosition()
    {
        TFedTransfer transfer;
        transfer.Rate.Start();
        transfer.Rate.Note(4096);
        QCOMPARE(transfer.Rate.Text(4096, 8192), QString());
        transfer.Rate.Note(8192);   // at the same instant: no time to divide by
        QCOMPARE(transfer.Rate.Text(8192, 16384), QString());
        transfer.Now += 1000000;
        transfer.Rate.Note(12288);
        QCOMPARE(transfer.Rate.Text(12288, 16384), QStringLiteral("8.0 KB/s, 0:01 left"));

        // A new transfer forgets the last one's rate.
        transfer.Rate.Start();
        transfer.Rate.Note(0);
        QCOMPARE(transfer.Rate.Text(0, 16384), QString());
    }
};

QTEST_APPLESS_MAIN(TestTransferFigures)
#include "tst_transferfigures.moc"
