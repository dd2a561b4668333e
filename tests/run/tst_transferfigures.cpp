// How amounts, rates and times left read: unit steps, rounding at their
// edges, hours.

#include "run/TransferFigures.h"

#include <QtTest>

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
        QTest::newRow("half done in 2 s") << TransferRateText(1024 * 1024, 2 * 1024 * 1024, 2000)
                                          << "512.0 KB/s, 0:02 left";
        QTest::newRow("nothing known yet") << TransferRateText(0, 100, 0) << "";
    }

    void figures()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }
};

QTEST_APPLESS_MAIN(TestTransferFigures)
#include "tst_transferfigures.moc"
