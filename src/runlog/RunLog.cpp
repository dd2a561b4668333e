#include "runlog/RunLog.h"

#include "widgetbase/ControlProperties.h"
#include "widgetbase/FormTranslation.h"
#include "widgetbase/GridUtils.h"

#include <QHideEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {

// The design, at 96 dots per inch: the client area, and the button's place,
// anchored to the right and bottom edges.
constexpr int DesignClientWidth = 374;
constexpr int DesignClientHeight = 208;
constexpr int DesignMemoHeight = 174;
constexpr QRect DesignButton(307, 180, 60, 25);
constexpr int MemoBottomGap = 35;   // client height minus MemoLog's height

} // namespace

TFormLog::TFormLog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FDotsPerInch(ScreenDotsPerInch())
{
    setObjectName(QStringLiteral("FormLog"));
    setWindowTitle(QStringLiteral("Log"));
    setModal(false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetHelpContext(this, 800000);

    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = MemoLog->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    MemoLog->setPalette(palette);
    MemoLog->setGeometry(0, 0, Scaled(DesignClientWidth), Scaled(DesignMemoHeight));

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonOK->setGeometry(Scaled(DesignButton.x()), Scaled(DesignButton.y()), Scaled(DesignButton.width()),
                          Scaled(DesignButton.height()));
    SetHelpContext(ButtonOK, 200005);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });

    move(314, 227);
    resize(Scaled(DesignClientWidth), Scaled(DesignClientHeight));
    FormCreate();
}

int TFormLog::Scaled(int designPixels) const
{
    return ScaleToScreen(designPixels, FDotsPerInch);
}

void TFormLog::AppendLine(const QString& text)
{
    MemoLog->appendPlainText(text);
}

QStringList TFormLog::Lines() const
{
    const QString text = MemoLog->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TFormLog::FormCreate()
{
    TranslateForm(*this);
}

void TFormLog::FormShow()
{
    // The first show fits the height to the button's lower edge; later
    // shows keep the size the user gave the window.
    if (FShownBefore)
        return;
    FShownBefore = true;
    resize(width(), ButtonOK->geometry().bottom() + 1);
}

void TFormLog::FormResize()
{
    MemoLog->setGeometry(0, 0, width(), qMax(0, height() - Scaled(MemoBottomGap)));
    const int rightGap = Scaled(DesignClientWidth - DesignButton.right() - 1);
    const int bottomGap = Scaled(DesignClientHeight - DesignButton.bottom() - 1);
    ButtonOK->move(width() - rightGap - ButtonOK->width(), height() - bottomGap - ButtonOK->height());
}

void TFormLog::ButtonOKClick()
{
    close();
}

void TFormLog::FormClose()
{
    MemoLog->clear();
}

void TFormLog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFormLog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Every way of closing ends here (OK, the close box, Escape); a
    // spontaneous hide is the window system minimising the window.
    if (!event->spontaneous())
        FormClose();
}

void TFormLog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}
