/*
 * Routes the window's handlers to the four operations over one shared ModemContext. Each UDP
 * datagram is offered first to search, then to authorization. Timer events count ticks, and at the
 * limit the event hands the end to whichever mode the context records.
 */
#include "ModemOperations.h"

#include "ControlStates.h"
#include "Exchanges.h"

ModemOperations::ModemOperations(ModemView &view, quint16 localUdpPort, quint16 modemUdpPort)
    : context_(view, [this](const QByteArray &datagram) { IdUDPServer1UDPRead(datagram); }, localUdpPort,
               modemUdpPort)
{
    // The dispatch calls back through this, so a "REBOOT" line reaches firmware_.OnReboot
    // whichever step sent the boot request.
    context_.session.SetRebootHandler([this] { firmware_.OnReboot(); });
}

void ModemOperations::FormCreate()
{
    context_.devices.ResetSlotCounter();
    context_.devices.discoveryState = DeviceTable::DiscoveryState::NothingListed;
}

void ModemOperations::FormClose() { context_.session.FormClose(); }

void ModemOperations::IdUDPServer1UDPRead(const QByteArray &datagram)
{
    search_.TakeDatagram(datagram);
    authorization_.TakeDatagram(datagram);
}

void ModemOperations::TimerTimer()
{
    // The sixth timer event ends a search or the wait for "SETC".
    if (context_.tickCounter >= kAnswerTimerTicks) {
        if (context_.searchMode == SearchMode::Discovery)
            search_.End();
        else
            authorization_.Timeout();
        return;
    }
    ++context_.tickCounter;
    context_.view.ProgressBar().StepIt();
}

void ModemOperations::BackToStartState()
{
    context_.view.SetTimerEnabled(false);
    ApplyControlState(context_.view, ControlStates::kBackToStart);
    context_.ClearDeviceList();
}
