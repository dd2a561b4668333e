#pragma once

#include <QWidget>

// A horizontal bar between two stacked panes that the user drags up or down.
// It moves nothing itself: it reports how far it was dragged since the press,
// and the window decides what the panes become.
class TSplitterBar : public QWidget {
    Q_OBJECT

public:
    explicit TSplitterBar(QWidget* parent = nullptr);

signals:
    void DragStarted();
    // delta: vertical distance from the press, in pixels, down positive.
    void Dragged(int delta);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int FPressY = 0;
    bool FDragging = false;
};
