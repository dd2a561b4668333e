/*
 * Builds the About dialog in code: CreateControls lays out the children at design-pixel positions
 * scaled to the screen's dots per inch, then FormCreate translates the form and fills the texts
 * from a file's version block. The icon is painted on a 64 by 64 grid scaled to the requested
 * size. showEvent recentres the dialog on its screen each time it opens.
 */
#include "desktop/About.h"

#include "desktop/VerInfo.h"
#include "platform/Prompts.h"
#include "widgetbase/ControlProperties.h"
#include "widgetbase/FormTranslation.h"
#include "widgetbase/GridUtils.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <qdrawutil.h>

// The default runs TranslateForm; an empty function skips translation, as FormCreate tests it
// first.
std::function<void(QWidget& form)> AboutBoxTranslator = [](QWidget& form) { TranslateForm(form); };

namespace {

// A panel with a raised inner and a lowered outer bevel.
class TBevelPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The fourth argument of qDrawShadePanel is sunken: the full rect is drawn sunken, then
        // the rect one pixel in raised.
        qDrawShadePanel(&painter, rect(), palette(), true, 1);
        qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

void AlignRight(QTextEdit& memo)
{
    QTextCursor cursor(memo.document());
    // Only blocks present at the call are changed, so FormCreate calls this again after setting
    // the texts.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(Qt::AlignRight);
    cursor.mergeBlockFormat(format);
}

QFont BoldFont(const QFont& base, int pixelSize)
{
    QFont font = base;
    font.setBold(true);
    font.setPixelSize(pixelSize);
    return font;
}

// The sheet of a script: a page with a folded corner and lines of text.
void DrawSheet(QPainter& p)
{
    // Coordinates are on a 64 by 64 grid; the corner from (40,4) to (52,16) is cut off here and
    // filled below as the fold.
    QPainterPath page;
    page.moveTo(10, 4);
    page.lineTo(40, 4);
    page.lineTo(52, 16);
    page.lineTo(52, 60);
    page.lineTo(10, 60);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x3a, 0x4a, 0x5c), 2));
    p.setBrush(QColor(0xfb, 0xfb, 0xf6));
    p.drawPath(page);
    p.setBrush(QColor(0xd8, 0xdc, 0xe2));
    p.drawPolygon(QPolygonF({QPointF(40, 4), QPointF(40, 16), QPointF(52, 16)}));
    p.setPen(QPen(QColor(0x9a, 0xa4, 0xb0), 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int y = 24; y <= 52; y += 7)
        p.drawLine(QPointF(16, y), QPointF(y == 24 ? 34 : 46, y));
}

// Transfer arrows, up and down, over the sheet's lower right.
void DrawArrows(QPainter& p)
{
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0x1f, 0x7a, 0x3c));
    p.drawPolygon(QPolygonF({QPointF(34, 30), QPointF(44, 18), QPointF(54, 30), QPointF(48, 30),
                             QPointF(48, 44), QPointF(40, 44), QPointF(40, 30)}));
    p.setBrush(QColor(0x1c, 0x5f, 0xb0));
    p.drawPolygon(QPolygonF({QPointF(42, 48), QPointF(52, 60), QPointF(62, 48), QPointF(56, 48),
                             QPointF(56, 34), QPointF(48, 34), QPointF(48, 48)}));
}

} // namespace

QPixmap ProgramIconImage(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaling by size/64 maps the drawing grid onto the pixmap, e.g. size 38 gives a factor of
    // 0.59375.
    painter.scale(size / 64.0, size / 64.0);
    DrawSheet(painter);
    DrawArrows(painter);
    return pixmap;
}

TAboutBox::TAboutBox(QWidget* owner, const QString& fileName)
    : QDialog(owner), FDotsPerInch(ScreenDotsPerInch())
{
    CreateControls();
    FormCreate(fileName.isEmpty() ? QCoreApplication::applicationFilePath() : fileName);
}

int TAboutBox::Scaled(int designPixels) const
{
    return ScaleToScreen(designPixels, FDotsPerInch);
}

void TAboutBox::CreateControls()
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(Scaled(329), Scaled(282));
    SetHelpContext(this, 200000);

    auto* panel = new TBevelPanel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setGeometry(Scaled(8), Scaled(8), Scaled(313), Scaled(241));

    const auto place = [this](QWidget* control, const char* name, int left, int top, int width, int height) {
        control->setObjectName(QLatin1String(name));
        control->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
    };
    ProgramIcon = new QLabel(panel);
    place(ProgramIcon, "ProgramIcon", 8, 8, 38, 38);
    ProgramIcon->setScaledContents(true);
    // The pixmap is made in device pixels, e.g. 76 when Scaled(38) is 38 at ratio 2, and
    // setScaledContents fits it back into the label so it stays sharp.
    ProgramIcon->setPixmap(ProgramIconImage(Scaled(38) * devicePixelRatio()));

    ProductName = new QLabel(QStringLiteral("Product Name"), panel);
    place(ProductName, "ProductName", 160, 11, 142, 26);
    ProductName->setFont(BoldFont(font(), Scaled(23)));
    Version = new QLabel(QStringLiteral("Version"), panel);
    place(Version, "Version", 240, 45, 62, 20);
    Version->setFont(BoldFont(font(), Scaled(16)));
    for (QLabel* label : {ProductName, Version})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Legal = new QTextEdit(panel);
    place(Legal, "Legal", 120, 106, 182, 57);
    Comments = new QTextEdit(QStringLiteral("Comments"), panel);
    place(Comments, "Comments", 133, 168, 169, 65);
    for (QTextEdit* memo : {Legal, Comments}) {
        memo->setReadOnly(true);
        memo->setAcceptRichText(false);
        memo->setFrameShape(QFrame::NoFrame);
        // Short texts show whole; a long one still scrolls.
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QPalette palette = memo->palette();
        // The button colour as base makes the memos blend into the panel rather than look like
        // edit fields.
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        memo->setPalette(palette);
        AlignRight(*memo);
    }

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    place(OKButton, "OKButton", 257, 255, 65, 25);
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::FormCreate(const QString& fileName)
{
    try {
        const TVerInfo info(fileName, false);
        // Translation comes before the texts are set, so the version-block values are not replaced
        // by it.
        if (AboutBoxTranslator)
            AboutBoxTranslator(*this);
        ProductName->setText(info.GetValue(viProductName));
        Legal->append(info.GetValue(viLegalCopyright));
        Version->setText(info.GetValue(viProductVersion));
        Comments->setPlainText(info.GetValue(viComments));
    } catch (const Exception& e) {
        // As the application's error box shows it; the box opens all the same.
        Prompts().MessageBox(e.Message(), QStringLiteral("vellomat"), TMsgIcon::Error, TMsgButton::OK);
    }
    // setPlainText and append create blocks after CreateControls aligned the memos, so alignment
    // is applied again; this also runs when reading the block failed.
    AlignRight(*Legal);
    AlignRight(*Comments);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // The dialog is centred on the available area of its own screen each time it is shown; with no
    // screen it keeps its position.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
