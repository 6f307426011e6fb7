#pragma once

#include <QString>

// The controls of the main window that the device operations read and change, named as in the
// window. The operations talk to the window only through ModemView, so they run against the real
// window and against a test double alike.
enum class Control {
    BitBtnSearch,
    BitBtnID,
    BitBtnSave,
    LabelLogin,
    LabelPassword,
    EditLogin,
    EditPassword,
    ListBoxMac,
    PageControl1,
    RadioButtonStatic,
    RadioButtonDHCP,
    RadioButtonIP,
    RadioButtonDNS,
    EditIP,
    EditSubNet,
    EditGateWay,
    EditModemPort,
    EditTest,
    EditServerIP,
    EditDomaneName,
    EditDNSServerIP,
    EditServerPort,
    EditSys,
    EditObj,
    ComboBoxProtocol,
    LabelSerNObj,
    EditSerNObj,
    Edit1,
};

// The operations of the segmented progress bar that the device operations use.
class ProgressBarOps {
public:
    virtual ~ProgressBarOps() = default;
    virtual void SetMin(int value) = 0;
    virtual void SetMax(int value) = 0;
    virtual void SetStep(int value) = 0;
    virtual void SetPosition(int value) = 0;
    virtual int Min() const = 0;
    virtual int Max() const = 0;
    virtual int Step() const = 0;
    virtual int Position() const = 0;
    virtual void StepIt() = 0;
    virtual void StepBy(int delta) = 0;
    virtual void Reset() = 0;
};

enum class MessageIcon { None, Information, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageResult { Ok, Cancel, Yes, No };

// A message box or dialog: the texts are the system's own, "\r" and "\n" included.
struct Message {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

class ModemView {
public:
    virtual ~ModemView() = default;

    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual bool IsEnabled(Control control) const = 0;
    virtual QString Text(Control control) const = 0;
    virtual void SetText(Control control, const QString &text) = 0;
    virtual bool IsChecked(Control control) const = 0;
    virtual void SetChecked(Control control, bool checked) = 0;
    // Moves the focus there when the control can take it (visible, enabled, its page showing).
    virtual void FocusIfPossible(Control control) = 0;

    // ListBoxMac
    virtual int ListItemIndex() const = 0;
    virtual int ListCount() const = 0;
    virtual void ListClear() = 0;
    virtual void ListAdd(const QString &line) = 0;

    // ComboBoxProtocol selection, -1 for none
    virtual int ProtocolIndex() const = 0;
    virtual void SetProtocolIndex(int index) = 0;

    // PageControl1
    virtual void SetPagesVisible(bool visible) = 0;
    virtual bool PagesVisible() const = 0;
    virtual void SetActivePage(int index) = 0;

    virtual void SetStatusText(const QString &text) = 0;
    virtual QString StatusText() const = 0;

    // The 1000 ms Timer; its events call TimerTimer of the operations.
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual bool TimerEnabled() const = 0;

    virtual ProgressBarOps &ProgressBar() = 0;

    // Modal; window events and hand-overs keep running while it is open.
    virtual MessageResult ShowMessage(const Message &message) = 0;

    // OpenDialog1: the chosen file's full path, or empty when cancelled.
    virtual QString ChooseFirmwareFile() = 0;
};
