/*
 * Does the window double's work beyond storing values: start-up defaults, radio-button groups, the
 * timer switch, and recording message boxes.
 */
#include "FakeView.h"

#include "FieldControls.h"

FakeView::FakeView()
{
    bar.resize(113, 17);
    bar.SetBorder(bdEtched);
    timer.setInterval(1000);
    // The timer fires onTimer only once a test has set it, since calling an empty std::function
    // would throw.
    QObject::connect(&timer, &QTimer::timeout, [this] {
        if (onTimer)
            onTimer();
    });
    SetDefaults();
}

void FakeView::SetDefaults()
{
    for (Control c : {Control::LabelLogin, Control::LabelPassword, Control::EditLogin, Control::EditPassword})
        enabled_[c] = false;
    // Only fields with a positive typing limit get a starting text; the rest read as empty through
    // Text.
    for (const FieldControl &field : kFieldControls)
        if (field.typingLimit > 0)
            texts_[field.control] = QString::fromUtf16(field.initial);
    checked_[Control::RadioButtonIP] = true;
    status = QStringLiteral("Нажмите 'Поиск устройств'");
}

void FakeView::SetChecked(Control control, bool checked)
{
    checked_[control] = checked;
    // Radio buttons that share a parent form one group.
    static const QList<QPair<Control, Control>> groups = {
        {Control::RadioButtonStatic, Control::RadioButtonDHCP},
        {Control::RadioButtonIP, Control::RadioButtonDNS}};
    // Unchecking touches only this button; checking RadioButtonDHCP, say, clears
    // RadioButtonStatic.
    if (!checked)
        return;
    for (const auto &[a, b] : groups) {
        if (control == a)
            checked_[b] = false;
        if (control == b)
            checked_[a] = false;
    }
}

void FakeView::SetTimerEnabled(bool enabled)
{
    if (enabled)
        timer.start();
    else
        timer.stop();
}

MessageResult FakeView::ShowMessage(const Message &message)
{
    messages << message;
    // Each box is recorded before it is answered, and without an answer function it gets Ok.
    return answer ? answer(message) : MessageResult::Ok;
}
