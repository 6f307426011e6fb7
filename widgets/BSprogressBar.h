#pragma once

#include "BScustomProgressBar.h"

// A progress bar laid out along a line: a row of segments inside a bevelled frame, with an optional
// caption over it and an optional thinner sub-bar beside it. A vertical bar grows upward.
class TBSprogressBarLine : public TBScustomProgressBar {
    Q_OBJECT

public:
    explicit TBSprogressBarLine(QWidget *parent = nullptr);

    TProgressBarOrientation Orientation() const { return orientation_; }
    // Stored only: the geometry follows at the next resize or range change.
    void SetOrientation(TProgressBarOrientation value) { orientation_ = value; }

protected:
    void DrawBar() override;
    void CalcGeometry() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum SegmentKind { MainBar, SubBar };
    void DrawSegments(QPainter &painter, qint64 first, qint64 last, SegmentKind kind) const;
    void DrawSegment(QPainter &painter, qint64 offset, SegmentKind kind) const;
    void DrawCaption(QPainter &painter) const;

    TProgressBarOrientation orientation_ = pbHorizontal;
};
