// The field codec: for each shape of value, the texts each policy takes, the bytes they give, the
// texts it refuses and why, and the bytes back to text. The window's policy keeps the window's
// conversions; a change takes only what the modems take. The addresses here are only values to
// encode and judge: this test opens no socket and sends nothing.
#include "AddressRules.h"
#include "FieldCodec.h"
#include "ReadReply.h"

#include <gtest/gtest.h>

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

QByteArray Text(const char *text, int width)
{
    const QByteArray bytes(text);
    return bytes + QByteArray(width - bytes.size(), '\0');
}

constexpr CodecPolicy kWindow = CodecPolicy::Window;
constexpr CodecPolicy kHeld = CodecPolicy::Held;
constexpr CodecPolicy kChange = CodecPolicy::Change;

} // namespace

TEST(FieldCodec, TextToBytesByShapeAndPolicy)
{
    struct Case {
        Field field;
        QString text;
        CodecPolicy policy;
        QByteArray bytes; // empty: refused with `message`
        QString message;
    } cases[] = {
        // Addresses: as typed in the window; as addresses elsewhere, never written with leading zeros.
        {Field::ServerIP, "10.231.0.99", kChange, Text("10.231.0.99", 15)},
        {Field::ServerIP, "010.231.000.099", kHeld, Text("10.231.0.99", 15)},
        {Field::ServerIP, "010.231.000.099", kChange, {}, "'010.231.000.099' has leading zeros, which some programs read as octal: write 10.231.0.99"},
        {Field::ServerIP, "010.231.000.099", kWindow, Text("010.231.000.099", 15)},
        {Field::IP, "10.0.0.256", kHeld, {}, "'10.0.0.256' is not an IPv4 address (four numbers 0-255 joined by dots)"},
        {Field::IP, "10.0.0", kChange, {}, "'10.0.0' is not an IPv4 address"},
        {Field::IP, "192.168.100.2001", kWindow, {}, "Значение «192.168.100.2001» длиннее 15 символов"},
        // Ports are kept as decimal text.
        {Field::ServerPort, "05101", kChange, Text("5101", 5)},
        {Field::ModemPort, "65536", kChange, {}, "'65536' is not a port number 0-65535"},
        {Field::ModemPort, "", kHeld, {}, "'' is not a port number 0-65535"},
        // Flags: any text but "1" is off in the window; a read's other byte is only held.
        {Field::DHCP, "1", kWindow, Bytes({1})},
        {Field::DHCP, "true", kWindow, Bytes({0})},
        {Field::DHCP, "yes", kChange, Bytes({1})},
        {Field::DNS, "off", kChange, Bytes({0})},
        {Field::DNS, "2", kHeld, Bytes({2})},
        {Field::DNS, "2", kChange, {}, "'2' is not 0 or 1"},
        {Field::DNS, "maybe", kHeld, {}, "'maybe' is not 0 or 1"},
        // Numbers: the window keeps the low bytes and fills in an empty one; elsewhere a range.
        {Field::SysNumber, "300", kWindow, Bytes({0x2C})},
        {Field::SysNumber, "", kWindow, Bytes({0})},
        {Field::SysNumber, "300", kChange, {}, "'300' is not a number 0-255"},
        {Field::ObjNumber, "300", kChange, Bytes({0x2C, 0x01})},
        {Field::ObjNumber, "", kWindow, Bytes({0xFF, 0xFF})},
        {Field::ObjNumber, "12a", kWindow, {}, "'12a' is not a valid integer value"},
        {Field::TestPeriod, "70000", kWindow, Bytes({0x70, 0x11})},
        {Field::TestPeriod, "", kWindow, Bytes({0x3C, 0x00})},
        {Field::TestPeriod, "70000", kHeld, {}, "'70000' is not a number 0-65535"},
        // Protocol codes: the window's item gives 4, 6 or 7 (an empty one 6); elsewhere a code the
        // modems do not take is only held.
        {Field::ProtocolCode, "", kWindow, Bytes({6})},
        {Field::ProtocolCode, "5", kHeld, Bytes({5})},
        {Field::ProtocolCode, "5", kChange, {}, "'5' is not a protocol code the modem takes (4, 6, 7)"},
        {Field::ProtocolCode, "7", kChange, Bytes({7})},
        // Serial numbers: eight decimal digits, packed; a read's hex digits are only held.
        {Field::SerialNumber, "12345678", kWindow, Bytes({0x0C, 0x34, 0x56, 0x78})},
        {Field::SerialNumber, "200123456", kChange, Bytes({200, 0x12, 0x34, 0x56})},
        {Field::SerialNumber, "FF12AB4E", kHeld, {}, "'FF12AB4E' is not a serial number"},
        {Field::SerialNumber, "25512AB4E", kHeld, Bytes({255, 0x12, 0xAB, 0x4E})},
        {Field::SerialNumber, "25512AB4E", kChange, {}, "'25512AB4E' is not a serial number of eight decimal digits"},
        {Field::SerialNumber, "1234567", kWindow, {}, "'' is not a valid integer value"},
        // Texts: code page 1251 within the width.
        {Field::DomainName, "сервер", kChange, Text("\xF1\xE5\xF0\xE2\xE5\xF0", 32)},
        {Field::DomainName, QString(33, 'd'), kChange, {}, "is 33 bytes long in code page 1251; the modem holds at most 32"},
        {Field::DomainName, "сервер.日本", kHeld, {}, "holds '日', a character outside code page 1251"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 '%2' policy %3").arg(RowOf(c.field).name, c.text).arg(int(c.policy)).toStdString());
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(EncodeField(RowOf(c.field), c.text, c.policy).toHex(' '), c.bytes.toHex(' '));
            continue;
        }
        try {
            EncodeField(RowOf(c.field), c.text, c.policy);
            ADD_FAILURE() << "taken";
        } catch (const ToolError &error) {
            EXPECT_TRUE(error.message().contains(c.message)) << error.message().toStdString();
        }
    }
}

TEST(FieldCodec, BytesToTextAsTheWindowAndAReadShowThem)
{
    struct Case {
        Field field;
        QByteArray bytes;
        QString window;
        QString read;
    } cases[] = {
        {Field::DHCP, Bytes({2}), "1", "2"},
        {Field::DNS, Bytes({0}), "0", "0"},
        {Field::ObjNumber, Bytes({0x2C, 0x01}), "300", "300"},
        {Field::TestPeriod, Bytes({0x78, 0x00}), "120", "120"},
        {Field::ProtocolCode, Bytes({5}), "5", "5"},
        {Field::SerialNumber, Bytes({0x12, 0x34, 0x56, 0x78}), "18345678", "18345678"},
        {Field::SerialNumber, Bytes({5, 0x34, 0x56, 0x78}), "05345678", "05345678"},
        {Field::SerialNumber, Bytes({255, 0x12, 0xAB, 0x4E}), "25512AB4E", "25512AB4E"},
        {Field::DomainName, QByteArray("ab\0junk", 7) + QByteArray(25, '\0'), "ab", "ab"},
        {Field::ServerPort, Text("4001", 5), "4001", "4001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(RowOf(c.field).name);
        EXPECT_EQ(DecodeField(RowOf(c.field), c.bytes, kWindow), c.window);
        EXPECT_EQ(DecodeField(RowOf(c.field), c.bytes, kHeld), c.read);
    }
}

// The read reply's object data land where the image keeps them: "RMEM", sys, obj (little-endian),
// protocol, serial, test period.
TEST(FieldCodec, ReadReplyFieldsByTheRows)
{
    recEthModem modem;
    ASSERT_TRUE(StoreReadReply(QByteArray("RMEM") + Bytes({9, 0x2C, 0x01, 5, 0x12, 0x34, 0x56, 0x78, 0x78, 0x00}), modem));
    EXPECT_EQ(modem.SysNumber, 9);
    EXPECT_EQ(modem.ObjNumber, 300);
    EXPECT_EQ(modem.ProtocolCode, 5);
    EXPECT_EQ(modem.SerialN, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(modem.TestPeriod, 120);
}

TEST(AddressRules, WhatAModemCanWorkWith)
{
    const auto ip = [](const char *text) {
        quint32 value = 0;
        for (const QByteArray &part : QByteArray(text).split('.'))
            value = value << 8 | part.toUInt();
        return value;
    };
    struct Case {
        const char *ip;
        const char *mask;
        const char *gateway;
        QString problem; // empty: none
        bool subnetRule = false;
    } cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.1", ""},
        {"192.168.1.10", "255.255.255.0", "0.0.0.0", ""}, // no gateway
        {"10.0.0.1", "255.255.255.254", "0.0.0.0", ""},   // a /31 has no network or broadcast address
        {"0.0.0.0", "255.255.255.0", "0.0.0.0", "ip 0.0.0.0 is no address"},
        {"255.255.255.255", "255.255.255.0", "0.0.0.0", "ip 255.255.255.255 is the broadcast address"},
        {"224.0.0.5", "255.255.255.0", "0.0.0.0", "ip 224.0.0.5 is a multicast address"},
        {"127.0.0.2", "255.0.0.0", "0.0.0.0", "ip 127.0.0.2 is a loopback address"},
        {"192.168.1.10", "255.0.255.0", "192.168.1.1", "mask 255.0.255.0 is not contiguous"},
        {"192.168.1.10", "0.0.0.0", "192.168.1.1", "mask 0.0.0.0 would put every address in the modem's subnet"},
        {"192.168.1.0", "255.255.255.0", "192.168.1.1", "ip 192.168.1.0 is the network address of 192.168.1.0/24", true},
        {"192.168.1.255", "255.255.255.0", "192.168.1.1", "ip 192.168.1.255 is the broadcast address of 192.168.1.0/24", true},
        {"192.168.1.10", "255.255.255.0", "192.168.2.1", "gateway 192.168.2.1 is outside the modem's subnet 192.168.1.0/24", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ip);
        const QList<AddressProblem> problems = AddressProblems(ip(c.ip), ip(c.mask), ip(c.gateway));
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(problems.isEmpty()) << problems.value(0).text.toStdString();
            continue;
        }
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].text.startsWith(c.problem)) << problems[0].text.toStdString();
        EXPECT_EQ(problems[0].subnetRule, c.subnetRule);
    }
}
