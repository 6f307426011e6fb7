#pragma once

#include "BSprogressBarTypes.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>

// Caption settings of a progress bar. Every change asks the owning bar to redraw.
class TareaCaption {
public:
    // The owner installs this to be told about changes.
    std::function<void()> onChange;

    bool Show() const { return show_; }
    void SetShow(bool value);
    TframeShape Frame() const { return frame_; }
    void SetFrame(TframeShape value);
    QColor FrameColor() const { return frameColor_; }
    void SetFrameColor(const QColor &value);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor &value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    std::uint8_t Length() const { return length_; }
    void SetLength(std::uint8_t value);
    TcaptionType CaptionType() const { return captionType_; }
    void SetCaptionType(TcaptionType value);
    QString Caption() const { return caption_; }
    void SetCaption(const QString &value);

private:
    void Changed();

    bool show_ = false;
    TframeShape frame_ = stNone;
    QColor frameColor_;   // the owner sets the system window colour
    QColor fontColor_;    // the owner sets the system window-text colour
    bool autoSize_ = true;
    std::uint8_t length_ = 0;
    TcaptionType captionType_ = ptPosition;
    QString caption_;
};

// Settings of the optional second, thinner bar. Plain values: changing them redraws nothing.
class TsubProgress {
public:
    bool Show() const { return show_; }
    void SetShow(bool value) { show_ = value; }
    int Ratio() const { return ratio_; }
    void SetRatio(int value) { ratio_ = value; }
    int WidthPercent() const { return widthPercent_; }
    void SetWidthPercent(int value) { widthPercent_ = value; }
    TsubOrientation Orientation() const { return orientation_; }
    void SetOrientation(TsubOrientation value) { orientation_ = value; }
    int Position() const { return position_; }
    void SetPosition(int value) { position_ = value; }

private:
    bool show_ = false;
    int ratio_ = 1;
    int widthPercent_ = 30;
    TsubOrientation orientation_ = orOutside;
    int position_ = 0;
};
