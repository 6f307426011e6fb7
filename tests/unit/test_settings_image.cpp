/*
 * Tests that BuildSettingsImage turns SettingsValues into a fixed-length byte image. Text fields
 * are NUL-padded to fixed widths in a one-byte-per-character code page, and the object numbers are
 * packed low byte first. Input that the image cannot hold raises SerialNumberError for the serial
 * number and ToolError for anything else. Two helpers map the window's protocol items to codes and
 * back.
 */
#include "FieldControls.h"
#include "SettingsImage.h"

#include <gtest/gtest.h>

namespace {

// A full set of valid values that every test starts from, changing only the fields it checks.
SettingsValues Defaults()
{
    SettingsValues f;
    f.Set(Field::User, "Admin");
    f.Set(Field::Password, "1");
    f.Set(Field::ServerIP, "192.168.11.3");
    f.Set(Field::ServerPort, "5001");
    f.Set(Field::IP, "192.168.11.2");
    f.Set(Field::ModemPort, "5000");
    f.Set(Field::SubNet, "255.255.255.0");
    f.Set(Field::GateWay, "192.168.11.1");
    f.Set(Field::SysNumber, "1");
    f.Set(Field::ObjNumber, "1");
    f.Set(Field::ProtocolCode, "6");
    f.Set(Field::SerialNumber, "00000000");
    f.Set(Field::TestPeriod, "120");
    return f;
}

// Builds expected bytes from ints; the cast to char keeps values 128..255 as the same byte.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

} // namespace

TEST(SettingsImage, DefaultLayout)
{
    SettingsValues f = Defaults();
    f.Set(Field::DHCP, "1");
    f.Set(Field::DomainName, "modem.example");
    const QByteArray image = BuildSettingsImage(f);
    ASSERT_EQ(image.size(), kImageLength);
    EXPECT_EQ(image.mid(0, 15), PadField("Admin", 15, '\0'));
    EXPECT_EQ(image.mid(15, 8), PadField("1", 8, '\0'));
    EXPECT_EQ(image.mid(23, 15), PadField("192.168.11.3", 15, '\0'));
    EXPECT_EQ(image.mid(38, 5), PadField("5001", 5, '\0'));
    EXPECT_EQ(image.mid(43, 15), PadField("192.168.11.2", 15, '\0'));
    EXPECT_EQ(image.mid(58, 5), PadField("5000", 5, '\0'));
    EXPECT_EQ(image.mid(63, 15), PadField("255.255.255.0", 15, '\0'));
    EXPECT_EQ(image.mid(78, 15), PadField("192.168.11.1", 15, '\0'));
    // The DHCP value "1" takes two bytes at offset 93, written as 1 then 0.
    EXPECT_EQ(image.mid(93, 2), Bytes({1, 0}));
    // With these values the 15 bytes at offset 95 stay all zero.
    EXPECT_EQ(image.mid(95, 15), QByteArray(15, '\0'));
    EXPECT_EQ(image.mid(110, 32), PadField("modem.example", 32, '\0'));
    // The image is 152 bytes, so these 10 bytes end it. In order: system number 1; object number 1
    // as 1, 0; protocol 6; serial "00000000" as four zeros; test period 120 as 120, 0.
    EXPECT_EQ(image.mid(142), Bytes({1, 1, 0, 6, 0, 0, 0, 0, 120, 0}));
}

TEST(SettingsImage, ObjectFieldEncodings)
{
    // Worked values from the rows below. An empty object number gives 0xFF 0xFF and an empty test
    // period gives 0x3C. "300" as a system number keeps only its low byte, 0x2C. "70000" becomes
    // 0x70 0x11 = 4464, which is 70000 - 65536. Serial "12345678" gives 0x0C, decimal 12, then
    // 0x34 0x56 0x78, each later pair of digits written as it reads.
    struct Case {
        QString sys, obj;
        QString protocol;
        QString serial, test;
        QByteArray tail; // image bytes 142..151
    } cases[] = {
        {"", "", "6", "00000000", "", Bytes({0, 0xFF, 0xFF, 6, 0, 0, 0, 0, 0x3C, 0})},
        {"300", "1", "4", "12345678", "70000", Bytes({0x2C, 1, 0, 4, 0x0C, 0x34, 0x56, 0x78, 0x70, 0x11})},
        {"255", "65537", "7", "99999999", "120", Bytes({0xFF, 1, 0, 7, 0x63, 0x99, 0x99, 0x99, 0x78, 0})},
        // No protocol code is 6; a code the modems do not know is kept as it is.
        {"0", "300", "", "05000001", "1", Bytes({0, 0x2C, 1, 6, 5, 0, 0, 1, 1, 0})},
        {"0", "0", "5", "00000000", "0", Bytes({0, 0, 0, 5, 0, 0, 0, 0, 0, 0})},
        // A first serial byte above 99 as the read-back shows it: three digits, then six.
        {"1", "1", "7", "100123456", "1", Bytes({1, 1, 0, 7, 100, 0x12, 0x34, 0x56, 1, 0})},
        {"1", "1", "7", "255999999", "1", Bytes({1, 1, 0, 7, 0xFF, 0x99, 0x99, 0x99, 1, 0})},
    };
    for (const Case &c : cases) {
        SettingsValues f = Defaults();
        f.Set(Field::SysNumber, c.sys);
        f.Set(Field::ObjNumber, c.obj);
        f.Set(Field::ProtocolCode, c.protocol);
        f.Set(Field::SerialNumber, c.serial);
        f.Set(Field::TestPeriod, c.test);
        // Comparing hex strings makes a mismatch show readable bytes; the serial is printed to
        // name the failing row.
        EXPECT_EQ(BuildSettingsImage(f).mid(142).toHex(' '), c.tail.toHex(' ')) << c.serial.toStdString();
    }
}

TEST(SettingsImage, PaddingAndCodePage)
{
    // PadField pads short text with the given byte but never cuts long text: "abcd" stays four
    // bytes at width 3.
    EXPECT_EQ(PadField("abc", 3, '\0'), "abc");
    EXPECT_EQ(PadField("ab", 3, '\0'), QByteArray("ab\0", 3));
    EXPECT_EQ(PadField("abcd", 3, '\0'), "abcd");
    SettingsValues f = Defaults();
    f.Set(Field::User, QString::fromUtf8("Пароль"));
    f.Set(Field::ServerIP, "255.255.255.255"); // exactly its width: no NUL
    const QByteArray image = BuildSettingsImage(f);
    // Six Cyrillic letters give exactly six bytes, one per character.
    EXPECT_EQ(image.mid(0, 6), Bytes({0xCF, 0xE0, 0xF0, 0xEE, 0xEB, 0xFC}));
    EXPECT_EQ(image.mid(23, 15), "255.255.255.255");
    EXPECT_EQ(image.size(), kImageLength);
}

TEST(SettingsImage, RefusesWhatWouldCorruptTheModemMemory)
{
    // The serial flag selects which exception the row must raise. An empty message means only the
    // exception type is checked.
    struct Case {
        const char *what;
        std::function<void(SettingsValues &)> change;
        QString message;
        bool serial;
    } cases[] = {
        {"seven-digit serial", [](SettingsValues &f) { f.Set(Field::SerialNumber, "1234567"); }, "'' is not a valid integer value", true},
        {"letter in serial", [](SettingsValues &f) { f.Set(Field::SerialNumber, "12A45678"); }, "'A' is not a valid integer value", true},
        {"sign in serial", [](SettingsValues &f) { f.Set(Field::SerialNumber, "-1345678"); }, "'-1' is not a valid integer value", true},
        // Longer than eight: a three-digit first byte, never cut to another serial.
        {"first serial byte above 255", [](SettingsValues &f) { f.Set(Field::SerialNumber, "256123456"); }, "'256' is not a valid byte value (0..255)", true},
        {"hex digit at the ninth place", [](SettingsValues &f) { f.Set(Field::SerialNumber, "20012344E"); }, "'20012344E' is not a valid integer value", true},
        {"ten digits", [](SettingsValues &f) { f.Set(Field::SerialNumber, "1001234567"); }, "'1001234567' is not a valid integer value", true},
        {"pasted system number", [](SettingsValues &f) { f.Set(Field::SysNumber, "1a"); }, "'1a' is not a valid integer value", false},
        {"pasted test period", [](SettingsValues &f) { f.Set(Field::TestPeriod, " 5"); }, "' 5' is not a valid integer value", false},
        {"long domain name", [](SettingsValues &f) { f.Set(Field::DomainName, QString(33, 'x')); }, "", false},
        {"no code page form", [](SettingsValues &f) { f.Set(Field::User, QString::fromUtf8("€✓")); }, "", false},
    };
    for (const Case &c : cases) {
        SettingsValues f = Defaults();
        c.change(f);
        // SerialNumberError is caught first, so a serial fault must raise that type and a
        // serial=false row must raise a ToolError that is not a SerialNumberError. A build that
        // returns without throwing fails the row.
        try {
            BuildSettingsImage(f);
            ADD_FAILURE() << c.what;
        } catch (const SerialNumberError &e) {
            EXPECT_TRUE(c.serial) << c.what;
            EXPECT_EQ(e.message(), c.message) << c.what;
        } catch (const ToolError &e) {
            EXPECT_FALSE(c.serial) << c.what;
            if (!c.message.isEmpty())
                EXPECT_EQ(e.message(), c.message) << c.what;
        }
    }
}

// The window's protocol items: no item, or the "Протокол" item, is written as 6; a code the modems
// do not know selects no item.
TEST(SettingsImage, WindowProtocolItems)
{
    // Items -1, 0, 2 and 4 all give code 6; only item 1 gives 4 and item 3 gives 7.
    const std::pair<int, int> itemToCode[] = {{-1, 6}, {0, 6}, {1, 4}, {2, 6}, {3, 7}, {4, 6}};
    for (const auto &[item, code] : itemToCode)
        EXPECT_EQ(ProtocolCodeOfIndex(item), code) << item;
    // Only codes 4, 6 and 7 have items; any other code, such as 5, 0 or 255, gives -1.
    const std::pair<int, int> codeToItem[] = {{4, 1}, {6, 2}, {7, 3}, {5, -1}, {0, -1}, {255, -1}};
    for (const auto &[code, item] : codeToItem)
        EXPECT_EQ(ProtocolIndexOfCode(static_cast<uint8_t>(code)), item) << code;
}
