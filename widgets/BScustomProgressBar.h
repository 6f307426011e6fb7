#pragma once

#include "BSprogressBarSettings.h"
#include "BSprogressBarTypes.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

class QPainter;

// Base of the progress bars: a bevelled panel that holds the range, the position and the stepping
// rules, the border, the caption and sub-bar settings and an off-screen buffer. Every change of the
// position paints the whole bar into the buffer and puts it on the screen at once (repaint(), so a
// step shows even while the UI thread is busy waiting). Derived classes lay the bar out and draw it.
class TBScustomProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit TBScustomProgressBar(QWidget *parent = nullptr);

    // Range and position. SetMin/SetMax throw EInvalidOperation for a value below 0 or on the wrong
    // side of the other end, and then change nothing.
    int Min() const { return min_; }
    void SetMin(int value);
    int Max() const { return max_; }
    void SetMax(int value);
    int Position() const { return position_; }
    void SetPosition(int value);   // limited to Min ... Max
    int Step() const { return step_; }
    void SetStep(int value);       // limited to 0 ... Max

    void StepIt();                 // advance by Step, wrapping past Max
    void StepBy(int delta);        // advance by delta, stopping at Max (no lower limit)
    void Reset();                  // Position and Sub.Position to 0 (not Min)

    bool Smooth() const { return smooth_; }
    void SetSmooth(bool value);
    TprogressBarStyle Style() const { return style_; }
    void SetStyle(TprogressBarStyle value);
    QColor Color() const { return color_; }
    void SetColor(const QColor &value);
    TBorder Border() const { return border_; }
    void SetBorder(TBorder value);
    QFont Font() const { return font_; }
    void SetFont(const QFont &value);                          // caption colour := window text
    void SetFont(const QFont &value, const QColor &fontColor); // caption colour := fontColor
    QImage Picture() const { return sourcePicture_; }
    void SetPicture(const QImage &value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);

    TareaCaption &AreaCaption() { return areaCaption_; }
    const TareaCaption &AreaCaption() const { return areaCaption_; }
    TsubProgress &Sub() { return sub_; }
    const TsubProgress &Sub() const { return sub_; }

    // Fill the buffer with the owner window's background, then paint the whole control again.
    void Redraw();

    // Drawing state, read by tests and by anyone who wants to look at the bar as drawn.
    const QImage &Buffer() const { return buffer_; }
    int Inset() const { return inset_; }
    int Pitch() const { return pitch_; }
    int Scale() const { return scale_; }
    int BarThickness() const { return barThickness_; }
    int SubThickness() const { return subThickness_; }

signals:
    void OnEndProgress();      // Position ran past Max in StepIt or StepBy
    void OnEndSubprogress();   // Sub.Position ran past Max
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    // Paint the bar into the buffer and put it on the screen. The base only shows the frame.
    virtual void DrawBar();
    // Compute the segment geometry from the buffer size. The base has none.
    virtual void CalcGeometry();

    // The owner window's background, which the empty part of the bar shows.
    QColor BackgroundColor() const;
    // Bring the buffer to the control's size less the inset on each side.
    void ResizeBuffer();
    // True when the buffer no longer matches the control's size (a resize is still pending).
    bool BufferStale() const;
    // Show the buffer on the screen now.
    void PutOnScreen();

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    const int inset_ = 2;   // bevel (1) + border width (0) + 1
    QImage buffer_;
    QImage workingPicture_;
    int pitch_ = 0;
    int scale_ = 0;
    int barThickness_ = 0;
    int subThickness_ = 0;

private:
    [[noreturn]] void OutOfRange() const;
    void PaintFrame(QPainter &painter) const;

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int step_ = 10;
    bool smooth_ = false;
    TprogressBarStyle style_ = pstBlock;
    QColor color_;
    TBorder border_ = bdLowered;
    QFont font_;
    QImage sourcePicture_;
    bool stretch_ = false;
    TareaCaption areaCaption_;
    TsubProgress sub_;
};
