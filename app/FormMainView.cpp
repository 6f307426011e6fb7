// The window as the device operations see it: controls by name, the list, the protocol choice,
// the pages, the status text, the timer, message boxes and the firmware file dialog.
#include "FormMain.h"

#include "MessageBoxes.h"
#include "TypingLimit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

QWidget *TFormMain::ControlWidget(Control control) const
{
    switch (control) {
    case Control::BitBtnSearch: return BitBtnSearch;
    case Control::BitBtnID: return BitBtnID;
    case Control::BitBtnSave: return BitBtnSave;
    case Control::LabelLogin: return LabelLogin;
    case Control::LabelPassword: return LabelPassword;
    case Control::EditLogin: return EditLogin;
    case Control::EditPassword: return EditPassword;
    case Control::ListBoxMac: return ListBoxMac;
    case Control::PageControl1: return PageControl1;
    case Control::RadioButtonStatic: return RadioButtonStatic;
    case Control::RadioButtonDHCP: return RadioButtonDHCP;
    case Control::RadioButtonIP: return RadioButtonIP;
    case Control::RadioButtonDNS: return RadioButtonDNS;
    case Control::EditIP: return EditIP;
    case Control::EditSubNet: return EditSubNet;
    case Control::EditGateWay: return EditGateWay;
    case Control::EditModemPort: return EditModemPort;
    case Control::EditTest: return EditTest;
    case Control::EditServerIP: return EditServerIP;
    case Control::EditDomaneName: return EditDomaneName;
    case Control::EditDNSServerIP: return EditDNSServerIP;
    case Control::EditServerPort: return EditServerPort;
    case Control::EditSys: return EditSys;
    case Control::EditObj: return EditObj;
    case Control::ComboBoxProtocol: return ComboBoxProtocol;
    case Control::LabelSerNObj: return LabelSerNObj;
    case Control::EditSerNObj: return EditSerNObj;
    case Control::Edit1: return Edit1;
    }
    Q_UNREACHABLE();
}

// Qt would hand the focus of a control being disabled or hidden to the next one in the tab order,
// where a list would take it as entered and a login field would show its text. Nor may the focus
// just be cleared: when a message box closes, Qt activates the window again and gives a window
// without a focus widget the first control of its tab chain, the login field. The window itself
// takes the focus instead, as a form does, and gets it back on every activation.
void TFormMain::KeepFocusOutOf(QWidget *widget)
{
    QWidget *focused = focusWidget();
    if (focused && focused != this && (focused == widget || widget->isAncestorOf(focused)))
        setFocus(Qt::OtherFocusReason);
}

void TFormMain::SetEnabled(Control control, bool enabled)
{
    QWidget *widget = ControlWidget(control);
    if (!enabled)
        KeepFocusOutOf(widget);
    widget->setEnabled(enabled);
}

bool TFormMain::IsEnabled(Control control) const { return ControlWidget(control)->isEnabled(); }

QString TFormMain::Text(Control control) const
{
    QWidget *widget = ControlWidget(control);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentText();
    return {};
}

void TFormMain::SetText(Control control, const QString &text)
{
    QWidget *widget = ControlWidget(control);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        SetTextWhole(edit, text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(text);
}

bool TFormMain::IsChecked(Control control) const
{
    auto *button = qobject_cast<QAbstractButton *>(ControlWidget(control));
    return button && button->isChecked();
}

void TFormMain::SetChecked(Control control, bool checked)
{
    auto *button = qobject_cast<QAbstractButton *>(ControlWidget(control));
    if (!button)
        return;
    if (checked || !button->autoExclusive()) {
        button->setChecked(checked); // a radio button unchecks the others of its parent
        return;
    }
    // Qt keeps the checked button of an exclusive group checked; the modem's settings may leave
    // neither radio button checked.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

void TFormMain::FocusIfPossible(Control control)
{
    QWidget *widget = ControlWidget(control);
    // isVisible() is false when the widget or any container around it (its page included) is hidden.
    if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
        widget->setFocus(Qt::OtherFocusReason);
}

int TFormMain::ListItemIndex() const
{
    const QList<QListWidgetItem *> selected = ListBoxMac->selectedItems();
    return selected.isEmpty() ? -1 : ListBoxMac->row(selected.first());
}

int TFormMain::ListCount() const { return ListBoxMac->count(); }

void TFormMain::ListClear() { ListBoxMac->clear(); }

void TFormMain::ListAdd(const QString &line) { ListBoxMac->addItem(line); }

int TFormMain::ProtocolIndex() const { return ComboBoxProtocol->currentIndex(); }

void TFormMain::SetProtocolIndex(int index) { ComboBoxProtocol->setCurrentIndex(index); }

void TFormMain::SetPagesVisible(bool visible)
{
    if (!visible)
        KeepFocusOutOf(PageControl1);
    PageControl1->setVisible(visible);
}

bool TFormMain::PagesVisible() const { return !PageControl1->isHidden(); }

void TFormMain::SetActivePage(int index) { PageControl1->setCurrentIndex(index); }

void TFormMain::SetStatusText(const QString &text) { StatusBar->setText(text); }

QString TFormMain::StatusText() const { return StatusBar->text(); }

void TFormMain::SetTimerEnabled(bool enabled)
{
    if (!enabled)
        Timer->stop();
    else if (!Timer->isActive())
        Timer->start(); // enabling a running timer does not restart its interval
}

bool TFormMain::TimerEnabled() const { return Timer->isActive(); }

MessageResult TFormMain::ShowMessage(const Message &message) { return ShowMessageBox(this, message); }

QString TFormMain::ChooseFirmwareFile()
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // the operation checks that the file exists
    dialog.setNameFilter(QStringLiteral("Data files (*.dat)"));
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
