/*
 * A progress bar widget whose position stays within Min..Max, with an optional sub-progress: when
 * the sub position passes Max, it starts over and the main position advances by Ratio steps.
 * Setters change the state and then call Redraw, which clears the buffer, and DrawBar, which
 * repaints at once. paintEvent draws the panel, the bevels, the buffer at the inset and the flat
 * outline. The buffer is the size of the control minus the inset on each side.
 */
#include "BScustomProgressBar.h"

#include <QPainter>
#include <algorithm>
#include <limits>

namespace {

// Positions are 32-bit; sums that run past that stay at the nearest end instead of wrapping.
int Saturated(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TBScustomProgressBar::TBScustomProgressBar(QWidget *parent)
    : QWidget(parent)
{
    // The paint event covers every pixel: background, bevels and the buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    color_ = palette().color(QPalette::Highlight);
    font_ = QWidget::font();
    areaCaption_.SetFrameColor(palette().color(QPalette::Base));
    areaCaption_.SetFontColor(palette().color(QPalette::Text));
    // The caption repaints the whole bar whenever it changes.
    areaCaption_.onChange = [this] { Redraw(); };
}

[[noreturn]] void TBScustomProgressBar::OutOfRange() const
{
    // The class name comes from the meta-object, so a derived bar reports its own name.
    // [[noreturn]] lets the setters fall through to the assignment.
    throw EInvalidOperation(
        QStringLiteral("%1 property out of range").arg(QLatin1String(metaObject()->className())).toStdString());
}

void TBScustomProgressBar::SetMin(int value)
{
    // Min must lie in 0..Max, and moving it also puts the position back at the new Min.
    if (value > max_ || value < 0)
        OutOfRange();
    min_ = value;
    position_ = value;
    CalcGeometry();
    Redraw();
    DrawBar();
}

void TBScustomProgressBar::SetMax(int value)
{
    if (value < min_ || value < 0)
        OutOfRange();
    max_ = value;
    CalcGeometry();
    DrawBar();
}

void TBScustomProgressBar::SetStep(int value)
{
    // The step is kept within 0..Max, so a negative step becomes 0.
    step_ = std::clamp(value, 0, max_);
}

void TBScustomProgressBar::SetPosition(int value)
{
    position_ = std::clamp(value, min_, max_);
    Redraw();
    DrawBar();
}

void TBScustomProgressBar::StepIt()
{
    if (!sub_.Show()) {
        // The old position is clamped first, since StepBy can leave it below Min. With Min 0, Max
        // 100 and step 30, a position of 90 gives 120, which is past Max, so it becomes 20 and
        // OnEndProgress fires; with Min 10, it becomes 30.
        qint64 position = qint64(std::clamp(position_, min_, max_)) + step_;
        const bool ended = position > max_;
        if (ended)
            position = position - max_ + min_;   // the overflow carries over from Min
        position_ = Saturated(position);
        if (ended) {
            Redraw();
            emit OnEndProgress();
        }
        DrawBar();
        return;
    }

    const qint64 subPosition = qint64(sub_.Position()) + step_;
    if (subPosition > max_) {
        // The sub position restarts at one step rather than at 0, and the main position moves by
        // Ratio steps: Ratio 2 and step 10 take it from 50 to 70.
        sub_.SetPosition(step_);
        emit OnEndSubprogress();
        qint64 position = qint64(position_) + qint64(sub_.Ratio()) * step_;
        const bool ended = position > max_;
        if (ended)
            position = position - max_ + min_;
        position_ = Saturated(position);
        if (ended)
            emit OnEndProgress();
        Redraw();
    } else {
        sub_.SetPosition(Saturated(subPosition));
    }
    DrawBar();
}

void TBScustomProgressBar::StepBy(int delta)
{
    if (!sub_.Show()) {
        const qint64 position = qint64(position_) + delta;
        // Unlike StepIt, an overrun stops at Max instead of carrying over.
        if (position > max_) {
            position_ = max_;
            Redraw();
            emit OnEndProgress();
        } else {
            position_ = Saturated(position);   // no lower limit: it may go below Min
        }
        DrawBar();
        return;
    }

    const qint64 subPosition = qint64(sub_.Position()) + delta;
    if (subPosition > max_) {
        // Here the sub position restarts at delta, and the main position moves by delta times
        // Ratio.
        sub_.SetPosition(delta);
        emit OnEndSubprogress();
        const qint64 position = qint64(position_) + qint64(delta) * sub_.Ratio();
        if (position > max_) {
            position_ = max_;
            emit OnEndProgress();
        } else {
            position_ = Saturated(position);
        }
        Redraw();
    } else {
        sub_.SetPosition(Saturated(subPosition));
    }
    DrawBar();
}

void TBScustomProgressBar::Reset()
{
    position_ = 0;
    sub_.SetPosition(0);
    Redraw();
}

void TBScustomProgressBar::SetSmooth(bool value)
{
    smooth_ = value;
    Redraw();
    DrawBar();
}

void TBScustomProgressBar::SetStyle(TprogressBarStyle value)
{
    style_ = value;
    Redraw();
}

void TBScustomProgressBar::SetColor(const QColor &value)
{
    color_ = value;
    DrawBar();
}

void TBScustomProgressBar::SetBorder(TBorder value)
{
    // An unchanged border skips the repaint, and update() only schedules one.
    if (border_ == value)
        return;
    border_ = value;
    update();
}

void TBScustomProgressBar::SetFont(const QFont &value)
{
    SetFont(value, palette().color(QPalette::WindowText));
}

void TBScustomProgressBar::SetFont(const QFont &value, const QColor &fontColor)
{
    font_ = value;
    areaCaption_.SetFontColor(fontColor);
}

void TBScustomProgressBar::SetPicture(const QImage &value)
{
    sourcePicture_ = value;
    // Going through SetStretch rebuilds the working picture from the new source.
    SetStretch(stretch_);
}

void TBScustomProgressBar::SetStretch(bool value)
{
    stretch_ = value;
    // Segments copy the same rectangle from the working picture, so a stretched picture spans the
    // whole control.
    if (stretch_ && !sourcePicture_.isNull())
        workingPicture_ = sourcePicture_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else
        workingPicture_ = sourcePicture_;
}

void TBScustomProgressBar::Redraw()
{
    // Clears the buffer to the surrounding colour before the bar is drawn again.
    if (!buffer_.isNull())
        buffer_.fill(BackgroundColor());
    DrawBar();
}

void TBScustomProgressBar::DrawBar()
{
    // Only the frame here (the flat outline included); the bar itself is the derived class's.
    PutOnScreen();
}

void TBScustomProgressBar::CalcGeometry()
{
}

QColor TBScustomProgressBar::BackgroundColor() const
{
    // The parent's Window colour lets the buffer blend with what surrounds the control; without a
    // parent, the bar's own palette is used.
    const QWidget *owner = parentWidget() ? parentWidget() : this;
    return owner->palette().color(QPalette::Window);
}

static QSize BufferSizeFor(const QSize &control, int inset)
{
    // The control shrinks by the inset on each side and never goes below zero: 100x20 with an
    // inset of 2 gives 96x16.
    return QSize(std::max(0, control.width() - 2 * inset), std::max(0, control.height() - 2 * inset));
}

bool TBScustomProgressBar::BufferStale() const
{
    const QSize wanted = BufferSizeFor(size(), inset_);
    // A null buffer counts as 0x0, so a control whose inner size is 0x0 needs no new buffer.
    return wanted != (buffer_.isNull() ? QSize(0, 0) : buffer_.size());
}

void TBScustomProgressBar::ResizeBuffer()
{
    if (!BufferStale())
        return;
    const QSize wanted = BufferSizeFor(size(), inset_);
    // A fresh QImage holds undefined pixels, so it is filled with the background before use.
    buffer_ = wanted.isEmpty() ? QImage() : QImage(wanted, QImage::Format_RGB32);
    if (!buffer_.isNull())
        buffer_.fill(BackgroundColor());
}

void TBScustomProgressBar::PutOnScreen()
{
    // Synchronous on purpose: operations step the bar from inside their busy waits.
    repaint();
}

void TBScustomProgressBar::PaintFrame(QPainter &painter) const
{
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    // One-pixel bevel: top and left in one colour, bottom and right in the other.
    auto bevel = [&](const QRect &r, bool raised) {
        const QColor &topLeft = raised ? light : shadow;
        const QColor &bottomRight = raised ? shadow : light;
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    };
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    switch (border_) {
    case bdNone:
    case bdFlat:
        break;
    case bdRaised:
        bevel(outer, true);
        break;
    case bdLowered:
        bevel(outer, false);
        break;
    // Etched is a lowered outer bevel with a raised one inside it; chiseled is the reverse.
    case bdEtched:
        bevel(outer, false);
        bevel(inner, true);
        break;
    case bdChiseled:
        bevel(outer, true);
        bevel(inner, false);
        break;
    }
}

void TBScustomProgressBar::paintEvent(QPaintEvent *)
{
    // The bar was drawn into the buffer already; show the panel, its bevels and the buffer in one go.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    PaintFrame(painter);
    if (!buffer_.isNull())
        painter.drawImage(inset_, inset_, buffer_);
    // The flat outline is drawn last so that the buffer cannot cover it. The rectangle is shrunk
    // by one because a one-pixel pen draws past the width and height.
    if (border_ == bdFlat) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TBScustomProgressBar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit OnMouseEnter();
}

void TBScustomProgressBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit OnMouseLeave();
}
