#pragma once

#include "dialogs/DesignedLayout.h"

#include <QDialog>

class QAction;
class QMenu;
class QPushButton;
class QRadioButton;
class TStringGrid;

// Edits the browse string of one parameter, which says how the user may pick
// its value in the main window:
//   ""                       no browser
//   "."                      a folder dialog
//   "desc|pattern|desc|..."  a file dialog with these filters
//
// True exactly when the user confirmed with OK, allowChange is true and the
// new string differs from browse, which then holds it; otherwise browse is
// untouched. Without allowChange the dialog only shows the string.
//
// On OK with the file option, a filter row with one of its two cells empty is
// refused ("Row <n> has blank cells.", rows counted from 1), and so is a cell
// holding "|", which could not be told apart from the separators. Complete
// rows are joined in grid order; with none, the result is
// "All files (*.*).|*.*".
bool EditBrowseType(QString& browse, bool allowChange);

class TFormBrowseType : public QDialog {
    Q_OBJECT

public:
    explicit TFormBrowseType(QWidget* parent = nullptr);
    ~TFormBrowseType() override;

    // Sets the permission and the grid, then selects the option that browse
    // stands for (filling the grid from it for the file option).
    void Load(const QString& browse, bool allowChange);
    // The browse string that OK built; empty before.
    QString BrowseResult() const { return FBrowseResult; }

    void FormShow();
    void ButtonOKClick();
    void RadioGroupItemClick(QRadioButton* clicked);
    void StringGridFiltersSetEditText(int col, int row, const QString& text);
    // Adds one grid row per "description|pattern" pair read from browse; a
    // last description without a pattern adds nothing.
    void GetFiltersFromString(const QString& browse);
    void StringGridFiltersSwapRows(int a, int b);
    void ActionFiltersMoveUpExecute();
    void ActionFiltersMoveDownExecute();
    void ActionFiltersMoveUpUpdate();
    void ActionFiltersMoveDownUpdate();

    static constexpr char AllFilesFilter[] = "All files (*.*).|*.*";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void CreateActions();
    QRadioButton* NewOption(const char* name, const QString& caption, QRect designed, int helpContext);
    // The first message that keeps OK from closing, empty when the rows pass.
    QString FilterRowsProblem() const;
    QString JoinedFilters() const;
    void AppendFilterRow();

    QString FBrowseResult;
    TDesignedLayout FLayout;

    QRadioButton* RadioButtonNoBrowse = nullptr;
    QRadioButton* RadioButtonFolder = nullptr;
    QRadioButton* RadioButtonFile = nullptr;
    TStringGrid* StringGridFilters = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QMenu* PopupMenuFilters = nullptr;
    QAction* ActionFiltersMoveUp = nullptr;
    QAction* ActionFiltersMoveDown = nullptr;
};
