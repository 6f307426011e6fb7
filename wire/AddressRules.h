#pragma once

#include <QList>
#include <QString>

// What a modem's own IPv4 settings must be to work on its segment. Addresses are numbers with the
// first byte highest.
struct AddressProblem {
    QString text;    // what is wrong and what would work
    bool subnetRule; // a rule of the subnet (network or broadcast address, gateway outside): some
                     // networks break it on purpose, so the operator may override it
};

// The problems of a modem that would have this address, mask and gateway (0: none); empty when
// there are none.
QList<AddressProblem> AddressProblems(quint32 ip, quint32 mask, quint32 gateway);

// Whether the mask's ones come first, as in 255.255.255.0.
bool ContiguousMask(quint32 mask);
// The number of leading ones of a contiguous mask.
int PrefixLength(quint32 mask);
