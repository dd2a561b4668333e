/*
 * Reports each mouse move after a left-button press as the vertical distance from that press, in
 * global coordinates, so the bar's own movement leaves the delta unchanged.
 */
#include "app/SplitterBar.h"

#include <QMouseEvent>

TSplitterBar::TSplitterBar(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitVCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TSplitterBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    FDragging = true;
    FPressY = qRound(event->globalPosition().y());
    emit DragStarted();
}

void TSplitterBar::mouseMoveEvent(QMouseEvent* event)
{
    if (FDragging)
        emit Dragged(qRound(event->globalPosition().y()) - FPressY);
}

void TSplitterBar::mouseReleaseEvent(QMouseEvent*)
{
    // A release of any button ends the drag.
    FDragging = false;
}
