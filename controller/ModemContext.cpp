/*
 * Holds the state the device operations share, along with the checks they run before acting. The
 * selected list line becomes a 1-based slot. The device table turns a slot into the MAC, address
 * and port behind it. A fixed modem can later be compared against whatever line is selected now.
 */
#include "ModemContext.h"

ModemContext::ModemContext(ModemView &view, std::function<void(const QByteArray &)> onDatagram,
                           quint16 localUdpPort, quint16 modemUdpPort)
    : view(view), udp(std::move(onDatagram), localUdpPort), session(view), modemUdpPort(modemUdpPort)
{
}

int ModemContext::SelectedSlot() const
{
    const int index = view.ListItemIndex();
    // A list index of 0 gives slot 1. An index of -1 (nothing selected), or one at or past
    // kSlotCount, gives 0, which every caller treats as no selection.
    return index >= 0 && index < kSlotCount ? index + 1 : 0;
}

int ModemContext::RequireSelectedSlot()
{
    const int slot = SelectedSlot();
    if (slot == 0)
        ShowBox(kTolmarCaption, QStringLiteral("Выберите прибор"), MessageIcon::Information);
    return slot;
}

SessionTarget ModemContext::SessionTargetOf(int slot)
{
    const recEthModem &modem = devices.Slot(slot);
    return SessionTarget{AddressValue(modem.IP), static_cast<quint16>(modem.ModemPort)};
}

FixedModem ModemContext::FixModem(int slot)
{
    return FixedModem{slot, devices.Slot(slot).MAC, SessionTargetOf(slot)};
}

bool ModemContext::SelectionIs(const FixedModem &modem)
{
    const int slot = SelectedSlot();
    // Both the MAC and the session target must match. If the line's table entry now holds another
    // modem, or the same modem at a changed address or port, it does not count as that modem.
    return slot != 0 && devices.Slot(slot).MAC == modem.mac && SessionTargetOf(slot) == modem.target;
}

bool ModemContext::RequirePagesModemSelected()
{
    if (pagesModem && SelectionIs(*pagesModem))
        return true;
    // With no pagesModem there is nothing to name, so the operator is only asked to authorize.
    // Otherwise the text names the pages' modem by its MAC.
    ShowBox(kTolmarCaption,
            pagesModem ? QStringLiteral("Настройки на страницах прочитаны из прибора %1.\r"
                                        "Выберите его в списке или пройдите авторизацию на выбранном приборе")
                             .arg(MacListText(pagesModem->mac))
                       : QStringLiteral("Пройдите авторизацию на выбранном приборе"),
            MessageIcon::Information);
    return false;
}

void ModemContext::ClearDeviceList()
{
    view.ListClear();
    devices.ResetSlotCounter();
    // Both fixed modems are dropped together with the list, since their slots no longer point at
    // any line.
    pagesModem.reset();
    authorizationModem.reset();
}

void ModemContext::ShowBox(const QString &caption, const QString &text, MessageIcon icon)
{
    view.ShowMessage(Message{caption, text, icon, MessageButtons::Ok});
}

void ModemContext::StartProgress(int max, int step)
{
    ProgressBarOps &bar = view.ProgressBar();
    bar.SetMin(0);
    bar.SetMax(max);
    bar.SetStep(step);
}
