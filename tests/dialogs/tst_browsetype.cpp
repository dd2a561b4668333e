// The Browse type dialog: how a browse string opens, what OK makes of the
// options and filter rows, the refused rows, the grid's growth and moves, and
// what EditBrowseType returns.

#include "DialogProbe.h"
#include "dialogs/UnitBrowseType.h"
#include "support/ui/ModalDriver.h"
#include "support/ui/ScriptedPrompts.h"

#include <QPushButton>
#include <QRadioButton>

namespace {

// What OK yields under the File option when no complete filter pair exists, whether the dialog
// opened empty or on a string without a separator.
const QString AllFiles = QStringLiteral("All files (*.*).|*.*");

// Shows the form modelessly through Load, so a test can work its controls directly.
// RunEditBrowseType instead goes through the modal EditBrowseType.
struct TBrowseDialog {
    TFormBrowseType Form;
    // Form is declared before Grid, so it is constructed first and Find can already see its child
    // grid.
    TStringGrid* Grid = Find<TStringGrid>(Form, "StringGridFilters");

    TBrowseDialog(const QString& browse, bool allowChange = true)
    {
        Form.Load(browse, allowChange);
        Form.show();
        ActivateForKeys(Form);
    }
    QRadioButton* Option(const char* name) const { return Find<QRadioButton>(Form, name); }
    QString CheckedOption() const
    {
        // Returns the object name of the checked option, or an empty string when none is checked.
        for (const char* name : {"RadioButtonNoBrowse", "RadioButtonFolder", "RadioButtonFile"})
            if (Option(name)->isChecked())
                return QLatin1String(name);
        return {};
    }
    void PressOK() { Find<QPushButton>(Form, "ButtonOK")->click(); }
};

// EditBrowseType on browse, with drive run on the dialog once it shows.
bool RunEditBrowseType(QString& browse, bool allowChange, const std::function<void(QDialog&)>& drive)
{
    // The driver must exist before EditBrowseType, which blocks until the dialog closes. A dialog
    // that was not driven only warns, so the returned value is still compared by the caller.
    TModalDriver driver(QStringLiteral("FormBrowseType"), drive);
    const bool changed = EditBrowseType(browse, allowChange);
    if (!driver.Ran() || driver.TimedOut())
        qWarning("the Browse type dialog was not driven to its end");
    return changed;
}

// Types each "row.col=text" entry into its cell, in order.
bool TypeCells(TStringGrid& grid, const QStringList& entries)
{
    for (const QString& entry : entries) {
        // An entry such as "2.0=Logs" gives place {"2","0"}, so TypeIntoCell gets column 0, row 2
        // and the text "Logs". The entry lists the row first, while TypeIntoCell takes the column
        // first. Nothing after "=" clears the cell.
        const qsizetype equals = entry.indexOf(u'=');
        const QStringList place = entry.left(equals).split(u'.');
        // Stops at the first cell that cannot be typed into, so the caller's QVERIFY fails.
        if (!TypeIntoCell(grid, place[1].toInt(), place[0].toInt(), entry.mid(equals + 1)))
            return false;
    }
    return true;
}

void Click(QDialog& dialog, const char* name)
{
    Find<QAbstractButton>(dialog, name)->click();
}

} // namespace

class TestBrowseType : public QObject {
    Q_OBJECT

private slots:
    void opensWithTheOptionTheStringStandsFor_data()
    {
        QTest::addColumn<QString>("browse");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("rows");
        // Each expected row is "description|pattern" as GridRows gives it. The list always ends in
        // the empty row "|". A string with no "|" opens File with no pairs, a lone last
        // description is dropped, empty elements stay as empty cells, and a trailing separator
        // adds nothing.
        QTest::newRow("empty") << "" << "RadioButtonNoBrowse" << QStringList{"|"};
        QTest::newRow("folder") << "." << "RadioButtonFolder" << QStringList{"|"};
        QTest::newRow("no separator") << "*.txt" << "RadioButtonFile" << QStringList{"|"};
        QTest::newRow("one pair") << "Text (*.txt)|*.txt" << "RadioButtonFile"
                                  << QStringList{"Text (*.txt)|*.txt", "|"};
        QTest::newRow("two pairs") << "Text|*.txt|Logs|*.log;*.out" << "RadioButtonFile"
                                   << QStringList{"Text|*.txt", "Logs|*.log;*.out", "|"};
        QTest::newRow("lone last description") << "Text|*.txt|Logs" << "RadioButtonFile"
                                               << QStringList{"Text|*.txt", "|"};
        QTest::newRow("empty elements") << "|*.a||*.b" << "RadioButtonFile"
                                        << QStringList{"|*.a", "|*.b", "|"};
        QTest::newRow("trailing separator") << "Text|*.txt|" << "RadioButtonFile"
                                            << QStringList{"Text|*.txt", "|"};
    }

    void opensWithTheOptionTheStringStandsFor()
    {
        QFETCH(QString, browse);
        QFETCH(QString, option);
        QFETCH(QStringList, rows);
        TBrowseDialog dialog(browse);
        QCOMPARE(dialog.CheckedOption(), option);
        QCOMPARE(GridRows(*dialog.Grid), rows);
        // The filter grid is enabled only while the File option is chosen.
        QCOMPARE(dialog.Grid->isEnabled(), option == QLatin1String("RadioButtonFile"));
        QCOMPARE(dialog.Grid->Cell(0, 0), QStringLiteral("Filter description"));
        QCOMPARE(dialog.Grid->Cell(1, 0), QStringLiteral("Filter"));
    }

    void theGridIsGreyAndDisabledUnlessFiltersAreChosen()
    {
        TBrowseDialog dialog{QString()};
        // A disabled grid is drawn greyed: its Base colour is set to the application's Button
        // colour, and the usual Base colour returns once File is chosen.
        const auto background = [&] { return dialog.Grid->palette().color(QPalette::Base); };
        QVERIFY(!dialog.Grid->isEnabled());
        QCOMPARE(background(), QApplication::palette().color(QPalette::Button));

        QTest::mouseClick(dialog.Option("RadioButtonFile"), Qt::LeftButton);
        QVERIFY(dialog.Grid->isEnabled());
        QCOMPARE(background(), QApplication::palette().color(QPalette::Base));

        QTest::mouseClick(dialog.Option("RadioButtonFolder"), Qt::LeftButton);
        QVERIFY(!dialog.Grid->isEnabled());
    }

    void okBuildsTheStringFromTheChosenOption_data()
    {
        QTest::addColumn<QString>("browse");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("result");
        // An empty choose keeps whatever option the browse string opened with. typed holds
        // "row.col=text" entries for TypeCells.
        QTest::newRow("file, no rows") << "" << "RadioButtonFile" << QStringList{} << AllFiles;
        QTest::newRow("folder kept") << "." << "" << QStringList{} << ".";
        QTest::newRow("string without separator") << "*.txt" << "" << QStringList{} << AllFiles;
        QTest::newRow("pairs in grid order") << "" << "RadioButtonFile"
                                             << QStringList{"1.0=Text", "1.1=*.txt", "2.0=Logs", "2.1=*.log"}
                                             << "Text|*.txt|Logs|*.log";
        // "x" in row 2 grows the grid so that row 3 exists. The last entry then clears row 2
        // again, and OK leaves the empty row out of the result.
        QTest::newRow("empty middle row skipped")
            << "" << "RadioButtonFile"
            << QStringList{"1.0=Text", "1.1=*.txt", "2.0=x", "3.0=Logs", "3.1=*.log", "2.0="}
            << "Text|*.txt|Logs|*.log";
        // Filter rows are left out of the result unless File is chosen: no browser gives an empty
        // string and a folder gives ".".
        QTest::newRow("rows ignored for no browser")
            << "Text|*.txt" << "RadioButtonNoBrowse" << QStringList{} << "";
        QTest::newRow("rows ignored for a folder")
            << "Text|*.txt" << "RadioButtonFolder" << QStringList{} << ".";
    }

    void okBuildsTheStringFromTheChosenOption()
    {
        QFETCH(QString, browse);
        QFETCH(QString, choose);
        QFETCH(QStringList, typed);
        QFETCH(QString, result);
        // Records any message box shown. An empty record confirms that OK raised no prompt.
        TScriptedPrompts prompts;
        TBrowseDialog dialog(browse);
        if (!choose.isEmpty())
            QTest::mouseClick(dialog.Option(choose.toLatin1().constData()), Qt::LeftButton);
        QVERIFY(TypeCells(*dialog.Grid, typed));
        dialog.PressOK();
        QCOMPARE(dialog.Form.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Form.BrowseResult(), result);
        QVERIFY(prompts.Asked().isEmpty());
    }

    void aHalfFilledRowKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        // Opening on "x|y" puts one pair in row 1 and leaves row 2 empty. "2.0=Logs" half-fills
        // row 2, while "1.0=" blanks row 1's description and leaves its pattern.
        QTest::newRow("pattern missing") << QStringList{"2.0=Logs"} << "Row 2 has blank cells.";
        QTest::newRow("description missing") << QStringList{"1.0="} << "Row 1 has blank cells.";
        QTest::newRow("separator in a cell")
            << QStringList{"1.0=Text|Logs"}
            << "Row 1 holds a \"|\", which separates filters and cannot be part of one.";
    }

    void aHalfFilledRowKeepsTheDialogOpen()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        TScriptedPrompts prompts;
        TBrowseDialog dialog(QStringLiteral("x|y"));
        QVERIFY(TypeCells(*dialog.Grid, typed));
        dialog.PressOK();
        QCOMPARE(prompts.Asked().size(), 1);
        QCOMPARE(prompts.LastAsked().Text, message);
        QCOMPARE(prompts.LastAsked().Icon, TMsgIcon::Error);
        QCOMPARE(prompts.LastAsked().Buttons, TMsgButtons(TMsgButton::OK));
        // A refused OK shows one error box with only an OK button and keeps the dialog open, with
        // no result set.
        QVERIFY(dialog.Form.isVisible());
        QVERIFY(dialog.Form.BrowseResult().isEmpty());

        // Under another option the same rows are no reason to refuse.
        QTest::mouseClick(dialog.Option("RadioButtonFolder"), Qt::LeftButton);
        dialog.PressOK();
        QCOMPARE(dialog.Form.BrowseResult(), QStringLiteral("."));
        // No second prompt appeared, so the rows were not checked again under the Folder option.
        QCOMPARE(prompts.Asked().size(), 1);
    }

    void aDescriptionTypedIntoTheLastRowAddsARow()
    {
        TBrowseDialog dialog(QStringLiteral("*.txt"));
        // The opening string has no separator, so the grid has its header and one empty row. A
        // pattern typed into that row alone leaves the count at 2.
        QVERIFY(TypeIntoCell(*dialog.Grid, 1, 1, QStringLiteral("*.txt")));
        QCOMPARE(dialog.Grid->RowCount(), 2);   // a pattern alone adds none
        QVERIFY(TypeIntoCell(*dialog.Grid, 0, 1, QStringLiteral("T")));
        // The first character of a description in the last row adds a row at once.
        QCOMPARE(dialog.Grid->RowCount(), 3);
        // Row 1 is no longer the last row, so finishing its description adds nothing.
        QVERIFY(TypeIntoCell(*dialog.Grid, 0, 1, QStringLiteral("Text")));
        QCOMPARE(GridRows(*dialog.Grid), (QStringList{"Text|*.txt", "|"}));
    }

    void rowsMoveWithAltArrows()
    {
        // Three pairs in rows 1 to 3, with the empty row 4 after them.
        TBrowseDialog dialog(QStringLiteral("A|*.a|B|*.b|C|*.c"));
        TStringGrid& grid = *dialog.Grid;
        QAction* up = Find<QAction>(dialog.Form, "ActionFiltersMoveUp");
        QAction* down = Find<QAction>(dialog.Form, "ActionFiltersMoveDown");

        QLineEdit* editor = OpenCellEditor(grid, 1, 1);
        QVERIFY(editor);
        // With the editor on row 1, there is nothing above to move into, so only the move down is
        // enabled.
        QVERIFY(!up->isEnabled());
        QVERIFY(down->isEnabled());
        // Alt+Down, taken from inside the cell editor, swaps rows 1 and 2. The current cell
        // follows the row and keeps its column.
        QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(GridRows(grid), (QStringList{"B|*.b", "A|*.a", "C|*.c", "|"}));
        QCOMPARE(grid.Row(), 2);
        QCOMPARE(grid.Col(), 1);

        // SetCurrentCell takes column and then row, so row 3 (C) is moved up past A.
        grid.SetCurrentCell(0, 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(GridRows(grid), (QStringList{"B|*.b", "C|*.c", "A|*.a", "|"}));
        QCOMPARE(grid.Row(), 2);

        // Moved below the last pair, a filter leaves a fresh empty row after it.
        grid.SetCurrentCell(0, 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(GridRows(grid), (QStringList{"B|*.b", "C|*.c", "|", "A|*.a", "|"}));
        QCOMPARE(grid.Row(), 4);
        QVERIFY(down->isEnabled());

        // The move actions are enabled only while the grid has the focus.
        Find<QPushButton>(dialog.Form, "ButtonOK")->setFocus();
        QVERIFY(!up->isEnabled());
        QVERIFY(!down->isEnabled());
        dialog.PressOK();
        // The empty row 3 that the move left behind is skipped in the result.
        QCOMPARE(dialog.Form.BrowseResult(), QStringLiteral("B|*.b|C|*.c|A|*.a"));
    }

    void viewingModeChangesNothing()
    {
        // In viewing mode the options are disabled, but the grid stays enabled for reading. No
        // cell editor opens, and Alt+Down does not move rows.
        TBrowseDialog dialog(QStringLiteral("A|*.a|B|*.b"), false);
        for (const char* name : {"RadioButtonNoBrowse", "RadioButtonFolder", "RadioButtonFile"})
            QVERIFY(!dialog.Option(name)->isEnabled());
        QVERIFY(dialog.Grid->isEnabled());
        QVERIFY(!OpenCellEditor(*dialog.Grid, 0, 1));
        QTest::keyClick(dialog.Grid, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(GridRows(*dialog.Grid), (QStringList{"A|*.a", "B|*.b", "|"}));

        QString browse = QStringLiteral("A|*.a|B|*.b");
        // Even after OK, viewing mode reports no change and leaves the string as it was.
        QVERIFY(!RunEditBrowseType(browse, false, [](QDialog& d) { Click(d, "ButtonOK"); }));
        QCOMPARE(browse, QStringLiteral("A|*.a|B|*.b"));
    }

    void editBrowseTypeReportsOnlyAConfirmedChange()
    {
        TScriptedPrompts prompts;
        QString browse;
        // An empty string with File chosen and OK becomes AllFiles, and the call returns true.
        QVERIFY(RunEditBrowseType(browse, true, [](QDialog& d) {
            Click(d, "RadioButtonFile");
            Click(d, "ButtonOK");
        }));
        QCOMPARE(browse, AllFiles);

        // OK on an unchanged AllFiles returns false.
        QVERIFY(!RunEditBrowseType(browse, true, [](QDialog& d) { Click(d, "ButtonOK"); }));
        QCOMPARE(browse, AllFiles);

        browse = QStringLiteral("*.txt");
        // OK alone rewrites "*.txt" as AllFiles. The string differs from what came in, so the call
        // returns true.
        QVERIFY(RunEditBrowseType(browse, true, [](QDialog& d) { Click(d, "ButtonOK"); }));
        QCOMPARE(browse, AllFiles);

        browse = QStringLiteral(".");
        // Cancel, Escape and closing the window each discard the option change and return false,
        // leaving "." untouched.
        QVERIFY(!RunEditBrowseType(browse, true, [](QDialog& d) {
            Click(d, "RadioButtonNoBrowse");
            Click(d, "ButtonCancel");
        }));
        QCOMPARE(browse, QStringLiteral("."));

        QVERIFY(!RunEditBrowseType(browse, true, [](QDialog& d) {
            Click(d, "RadioButtonNoBrowse");
            QTest::keyClick(&d, Qt::Key_Escape);
        }));
        QCOMPARE(browse, QStringLiteral("."));

        QVERIFY(!RunEditBrowseType(browse, true, [](QDialog& d) {
            Click(d, "RadioButtonNoBrowse");
            d.close();
        }));
        QCOMPARE(browse, QStringLiteral("."));
        QVERIFY(prompts.Asked().isEmpty());
    }
};

QTEST_MAIN(TestBrowseType)
#include "tst_browsetype.moc"
