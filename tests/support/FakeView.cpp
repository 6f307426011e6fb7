#include "FakeView.h"

FakeView::FakeView()
{
    bar.resize(113, 17);
    bar.SetBorder(bdEtched);
    timer.setInterval(1000);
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
    texts_[Control::EditLogin] = QStringLiteral("Admin");
    texts_[Control::EditPassword] = QStringLiteral("1");
    texts_[Control::EditSubNet] = QStringLiteral("255.255.255.0");
    texts_[Control::EditModemPort] = QStringLiteral("5000");
    texts_[Control::EditTest] = QStringLiteral("120");
    texts_[Control::EditServerPort] = QStringLiteral("5001");
    texts_[Control::EditSys] = QStringLiteral("1");
    texts_[Control::EditObj] = QStringLiteral("1");
    texts_[Control::EditSerNObj] = QStringLiteral("00000000");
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
    return answer ? answer(message) : MessageResult::Ok;
}
