#pragma once

#include <QFlags>
#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

// Which edges of its window a control keeps its distance to when the window
// is resized. Left and top alone keep it in place; left and right stretch it;
// right alone moves it along.
enum class TAnchor { Left = 0x1, Top = 0x2, Right = 0x4, Bottom = 0x8 };
Q_DECLARE_FLAGS(TAnchors, TAnchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAnchors)

inline constexpr TAnchors TopLeft = TAnchor::Left | TAnchor::Top;

// Places a window's controls at the rectangles they are designed with at 96
// dots per inch, scaled to the screen (see ScaleToScreen), inside a border
// around the window's client area, and keeps them anchored as the window is
// resized. The window takes the designed client size plus the border as its
// size; call Apply from the window's resize event.
class TDesignedLayout {
public:
    TDesignedLayout(QWidget& window, QSize designedClient, int designedBorder, int dotsPerInch);

    int Scaled(int designPixels) const;
    // A designed rectangle, scaled, in the window's coordinates.
    QRect Rect(QRect designed) const;
    // The window's size for the designed client area and border.
    QSize WindowSize() const;

    // A width or height of -1 keeps the control's own size hint.
    void Place(QWidget* control, QRect designed, TAnchors anchors = TopLeft);
    void Apply();

private:
    struct TPlaced {
        QWidget* Control;
        QRect Designed;   // scaled, border included
        TAnchors Anchors;
    };

    QWidget& FWindow;
    int FDotsPerInch;
    int FBorder;
    QSize FClient;   // scaled, border included
    QList<TPlaced> FPlaced;
};
