#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// What is known of one modem: from its discovery reply, and from the read-back after login.
struct recEthModem {
    std::array<uint8_t, 6> MAC{};
    std::array<uint8_t, 4> IP{};
    std::array<uint8_t, 4> SubNet{};
    std::array<uint8_t, 4> GateWay{};
    int32_t ModemPort = 0;
    std::array<uint8_t, 4> ServerIP{};
    int32_t ServerPort = 0;
    uint8_t DHCP = 0;
    uint8_t DNS = 0;
    std::array<uint8_t, 4> DNSServerIP{};
    QByteArray DomainName; // the datagram's 32 bytes as they are, NUL padding included
    uint8_t SysNumber = 0;
    int32_t ObjNumber = 0;
    uint8_t ProtocolCode = 0;
    std::array<uint8_t, 4> SerialN{};
    int32_t TestPeriod = 0;
};

inline constexpr int kDiscoveryFixedLength = 54;

// The fields of a discovery reply, at their fixed offsets from the datagram's first byte wherever
// "IMIN" is: false, with nothing stored, when the datagram is too short for them. Only the fields
// the reply carries are stored.
bool ParseDiscoveryReply(const QByteArray &datagram, recEthModem &modem);
// What names the modem in its authorization request: the reply after its first four bytes.
QByteArray DiscoveryIdentity(const QByteArray &datagram);

// "00:1A:2B:3C:4D:5E"
QString MacListText(const std::array<uint8_t, 6> &mac);
// Four bytes in decimal without leading zeros, joined by ".".
QString DottedText(const std::array<uint8_t, 4> &address);
QString DottedText(quint32 address); // the first byte highest
// The same address as one number in host byte order, the first byte highest.
quint32 AddressValue(const std::array<uint8_t, 4> &address);
