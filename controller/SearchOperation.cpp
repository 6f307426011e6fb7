/*
 * Runs a discovery. Start empties the list and the fixed modems, broadcasts the request, and arms
 * the timer in Discovery mode. Replies come in through TakeDatagram until End is called, either by
 * the timer handler or by the operator entering the list.
 */
#include "SearchOperation.h"

#include "ControlStates.h"
#include "Reply.h"

void SearchOperation::Start()
{
    c_.ClearDeviceList();
    ApplyControlState(c_.view, ControlStates::kSearchPressed);
    c_.view.SetActivePage(0);
    try {
        c_.udp.Broadcast(SearchRequest(), c_.modemUdpPort);
    } catch (const std::exception &error) {
        c_.view.ShowMessage(Message{QStringLiteral("Error"),
                                    QStringLiteral("Невозможно отправить запрос. Ошибка:\r") + ErrorMessage(error),
                                    MessageIcon::Error, MessageButtons::Ok});
        ApplyControlState(c_.view, ControlStates::kSearchNotSent);
        return;
    }
    c_.view.SetStatusText(QStringLiteral("Процесс поиска устройств..."));
    // A range of 0..100 with step 20 means five timer steps fill the bar.
    c_.StartProgress(100, 20);
    c_.tickCounter = 0;
    c_.view.SetTimerEnabled(true);
    c_.searchMode = SearchMode::Discovery;
}

void SearchOperation::TakeDatagram(const QByteArray &datagram)
{
    if (!IsDiscoveryReply(datagram))
        return;
    const QString line = c_.devices.TakeDiscoveryReply(datagram);
    // A reply that yields no text from the device table adds no line.
    if (!line.isEmpty())
        c_.view.ListAdd(line);
}

void SearchOperation::End()
{
    c_.view.SetTimerEnabled(false);
    ApplyControlState(c_.view, ControlStates::kDiscoveryEnded);
    c_.view.ProgressBar().Reset();
    c_.udp.Deactivate();
}

void SearchOperation::ListEntered()
{
    // Entering the list ends the search early only when the selected index is not 0 (-1 included)
    // and the table is in ReplyTaken. The bar is then shown full.
    if (c_.view.ListItemIndex() != 0 && c_.devices.discoveryState == DeviceTable::DiscoveryState::ReplyTaken) {
        End();
        c_.view.ProgressBar().SetPosition(c_.view.ProgressBar().Max());
    }
}
