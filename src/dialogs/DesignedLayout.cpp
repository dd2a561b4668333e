/*
 * Scales designed rectangles to the screen, offsets them by the border and remembers each placed
 * control with its rectangle and anchors. Apply then repositions the controls by how far the
 * window's size differs from the designed size.
 */
#include "dialogs/DesignedLayout.h"

#include "widgetbase/GridUtils.h"

#include <QWidget>

// FClient can use FBorder because FBorder is declared, and so initialised, before it.
TDesignedLayout::TDesignedLayout(QWidget& window, QSize designedClient, int designedBorder, int dotsPerInch)
    : FWindow(window),
      FDotsPerInch(dotsPerInch),
      FBorder(ScaleToScreen(designedBorder, dotsPerInch)),
      FClient(ScaleToScreen(designedClient.width(), dotsPerInch) + 2 * FBorder,
              ScaleToScreen(designedClient.height(), dotsPerInch) + 2 * FBorder)
{
}

int TDesignedLayout::Scaled(int designPixels) const
{
    return ScaleToScreen(designPixels, FDotsPerInch);
}

QRect TDesignedLayout::Rect(QRect designed) const
{
    return {Scaled(designed.x()) + FBorder, Scaled(designed.y()) + FBorder, Scaled(designed.width()),
            Scaled(designed.height())};
}

QSize TDesignedLayout::WindowSize() const
{
    return FClient;
}

void TDesignedLayout::Place(QWidget* control, QRect designed, TAnchors anchors)
{
    const QSize hint = control->sizeHint();
    QRect rect = Rect(designed);
    if (designed.width() < 0)
        rect.setWidth(hint.width());
    if (designed.height() < 0)
        rect.setHeight(hint.height());
    // The rectangle kept is the one at designed size, and Apply always starts from it, so repeated
    // resizes do not add up.
    FPlaced.append({control, rect, anchors});
    control->setGeometry(rect);
}

void TDesignedLayout::Apply()
{
    // For a window 20 pixels wider than designed, dx is 20: a control anchored right only moves 20
    // to the right, and one anchored left and right grows 20 wider.
    const int dx = FWindow.width() - FClient.width();
    const int dy = FWindow.height() - FClient.height();
    for (const TPlaced& placed : FPlaced) {
        QRect rect = placed.Designed;
        if (placed.Anchors & TAnchor::Right) {
            if (placed.Anchors & TAnchor::Left)
                rect.setWidth(qMax(0, rect.width() + dx));
            else
                rect.translate(dx, 0);
        }
        if (placed.Anchors & TAnchor::Bottom) {
            if (placed.Anchors & TAnchor::Top)
                rect.setHeight(qMax(0, rect.height() + dy));
            else
                rect.translate(0, dy);
        }
        placed.Control->setGeometry(rect);
    }
}
