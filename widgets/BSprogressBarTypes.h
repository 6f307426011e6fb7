#pragma once

#include <stdexcept>

// Value sets of the segmented progress bar's properties.

// How one segment is painted: filled, outlined, or copied from the bar's picture.
enum TprogressBarStyle { pstBlock, pstFrame, pstPicture };

// The frame around the control (bevels are one pixel each; bdFlat is a black outline).
enum TBorder { bdNone, bdFlat, bdRaised, bdLowered, bdEtched, bdChiseled };

// What the caption over the bar shows.
enum TcaptionType { ptText, ptPosition, ptPercent };

// Where the sub-bar runs: after the main bar (inside) or along its top/left edge (outside).
enum TsubOrientation { orInside, orOutside };

// Direction of a line bar; a vertical bar grows upward from the bottom.
enum TProgressBarOrientation { pbHorizontal, pbVertical };

// Shape drawn behind the caption text.
enum TframeShape { stNone, stRectangle, stSquare, stRoundRect, stRoundSquare, stCircle, stRhomb };

// A property was given a value the control does not accept; nothing was changed.
class EInvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};
