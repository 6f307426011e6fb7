/*
 * Checks a modem's IPv4 address, mask and gateway and returns one AddressProblem per rule broken.
 * Address-kind and mask problems have subnetRule false. Network-address, broadcast-address and
 * gateway problems are marked subnetRule true, so an operator may override them. A zero or
 * non-contiguous mask ends the check early, because no subnet can then be computed.
 */
#include "AddressRules.h"

#include "ModemRecord.h"

#include <bit>

bool ContiguousMask(quint32 mask)
{
    const quint32 hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

int PrefixLength(quint32 mask)
{
    // Counting ones gives the prefix length only for a contiguous mask; AddressProblems calls this
    // only after ContiguousMask has passed.
    return std::popcount(mask);
}

QList<AddressProblem> AddressProblems(quint32 ip, quint32 mask, quint32 gateway)
{
    QList<AddressProblem> problems;
    const QString address = DottedText(ip);
    if (ip == 0)
        problems << AddressProblem{QStringLiteral("ip 0.0.0.0 is no address: give the modem one of its subnet's"), false};
    else if (ip == 0xFFFFFFFF)
        problems << AddressProblem{QStringLiteral("ip 255.255.255.255 is the broadcast address: give the modem one of "
                                                  "its subnet's"),
                                   false};
    else if (ip >> 28 == 0xE)
        problems << AddressProblem{QStringLiteral("ip %1 is a multicast address (224.0.0.0/4): give the modem one of "
                                                  "its subnet's").arg(address),
                                   false};
    else if (ip >> 24 == 127)
        problems << AddressProblem{QStringLiteral("ip %1 is a loopback address (127.0.0.0/8): give the modem one of "
                                                  "its subnet's").arg(address),
                                   false};
    if (mask == 0) {
        problems << AddressProblem{QStringLiteral("mask 0.0.0.0 would put every address in the modem's subnet: give "
                                                  "the segment's mask, such as 255.255.255.0"),
                                   false};
        return problems;
    }
    if (!ContiguousMask(mask)) {
        problems << AddressProblem{QStringLiteral("mask %1 is not contiguous: its ones come first, as in 255.255.255.0 "
                                                  "or 255.255.240.0").arg(DottedText(mask)),
                                   false};
        return problems;
    }
    const quint32 network = ip & mask;
    const QString subnet = QStringLiteral("%1/%2").arg(DottedText(network)).arg(PrefixLength(mask));
    // A /31 or /32 has no network or broadcast address of its own.
    if (PrefixLength(mask) <= 30 && problems.isEmpty()) {
        if (ip == network)
            problems << AddressProblem{QStringLiteral("ip %1 is the network address of %2: give the modem an address "
                                                      "between them").arg(address, subnet),
                                       true};
        else if (ip == (network | ~mask))
            problems << AddressProblem{QStringLiteral("ip %1 is the broadcast address of %2: give the modem an address "
                                                      "below it").arg(address, subnet),
                                       true};
    }
    if (gateway != 0 && (gateway & mask) != network)
        problems << AddressProblem{QStringLiteral("gateway %1 is outside the modem's subnet %2: the modem could not "
                                                  "reach it; give a gateway in %2, or 0.0.0.0 for none")
                                       .arg(DottedText(gateway), subnet),
                                   true};
    return problems;
}
