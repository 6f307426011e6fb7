#pragma once

#include "BitBtn.h"
#include "KeyFilter.h"
#include "ListBox.h"
#include "ModemOperations.h"
#include "ModemView.h"
#include "ProgressBarAdapter.h"

#include <QHash>
#include <QWidget>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

// The configurator's one window. It owns every control, the timer, the progress bar and the device
// operations, and forwards its handlers to the operations. Its own behaviour: the keyboard filters
// of the edits, the masking of the login fields, Enter for the default button and the three update
// rules of the settings pages, evaluated at idle time.
class TFormMain : public QWidget, public ModemView {
    Q_OBJECT

public:
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    ModemOperations &Operations() { return ops; }

    // ModemView
    void SetEnabled(Control control, bool enabled) override;
    bool IsEnabled(Control control) const override;
    QString Text(Control control) const override;
    void SetText(Control control, const QString &text) override;
    bool IsChecked(Control control) const override;
    void SetChecked(Control control, bool checked) override;
    void FocusIfPossible(Control control) override;
    int ListItemIndex() const override;
    int ListCount() const override;
    void ListClear() override;
    void ListAdd(const QString &line) override;
    int ProtocolIndex() const override;
    void SetProtocolIndex(int index) override;
    void SetPagesVisible(bool visible) override;
    bool PagesVisible() const override;
    void SetActivePage(int index) override;
    void SetStatusText(const QString &text) override;
    QString StatusText() const override;
    void SetTimerEnabled(bool enabled) override;
    bool TimerEnabled() const override;
    ProgressBarOps &ProgressBar() override { return progressBarOps_; }
    MessageResult ShowMessage(const Message &message) override;
    QString ChooseFirmwareFile() override;

    // The update rules of the settings pages.
    void ActionDHCPUpdate();
    void ActionIporDNSUpdate();
    void ActionProtocolChngUpdate();

protected:
    // Every call into the device operations passes here, so that no error crosses Qt's event
    // delivery. Tests override it to see which handler a control calls.
    virtual void RunHandler(void (ModemOperations::*handler)());

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void KeepFocusOutOf(QWidget *widget);

    // Layout (FormMain.cpp)
    void CreateLeftColumn();
    void CreateLoginRow();
    void CreateBottomRow();
    void CreatePages();
    void CreateModemPage(QWidget *page);
    void CreateServerPage(QWidget *page);
    void CreateObjectPage(QWidget *page);
    void CreateUpdatePage(QWidget *page);
    void SetTabOrder();
    void ConnectHandlers();

    // Behaviour (FormMainBehaviour.cpp)
    void InstallBehaviour();
    void IdleTime();
    void SyncLoginMasks();

    QWidget *ControlWidget(Control control) const;
    // The other button of a radio pair, or nothing for any other widget.
    QRadioButton *RadioPartner(QWidget *widget) const;

    // Created first: the progress bar operations refer to it.
    TBSprogressBarLine *BSprogressBarLine;
    ProgressBarAdapter progressBarOps_;

    QFrame *PanelSearch;
    QLabel *LabelDetectedDevice;
    TListBox *ListBoxMac;
    QGroupBox *GroupBoxSerialN;
    QGroupBox *GroupBoxVerSoft;
    QGroupBox *GroupBoxVerBoot;
    QLabel *LabelLogin;
    QLabel *LabelPassword;
    QLineEdit *EditLogin;
    QLineEdit *EditPassword;
    TBitBtn *BitBtnSearch;
    TBitBtn *BitBtnID;
    TBitBtn *BitBtnSave;
    QLabel *StatusBar;
    QTimer *Timer;

    QTabWidget *PageControl1;
    QWidget *TabSheetDevSettings;
    QWidget *TabSheetServer;
    QWidget *TabSheetObject;
    QWidget *TabSheet1;

    QGroupBox *GroupBoxIPMethod;
    QRadioButton *RadioButtonStatic;
    QRadioButton *RadioButtonDHCP;
    QGroupBox *GroupBoxDevSettings;
    QLabel *LabelIP;
    QLabel *LabelSubNet;
    QLabel *LabelGateWay;
    QLabel *LabelModemPort;
    QLabel *LabelTest;
    QLineEdit *EditIP;
    QLineEdit *EditSubNet;
    QLineEdit *EditGateWay;
    QLineEdit *EditModemPort;
    QLineEdit *EditTest;

    QGroupBox *GroupBoxDNSorIP;
    QRadioButton *RadioButtonIP;
    QFrame *PanelIP;
    QLabel *LabelServerIP;
    QLineEdit *EditServerIP;
    QRadioButton *RadioButtonDNS;
    QFrame *PanelDNS;
    QLabel *LabelDomaneName;
    QLineEdit *EditDomaneName;
    QLabel *LabelDNSServerIP;
    QLineEdit *EditDNSServerIP;
    QLabel *LabelServerPort;
    QLineEdit *EditServerPort;

    QGroupBox *GroupBoxObjSettings;
    QLabel *LabelSys;
    QLineEdit *EditSys;
    QLabel *LabelObj;
    QLineEdit *EditObj;
    QLabel *LabelProtocol;
    QComboBox *ComboBoxProtocol;
    QLabel *LabelSerNObj;
    QLineEdit *EditSerNObj;

    QGroupBox *GroupBox1;
    QLineEdit *Edit1;
    QPushButton *Button2;
    QPushButton *Button3;

    // The keyboard filter of each filtered edit.
    QHash<QObject *, KeyFilter> keyFilters_;
    // Whether ListBoxMac holds the window's focus as far as the operator is concerned; losing and
    // regaining the window's activation does not leave and re-enter it.
    bool listEntered_ = false;

    // Declared last: its handlers reach the controls above.
    ModemOperations ops{*this};
};
