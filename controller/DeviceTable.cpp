/*
 * Stores discovery replies one per slot in arrival order, and slotCounter_ names the next free
 * slot.
 */
#include "DeviceTable.h"

QString DeviceTable::TakeDiscoveryReply(const QByteArray &datagram)
{
    // After the 50th reply the counter is 51, so further replies are dropped.
    if (datagram.size() < kDiscoveryFixedLength || slotCounter_ > kSlotCount)
        return QString();
    const int n = slotCounter_;
    identities_[n - 1] = DiscoveryIdentity(datagram);
    recEthModem &slot = slots_[n - 1];
    ParseDiscoveryReply(datagram, slot);
    discoveryState = DiscoveryState::ReplyTaken;
    slotCounter_ = n + 1;
    return MacListText(slot.MAC);
}
