/*
 * Wires the modem operations together and holds their small shared helpers. The constructor routes
 * each UDP datagram to IdUDPServer1UDPRead and each "REBOOT" reply to HandleReboot. The helpers
 * map the list selection to a device-table slot, build a session target from a slot, and put the
 * window back into its start state.
 */
#include "ModemOperations.h"

ModemOperations::ModemOperations(ModemView &view, quint16 localUdpPort, quint16 modemUdpPort)
    : view_(view),
      udp_([this](const QByteArray &datagram) { IdUDPServer1UDPRead(datagram); }, localUdpPort),
      session_(view),
      modemUdpPort_(modemUdpPort)
{
    // Set once here, so every "REBOOT" line the session dispatches runs the firmware upload for
    // the modem selected at that moment.
    session_.SetRebootHandler([this] { HandleReboot(); });
}

ModemOperations::~ModemOperations() = default;

void ModemOperations::FormCreate()
{
    devices_.ResetSlotCounter();
    devices_.discoveryState = DeviceTable::NothingListed;
}

void ModemOperations::FormClose() { session_.FormClose(); }

int ModemOperations::SelectedSlot() const
{
    const int index = view_.ListItemIndex();
    // Slots are 1-based: list index 0 is slot 1. An index of -1, or one at or beyond kSlotCount,
    // gives 0, which callers treat as no modem selected.
    return index >= 0 && index < kSlotCount ? index + 1 : 0;
}

SessionTarget ModemOperations::SessionTargetOf(int slot)
{
    const recEthModem &modem = devices_.Slot(slot);
    return SessionTarget{DottedText(modem.IP), modem.ModemPort};
}

void ModemOperations::ShowBox(const QString &caption, const QString &text, MessageIcon icon)
{
    view_.ShowMessage(Message{caption, text, icon, MessageButtons::Ok});
}

void ModemOperations::StartProgress(int max, int step)
{
    ProgressBarOps &bar = view_.ProgressBar();
    bar.SetMin(0);
    bar.SetMax(max);
    bar.SetStep(step);
}

void ModemOperations::BackToStartState()
{
    view_.SetTimerEnabled(false);
    view_.SetEnabled(Control::BitBtnSearch, true);
    view_.SetEnabled(Control::BitBtnID, false);
    view_.SetEnabled(Control::BitBtnSave, false);
    view_.ListClear();
    devices_.ResetSlotCounter();
    view_.SetPagesVisible(false);
}
