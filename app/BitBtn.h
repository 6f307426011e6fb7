#pragma once

#include <QToolButton>

// An image button. The window's default button, the one that Enter presses, wears a dark outer
// frame as on the classic desktop.
class TBitBtn : public QToolButton {
public:
    using QToolButton::QToolButton;

    void SetDefault(bool isDefault);
    bool IsDefault() const { return default_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool default_ = false;
};
