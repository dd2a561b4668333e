#include "runlog/RunLog.h"

#include "platform/Prompts.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/FormTranslation.h"
#include "widgetbase/GridUtils.h"

#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <optional>

namespace {

// The design, at 96 dots per inch: the client area, and the button's place,
// anchored to the right and bottom edges.
constexpr int DesignClientWidth = 374;
constexpr int DesignClientHeight = 208;
constexpr int DesignMemoHeight = 174;
constexpr QRect DesignButton(307, 180, 60, 25);
constexpr int MemoBottomGap = 35;   // client height minus MemoLog's height
constexpr int DesignLeastHeight = 100;   // below that, the log is no use

// The first of the places beside main (right, below, left, above) where a
// frame of size fits on screen, top or left edges lined up with main's.
std::optional<QPoint> PlaceBesideFrame(const QRect& main, QSize size, const QRect& screen)
{
    const auto fits = [&](QPoint at) { return screen.contains(QRect(at, size)); };
    const auto clampY = [&](int y) { return qBound(screen.top(), y, screen.bottom() + 1 - size.height()); };
    const auto clampX = [&](int x) { return qBound(screen.left(), x, screen.right() + 1 - size.width()); };
    const QPoint candidates[] = {{main.right() + 1, clampY(main.top())},
                                 {clampX(main.left()), main.bottom() + 1},
                                 {main.left() - size.width(), clampY(main.top())},
                                 {clampX(main.left()), main.top() - size.height()}};
    for (const QPoint& at : candidates)
        if (fits(at))
            return at;
    return std::nullopt;
}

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
    MemoLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MemoLog, &QWidget::customContextMenuRequested, this, [this](QPoint at) { ShowLogMenu(at); });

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

void TFormLog::ShowLogMenu(QPoint at)
{
    QMenu* menu = MemoLog->createStandardContextMenu(at);
    menu->setObjectName(QStringLiteral("PopupMenuLog"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Save Log As\u2026"), this, [this] { SaveLogAs(); });
    menu->popup(MemoLog->viewport()->mapToGlobal(at));
}

void TFormLog::SaveLogAs()
{
    TFileDialogOptions options;
    options.Title = QStringLiteral("Save Log As");
    options.DefaultExt = QStringLiteral("txt");
    options.Filter = QStringLiteral("Text files (*.txt)|*.txt|Any file (*.*)|*.*");
    const std::optional<QString> chosen = Prompts().SaveFileName(options);
    if (!chosen)
        return;
    QFile file(*chosen);
    const QByteArray text = (Lines().join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        Prompts().MessageBox(QStringLiteral("Cannot save the log to %1: %2").arg(*chosen, file.errorString()),
                             QStringLiteral("Save Log As"), TMsgIcon::Error, TMsgButton::OK);
}

void TFormLog::FormCreate()
{
    TranslateForm(*this);
}

void TFormLog::SetPlacement(QWidget* beside, std::function<QRect()> keepClear, QRect stored)
{
    FBeside = beside;
    FKeepClear = std::move(keepClear);
    FStored = stored;
}

QRect TFormLog::Placement() const
{
    return FShownBefore ? QRect(pos(), size()) : QRect();
}

void TFormLog::FormShow()
{
    // The first show fits the height to the button's lower edge and finds
    // the window its place; later shows keep the place and size the user
    // gave it.
    if (FShownBefore)
        return;
    FShownBefore = true;
    if (PlaceAsStored())
        return;
    resize(width(), ButtonOK->geometry().bottom() + 1);
    if (FBeside)
        PlaceBeside(*FBeside);
}

bool TFormLog::PlaceAsStored()
{
    if (FStored.isEmpty() || !QGuiApplication::screenAt(FStored.topLeft() + QPoint(1, 1)))
        return false;
    move(FStored.topLeft());
    resize(FStored.size().expandedTo(minimumSizeHint()));
    return true;
}

void TFormLog::PlaceBeside(const QWidget& window)
{
    const QRect main = window.frameGeometry();
    const QRect screen = window.screen()->availableGeometry();
    // Before its first show the log has no frame yet: it will get one like
    // the main window's.
    const QSize frame = main.size() - window.size();
    if (const std::optional<QPoint> at = PlaceBesideFrame(main, size() + frame, screen)) {
        move(*at);
        return;
    }
    // No room beside: the lower part of the screen, under the strip the
    // user must keep seeing, as high as it leaves.
    const QRect keepClear = FKeepClear ? FKeepClear() : QRect();
    const int top = keepClear.isEmpty() ? main.top() : keepClear.bottom() + 1;
    const int room = screen.bottom() + 1 - top - frame.height();
    const int x = qBound(screen.left(), main.right() + 1 - width() - frame.width(),
                         screen.right() + 1 - width() - frame.width());
    move(x, qMax(screen.top(), qMin(top, screen.bottom() + 1 - Scaled(DesignLeastHeight) - frame.height())));
    resize(width(), qMax(Scaled(DesignLeastHeight), qMin(height(), room)));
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

void TFormLog::setVisible(bool visible)
{
    // Placed before the window is mapped: a move from inside the show event
    // is taken by the window system as the place of the client area, so the
    // frame would land one title bar higher than asked.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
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
