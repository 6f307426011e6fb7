/*
 * Paints the default button's mark: a one-pixel rectangle in the active window-text colour, drawn
 * over the ordinary tool-button painting.
 */
#include "BitBtn.h"

#include <QPainter>

void TBitBtn::SetDefault(bool isDefault)
{
    default_ = isDefault;
    update();
}

void TBitBtn::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!default_)
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
