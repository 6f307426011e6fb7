#pragma once

#include "AuthorizationOperation.h"
#include "FirmwareOperation.h"
#include "ModemContext.h"
#include "SearchOperation.h"
#include "WriteOperation.h"

#include "Ports.h"

#include <QByteArray>

// The device operations of the main window: discovery, authorization and read-back, the settings
// write and the firmware update, over the state they share for the whole run. The window forwards
// its handlers here; everything runs on the user-interface thread.
class ModemOperations {
public:
    explicit ModemOperations(ModemView &view, quint16 localUdpPort = kToolUdpPort,
                             quint16 modemUdpPort = kModemUdpPort);

    // Window handlers
    void FormCreate();
    void FormClose();
    void BitBtnSearchClick() { search_.Start(); }
    void BitBtnIDClick() { authorization_.Start(); }
    void BitBtnSaveClick() { write_.Run(); }
    void Button2Click() { firmware_.Browse(); }
    void Button3Click() { firmware_.Start(); }
    void TimerTimer();
    void ListBoxMacEnter() { search_.ListEntered(); }
    void IdUDPServer1UDPRead(const QByteArray &datagram);

    DeviceTable &Devices() { return context_.devices; }
    ModemSession &Session() { return context_.session; }
    UdpEndpoint &IdUDPServer1() { return context_.udp; }

private:
    // After a committed write or a finished firmware update: only a new search is possible.
    void BackToStartState();

    ModemContext context_;
    SearchOperation search_{context_};
    AuthorizationOperation authorization_{context_};
    WriteOperation write_{context_, [this] { BackToStartState(); }};
    FirmwareOperation firmware_{context_, [this] { BackToStartState(); }};
};
