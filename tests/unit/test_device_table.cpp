#include "DeviceTable.h"

#include <gtest/gtest.h>

namespace {

// A discovery reply with every field set, optionally with junk before "IMIN".
QByteArray Reply(quint8 macLast = 0x5E, int length = 86)
{
    QByteArray d(86, '\0');
    d.replace(0, 4, "IMIN");
    const char mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x0A, static_cast<char>(macLast)};
    d.replace(4, 6, QByteArray(mac, 6));
    const char fields[] = {10, 0, 0, 5,  (char)255, (char)255, (char)255, 0, 10, 0, 0, 1,
                           0x13, (char)0x88, 10, 0, 0, 3, 0x13, (char)0x89};
    d.replace(11, sizeof fields, QByteArray(fields, sizeof fields));
    d[46] = 1;
    d[49] = 7;
    const char dns[] = {8, 8, 4, 4};
    d.replace(50, 4, QByteArray(dns, 4));
    d.replace(54, 11, "example.com");
    return d.left(length);
}

} // namespace

TEST(DeviceTable, TakesEveryFieldAtFixedOffsets)
{
    DeviceTable table;
    const QByteArray reply = Reply();
    EXPECT_EQ(table.TakeDiscoveryReply(reply), "00:1A:2B:3C:0A:5E");
    const recEthModem &m = table.Slot(1);
    EXPECT_EQ(DottedText(m.IP), "10.0.0.5");
    EXPECT_EQ(AddressValue(m.IP), 0x0A000005u); // the first byte highest, as sockets want it
    EXPECT_EQ(DottedText(m.SubNet), "255.255.255.0");
    EXPECT_EQ(DottedText(m.GateWay), "10.0.0.1");
    EXPECT_EQ(m.ModemPort, 5000);
    EXPECT_EQ(DottedText(m.ServerIP), "10.0.0.3");
    EXPECT_EQ(m.ServerPort, 5001);
    EXPECT_EQ(m.DHCP, 1);
    EXPECT_EQ(m.DNS, 7);
    EXPECT_EQ(DottedText(m.DNSServerIP), "8.8.4.4");
    EXPECT_EQ(m.DomainName.size(), 32);
    EXPECT_TRUE(m.DomainName.startsWith("example.com\0"));
    EXPECT_EQ(table.Identity(1), reply.mid(4));
    EXPECT_EQ(table.SlotCounter(), 2);
    EXPECT_EQ(table.discoveryState, DeviceTable::DiscoveryState::ReplyTaken);
}

TEST(DeviceTable, ShortRepliesAndFullTable)
{
    DeviceTable table;
    // Shorter than the fixed fields: dropped, nothing read past its end.
    EXPECT_TRUE(table.TakeDiscoveryReply(Reply(1, 53)).isEmpty());
    EXPECT_EQ(table.SlotCounter(), 1);
    // Exactly the fixed fields: taken, with an empty domain name.
    EXPECT_FALSE(table.TakeDiscoveryReply(Reply(1, 54)).isEmpty());
    EXPECT_TRUE(table.Slot(1).DomainName.isEmpty());
    for (int i = 2; i <= kSlotCount; ++i)
        EXPECT_FALSE(table.TakeDiscoveryReply(Reply(i)).isEmpty());
    // Slot 50 is the last: later replies of the same search are dropped.
    EXPECT_TRUE(table.TakeDiscoveryReply(Reply(99)).isEmpty());
    EXPECT_EQ(table.Slot(kSlotCount).MAC[5], kSlotCount);
    table.ResetSlotCounter();
    EXPECT_EQ(table.TakeDiscoveryReply(Reply(77)), "00:1A:2B:3C:0A:4D");
    EXPECT_EQ(table.Slot(1).MAC[5], 77);
}
