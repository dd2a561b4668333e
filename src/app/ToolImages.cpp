/*
 * Paints the tool bar images and the padlock with QPainter onto transparent pixmaps instead of
 * loading files. Draw and PadlockImage make a pixmap scale times 16 pixels square and set its
 * device pixel ratio to scale, so every drawing function works in the same 16 x 16 coordinates.
 * ToolImage bundles the 1x and 2x pixmaps into one QIcon, and each image picks its drawing
 * function by enum value. Coordinates ending in .5 place 1-pixel antialiased lines on pixel
 * centres, which keeps them sharp.
 */
#include "app/ToolImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor Outline(60, 60, 60);
const QColor Paper(255, 255, 255);

// A sheet with a folded top right corner, inside x 2..13, y 1..15.
void DrawSheet(QPainter& p)
{
    QPainterPath sheet;
    sheet.moveTo(2.5, 1.5);
    sheet.lineTo(9.5, 1.5);
    sheet.lineTo(13.5, 5.5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(2.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(Outline, 1));
    p.setBrush(Paper);
    p.drawPath(sheet);
    p.setBrush(QColor(220, 220, 220));
    // The fold triangle is drawn over the sheet's corner with the same outline pen.
    p.drawPolygon(QPolygonF{{9.5, 1.5}, {9.5, 5.5}, {13.5, 5.5}});
}

void DrawNew(QPainter& p)
{
    DrawSheet(p);
    // A small spark for "new".
    p.setPen(QPen(QColor(230, 160, 0), 1.4));
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 11.5));
}

void DrawOpen(QPainter& p)
{
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(235, 190, 80));
    p.drawPolygon(QPolygonF{{0.5, 3.5}, {5.5, 3.5}, {7, 5}, {13.5, 5}, {13.5, 13.5}, {0.5, 13.5}});
    p.setBrush(QColor(250, 215, 120));
    p.drawPolygon(QPolygonF{{2.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {0.5, 13.5}});
}

void DrawSave(QPainter& p)
{
    p.setPen(QPen(QColor(30, 50, 110), 1));
    p.setBrush(QColor(60, 100, 190));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    p.setBrush(Paper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
    // fillRect uses no pen: it fills a small rectangle inside the white one in the body's colour.
    p.fillRect(QRectF(9, 2.5, 1.5, 3), QColor(60, 100, 190));
}

void DrawProperties(QPainter& p)
{
    DrawSheet(p);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    for (int y : {6, 8, 10, 12})
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(y == 6 ? 8.5 : 11.5, y + 0.5));
    // A tick for "settings of this script".
    p.setPen(QPen(QColor(20, 140, 40), 1.6));
    // The tick reaches x 15, past the sheet's right edge at 13.5.
    p.drawPolyline(QPolygonF{{8, 12}, {10, 14}, {15, 8}});
}

void DrawRun(QPainter& p)
{
    p.setPen(QPen(QColor(20, 110, 30), 1));
    p.setBrush(QColor(50, 180, 60));
    p.drawPolygon(QPolygonF{{3.5, 1.5}, {14, 8}, {3.5, 14.5}});
}

void DrawStop(QPainter& p)
{
    p.setPen(QPen(QColor(140, 20, 20), 1));
    p.setBrush(QColor(210, 50, 40));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
}

QPixmap Draw(TToolImage image, int scale)
{
    // With the device pixel ratio equal to scale, the painter sees 16 x 16 logical units at both
    // scales.
    QPixmap pixmap(16 * scale, 16 * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new QPixmap's content is undefined, so it is cleared to transparent before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A value outside the six cases leaves the pixmap blank.
    switch (image) {
    case tiNew:        DrawNew(p); break;
    case tiOpen:       DrawOpen(p); break;
    case tiSave:       DrawSave(p); break;
    case tiProperties: DrawProperties(p); break;
    case tiRun:        DrawRun(p); break;
    case tiStop:       DrawStop(p); break;
    }
    return pixmap;
}

void DrawPadlock(QPainter& p)
{
    p.setPen(QPen(QColor(110, 85, 20), 1.6));
    p.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree, so this draws 0 to 180 degrees, the top half of
    // the ellipse.
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    p.setPen(QPen(QColor(110, 85, 20), 1));
    p.setBrush(QColor(225, 180, 50));
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7), 1.5, 1.5);
    p.setPen(QPen(QColor(90, 65, 10), 1.4));
    p.drawLine(QPointF(8, 10), QPointF(8, 12.5));
}

} // namespace

QPixmap PadlockImage(int scale)
{
    QPixmap pixmap(16 * scale, 16 * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPadlock(p);
    return pixmap;
}

QIcon ToolImage(TToolImage image)
{
    QIcon icon;
    // Both pixmaps go into one icon, which can pick the 32-pixel one where more pixels are
    // available.
    for (int scale : {1, 2})
        icon.addPixmap(Draw(image, scale));
    return icon;
}
