/*
 * Builds the parameter rows inside a scroll box and keeps them laid out, sized, tab-ordered and
 * written back to the script. The rows are not stored anywhere: every method finds them again
 * through Controls(), the area's direct children in the order they were made, and matches a field
 * to its button by their shared tag. Reset deletes the old rows, runs AddRow once per parameter,
 * then LayOutRows and ChainTabOrder. The Host field's event filter runs LayOutRows again whenever
 * that field is resized or moved. The splitter's signals drive StartDrag and Drag, which resize
 * the box against the pane below.
 */
#include "app/ParameterPanel.h"

#include "app/ErrorBox.h"
#include "app/SplitterBar.h"
#include "script/FTPclass.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/GridUtils.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

// The fallback filter BrowseForFile uses when a browse string holds no "|".
const QString AllFilesFilter = QStringLiteral("All files (*.*)|*.*");
const char* const PromptProperty = "prompt";       // a label's whole text
const char* const MnemonicProperty = "mnemonic";   // where its Alt+letter is, or -1
// Alt+F and Alt+H open the menus; Alt+O, U and P focus Host, User, Password.
const QString TakenMnemonics = QStringLiteral("fhoup");

// The first letter of text that is not taken yet, taken now; -1 for none.
int TakeMnemonic(const QString& text, QString& taken)
{
    // Example: prompt "Output folder" with taken "fhoup": "o" and "u" are taken and "t" at index 2
    // is free, so "t" is appended to taken and 2 is returned. Only ASCII letters count, compared
    // in lower case.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar letter = text[i].toLower();
        if (letter.isLetter() && letter.unicode() < 128 && !taken.contains(letter)) {
            taken += letter;
            return int(i);
        }
    }
    // -1 when the text has no letter or every one is taken; WithMnemonic then places no "&".
    return -1;
}

// text as a label with a mnemonic shows it: "&" before the mnemonic's
// letter (unless it fell to the ellipsis), every other "&" doubled.
QString WithMnemonic(const QString& text, int mnemonic, bool elided)
{
    QString marked;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An elided text ends in the ellipsis, so a mnemonic on that last character, or past the
        // shown text, is dropped. Example: "Passw…" with mnemonic 1 gives "P&assw…".
        if (i == mnemonic && (!elided || i < text.size() - 1))
            marked += u'&';
        // Doubling keeps a literal "&" in a prompt from being read as a mnemonic marker.
        marked += text[i] == u'&' ? QStringLiteral("&&") : QString(text[i]);
    }
    return marked;
}

// The folder part of a path, without its trailing "/" except for the root.
QString FolderPart(const QString& path)
{
    // Examples: "/data/in.txt" gives "/data", "/in.txt" gives "/", and "in.txt" gives an empty
    // string.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Returns sender cast to TControl only when it is one of the given controls; a foreign sender, or
// one of another type, gives null.
template <class TControl>
TControl* FindAs(const QList<QWidget*>& controls, const QObject* sender)
{
    for (QWidget* control : controls)
        if (control == sender)
            return qobject_cast<TControl*>(control);
    return nullptr;
}

} // namespace

// Help contexts and object names are set here once; the rows themselves come later from Reset.
TParameterPanel::TParameterPanel(QWidget* client, int dotsPerInch, std::function<TFTPset&()> script,
                                 QObject* owner)
    : QObject(owner),
      FDotsPerInch(dotsPerInch),
      FScript(std::move(script))
{
    FBrowseDialog.HelpContext = 100002;

    FBox = new QScrollArea(client);
    FBox->setObjectName(QStringLiteral("ScrollBoxParameters"));
    FBox->setFrameShape(QFrame::NoFrame);
    FBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FBox->setFocusPolicy(Qt::NoFocus);
    SetHelpContext(FBox, 100012);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("ParameterArea"));
    FBox->setWidget(area);
    // The resizable area fills the box, while FitArea's minimum size keeps it no smaller than its
    // rows, so scroll bars show only when the rows overflow.
    FBox->setWidgetResizable(true);
    SetBoxHeight(Scaled(90));

    FSplitter = new TSplitterBar(client);
    FSplitter->setObjectName(QStringLiteral("SplitterMain"));
    FSplitter->setFixedHeight(Scaled(5));
    // StartDrag fixes the start height and the room once per press, and each move sets the height
    // from those, so deltas do not add up.
    connect(FSplitter, &TSplitterBar::DragStarted, this, [this] { StartDrag(); });
    connect(FSplitter, &TSplitterBar::Dragged, this, [this](int delta) { RunGuarded([&] { Drag(delta); }); });
}

int TParameterPanel::Scaled(int designPixels) const
{
    return ScaleToScreen(designPixels, FDotsPerInch);
}

QWidget* TParameterPanel::Area() const
{
    return FBox->widget();
}

QList<QWidget*> TParameterPanel::Controls() const
{
    // Direct children only, in creation order; LayOutRows relies on this to read label, field,
    // button in sequence, and FitHeight to find the last row.
    return Area()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void TParameterPanel::SetNeighbours(TNeighbours neighbours)
{
    // The filter moves from the old Host field to the new one, so only the current field triggers
    // layouts.
    if (FNeighbours.HostField)
        FNeighbours.HostField->removeEventFilter(this);
    FNeighbours = std::move(neighbours);
    if (FNeighbours.HostField)
        FNeighbours.HostField->installEventFilter(this);
}

bool TParameterPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches: passing the event on lets the Host field handle it as usual.
    if (watched == FNeighbours.HostField && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        RunGuarded([this] { LayOutRows(); });
    return QObject::eventFilter(watched, event);
}

void TParameterPanel::Reset()
{
    const QList<QWidget*> controls = Controls();
    // Deletes the last-made control first; afterwards the area has no direct children, so AddRow
    // starts from an empty list.
    for (auto control = controls.rbegin(); control != controls.rend(); ++control)
        delete *control;
    // Each Reset starts again from the letters of the menus and the login fields, so mnemonics are
    // handed out anew in parameter order.
    QString taken = TakenMnemonics;
    for (int i = 0; i < FScript().ParameterCount(); ++i)
        AddRow(i, taken);
    LayOutRows();
    // The tab chain is built after all the rows exist, over exactly these controls.
    ChainTabOrder();
}

bool TParameterPanel::FocusFirstField()
{
    // The first QLineEdit in creation order is row 0's field.
    for (QWidget* control : Controls())
        if (qobject_cast<QLineEdit*>(control)) {
            control->setFocus(Qt::OtherFocusReason);
            return true;
        }
    return false;
}

void TParameterPanel::AddRow(int index, QString& takenMnemonics)
{
    const TFTPset& script = FScript();
    QWidget* area = Area();
    const QString prompt = script.GetParameterPrompt(index);

    auto* label = new QLabel(area);
    label->setTextFormat(Qt::PlainText);
    // Tag 0 marks a label; fields and buttons carry index + 1, so tag - 1 maps back to the
    // parameter.
    SetTag(label, 0);
    // The whole prompt and the mnemonic index are kept because FitPrompt rebuilds the label's text
    // from them on every layout.
    label->setProperty(PromptProperty, prompt);
    label->setProperty(MnemonicProperty, TakeMnemonic(prompt, takenMnemonics));
    label->show();

    auto* field = new QLineEdit(area);
    SetTag(field, index + 1);
    field->setAccessibleName(prompt);
    label->setBuddy(field);
    field->setText(script.GetParameterValue(index));
    // A row made while editing is off starts read-only, like the others.
    field->setReadOnly(!FEditingAllowed);
    // The initial text is set before this connection, so loading it does not write the value back
    // into the script.
    connect(field, &QLineEdit::textChanged, this, Guarded([this, field] { OnChangedParameter(field); }));
    field->show();

    // No browse string, no button: the row is just a label and a field.
    if (script.GetParameterBrowse(index).isEmpty())
        return;
    auto* button = new QPushButton(QStringLiteral("..."), area);
    SetTag(button, index + 1);
    button->setAccessibleName(QStringLiteral("Browse for ") + prompt);
    connect(button, &QPushButton::clicked, this, Guarded([this, button] { OnClickBrowser(button); }));
    button->setEnabled(FEditingAllowed);
    button->show();
}

// Each row is a label, a field and maybe a button, in the order they were made.
void TParameterPanel::LayOutRows()
{
    const QLabel* hostLabel = FNeighbours.HostLabel;
    const QLineEdit* hostField = FNeighbours.HostField;
    if (!hostLabel || !hostField)
        return;
    // The Host controls sit in the client and the rows in the box's frameless area, so subtracting
    // the box's x turns client x into area x.
    const int boxLeft = FBox->x();
    // A font too large for the designed rows has made the Host field taller;
    // every row grows by as much, centred on its field.
    const int growth = qMax(0, hostField->height() - Scaled(FieldHeight));
    // Starts at -1 so the first label makes it row 0.
    int row = -1;
    QLineEdit* field = nullptr;
    for (QWidget* control : Controls()) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            ++row;
            FitPrompt(*label, hostField->x() - hostLabel->x() - Scaled(4));
            // Example with Scaled leaving values unchanged: with no growth, row 2's top is 52.
            // With a 25-pixel Host field, growth is 4 and row 2 starts at 52 + 8 = 60.
            const int rowTop = Scaled(RowHeight * row) + growth * row;
            // Without growth the label sits a fixed 4 below the row top; with growth it is centred
            // on the field's height.
            label->move(hostLabel->x() - boxLeft,
                        growth ? rowTop + (hostField->height() - label->height()) / 2 : rowTop + Scaled(4));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            field = edit;
            field->setGeometry(hostField->x() - boxLeft, Scaled(RowHeight * row) + growth * row, hostField->width(),
                               hostField->height());
        } else if (field) {
            control->setGeometry(field->x() + field->width() + Scaled(2), field->y(), Scaled(18), field->height());
        }
    }
    // FitArea comes last because it measures the geometries set here.
    FitArea();
}

void TParameterPanel::FitPrompt(QLabel& label, int room)
{
    const QString prompt = label.property(PromptProperty).toString();
    // Measured without the "&" marks, which WithMnemonic adds only after the shown text is chosen.
    const bool fits = label.fontMetrics().horizontalAdvance(prompt) <= room;
    const QString shown = fits ? prompt : label.fontMetrics().elidedText(prompt, Qt::ElideRight, room);
    label.setText(WithMnemonic(shown, label.property(MnemonicProperty).toInt(), !fits));
    // An empty tool tip when the prompt fits clears one left from a narrower layout.
    label.setToolTip(fits ? QString() : prompt);
    // adjustSize sets the label's new height, which LayOutRows reads right after to centre it.
    label.adjustSize();
}

void TParameterPanel::AllowEditing(bool allowed)
{
    // Kept so that rows made later by AddRow get the same state.
    FEditingAllowed = allowed;
    for (QWidget* control : Controls()) {
        if (qobject_cast<QPushButton*>(control))
            control->setEnabled(allowed);
        else if (auto* field = qobject_cast<QLineEdit*>(control))
            field->setReadOnly(!allowed);
    }
}

void TParameterPanel::FitArea()
{
    // The area is as large as its rows, so that the box scrolls over them.
    QRect rows;
    // The union of the children's rectangles; an empty list leaves the rectangle empty.
    for (QWidget* control : Controls())
        rows |= control->geometry();
    // Example: a last field at y 52 with height 21 has bottom 72, so the area is at least 74 tall.
    Area()->setMinimumSize(rows.isEmpty() ? QSize(0, 0) : QSize(rows.right() + 1, rows.bottom() + 2));
}

void TParameterPanel::ChainTabOrder()
{
    QList<QWidget*> chain;
    for (QWidget* control : Controls())
        if (control->focusPolicy() & Qt::TabFocus)
            chain << control;
    // TabAfter's widgets follow the last row's control, in their own order.
    chain << FNeighbours.TabAfter;
    // Each control is linked to the next; with fewer than two entries nothing is linked.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TParameterPanel::OnChangedParameter(QObject* sender)
{
    // tag - 1 is the index of the parameter the field was made for.
    if (auto* field = FindAs<QLineEdit>(Controls(), sender))
        FScript().SetParameterValue(TagOf(field) - 1, field->text());
}

void TParameterPanel::OnClickBrowser(QObject* sender)
{
    const QList<QWidget*> controls = Controls();
    auto* button = FindAs<QPushButton>(controls, sender);
    if (!button)
        return;
    const int tag = TagOf(button);
    for (QWidget* control : controls) {
        auto* field = qobject_cast<QLineEdit*>(control);
        // The field with the button's tag is the one in the same row.
        if (!field || TagOf(field) != tag)
            continue;
        const QString browse = FScript().GetParameterBrowse(tag - 1);
        // The browse string is read when clicked, from the script current at that moment.
        if (browse == QLatin1String("."))
            BrowseForFolder(*field);
        else
            BrowseForFile(*field, browse);
        return;
    }
}

// The pickers propose the field's value as a run would use it: with its
// placeholders ("%%fileflr%%" and the parameters) expanded.
void TParameterPanel::BrowseForFolder(QLineEdit& field)
{
    if (const std::optional<QString> chosen = Prompts().BrowseFolder(FScript().ExpandParameters(field.text())))
        field.setText(*chosen);
}

void TParameterPanel::BrowseForFile(QLineEdit& field, const QString& browse)
{
    const QString proposed = FScript().ExpandParameters(field.text());
    // The dialog options keep their other settings between clicks; name, folder and filter are set
    // anew each time.
    FBrowseDialog.FileName = proposed;
    FBrowseDialog.InitialFolder = FolderPart(proposed);
    // Example: "Text (*.txt)|*.txt" is used as is, while "*.txt" falls back to all files.
    FBrowseDialog.Filter = browse.contains(QLatin1Char('|')) ? browse : AllFilesFilter;
    if (const std::optional<QString> chosen = Prompts().OpenFileName(FBrowseDialog))
        field.setText(*chosen);
}

void TParameterPanel::FitHeight(int room)
{
    const QList<QWidget*> controls = Controls();
    int needed = 0;
    if (!controls.isEmpty())
        needed = controls.last()->y() + controls.last()->height() + 1;
    needed = qMax(needed, Scaled(MinimumHeight));
    const int current = BoxHeight();
    int height = current;
    // Example with Scaled unchanged: rows needing 74 in a 90-high box shrink it to 74; rows
    // needing 100 with room 95 grow it to 95; a box left at 90 with room 60 drops to 60.
    if (needed < current)
        height = needed;
    else if (needed > current)
        height = qMin(needed, room);
    // A window made smaller takes the room back; the rows then scroll.
    if (height > room)
        height = qMax(room, Scaled(MinimumHeight));
    SetBoxHeight(height);
}

int TParameterPanel::BoxHeight() const
{
    // The box's height is fixed, so its minimum height is that height.
    return FBox->minimumHeight();
}

void TParameterPanel::SetBoxHeight(int height)
{
    // Negative heights become 0.
    FBox->setFixedHeight(qMax(0, height));
}

void TParameterPanel::StartDrag()
{
    FDragStartHeight = BoxHeight();
    // The pane below keeps at least the larger of MinimumHeight and PaneBelowLeast; whatever it
    // has beyond that is how far the box may grow in this drag, and nothing without a pane.
    const int least = qMax(Scaled(MinimumHeight), FNeighbours.PaneBelowLeast);
    FDragRoom = FNeighbours.PaneBelow ? qMax(0, FNeighbours.PaneBelow->height() - least) : 0;
}

void TParameterPanel::Drag(int delta)
{
    // The box may shrink to MinimumHeight, or not at all if it started smaller. Example with
    // Scaled unchanged: start 90 and room 40 give 30 for delta -100 and 130 for delta +60.
    const int lowest = qMin(Scaled(MinimumHeight), FDragStartHeight);
    SetBoxHeight(qBound(lowest, FDragStartHeight + delta, FDragStartHeight + FDragRoom));
}
