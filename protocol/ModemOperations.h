#pragma once

#include "DeviceTable.h"
#include "Errors.h"
#include "ModemView.h"
#include "SessionLink.h"
#include "UdpEndpoint.h"

#include <QByteArray>
#include <QString>

// The device operations of the main window: discovery, authorization and read-back, the settings
// write and the firmware update, with the state they share for the whole run (the device table,
// the timer state, the UDP endpoint and the TCP session). The window forwards its handlers here;
// everything runs on the user-interface thread.
class ModemOperations {
public:
    explicit ModemOperations(ModemView &view, quint16 localUdpPort = 5001, quint16 modemUdpPort = 1460);
    ~ModemOperations();

    // Window handlers
    void FormCreate();
    void FormClose();
    void BitBtnSearchClick();
    void BitBtnIDClick();
    void BitBtnSaveClick();
    void Button2Click();
    void Button3Click();
    void TimerTimer();
    void ListBoxMacEnter();
    void IdUDPServer1UDPRead(const QByteArray &datagram);

    // Reply dispatch hook for a line beginning with "REBOOT".
    void HandleReboot();

    DeviceTable &Devices() { return devices_; }
    SessionLink &Session() { return session_; }
    UdpEndpoint &IdUDPServer1() { return udp_; }

    int searchMode = 1;
    int tickCounter = 0;

private:
    void EndOfDiscovery();
    void AuthorizationTimeout();
    void AuthorizationSequence();
    bool RunLoginAndReadBack();
    void FillSettingsPages(const recEthModem &modem);
    void BackToStartState();
    int SelectedSlot() const; // 0 when nothing is selected
    SessionTarget SessionTargetOf(int slot);
    void ShowBox(const QString &caption, const QString &text, MessageIcon icon);
    // The progress bar's range 0..max and step, as each operation sets them at its start.
    void StartProgress(int max, int step);

    ModemView &view_;
    DeviceTable devices_;
    UdpEndpoint udp_;
    SessionLink session_;
    quint16 modemUdpPort_;
};
