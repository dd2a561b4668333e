// The parameter grid of the properties dialog: change tracking of in-place
// edits, growth, row moves and the browse type of a row.

#include "dialogs/Properties.h"

#include "dialogs/StringGrid.h"
#include "dialogs/UnitBrowseType.h"
#include "widgetbase/GridUtils.h"

#include <QAction>
#include <QPlainTextEdit>

void TFormProperties::StringGridParametersGetEditText(int, int, QString& text)
{
    FOldCellText = text;
}

void TFormProperties::StringGridParametersSetEditText(int col, int row, const QString& text)
{
    if (text != FOldCellText)
        SetChanged();
    // A row that has had a name is a parameter: emptying its name drops it.
    if (col == NameCol && !text.isEmpty())
        StringGridParameters->SetRowMark(row, true);
    if (col == NameCol && row == StringGridParameters->RowCount() - 1 && !text.isEmpty())
        AppendGridRow();
}

void TFormProperties::AppendGridRow()
{
    StringGridParameters->AppendRow();
    StretchGridColumn(*StringGridParameters, ValueCol);
}

bool TFormProperties::StringGridParametersSelectCell(int col, int) const
{
    // Only the columns the user tabs through; the browse string is edited
    // with the Browser action.
    return col != BrowseCol;
}

void TFormProperties::StringGridParametersSwapRows(int a, int b)
{
    StringGridParameters->SwapRows(a, b);
    StringGridParameters->KeepEmptyLastRow();
    SetChanged();
}

void TFormProperties::UpdateGridActions()
{
    ActionBrowserDetailsUpdate();
    ActionParameterMoveUpUpdate();
    ActionParameterMoveDownUpdate();
}

void TFormProperties::ActionBrowserDetailsUpdate()
{
    const TStringGrid& grid = *StringGridParameters;
    ActionBrowserDetails->setEnabled(grid.HasFocusWithin() && grid.Row() >= 1 &&
                                     grid.Row() <= grid.RowCount() - 1);
}

void TFormProperties::ActionParameterMoveUpUpdate()
{
    ActionParameterMoveUp->setEnabled(StringGridParameters->CanMoveCurrentRowUp());
}

void TFormProperties::ActionParameterMoveDownUpdate()
{
    ActionParameterMoveDown->setEnabled(StringGridParameters->CanMoveCurrentRowDown());
}

void TFormProperties::ActionBrowserDetailsExecute()
{
    ActionBrowserDetailsUpdate();
    if (!ActionBrowserDetails->isEnabled())
        return;
    const int row = StringGridParameters->Row();
    QString browse = StringGridParameters->Cell(BrowseCol, row);
    if (EditBrowseType(browse, !MemoComments->isReadOnly())) {
        StringGridParameters->SetCell(BrowseCol, row, browse);
        SetChanged();
    }
}

void TFormProperties::ActionParameterMoveUpExecute()
{
    ActionParameterMoveUpUpdate();
    if (ActionParameterMoveUp->isEnabled())
        StringGridParameters->MoveCurrentRow(-1, [this](int a, int b) { StringGridParametersSwapRows(a, b); });
}

void TFormProperties::ActionParameterMoveDownExecute()
{
    ActionParameterMoveDownUpdate();
    if (ActionParameterMoveDown->isEnabled())
        StringGridParameters->MoveCurrentRow(1, [this](int a, int b) { StringGridParametersSwapRows(a, b); });
}
