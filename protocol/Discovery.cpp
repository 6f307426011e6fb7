// Discovery: the "FIND" broadcast, the "IMIN" replies into the device table, and the timer that
// paces the search and the wait for the authorization answer.
#include "ModemOperations.h"

#include "PumpWait.h"

namespace {
const QByteArray kSearchRequest("FIND");
const QByteArray kDiscoveryReply("IMIN");
const QByteArray kAuthorizationAnswer("SETC");
} // namespace

// Clears the list and the slot counter and disables the buttons before the "FIND" broadcast. Only
// a failed broadcast re-enables Search, so the operator can retry. On success the timer paces the
// wait: five ticks of step 20 fill the bar's range of 100, and the sixth tick calls
// EndOfDiscovery.
void ModemOperations::BitBtnSearchClick()
{
    view_.ListClear();
    devices_.ResetSlotCounter();
    view_.SetEnabled(Control::BitBtnSearch, false);
    view_.SetEnabled(Control::BitBtnSave, false);
    view_.SetEnabled(Control::BitBtnID, false);
    view_.SetPagesVisible(false);
    view_.SetActivePage(0);
    try {
        udp_.Broadcast(kSearchRequest, modemUdpPort_);
    } catch (const std::exception &error) {
        view_.ShowMessage(Message{QStringLiteral("Error"),
                                  QStringLiteral("Невозможно отправить запрос. Ошибка:\r") + ErrorMessage(error),
                                  MessageIcon::Error, MessageButtons::Ok});
        view_.SetEnabled(Control::BitBtnSearch, true);
        return;
    }
    view_.SetStatusText(QStringLiteral("Процесс поиска устройств..."));
    StartProgress(100, 20);
    tickCounter = 0;
    view_.SetTimerEnabled(true);
    searchMode = 1;
}

void ModemOperations::IdUDPServer1UDPRead(const QByteArray &datagram)
{
    if (datagram.contains(kDiscoveryReply)) {
        // An empty line from the table adds nothing to the list.
        const QString line = devices_.TakeDiscoveryReply(datagram);
        if (!line.isEmpty())
            view_.ListAdd(line);
    }
    // Any "SETC" starts the login, also one nobody asked for; but never without a selected modem.
    if (datagram.contains(kAuthorizationAnswer) && SelectedSlot() != 0) {
        // Stopping the timer first keeps TimerTimer from ending the search or timing out the
        // authorization while the login sequence runs.
        view_.SetTimerEnabled(false);
        PumpWait(400);
        AuthorizationSequence();
    }
}

void ModemOperations::TimerTimer()
{
    // searchMode 1 is discovery and 2 is the authorization wait. In either, the tick after
    // tickCounter has reached 5 ends the wait. Any other mode only keeps stepping the bar.
    if (searchMode == 1 && tickCounter > 4) {
        EndOfDiscovery();
    } else if (searchMode == 2 && tickCounter > 4) {
        AuthorizationTimeout();
    } else {
        ++tickCounter;
        view_.ProgressBar().StepIt();
    }
}

void ModemOperations::EndOfDiscovery()
{
    view_.SetTimerEnabled(false);
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::LabelLogin,
                      Control::LabelPassword, Control::EditLogin, Control::EditPassword})
        view_.SetEnabled(c, true);
    view_.ProgressBar().Reset();
    udp_.Deactivate();
}

void ModemOperations::ListBoxMacEnter()
{
    // Enter on the list ends the search early, but only when the selected index is other than 0
    // and the table says a reply was taken. The bar then jumps to its maximum.
    if (view_.ListItemIndex() != 0 && devices_.discoveryState == DeviceTable::ReplyTaken) {
        EndOfDiscovery();
        view_.ProgressBar().SetPosition(view_.ProgressBar().Max());
    }
}
