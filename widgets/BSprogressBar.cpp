#include "BSprogressBar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4): the default floating-point rounding mode.
qint64 Round(double value)
{
    return qint64(std::nearbyint(value));
}

} // namespace

TBSprogressBarLine::TBSprogressBarLine(QWidget *parent)
    : TBScustomProgressBar(parent)
{
    // Placeholder size until the owner lays the bar out.
    resize(150, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    ResizeBuffer();
    CalcGeometry();
}

void TBSprogressBarLine::resizeEvent(QResizeEvent *event)
{
    TBScustomProgressBar::resizeEvent(event);
    ResizeBuffer();
    CalcGeometry();
    Redraw();
}

void TBSprogressBarLine::CalcGeometry()
{
    const bool horizontal = orientation_ == pbHorizontal;
    const int length = horizontal ? buffer_.width() : buffer_.height();
    const int across = horizontal ? buffer_.height() : buffer_.width();
    if (!Sub().Show()) {
        barThickness_ = across;
        subThickness_ = 0;
    } else {
        subThickness_ = int(std::trunc(across * double(Sub().WidthPercent()) * 0.01));
        barThickness_ = across - subThickness_ - inset_;
    }
    // Segments are pitch - 2 pixels long with a 2-pixel gap after each.
    pitch_ = int(Round(barThickness_ * 0.62)) + 2;
    // An empty range (Max = Min) has no scale: every value then sits at the start of the bar.
    const qint64 range = qint64(Max()) - Min();
    scale_ = range > 0 ? int(Round(double(length) / double(range) * 100)) : 0;
}

void TBSprogressBarLine::DrawBar()
{
    // A resize of a hidden control is delivered only when it is shown; draw at the size it has now.
    if (BufferStale()) {
        ResizeBuffer();
        CalcGeometry();
    }
    if (!buffer_.isNull()) {
        buffer_.fill(BackgroundColor());
        QPainter painter(&buffer_);
        painter.setBrush(Color());
        if (Sub().Show() && Sub().Position() > 0)
            DrawSegments(painter, 0, Sub().Position(), SubBar);
        if (Position() > Min())
            DrawSegments(painter, Min(), Position(), MainBar);
        if (AreaCaption().Show())
            DrawCaption(painter);
    }
    PutOnScreen();
}

// Every value from first to last draws the segment that holds it, so the bar shows each segment
// that some value reaches. Only pixel offsets near the buffer can show, so the walk covers those
// offsets instead of the whole range, which may hold billions of values.
void TBSprogressBarLine::DrawSegments(QPainter &painter, qint64 first, qint64 last, SegmentKind kind) const
{
    const qint64 length = orientation_ == pbHorizontal ? buffer_.width() : buffer_.height();
    const qint64 margin = 2 * qint64(std::abs(pitch_)) + 2;
    // Offsets below low draw nothing visible. Offsets above high draw nothing visible as
    // segments, and as a smooth block they look the same as high itself.
    const qint64 low = -margin;
    const qint64 high = length + margin;
    auto offsetOf = [this](qint64 value) { return Round(double(value - Min()) * scale_ / 100); };

    if (scale_ <= 100) {
        // One value moves the offset by at most one pixel: every offset in between is reached.
        const qint64 from = std::max(offsetOf(first), low);
        const qint64 to = std::min(offsetOf(last), high);
        for (qint64 offset = from; offset <= to; ++offset)
            DrawSegment(painter, offset, kind);
        return;
    }
    // Here one value moves the offset by more than a pixel: fewer values than pixels can show.
    const qint64 firstVisible = Min() + qint64(std::floor(double(low - 1) * 100 / scale_)) - 1;
    for (qint64 value = std::max(first, firstVisible); value <= last; ++value) {
        const qint64 offset = offsetOf(value);
        if (offset < low)
            continue;
        DrawSegment(painter, std::min(offset, high), kind);
        if (offset >= high)
            break;
    }
}

// Draw the segment that holds the pixel offset d along the bar (or, smooth, the block up to d).
void TBSprogressBarLine::DrawSegment(QPainter &painter, qint64 d, SegmentKind kind) const
{
    const int a = barThickness_;
    const int b = subThickness_;
    const int c = pitch_;
    qint64 start;   // from the start of the bar: left edge, or distance of the top edge from the bottom
    qint64 extent;  // along the bar
    if (Smooth()) {
        start = 0;
        extent = d;
    } else {
        if (c == 0)
            return;
        const qint64 k = Round(double(d) / c);
        start = c * k;
        extent = c - 2;
    }
    const bool outside = Sub().Orientation() == orOutside;
    int acrossStart;
    int acrossExtent;
    if (kind == MainBar) {
        acrossStart = Sub().Show() && outside ? b + 2 : 0;
        acrossExtent = a;
    } else {
        acrossStart = outside ? 0 : a + 2;
        acrossExtent = b;
    }
    if (extent <= 0 || acrossExtent <= 0)
        return;

    QRect r;
    if (orientation_ == pbHorizontal) {
        r = QRect(int(start), acrossStart, int(extent), acrossExtent);
    } else {
        // Growing upward: a segment hangs down from its top edge; the smooth block ends at the bottom.
        const qint64 top = buffer_.height() - (Smooth() ? d : start);
        r = QRect(acrossStart, int(top), acrossExtent, int(extent));
    }

    switch (Style()) {
    case pstBlock:
        painter.fillRect(r, painter.brush());
        break;
    case pstFrame: {
        const QColor color = painter.brush().color();
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
        break;
    }
    case pstPicture:
        if (!workingPicture_.isNull())
            painter.drawImage(r, workingPicture_, r);
        break;
    }
}

void TBSprogressBarLine::DrawCaption(QPainter &painter) const
{
    const TareaCaption &caption = AreaCaption();
    const int W = buffer_.width();
    const int H = buffer_.height();
    painter.setBrush(caption.FrameColor());
    painter.setPen(Qt::black);
    painter.setFont(Font());
    const QFontMetrics metrics(Font());

    // The box is sized for the widest text the caption can show, so it does not jump as it steps.
    QString sizingText;
    switch (caption.CaptionType()) {
    case ptText:
        sizingText = caption.Caption();
        break;
    case ptPosition:
        sizingText = QString::number(Max()) + QLatin1Char(' ');
        break;
    case ptPercent:
        sizingText = QStringLiteral("100 %");
        break;
    }
    if (!caption.AutoSize())
        sizingText = QString(caption.Length(), QLatin1Char('A'));
    const int bw = metrics.horizontalAdvance(sizingText) + inset_;
    const int bh = metrics.height() + inset_;
    const int x0 = (W - bw) / 2;

    // A shape of width x height pixels, outline included.
    const auto box = [](int left, int top, int width, int height) {
        return QRect(left, top, width - 1, height - 1);
    };
    int boxTop = (H - bh) / 2;
    int textBoxHeight = bh;
    switch (caption.Frame()) {
    case stNone:
        break;
    case stRectangle:
        painter.drawRect(box(x0, boxTop, bw, bh));
        break;
    case stSquare:
        boxTop = (H - bw) / 2;
        textBoxHeight = bw;
        painter.drawRect(box(x0, boxTop, bw, bw));
        break;
    case stRoundRect:
        painter.drawRoundedRect(box(x0, boxTop, bw, bh), 5, 5);
        break;
    case stRoundSquare:
        boxTop = (H - bw) / 2;
        textBoxHeight = bw;
        painter.drawRoundedRect(box(x0, boxTop, bw, bw), 5, 5);
        break;
    case stCircle:
        boxTop = (H - bw) / 2;
        textBoxHeight = bw;
        painter.drawEllipse(box(x0, boxTop, bw, bw));
        break;
    case stRhomb: {
        boxTop = (H - bw) / 2;
        textBoxHeight = bw;
        const QPoint points[] = {{W / 2, boxTop}, {(W + bw) / 2, H / 2}, {W / 2, (H + bw) / 2}, {x0, H / 2}};
        painter.drawPolygon(points, 4);
        break;
    }
    }

    QString text;
    switch (caption.CaptionType()) {
    case ptText:
        text = caption.Caption();
        break;
    case ptPosition:
        text = QString::number(Position());
        break;
    case ptPercent:
        // An empty range (Max 0) shows 0 %. Whole numbers, so 29 of 100 is 29 % and not 28 %.
        text = QString::number(Max() == 0 ? 0 : qint64(Position()) * 100 / Max()) + QStringLiteral(" %");
        break;
    }
    const int x = x0 + (bw - metrics.horizontalAdvance(text)) / 2;
    const int y = boxTop + (textBoxHeight - metrics.height()) / 2;
    painter.setPen(caption.FontColor());
    painter.drawText(x, y + metrics.ascent(), text);
}
