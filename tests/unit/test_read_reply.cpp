#include "ReadReply.h"

#include <gtest/gtest.h>

TEST(ReadReply, StoresTheObjectFieldsLittleEndian)
{
    recEthModem modem;
    const QByteArray reply("RMEM\x05\x2C\x01\x06\x12\x34\x56\x78\x78\x00", 14);
    ASSERT_TRUE(StoreReadReply(reply, modem));
    EXPECT_EQ(modem.SysNumber, 5);
    EXPECT_EQ(modem.ObjNumber, 300);
    EXPECT_EQ(modem.ProtocolCode, 6);
    EXPECT_EQ(modem.SerialN, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(modem.TestPeriod, 120);
    // Top bytes are unsigned: 0xFF 0xFF is 65535, not -1.
    ASSERT_TRUE(StoreReadReply(QByteArray("RMEM\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF trailing", 23), modem));
    EXPECT_EQ(modem.ObjNumber, 65535);
    EXPECT_EQ(modem.TestPeriod, 65535);
}

TEST(ReadReply, NoReadReplyChangesNothing)
{
    for (const QByteArray &text : {QByteArray("RMEM\x05\x2C\x01\x06\x12\x34\x56\x78\x78", 13), // one byte short
                                   QByteArray("R\x0A\x00\xA7", 4),                           // the request itself
                                   QByteArray(20, 'x')}) {
        recEthModem modem;
        modem.TestPeriod = 7;
        EXPECT_FALSE(StoreReadReply(text, modem));
        EXPECT_EQ(modem.TestPeriod, 7);
        EXPECT_EQ(modem.SysNumber, 0);
    }
}
