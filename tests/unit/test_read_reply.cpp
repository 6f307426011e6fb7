/*
 * Tests how a decoded modem reply is turned into data and sorted. StoreReadReply copies the object
 * fields of an "RMEM" reply into a recEthModem only when the reply holds at least 14 bytes;
 * otherwise it leaves the record untouched. ClassifyReply gives each decoded line two answers: a
 * route, taken from how the line begins, and a kind, taken from the whole line.
 */
#include "ReadReply.h"
#include "Reply.h"

#include <gtest/gtest.h>

TEST(ReadReply, StoresTheObjectFieldsLittleEndian)
{
    recEthModem modem;
    // The 14 bytes are "RMEM", the system number, two object-number bytes low byte first, the
    // protocol code, four serial bytes and two test-period bytes low byte first.
    const QByteArray reply("RMEM\x05\x2C\x01\x06\x12\x34\x56\x78\x78\x00", 14);
    ASSERT_TRUE(StoreReadReply(reply, modem));
    EXPECT_EQ(modem.SysNumber, 5);
    // 0x2C + 0x01 * 256 = 300.
    EXPECT_EQ(modem.ObjNumber, 300);
    EXPECT_EQ(modem.ProtocolCode, 6);
    // The serial bytes keep their wire order and are not reversed.
    EXPECT_EQ(modem.SerialN, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(modem.TestPeriod, 120);
    // Top bytes are unsigned: 0xFF 0xFF is 65535, not -1.
    ASSERT_TRUE(StoreReadReply(QByteArray("RMEM\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF trailing", 23), modem));
    // This 23-byte reply is still accepted, so only the first 14 bytes are read and any trailing
    // text is ignored.
    EXPECT_EQ(modem.ObjNumber, 65535);
    EXPECT_EQ(modem.TestPeriod, 65535);
}

TEST(ReadReply, NoReadReplyChangesNothing)
{
    // A rejected text must leave every field as it was: the preset TestPeriod of 7 and the default
    // SysNumber of 0 stay.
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

// Which replies a step may take: the beginning of a line decides whether it reaches the waiting
// step, the whole reply what it is.
TEST(ReadReply, ReplyKindsAndRoutes)
{
    // Extra bytes do not act the same for every keyword. "PACCGARX" and "PERROR2" are ignored
    // outright, while "WSUCCES2" and "RESETOK?" keep their route and only become Unknown. "RMEM
    // short" reaches the mailbox but is Unknown because it is under 14 bytes. "REBOOTING" still
    // counts as Rebooting.
    const struct {
        QByteArray decoded;
        ReplyRoute route;
        ReplyKind kind;
    } cases[] = {
        {"PACCGAR", ReplyRoute::Mailbox, ReplyKind::LoginAccepted},
        {"PACCGARX", ReplyRoute::Ignored, ReplyKind::Unknown},
        {"PERROR", ReplyRoute::Mailbox, ReplyKind::LoginRefused},
        {"PERROR2", ReplyRoute::Ignored, ReplyKind::Unknown},
        {QByteArray("RMEM\x05\x2C\x01\x06\x12\x34\x56\x78\x78\x00", 14), ReplyRoute::Mailbox, ReplyKind::Settings},
        {"RMEM short", ReplyRoute::Mailbox, ReplyKind::Unknown},
        {"WSUCCES", ReplyRoute::Mailbox, ReplyKind::Stored},
        {"WSUCCES2", ReplyRoute::Mailbox, ReplyKind::Unknown},
        {"R/W_ERROR", ReplyRoute::Mailbox, ReplyKind::WriteRefused},
        {"R/W_ERROR!", ReplyRoute::Mailbox, ReplyKind::Unknown},
        {"RESETOK", ReplyRoute::EndsSession, ReplyKind::Committed},
        {"RESETOK?", ReplyRoute::EndsSession, ReplyKind::Unknown},
        {"REBOOT", ReplyRoute::Reboot, ReplyKind::Rebooting},
        {"REBOOTING", ReplyRoute::Reboot, ReplyKind::Rebooting},
        {"xWSUCCES", ReplyRoute::Ignored, ReplyKind::Unknown},
        {"", ReplyRoute::Ignored, ReplyKind::Unknown},
    };
    for (const auto &c : cases) {
        const ReplyLine reply = ClassifyReply(c.decoded);
        EXPECT_EQ(reply.route, c.route) << c.decoded.toStdString();
        EXPECT_EQ(reply.kind, c.kind) << c.decoded.toStdString();
    }
    // A status line of the GPRS channel is no reply, whatever else it holds.
    EXPECT_EQ(ClassifyReplyLine("GPRS 57535543434553").route, ReplyRoute::GprsStatus);
}
