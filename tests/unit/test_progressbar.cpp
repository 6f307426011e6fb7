// The segmented progress bar: its stepping and limiting rules, and what it draws, read back from
// its off-screen buffer pixel by pixel.
#include "BSprogressBar.h"

#include <QEnterEvent>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// LitRuns counts a pixel as lit only if it is exactly this colour.
const QColor Navy(0, 0, 128);

// The main window's bar: 113 x 17 with an etched border, so the buffer is 109 x 13.
struct WindowBar {
    QWidget window;
    TBSprogressBarLine *bar = new TBSprogressBarLine(&window);

    WindowBar()
    {
        // The etched border takes 2 pixels on each side: 113 - 4 = 109 and 17 - 4 = 13.
        bar->setGeometry(304, 330, 113, 17);
        bar->SetBorder(bdEtched);
        bar->SetColor(Navy);
        // With Min at 0, position 0 starts with an empty bar.
        bar->SetPosition(0);
    }
};

// Lit stretches (start, length) along one line of the buffer: a row, or a column read top to bottom.
using Runs = std::vector<std::pair<int, int>>;

// A lit pixel next to the end of the last run lengthens it; any other lit pixel starts a new run.
// Lit pixels 0 to 7 and 10 to 17 give {{0, 8}, {10, 8}}.
Runs LitRuns(const QImage &image, int line, bool alongRow = true)
{
    Runs runs;
    const int length = alongRow ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const QColor pixel = alongRow ? image.pixelColor(i, line) : image.pixelColor(line, i);
        if (pixel != Navy)
            continue;
        if (!runs.empty() && runs.back().first + runs.back().second == i)
            ++runs.back().second;
        else
            runs.push_back({i, 1});
    }
    return runs;
}

// Segment k starts at 10k and is 8 wide, which fits the window bar's pitch of 10 with a 2-pixel
// gap. Segments({0, 1}) gives {{0, 8}, {10, 8}}.
Runs Segments(std::initializer_list<int> numbers)
{
    Runs runs;
    for (int k : numbers)
        runs.push_back({10 * k, 8});
    return runs;
}

} // namespace

TEST(ProgressBarStepping, LimitsWrapsAndNotifies)
{
    struct State {
        int min, max, step, position;
        int subPosition = 0;
    };
    struct Case {
        const char *name;
        State before;
        std::function<void(TBSprogressBarLine &)> action;
        State after;
        // Expected number of OnEndProgress and OnEndSubprogress emissions during the action.
        int endProgress = 0;
        int endSubprogress = 0;
        bool throws = false;
        bool withSub = false;
        int ratio = 1;
    };
    using Bar = TBSprogressBarLine;
    // A wrap lands at Min plus the overshoot: 90 + 20 = 110 passes 100 by 10, so with Min 30 the
    // bar ends at 40. With the sub-bar, a pass past Max moves the main bar by Ratio × Step, so 40
    // + 2 × 10 = 60.
    const std::vector<Case> cases = {
        {"StepIt wraps past Max", {0, 100, 20, 100}, [](Bar &b) { b.StepIt(); }, {0, 100, 20, 20}, 1},
        {"StepIt within range", {0, 100, 20, 60}, [](Bar &b) { b.StepIt(); }, {0, 100, 20, 80}},
        {"StepIt first lifts Position to Min", {20, 100, 10, 20}, [](Bar &b) { b.Reset(); b.StepIt(); },
         {20, 100, 10, 30}},
        {"StepIt wrap carries over from Min", {30, 100, 20, 90}, [](Bar &b) { b.StepIt(); }, {30, 100, 20, 40}, 1},
        {"StepBy stops at Max", {0, 100, 10, 90}, [](Bar &b) { b.StepBy(30); }, {0, 100, 10, 100}, 1},
        {"StepBy up to Max exactly", {0, 100, 10, 90}, [](Bar &b) { b.StepBy(10); }, {0, 100, 10, 100}},
        {"StepBy has no lower limit", {0, 100, 10, 10}, [](Bar &b) { b.StepBy(-20); }, {0, 100, 10, -10}},
        {"Position above Max", {0, 100, 10, 0}, [](Bar &b) { b.SetPosition(102); }, {0, 100, 10, 100}},
        {"Position below Min", {0, 100, 10, 50}, [](Bar &b) { b.SetPosition(-5); }, {0, 100, 10, 0}},
        {"Reset goes to 0, not Min", {20, 100, 10, 50}, [](Bar &b) { b.Reset(); }, {20, 100, 10, 0}},
        {"Step above Max", {0, 100, 10, 0}, [](Bar &b) { b.SetStep(500); }, {0, 100, 100, 0}},
        {"Step below 0", {0, 100, 10, 0}, [](Bar &b) { b.SetStep(-1); }, {0, 100, 0, 0}},
        {"Max below Position keeps Position", {0, 100, 10, 80}, [](Bar &b) { b.SetMax(50); }, {0, 50, 10, 80}},
        {"Min moves Position", {0, 100, 10, 80}, [](Bar &b) { b.SetMin(30); }, {30, 100, 10, 30}},
        {"Min above Max", {0, 100, 10, 40}, [](Bar &b) { b.SetMin(101); }, {0, 100, 10, 40}, 0, 0, true},
        {"Min below 0", {0, 100, 10, 40}, [](Bar &b) { b.SetMin(-1); }, {0, 100, 10, 40}, 0, 0, true},
        {"Max below Min", {20, 100, 10, 40}, [](Bar &b) { b.SetMax(19); }, {20, 100, 10, 40}, 0, 0, true},
        {"Max below 0", {0, 100, 10, 40}, [](Bar &b) { b.SetMax(-1); }, {0, 100, 10, 40}, 0, 0, true},
        // With the sub-bar the sub-bar steps; the main bar moves by Ratio steps each time it runs past Max.
        {"sub StepIt within range", {0, 100, 10, 40, 50}, [](Bar &b) { b.StepIt(); }, {0, 100, 10, 40, 60},
         0, 0, false, true, 2},
        {"sub StepIt past Max", {0, 100, 10, 40, 95}, [](Bar &b) { b.StepIt(); }, {0, 100, 10, 60, 10},
         0, 1, false, true, 2},
        {"sub StepIt wraps the main bar", {0, 100, 10, 90, 95}, [](Bar &b) { b.StepIt(); }, {0, 100, 10, 10, 10},
         1, 1, false, true, 2},
        {"sub StepBy past Max", {0, 100, 10, 40, 80}, [](Bar &b) { b.StepBy(30); }, {0, 100, 10, 100, 30},
         0, 1, false, true, 2},
        {"sub StepBy stops the main bar at Max", {0, 100, 10, 40, 80}, [](Bar &b) { b.StepBy(30); },
         {0, 100, 10, 100, 30}, 1, 1, false, true, 3},
        {"sub Reset", {0, 100, 10, 40, 80}, [](Bar &b) { b.Reset(); }, {0, 100, 10, 0, 0}, 0, 0, false, true},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBSprogressBarLine bar;
        // Min goes to 0 first, so that any non-negative Max can be set. Min comes after Max
        // because SetMin above Max, or SetMax below Min, throws.
        bar.SetMin(0);
        bar.SetMax(c.before.max);
        bar.SetMin(c.before.min);
        bar.SetStep(c.before.step);
        // The position is set last, since SetPosition clamps to the range then in force.
        bar.SetPosition(c.before.position);
        bar.Sub().SetShow(c.withSub);
        bar.Sub().SetRatio(c.ratio);
        bar.Sub().SetPosition(c.before.subPosition);
        // The spies are attached after setup, so only the action's signals are counted.
        QSignalSpy endProgress(&bar, &TBScustomProgressBar::OnEndProgress);
        QSignalSpy endSubprogress(&bar, &TBScustomProgressBar::OnEndSubprogress);

        // Where the setter throws, the expected state equals the one before, so a rejected value
        // must change nothing.
        if (c.throws) {
            try {
                c.action(bar);
                ADD_FAILURE() << "no error";
            } catch (const EInvalidOperation &error) {
                EXPECT_EQ(std::string(error.what()), "TBSprogressBarLine property out of range");
            }
        } else {
            c.action(bar);
        }
        EXPECT_EQ(bar.Min(), c.after.min);
        EXPECT_EQ(bar.Max(), c.after.max);
        EXPECT_EQ(bar.Step(), c.after.step);
        EXPECT_EQ(bar.Position(), c.after.position);
        EXPECT_EQ(bar.Sub().Position(), c.after.subPosition);
        EXPECT_EQ(endProgress.count(), c.endProgress);
        EXPECT_EQ(endSubprogress.count(), c.endSubprogress);
    }
}

TEST(ProgressBarDrawing, WindowBarGeometry)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    ASSERT_EQ(bar.Buffer().size(), QSize(109, 13));
    // Scale 109 puts Position 100 at pixel 109. A position's offset is its value × 109 / 100, and
    // that offset divided by the pitch of 10 gives the last lit segment.
    EXPECT_EQ(bar.Pitch(), 10);
    EXPECT_EQ(bar.Scale(), 109);
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Runs{});

    bar.SetPosition(20);
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Segments({0, 1, 2}));
    // Segments span the whole height of the buffer.
    EXPECT_EQ(LitRuns(bar.Buffer(), 0, false), (Runs{{0, 13}}));

    // The search's steps: 20, 40, 60, 80, 100 show segments up to 2, 4, 6, 9 and 10 (11 is off the end).
    const std::vector<Runs> expected = {Segments({0, 1, 2, 3, 4}), Segments({0, 1, 2, 3, 4, 5, 6}),
                                        Segments({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                        Segments({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})};
    bar.SetStep(20);
    for (const Runs &runs : expected) {
        // At 60 the offset is round(65.4) = 65, and 6.5 rounds to the even 6. At 80 the offset is
        // 87, and 8.7 rounds to 9.
        bar.StepIt();
        EXPECT_EQ(LitRuns(bar.Buffer(), 6), runs) << "at " << bar.Position();
    }

    // The wrap to 20 starts again from an empty bar.
    bar.StepIt();
    // 100 + 20 runs past Max and wraps to 20.
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Segments({0, 1, 2}));

    // Ties round to even: 5 is offset 5 in segment round(0.5) = 0, 14 is offset 15 in segment round(1.5) = 2.
    bar.SetPosition(5);
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Segments({0}));
    bar.SetPosition(13);
    // 13 maps to round(14.17) = 14, and 1.4 rounds down to segment 1.
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Segments({0, 1}));
    bar.SetPosition(14);
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Segments({0, 1, 2}));

    // Below Min nothing shows.
    bar.StepBy(-20);
    // 14 - 20 = -6, which lies below Min 0.
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), Runs{});

    // The write's range.
    bar.SetMax(150);
    // This matches 109 × 100 / 150 = 72.67, rounded.
    EXPECT_EQ(bar.Scale(), 73);
}

TEST(ProgressBarDrawing, SmoothIsOneBlockToThePositionsOffset)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    bar.SetSmooth(true);
    bar.SetPosition(20);
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), (Runs{{0, 22}}));   // round(21.8)
    bar.SetPosition(50);
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), (Runs{{0, 54}}));   // round(54.5), ties to even
    bar.SetPosition(100);
    // Max fills the whole 109-pixel buffer.
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), (Runs{{0, 109}}));
}

TEST(ProgressBarDrawing, FrameStyleOutlinesEachSegment)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    bar.SetStyle(pstFrame);
    bar.SetPosition(10);
    // At 10 the offset is 11, and 1.1 rounds to segment 1. The top row shows each segment's full
    // outline edge.
    EXPECT_EQ(LitRuns(bar.Buffer(), 0), Segments({0, 1}));
    // Mid-height shows only each segment's left and right edge columns: 0 and 7, then 10 and 17.
    EXPECT_EQ(LitRuns(bar.Buffer(), 6), (Runs{{0, 1}, {7, 1}, {10, 1}, {17, 1}}));
}

TEST(ProgressBarDrawing, VerticalBarGrowsUpward)
{
    QWidget window;
    TBSprogressBarLine bar(&window);
    bar.SetOrientation(pbVertical);
    bar.setGeometry(0, 0, 17, 113);
    bar.SetColor(Navy);
    bar.SetPosition(20);
    // A 17 x 113 bar with the default border also leaves a 13 x 109 buffer.
    ASSERT_EQ(bar.Buffer().size(), QSize(13, 109));
    // Segment 0 hangs below the buffer; segments 1 and 2 start 10 and 20 pixels above its bottom.
    EXPECT_EQ(LitRuns(bar.Buffer(), 6, false), (Runs{{89, 8}, {99, 8}}));
}

TEST(ProgressBarDrawing, SubBarRunsAlongTheTopEdge)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    bar.Sub().SetShow(true);
    bar.SetMax(100);   // a range change recomputes the geometry with the sub-bar
    // Across 13 pixels: sub-bar trunc(3.9) = 3, main bar 13 - 3 - 2 = 8, pitch round(4.96) + 2 = 7.
    EXPECT_EQ(bar.SubThickness(), 3);
    EXPECT_EQ(bar.BarThickness(), 8);
    EXPECT_EQ(bar.Pitch(), 7);
    bar.Sub().SetPosition(5);
    bar.SetPosition(5);
    // Read down column 0: the sub-bar fills rows 0 to 2, a 2-pixel gap follows, and the main bar
    // fills rows 5 to 12.
    EXPECT_EQ(LitRuns(bar.Buffer(), 0, false), (Runs{{0, 3}, {5, 8}}));

    // orInside swaps the layers: the main bar takes rows 0 to 7 and the sub-bar rows 10 to 12.
    // Redraw is called before the buffer is read.
    bar.Sub().SetOrientation(orInside);
    bar.Redraw();
    EXPECT_EQ(LitRuns(bar.Buffer(), 0, false), (Runs{{0, 8}, {10, 3}}));
}

TEST(ProgressBarDrawing, BordersDrawBevelsOrAFlatOutline)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    const QRgb light = bar.palette().color(QPalette::Light).rgb();
    const QRgb dark = bar.palette().color(QPalette::Dark).rgb();
    const QRgb face = bar.palette().color(QPalette::Button).rgb();
    const QRgb black = qRgb(0, 0, 0);
    // Light and dark must differ, or the raised and lowered cases could not be told apart.
    ASSERT_NE(light, dark);
    struct Case {
        TBorder border;
        QRgb outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    const std::vector<Case> cases = {
        {bdNone, face, face, face, face},
        {bdFlat, black, black, face, face},
        {bdRaised, light, dark, face, face},
        {bdLowered, dark, light, face, face},
        {bdEtched, dark, light, light, dark},
        {bdChiseled, light, dark, dark, light},
    };
    // Max fills the buffer, so its top-left pixel is Navy for every border.
    bar.SetPosition(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.border));
        bar.SetBorder(c.border);
        // grab renders the whole widget with its border, not only the buffer, hence 113 x 17.
        const QImage shot = bar.grab().toImage();
        ASSERT_EQ(shot.size(), QSize(113, 17));
        // Columns 0 and 112 and rows 0 and 16 are the outer ring; columns 1 and 111 are the inner
        // ring, which shows the face colour for the one-line borders.
        EXPECT_EQ(shot.pixel(0, 8), c.outerTopLeft);
        EXPECT_EQ(shot.pixel(50, 0), c.outerTopLeft);
        EXPECT_EQ(shot.pixel(112, 8), c.outerBottomRight);
        EXPECT_EQ(shot.pixel(50, 16), c.outerBottomRight);
        EXPECT_EQ(shot.pixel(1, 8), c.innerTopLeft);
        EXPECT_EQ(shot.pixel(111, 8), c.innerBottomRight);
        // The buffer sits inside, at (2, 2).
        EXPECT_EQ(shot.pixel(2, 2), Navy.rgb());
    }
}

TEST(ProgressBarDrawing, CaptionChangesRedrawAtOnce)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    const QColor red(255, 0, 0);
    auto redPixels = [&] {
        int count = 0;
        for (int y = 0; y < bar.Buffer().height(); ++y)
            for (int x = 0; x < bar.Buffer().width(); ++x)
                count += bar.Buffer().pixelColor(x, y) == red;
        return count;
    };
    bar.AreaCaption().SetFrameColor(red);
    bar.AreaCaption().SetFrame(stRectangle);
    // A frame colour and shape alone draw nothing while the caption is hidden.
    EXPECT_EQ(redPixels(), 0);
    bar.AreaCaption().SetShow(true);
    EXPECT_GT(redPixels(), 0);
    // The box is centred in the buffer: its fill runs as far left of the middle as right of it.
    int left = -1, right = -1;
    for (int x = 0; x < bar.Buffer().width(); ++x) {
        if (bar.Buffer().pixelColor(x, 6) == red) {
            right = x;
            if (left < 0)
                left = x;
        }
    }
    ASSERT_GE(left, 0);
    // A symmetric box has left + right = 109 - 1 = 108; one pixel of slack is allowed.
    EXPECT_LE(std::abs(left + right - (bar.Buffer().width() - 1)), 1);
}

TEST(ProgressBarDrawing, DegenerateRangesDrawWithoutFailing)
{
    WindowBar w;
    TBSprogressBarLine &bar = *w.bar;
    bar.AreaCaption().SetShow(true);
    bar.AreaCaption().SetCaptionType(ptPercent);

    // Max = Min has no scale: every value sits at the start, so Position = Min shows nothing.
    bar.SetMax(0);
    // With Max = Min = 0 the range has no length, so the scale is 0.
    EXPECT_EQ(bar.Scale(), 0);
    // Stepping and positioning on the empty range must neither fail nor move Position off 0.
    bar.StepIt();
    bar.SetPosition(0);
    EXPECT_EQ(bar.Position(), 0);

    // Ranges and positions of billions draw as quickly as small ones: only what can show is drawn.
    bar.Sub().SetShow(true);
    bar.SetMax(INT_MAX);
    bar.SetPosition(INT_MAX);
    // StepBy stops at Max, so adding INT_MAX twice leaves Position at INT_MAX rather than
    // overflowing; the sub-bar ends at INT_MAX as well.
    bar.StepBy(INT_MAX);
    bar.StepBy(INT_MAX);
    EXPECT_EQ(bar.Position(), INT_MAX);
    EXPECT_EQ(bar.Sub().Position(), INT_MAX);
    bar.SetMin(INT_MAX - 1);   // one value spans the whole bar; the sub-bar still walks from 0
    bar.SetPosition(INT_MAX);
    bar.SetSmooth(true);
    EXPECT_EQ(bar.Position(), INT_MAX);
}

TEST(ProgressBarEvents, MouseEnterAndLeave)
{
    TBSprogressBarLine bar;
    QSignalSpy entered(&bar, &TBScustomProgressBar::OnMouseEnter);
    QSignalSpy left(&bar, &TBScustomProgressBar::OnMouseLeave);
    // Local, window and screen positions all at (5, 5) inside the bar.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&bar, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    // Each event emits its signal exactly once.
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(left.count(), 1);
}
