// Typing into the grids of the Properties and Browse type dialogs as a user
// does, with clicks and keys only: every key lands in the cell it was typed
// at, Tab walks the cells instead of leaving the grid and keeps what was
// typed at either end, and a parameter row typed into is not lost for want
// of a name.

#include "PropertiesProbe.h"
#include "dialogs/UnitBrowseType.h"
#include "support/ui/ScriptedPrompts.h"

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
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ComboProtocol"));
    }

    void theEndCellsKeepWhatIsTyped_data()
    {
        QTest::addColumn<bool>("properties");
        QTest::addColumn<bool>("last");
        QTest::newRow("Properties, Tab in the last cell") << true << true;
        QTest::newRow("Properties, Shift+Tab in the first cell") << true << false;
        QTest::newRow("Browse type, Tab in the last cell") << false << true;
        QTest::newRow("Browse type, Shift+Tab in the first cell") << false << false;
    }

    // Where Tab (Shift+Tab) finds no cell further on, it leaves the editor,
    // its text and its caret as they were.
    void theEndCellsKeepWhatIsTyped()
    {
        QFETCH(bool, properties);
        QFETCH(bool, last);
        std::optional<TPropertiesDialog> propertiesDialog;
        std::optional<TBrowseTypeDialog> browseDialog;
        if (properties)
            propertiesDialog.emplace();
        else
            browseDialog.emplace();
        TStringGrid& grid = properties ? propertiesDialog->Grid : browseDialog->Grid;
        const int col = last ? (properties ? int(TFormProperties::ValueCol) : 1) : 0;
        const int row = last ? grid.RowCount() - 1 : 1;

        ClickCell(grid, col, row);
        Type(QStringLiteral("abc"));
        Press(Qt::Key_Home);
        Type(QStringLiteral("X"));
        Press(last ? Qt::Key_Tab : Qt::Key_Backtab);
        Type(QStringLiteral("Y"));
        Press(Qt::Key_End);
        Type(QStringLiteral("Z"));
        QCOMPARE(grid.Cell(col, row), QStringLiteral("XYabcZ"));
        QCOMPARE(grid.Col(), col);
        QCOMPARE(grid.Row(), row);
    }

    void aRowWithoutANameIsRefusedOnOK_data()
    {
        QTest::addColumn<bool>("movedUp");
        QTest::addColumn<int>("row");
        QTest::newRow("where it was typed") << false << 4;
        QTest::newRow("moved up among named rows") << true << 3;
    }

    // Values typed into the empty last row without a name would be lost:
    // OK names the row and waits for its name.
    void aRowWithoutANameIsRefusedOnOK()
    {
        QFETCH(bool, movedUp);
        QFETCH(int, row);
        TScriptedPrompts prompts;
        TPropertiesDialog dialog;
        TStringGrid& grid = dialog.Grid;
        ClickCell(grid, TFormProperties::PromptCol, 4);
        Type(QStringLiteral("Extra"));
        Press(Qt::Key_Tab);
        Type(QStringLiteral("x.txt"));
        if (movedUp)
            Press(Qt::Key_Up, Qt::AltModifier);
        QPushButton* ok = Find<QPushButton>(dialog.Form, "ButtonOK");
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(dialog.Form.isVisible());
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text,
                 QStringLiteral("Parameter row %1 (\"Extra\", \"x.txt\") has no name, so it cannot be kept. "
                                "Type a name for it, or empty the row to drop it.")
                     .arg(row));

        Type(QStringLiteral("extra"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!dialog.Form.isVisible());
        QCOMPARE(dialog.Form.result(), int(QDialog::Accepted));
        dialog.Form.WriteBack();
        QCOMPARE(Parameters(dialog.Script).at(row - 1), QStringLiteral("extra|Extra|x.txt|"));
        QCOMPARE(prompts.Asked().size(), 1);
    }
};

QTEST_MAIN(TestGridKeys)
#include "tst_gridkeys.moc"
