/*
 * Each setter stores its value and then calls Changed, which runs onChange when the owner has
 * installed one, so the bar can redraw after every caption change.
 */
#include "BSprogressBarSettings.h"

void TareaCaption::Changed()
{
    // Without an installed callback a change is only stored, and nothing is redrawn.
    if (onChange)
        onChange();
}

void TareaCaption::SetShow(bool value)
{
    show_ = value;
    Changed();
}

void TareaCaption::SetFrame(TframeShape value)
{
    frame_ = value;
    Changed();
}

void TareaCaption::SetFrameColor(const QColor &value)
{
    frameColor_ = value;
    Changed();
}

void TareaCaption::SetFontColor(const QColor &value)
{
    fontColor_ = value;
    Changed();
}

void TareaCaption::SetAutoSize(bool value)
{
    autoSize_ = value;
    Changed();
}

void TareaCaption::SetLength(std::uint8_t value)
{
    // Only Length and CaptionType skip an unchanged value; the other setters call Changed even
    // when the value stays the same.
    if (length_ == value)
        return;
    length_ = value;
    Changed();
}

void TareaCaption::SetCaptionType(TcaptionType value)
{
    if (captionType_ == value)
        return;
    captionType_ = value;
    Changed();
}

void TareaCaption::SetCaption(const QString &value)
{
    caption_ = value;
    Changed();
}
