// Scaling of designed lengths and the stretching of a grid column.

#include "widgetbase/GridUtils.h"

#include <QTableWidget>
#include <QtTest>

class TestGridUtils : public QObject {
    Q_OBJECT

private slots:
    void scaleToScreen_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("expected");
        QTest::newRow("96 keeps") << 433 << 96 << 433;
        QTest::newRow("min width at 120") << 433 << 120 << 541;
        QTest::newRow("min height at 120") << 400 << 120 << 500;
        // 7 * 120 = 840, and 840 / 96 = 8.75, so the fraction is dropped rather than rounded up to
        // 9.
        QTest::newRow("remainder dropped") << 7 << 120 << 8;
        QTest::newRow("row pitch at 120") << 26 << 120 << 32;
        QTest::newRow("multiplied first") << 1 << 144 << 1;       // not 1 * (144 / 96) rounded
        QTest::newRow("144 dpi") << 21 << 144 << 31;
        QTest::newRow("zero") << 0 << 120 << 0;
        // 20000000 * 192 = 3840000000 is above the int range, so this row passes only if the
        // product is kept in a wider type before dividing by 96.
        QTest::newRow("large value") << 20000000 << 192 << 40000000;
    }

    void scaleToScreen()
    {
        QFETCH(int, value);
        QFETCH(int, dpi);
        QFETCH(int, expected);
        QCOMPARE(ScaleToScreen(value, dpi), expected);
    }

    void stretchedColumnFillsTheRest()
    {
        QTableWidget grid(3, 4);
        grid.resize(400, 200);
        grid.show();
        grid.setColumnWidth(0, 60);
        grid.setColumnWidth(1, 90);
        // With column 3 at zero, only columns 0 and 1 (60 + 90 = 150) take room next to column 2.
        grid.setColumnWidth(3, 0);
        // Read after show(), so the viewport already has its laid-out width.
        const int client = grid.viewport()->width();
        StretchGridColumn(grid, 2);
        QCOMPARE(grid.columnWidth(2), client - 150);
        QCOMPARE(grid.columnWidth(0), 60);

        StretchGridColumn(grid, 0);
        // The test expects column 0 to take the whole client width here, even though the other
        // columns still have widths.
        QCOMPARE(grid.columnWidth(0), client);

        grid.setColumnWidth(0, client + 50);
        StretchGridColumn(grid, 1);
        // Column 0 alone is wider than the client area, so the stretched column gets 0 rather than
        // a negative width.
        QCOMPARE(grid.columnWidth(1), 0);
    }
};

QTEST_MAIN(TestGridUtils)
#include "tst_gridutils.moc"
