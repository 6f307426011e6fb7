#pragma once

#include "ModemRecord.h"

#include <QByteArray>
#include <QString>
#include <array>

inline constexpr int kSlotCount = 50;

// The modems found by the last search. Slots are numbered 1..50; line p of the device list is
// slot p + 1.
class DeviceTable {
public:
    // Nothing listed since the window was created; a discovery reply taken; a login succeeded.
    // A new search does not reset it.
    enum class DiscoveryState { NothingListed, ReplyTaken, Authorized };

    recEthModem &Slot(int n) { return slots_.at(n - 1); }
    const QByteArray &Identity(int n) const { return identities_.at(n - 1); }

    int SlotCounter() const { return slotCounter_; }
    void ResetSlotCounter() { slotCounter_ = 1; }
    DiscoveryState discoveryState = DiscoveryState::NothingListed;

    // Takes a discovery reply into the next slot; returns its list line, or an empty text when the
    // datagram is too short for the fixed fields or every slot of this search is taken.
    QString TakeDiscoveryReply(const QByteArray &datagram);

private:
    std::array<recEthModem, kSlotCount> slots_{};
    std::array<QByteArray, kSlotCount> identities_{};
    int slotCounter_ = 1;
};
