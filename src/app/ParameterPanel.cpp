// The parameter panel of the main window: one row per parameter of the
// script, lined up under the Host label and field.

#include "app/MainUnit.h"

#include "app/ErrorBox.h"
#include "app/SplitterBar.h"
#include "script/FTPclass.h"
#include "widgetbase/ControlProperties.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>

namespace {

const QString AllFilesFilter = QStringLiteral("All files (*.*)|*.*");

// The folder part of a path, without its trailing "/" except for the root.
QString FolderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

template <class TControl>
TControl* FindAs(const QList<QWidget*>& controls, const QObject* sender)
{
    for (QWidget* control : controls)
        if (control == sender)
            return qobject_cast<TControl*>(control);
    return nullptr;
}

} // namespace

QWidget* TFormMain::ParameterArea() const
{
    return ScrollBoxParameters->widget();
}

QList<QWidget*> TFormMain::ParameterControls() const
{
    return ParameterArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void TFormMain::ResetControlsFromProperties()
{
    const QList<QWidget*> controls = ParameterControls();
    for (auto control = controls.rbegin(); control != controls.rend(); ++control)
        delete *control;
    for (int i = 0; i < FScript->ParameterCount(); ++i)
        AddParameterRow(i);
    FitParameterArea();
    ChainTabOrder();
    ShowInstructions();
}

void TFormMain::AddParameterRow(int index)
{
    QWidget* area = ParameterArea();
    const int boxLeft = ScrollBoxParameters->x();

    auto* label = new QLabel(area);
    label->setTextFormat(Qt::PlainText);
    SetTag(label, 0);
    label->setGeometry(LabelHost->x() - boxLeft, Scaled(ParameterRowHeight * index + 4), Scaled(105),
                       LabelHost->height());
    label->setText(FScript->GetParameterPrompt(index));
    label->adjustSize();
    label->show();

    auto* field = new QLineEdit(area);
    SetTag(field, index + 1);
    field->setGeometry(EditHost->x() - boxLeft, Scaled(ParameterRowHeight * index), EditHost->width(),
                       EditHost->height());
    field->setText(FScript->GetParameterValue(index));
    connect(field, &QLineEdit::textChanged, this,
            Guarded([this, field] { OnChangedParameter(field); }));
    field->show();

    if (FScript->GetParameterBrowse(index).isEmpty())
        return;
    auto* button = new QPushButton(QStringLiteral("..."), area);
    SetTag(button, index + 1);
    button->setGeometry(field->x() + field->width() + Scaled(2), field->y(), Scaled(18), field->height());
    connect(button, &QPushButton::clicked, this, Guarded([this, button] { OnClickBrowser(button); }));
    button->setEnabled(!FRunInProgress);
    button->show();
}

void TFormMain::EnableBrowseButtons(bool enabled)
{
    for (QWidget* control : ParameterControls())
        if (qobject_cast<QPushButton*>(control))
            control->setEnabled(enabled);
}

void TFormMain::FitParameterArea()
{
    // The area is as large as its rows, so that the box scrolls over them.
    QRect rows;
    for (QWidget* control : ParameterControls())
        rows |= control->geometry();
    ParameterArea()->setMinimumSize(rows.isEmpty() ? QSize(0, 0) : QSize(rows.right() + 1, rows.bottom() + 2));
}

void TFormMain::ChainTabOrder()
{
    QList<QWidget*> chain;
    for (QWidget* control : ParameterControls())
        if (control->focusPolicy() & Qt::TabFocus)
            chain << control;
    chain << EditHost << EditUser << EditPassword;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TFormMain::ShowInstructions()
{
    QStringList lines;
    for (int i = 0; i < FScript->CommentCount(); ++i)
        lines << FScript->GetComment(i);
    MemoInstructions->setPlainText(lines.join(QLatin1Char('\n')));
}

void TFormMain::OnChangedParameter(QObject* sender)
{
    if (auto* field = FindAs<QLineEdit>(ParameterControls(), sender))
        FScript->SetParameterValue(TagOf(field) - 1, field->text());
}

void TFormMain::OnClickBrowser(QObject* sender)
{
    const QList<QWidget*> controls = ParameterControls();
    auto* button = FindAs<QPushButton>(controls, sender);
    if (!button)
        return;
    const int tag = TagOf(button);
    for (QWidget* control : controls) {
        auto* field = qobject_cast<QLineEdit*>(control);
        if (!field || TagOf(field) != tag)
            continue;
        const QString browse = FScript->GetParameterBrowse(tag - 1);
        if (browse == QLatin1String("."))
            BrowseForFolder(*field);
        else
            BrowseForFile(*field, browse);
        return;
    }
}

void TFormMain::BrowseForFolder(QLineEdit& field)
{
    if (const std::optional<QString> chosen = Prompts().BrowseFolder(field.text()))
        field.setText(*chosen);
}

void TFormMain::BrowseForFile(QLineEdit& field, const QString& browse)
{
    FOpenDialogBrowser.FileName = field.text();
    FOpenDialogBrowser.InitialFolder = FolderPart(field.text());
    FOpenDialogBrowser.Filter = browse.contains(QLatin1Char('|')) ? browse : AllFilesFilter;
    if (const std::optional<QString> chosen = Prompts().OpenFileName(FOpenDialogBrowser))
        field.setText(*chosen);
}

void TFormMain::ResizeControlsBox()
{
    const QList<QWidget*> controls = ParameterControls();
    int needed = 0;
    if (!controls.isEmpty())
        needed = controls.last()->y() + controls.last()->height() + 1;
    needed = qMax(needed, Scaled(SplitterMinSize));
    const int current = ParameterBoxHeight();
    if (needed < current) {
        SetParameterBoxHeight(needed);
    } else if (needed > current) {
        // The tool bar is left out of this sum, as the window always did.
        const int room = ClientHeight() - PanelTop->height() - SplitterMain->height()
                         - statusBar()->height() - Scaled(SplitterMinSize);
        SetParameterBoxHeight(qMin(needed, room));
    }
}

int TFormMain::ParameterBoxHeight() const
{
    return ScrollBoxParameters->minimumHeight();
}

void TFormMain::SetParameterBoxHeight(int height)
{
    ScrollBoxParameters->setFixedHeight(qMax(0, height));
}

int TFormMain::ClientHeight() const
{
    return height() - menuBar()->sizeHint().height();
}

void TFormMain::StartSplitterDrag()
{
    FSplitterStartHeight = ParameterBoxHeight();
    FSplitterRoom = qMax(0, PanelBottom->height() - Scaled(SplitterMinSize));
}

void TFormMain::DragSplitter(int delta)
{
    const int lowest = qMin(Scaled(SplitterMinSize), FSplitterStartHeight);
    SetParameterBoxHeight(qBound(lowest, FSplitterStartHeight + delta, FSplitterStartHeight + FSplitterRoom));
}
