// Typing into the grids of the Properties and Browse type dialogs as a user
// does, with clicks and keys only: every key lands in the cell it was typed
// at, and Tab walks the cells instead of leaving the grid.

#include "PropertiesProbe.h"
#include "dialogs/UnitBrowseType.h"

#include <QRadioButton>
#include <optional>

namespace {

// Clicks the cell with the mouse, as a user picks it.
void ClickCell(TStringGrid& grid, int col, int row)
{
    const QRect cell = grid.visualRect(grid.model()->index(row - 1, col));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
}

// Types where the focus is, one key at a time, as each key finds it.
void Type(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Lets the timers a click starts (a double click's interval) run out.
void LetClicksSettle()
{
    QTest::qWait(QApplication::doubleClickInterval() * 2);
}

struct TBrowseTypeDialog {
    TFormBrowseType Form;
    TStringGrid& Grid = *Find<TStringGrid>(Form, "StringGridFilters");

    TBrowseTypeDialog()
    {
        Form.Load(QStringLiteral("Text|*.txt"), true);
        Form.show();
        ActivateForKeys(Form);
    }
};

} // namespace

class TestGridKeys : public QObject {
    Q_OBJECT

private slots:
    void keysTypedRightAfterAClickReachTheCell_data()
    {
        QTest::addColumn<bool>("properties");
        QTest::newRow("Properties") << true;
        QTest::newRow("Browse type") << false;
    }

    // The current cell's editor closes when the focus goes elsewhere; a
    // click back on that cell must not hold the next keys back.
    void keysTypedRightAfterAClickReachTheCell()
    {
        QFETCH(bool, properties);
        std::optional<TPropertiesDialog> propertiesDialog;
        std::optional<TBrowseTypeDialog> browseDialog;
        if (properties)
            propertiesDialog.emplace();
        else
            browseDialog.emplace();
        TStringGrid& grid = properties ? propertiesDialog->Grid : browseDialog->Grid;
        QWidget& elsewhere = properties ? static_cast<QWidget&>(propertiesDialog->Host)
                                        : *Find<QRadioButton>(browseDialog->Form, "RadioButtonFile");

        ClickCell(grid, 0, 1);
        Type(QStringLiteral("Texts"));
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        LetClicksSettle();
        ClickCell(grid, 0, 1);
        Type(QStringLiteral("All"));
        LetClicksSettle();
        Type(QStringLiteral(" files"));
        QCOMPARE(grid.Cell(0, 1), QStringLiteral("All files"));
    }

    void tabWalksTheCellsAndOnlyCtrlTabLeaves()
    {
        TPropertiesDialog dialog;
        TStringGrid& grid = dialog.Grid;
        ClickCell(grid, TFormProperties::NameCol, 3);
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
        Type(QStringLiteral("b.txt"));
        // On past the hidden browse column into the empty last row, which
        // grows a row as a name is typed there.
        Press(Qt::Key_Tab);
        Type(QStringLiteral("extra"));
        Press(Qt::Key_Tab);
        Type(QStringLiteral("Extra file"));
        Press(Qt::Key_Backtab);
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        Type(QStringLiteral("c.txt"));
        QCOMPARE(GridRows(grid).mid(2), (QStringList{"notes|Notes|c.txt|Text|*.txt", "extra|Extra file||", "|||"}));

        // Tab at the very last cell stays there.
        ClickCell(grid, TFormProperties::ValueCol, 5);
        Press(Qt::Key_Tab);
        Type(QStringLiteral("v"));
        QCOMPARE(grid.Cell(TFormProperties::ValueCol, 5), QStringLiteral("v"));
        QCOMPARE(dialog.Memo.toPlainText(), QStringLiteral("Publishes the build."));

        Press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), &dialog.List);
        ClickCell(grid, TFormProperties::NameCol, 1);
        Press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("CheckPassive"));
    }
};

QTEST_MAIN(TestGridKeys)
#include "tst_gridkeys.moc"
