#pragma once

#include "ModemContext.h"

// Discovery: the "FIND" broadcast, the "IMIN" replies into the device table and the list, and its
// end on the sixth timer event or when the operator enters the list.
class SearchOperation {
public:
    explicit SearchOperation(ModemContext &context) : c_(context) {}

    void Start();                                   // BitBtnSearchClick
    void TakeDatagram(const QByteArray &datagram);  // the discovery branch of the datagram handler
    void End();                                     // the sixth timer event while searching
    void ListEntered();                             // ListBoxMacEnter

private:
    ModemContext &c_;
};
