#pragma once

#include "ModemContext.h"

// Authorization and read-back: "SETT" over UDP, then on "SETC" the login and the read of the
// object data over a TCP session, and the settings pages filled from the modem's entry.
class AuthorizationOperation {
public:
    explicit AuthorizationOperation(ModemContext &context) : c_(context) {}

    void Start();                                  // BitBtnIDClick
    void TakeDatagram(const QByteArray &datagram); // the "SETC" branch of the datagram handler
    void Timeout();                                // no "SETC" by the sixth timer event

private:
    void Sequence(const FixedModem &modem);
    bool LoginAndReadBack(const FixedModem &modem);
    void FillSettingsPages(const recEthModem &modem);

    ModemContext &c_;
};
