/*
 * Edits a browse string: empty means no browser, FolderBrowse means a folder dialog, and anything
 * else is a list of description and pattern pairs for a file dialog. EditBrowseType builds the
 * dialog and Load turns the string into a checked option and the filter rows. On OK the rows are
 * checked and joined into FBrowseResult, and the caller's string is replaced only when the dialog
 * was accepted, changes were allowed and the result differs. The filter grid always keeps an empty
 * last row, which grows when a description is typed there or a row is moved, and its move actions
 * are re-evaluated on each StateChanged and before the context menu opens.
 */
#include "dialogs/UnitBrowseType.h"

#include "dialogs/FormParts.h"
#include "dialogs/StringGrid.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/GridUtils.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Compared against the whole browse string, so only an exact match selects the folder option.
const QString FolderBrowse = QStringLiteral(".");
// Separates a description from its pattern and one pair from the next, so it cannot appear inside
// either.
const QChar Separator = u'|';

} // namespace

bool EditBrowseType(QString& browse, bool allowChange)
{
    TFormBrowseType form(QApplication::activeWindow());
    form.Load(browse, allowChange);
    // With allowChange false the dialog only shows the string, and its result is discarded even if
    // it was accepted.
    if (form.exec() != QDialog::Accepted || !allowChange || form.BrowseResult() == browse)
        return false;
    browse = form.BrowseResult();
    return true;
}

TFormBrowseType::TFormBrowseType(QWidget* parent)
    : QDialog(parent), FLayout(*this, {267, 191}, 7, ScreenDotsPerInch())
{
    setObjectName(QStringLiteral("FormBrowseType"));
    setWindowTitle(QStringLiteral("Browse type"));
    SetHelpContext(this, 300001);
    // CreateActions uses the grid that CreateControls makes, so this order is required.
    CreateControls();
    CreateActions();
    setFixedSize(FLayout.WindowSize());
}

TFormBrowseType::~TFormBrowseType()
{
    // The controls outlive this body and still signal as they go (the
    // grid's state): nothing may reach the half-destroyed form.
    for (QObject* control : findChildren<QObject*>())
        disconnect(control, nullptr, this, nullptr);
}

QRadioButton* TFormBrowseType::NewOption(const char* name, const QString& caption, QRect designed,
                                         int helpContext)
{
    auto* option = new QRadioButton(caption, this);
    option->setObjectName(QLatin1String(name));
    SetHelpContext(option, helpContext);
    // A caption wider than designed for gets its room; nothing lies to the
    // right of the options but the buttons, which the short captions clear.
    QRect rect = FLayout.Rect(designed);
    rect.setWidth(qMax(rect.width(), option->sizeHint().width()));
    option->setGeometry(rect);
    // clicked fires only on a user click, not on setChecked, so Load calls RadioGroupItemClick
    // itself.
    connect(option, &QRadioButton::clicked, this, [this, option] { RadioGroupItemClick(option); });
    return option;
}

void TFormBrowseType::CreateControls()
{
    RadioButtonNoBrowse =
        NewOption("RadioButtonNoBrowse", QStringLiteral("No browser"), {0, 0, 183, 17}, 300005);
    RadioButtonFolder =
        NewOption("RadioButtonFolder", QStringLiteral("Select folder dialog"), {1, 30, 184, 17}, 300006);
    RadioButtonFile = NewOption("RadioButtonFile", QStringLiteral("Select file dialog using filters:"),
                                {0, 59, 183, 17}, 300007);

    StringGridFilters =
        new TStringGrid({QStringLiteral("Filter description"), QStringLiteral("Filter")}, this);
    StringGridFilters->setObjectName(QStringLiteral("StringGridFilters"));
    SetHelpContext(StringGridFilters, 300008);
    // 191 - 101 puts the grid's bottom edge on the 191-unit design height.
    FLayout.Place(StringGridFilters, {0, 191 - 101, 267, 101}, TopLeft | TAnchor::Right | TAnchor::Bottom);
    StringGridFilters->setColumnWidth(0, FLayout.Scaled(157));
    StringGridFilters->setColumnWidth(1, FLayout.Scaled(85));
    // No OnGetEditText or OnSelectCell is set, so every cell opens unchanged and all cells are
    // selectable.
    StringGridFilters->OnSetEditText = [this](int col, int row, const QString& text) {
        StringGridFiltersSetEditText(col, row, text);
    };

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    SetHelpContext(ButtonOK, 300009);
    FLayout.Place(ButtonOK, {189, 0, 75, 25});
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    SetHelpContext(ButtonCancel, 300010);
    FLayout.Place(ButtonCancel, {190, 29, 75, 25});
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(RadioButtonNoBrowse, RadioButtonFolder);
    setTabOrder(RadioButtonFolder, RadioButtonFile);
    setTabOrder(RadioButtonFile, StringGridFilters);
    setTabOrder(StringGridFilters, ButtonOK);
    setTabOrder(ButtonOK, ButtonCancel);
}

void TFormBrowseType::CreateActions()
{
    ActionFiltersMoveUp = NewFormAction(*StringGridFilters, "ActionFiltersMoveUp", QStringLiteral("Move &up"),
                                        QKeySequence(Qt::ALT | Qt::Key_Up), 300003);
    ActionFiltersMoveDown =
        NewFormAction(*StringGridFilters, "ActionFiltersMoveDown", QStringLiteral("Move &down"),
                      QKeySequence(Qt::ALT | Qt::Key_Down), 300004);
    connect(ActionFiltersMoveUp, &QAction::triggered, this, [this] { ActionFiltersMoveUpExecute(); });
    connect(ActionFiltersMoveDown, &QAction::triggered, this, [this] { ActionFiltersMoveDownExecute(); });
    // The grid emits StateChanged on focus, current-cell, row-count and editable changes, which
    // are all the inputs to the move rules.
    connect(StringGridFilters, &TStringGrid::StateChanged, this, [this] {
        ActionFiltersMoveUpUpdate();
        ActionFiltersMoveDownUpdate();
    });
    // Sets the initial state before any signal arrives.
    ActionFiltersMoveUpUpdate();
    ActionFiltersMoveDownUpdate();

    PopupMenuFilters = new QMenu(this);
    PopupMenuFilters->setObjectName(QStringLiteral("PopupMenuFilters"));
    SetHelpContext(PopupMenuFilters, 300002);
    AddLinkedEntry(*PopupMenuFilters, *ActionFiltersMoveUp, "Moveup1");
    AddLinkedEntry(*PopupMenuFilters, *ActionFiltersMoveDown, "Movedown1");
    StringGridFilters->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGridFilters, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // Refreshed just before showing, so the menu matches the grid as it is at that moment.
        ActionFiltersMoveUpUpdate();
        ActionFiltersMoveDownUpdate();
        // For a scroll area the requested position is in viewport coordinates, hence the viewport
        // mapping.
        PopupMenuFilters->popup(StringGridFilters->viewport()->mapToGlobal(at));
    });
}

void TFormBrowseType::Load(const QString& browse, bool allowChange)
{
    for (QRadioButton* option : {RadioButtonNoBrowse, RadioButtonFolder, RadioButtonFile})
        option->setEnabled(allowChange);
    StringGridFilters->SetEditable(allowChange);
    // Leaves the header and one empty row, so parsing fills from row 1.
    StringGridFilters->SetRowCount(2);
    QRadioButton* option = browse.isEmpty()         ? RadioButtonNoBrowse
                           : browse == FolderBrowse ? RadioButtonFolder
                                                    : RadioButtonFile;
    option->setChecked(true);
    // Called directly because setChecked does not emit clicked.
    RadioGroupItemClick(option);
    if (option == RadioButtonFile)
        GetFiltersFromString(browse);
}

void TFormBrowseType::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFormBrowseType::FormShow()
{
    // Run once the dialog is shown, when the grid has its final width.
    StretchGridColumn(*StringGridFilters, 1);
}

void TFormBrowseType::RadioGroupItemClick(QRadioButton* clicked)
{
    const bool filters = clicked == RadioButtonFile;
    StringGridFilters->setEnabled(filters);
    QPalette palette = StringGridFilters->palette();
    // A disabled grid gets the button colour as its base in every colour group, so it looks greyed
    // out rather than editable.
    const QColor background = QApplication::palette().color(filters ? QPalette::Base : QPalette::Button);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, background);
    StringGridFilters->setPalette(palette);
}

void TFormBrowseType::StringGridFiltersSetEditText(int col, int row, const QString& text)
{
    // Only typing a description into the empty last row adds a row; typing a pattern there does
    // not.
    if (col == 0 && row == StringGridFilters->RowCount() - 1 && !text.isEmpty())
        AppendFilterRow();
}

void TFormBrowseType::AppendFilterRow()
{
    StringGridFilters->AppendRow();
    StretchGridColumn(*StringGridFilters, 1);
}

void TFormBrowseType::GetFiltersFromString(const QString& browse)
{
    // Each pair fills the current empty last row and then appends a new one. For
    // "Text|*.txt|All|*": the first separator is at 4 and the second at 10, giving "Text" and
    // "*.txt"; then start is 11, the first separator is at 14 and there is no second, so the
    // pattern runs to the end, giving "All" and "*". A trailing piece with no separator after it
    // adds no row.
    qsizetype start = 0;
    for (;;) {
        const qsizetype first = browse.indexOf(Separator, start);
        if (first < 0)
            return;
        const qsizetype second = browse.indexOf(Separator, first + 1);
        const qsizetype patternEnd = second < 0 ? browse.size() : second;
        const int row = StringGridFilters->RowCount() - 1;
        StringGridFilters->SetCell(0, row, browse.mid(start, first - start));
        StringGridFilters->SetCell(1, row, browse.mid(first + 1, patternEnd - first - 1));
        AppendFilterRow();
        if (second < 0)
            return;
        start = second + 1;
    }
}

void TFormBrowseType::StringGridFiltersSwapRows(int a, int b)
{
    StringGridFilters->SwapRows(a, b);
    StringGridFilters->KeepEmptyLastRow();
}

void TFormBrowseType::ActionFiltersMoveUpUpdate()
{
    ActionFiltersMoveUp->setEnabled(StringGridFilters->CanMoveCurrentRowUp());
}

void TFormBrowseType::ActionFiltersMoveDownUpdate()
{
    ActionFiltersMoveDown->setEnabled(StringGridFilters->CanMoveCurrentRowDown());
}

void TFormBrowseType::ActionFiltersMoveUpExecute()
{
    ActionFiltersMoveUpUpdate();
    if (ActionFiltersMoveUp->isEnabled())
        StringGridFilters->MoveCurrentRow(-1, [this](int a, int b) { StringGridFiltersSwapRows(a, b); });
}

void TFormBrowseType::ActionFiltersMoveDownExecute()
{
    ActionFiltersMoveDownUpdate();
    if (ActionFiltersMoveDown->isEnabled())
        StringGridFilters->MoveCurrentRow(1, [this](int a, int b) { StringGridFiltersSwapRows(a, b); });
}

QString TFormBrowseType::FilterRowsProblem() const
{
    // Rows are numbered as the grid shows them, from 1 below the header; only the first problem
    // found is reported. A row with both cells blank, such as the empty last row, passes.
    for (int row = 1; row < StringGridFilters->RowCount(); ++row) {
        const QString description = StringGridFilters->Cell(0, row);
        const QString pattern = StringGridFilters->Cell(1, row);
        if (description.isEmpty() != pattern.isEmpty())
            return QStringLiteral("Row %1 has blank cells.").arg(row);
        if (description.contains(Separator) || pattern.contains(Separator))
            return QStringLiteral("Row %1 holds a \"|\", which separates filters and cannot be part of one.")
                .arg(row);
    }
    return {};
}

QString TFormBrowseType::JoinedFilters() const
{
    QString joined;
    for (int row = 1; row < StringGridFilters->RowCount(); ++row) {
        const QString description = StringGridFilters->Cell(0, row);
        const QString pattern = StringGridFilters->Cell(1, row);
        // Rows with either cell blank are skipped, so the always-empty last row adds nothing.
        if (description.isEmpty() || pattern.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += Separator;
        joined += description + Separator + pattern;
    }
    // With no complete row, the result is AllFilesFilter rather than an empty string, which would
    // mean no browser.
    return joined.isEmpty() ? QLatin1String(AllFilesFilter) : joined;
}

void TFormBrowseType::ButtonOKClick()
{
    // Only the file option uses the grid, so the rows are checked only when it is chosen; a
    // problem keeps the dialog open.
    if (RadioButtonFile->isChecked()) {
        const QString problem = FilterRowsProblem();
        if (!problem.isEmpty()) {
            ShowInputError(problem);
            return;
        }
    }
    FBrowseResult = RadioButtonNoBrowse->isChecked() ? QString()
                    : RadioButtonFolder->isChecked() ? FolderBrowse
                                                     : JoinedFilters();
    accept();
}
