// The window's own behaviour: keyboard filters, masking of the login fields, Enter for the default
// button, entering the device list, the update rules at idle time, and closing.
#include "FormMain.h"

#include "DefaultErrorBox.h"
#include "PumpWait.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

void TFormMain::InstallBehaviour()
{
    for (const FieldControl &field : kFieldControls)
        if (field.filter != InputFilter::None)
            keyFilters_.insert(ControlWidget(field.control), field.filter);
    for (QObject *edit : keyFilters_.keys())
        edit->installEventFilter(this);

    for (QLineEdit *edit : {EditLogin, EditPassword})
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    SyncLoginMasks();

    ListBoxMac->installEventFilter(this);
    // The first enabled, visible control in tab order that takes the focus: the login fields are
    // disabled and the pages hidden at start.
    ListBoxMac->setFocus(Qt::OtherFocusReason);

    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            &TFormMain::IdleTime);
}

void TFormMain::RunHandler(void (ModemOperations::*handler)())
{
    RunGuarded([this, handler] { (ops.*handler)(); });
}

// The login and password show their text in clear only while they hold the window's focus. The
// window's focus widget stays put while another window is active, so switching windows or opening
// a message box does not mask them.
void TFormMain::SyncLoginMasks()
{
    for (QLineEdit *edit : {EditLogin, EditPassword})
        edit->setEchoMode(focusWidget() == edit ? QLineEdit::Normal : QLineEdit::Password);
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (auto filter = keyFilters_.constFind(watched); filter != keyFilters_.constEnd())
            return !KeyAccepted(*filter, *static_cast<QKeyEvent *>(event));
        break;
    case QEvent::InputMethod:
        if (auto filter = keyFilters_.constFind(watched); filter != keyFilters_.constEnd())
            return !TextAccepted(*filter, static_cast<QInputMethodEvent *>(event)->commitString());
        break;
    case QEvent::FocusIn:
        if (watched == EditLogin || watched == EditPassword)
            SyncLoginMasks();
        // Regaining the window's activation does not enter the list again.
        if (watched == ListBoxMac && !listEntered_) {
            listEntered_ = true;
            RunHandler(&ModemOperations::ListBoxMacEnter);
        }
        break;
    case QEvent::FocusOut:
        if (watched == EditLogin || watched == EditPassword)
            SyncLoginMasks();
        if (watched == ListBoxMac && focusWidget() != ListBoxMac)
            listEntered_ = false;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QRadioButton *TFormMain::RadioPartner(QWidget *widget) const
{
    for (auto [a, b] : {std::pair{RadioButtonStatic, RadioButtonDHCP}, std::pair{RadioButtonIP, RadioButtonDNS}}) {
        if (widget == a)
            return b;
        if (widget == b)
            return a;
    }
    return nullptr;
}

// Each radio pair is one stop of the tab order, as a radio group is: Tab enters it at its checked
// button and leaves it from there.
bool TFormMain::focusNextPrevChild(bool next)
{
    QWidget *before = focusWidget();
    if (!QWidget::focusNextPrevChild(next))
        return false;
    auto *landed = qobject_cast<QRadioButton *>(focusWidget());
    QRadioButton *partner = RadioPartner(landed);
    if (!partner)
        return true;
    if (before == partner)
        return QWidget::focusNextPrevChild(next);
    if (!landed->isChecked() && partner->isChecked() && partner->isEnabled() && partner->isVisible())
        partner->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Enter and Return that no control used arrive here: a focused button takes its own, anything else
// (the device list, an edit, a radio button, the page tabs) activates BitBtnSearch, the window's
// default button, when it is enabled.
void TFormMain::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget *focused = QApplication::focusWidget();
    auto *button = qobject_cast<QAbstractButton *>(focused);
    if (button && !qobject_cast<QRadioButton *>(button))
        button->click();
    else if (BitBtnSearch->isEnabled())
        BitBtnSearch->click();
    event->accept();
}

// Runs each time the user-interface thread's event loop has handled all pending events and is about
// to wait. An update rule runs while a control it governs is showing, and never inside an
// operation's busy wait, under a modal box or dialog, or while the window is hidden or disabled.
void TFormMain::IdleTime()
{
    SyncLoginMasks();
    if (focusWidget() != ListBoxMac)
        listEntered_ = false;

    if (BusyWaitDepth() > 0 || QApplication::activeModalWidget() || !isVisible() || !isEnabled())
        return;
    if (RadioButtonStatic->isVisible() || RadioButtonDHCP->isVisible())
        ActionDHCPUpdate();
    if (RadioButtonIP->isVisible() || RadioButtonDNS->isVisible())
        ActionIporDNSUpdate();
    if (ComboBoxProtocol->isVisible())
        ActionProtocolChngUpdate();
}

void TFormMain::ActionDHCPUpdate()
{
    RadioButtonDHCP->setEnabled(true);
    RadioButtonStatic->setEnabled(true);
    const bool dhcp = RadioButtonDHCP->isChecked();
    if (!dhcp)
        RadioButtonStatic->setChecked(true);
    for (QLineEdit *edit : {EditIP, EditSubNet, EditGateWay})
        edit->setEnabled(!dhcp);
}

void TFormMain::ActionIporDNSUpdate()
{
    RadioButtonIP->setEnabled(true);
    RadioButtonDNS->setEnabled(true);
    const bool byAddress = RadioButtonIP->isChecked();
    EditServerIP->setEnabled(byAddress);
    EditDomaneName->setEnabled(!byAddress);
    EditDNSServerIP->setEnabled(!byAddress);
}

void TFormMain::ActionProtocolChngUpdate()
{
    const bool withSerial = ComboBoxProtocol->currentIndex() == 3; // "3. RPI+"
    LabelSerNObj->setEnabled(withSerial);
    EditSerNObj->setEnabled(withSerial);
}

// The window stays alive after closing: an operation may still wait in a nested event loop below
// the main loop, and it unwinds before main() destroys the window.
void TFormMain::closeEvent(QCloseEvent *event)
{
    RunHandler(&ModemOperations::FormClose);
    event->accept();
}
