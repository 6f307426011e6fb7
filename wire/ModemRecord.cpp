/*
 * Fills a modem record from a discovery datagram at fixed byte offsets, and formats MAC and IPv4
 * addresses as text. Addresses are copied byte by byte in datagram order, ports are read
 * big-endian, and a four-byte address converts to and from a single number with the first byte
 * highest.
 */
#include "ModemRecord.h"

#include <QStringList>

namespace {

template <std::size_t N>
std::array<uint8_t, N> BytesAt(const QByteArray &data, int offset)
{
    std::array<uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<uint8_t>(data[offset + static_cast<int>(i)]);
    return out;
}

int BigEndian16(const QByteArray &data, int offset)
{
    // Example: bytes 0x13 0x88 give 19*256+136 = 5000.
    return static_cast<uint8_t>(data[offset]) * 256 + static_cast<uint8_t>(data[offset + 1]);
}

} // namespace

bool ParseDiscoveryReply(const QByteArray &datagram, recEthModem &modem)
{
    // Offsets up to 53 are read directly; the domain name at 54 comes from mid, which yields fewer
    // than 32 bytes when the datagram is shorter than 86.
    if (datagram.size() < kDiscoveryFixedLength)
        return false;
    modem.MAC = BytesAt<6>(datagram, 4);
    modem.IP = BytesAt<4>(datagram, 11);
    modem.SubNet = BytesAt<4>(datagram, 15);
    modem.GateWay = BytesAt<4>(datagram, 19);
    modem.ModemPort = BigEndian16(datagram, 23);
    modem.ServerIP = BytesAt<4>(datagram, 25);
    modem.ServerPort = BigEndian16(datagram, 29);
    modem.DHCP = static_cast<uint8_t>(datagram[46]);
    modem.DNS = static_cast<uint8_t>(datagram[49]);
    modem.DNSServerIP = BytesAt<4>(datagram, 50);
    modem.DomainName = datagram.mid(54, 32);
    return true;
}

QByteArray DiscoveryIdentity(const QByteArray &datagram)
{
    return datagram.mid(4);
}

QString MacListText(const std::array<uint8_t, 6> &mac)
{
    QStringList parts;
    for (uint8_t b : mac)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}

QString DottedText(const std::array<uint8_t, 4> &address)
{
    return QStringLiteral("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]);
}

QString DottedText(quint32 address)
{
    return DottedText({uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
}

quint32 AddressValue(const std::array<uint8_t, 4> &address)
{
    return quint32(address[0]) << 24 | quint32(address[1]) << 16 | quint32(address[2]) << 8 | address[3];
}
