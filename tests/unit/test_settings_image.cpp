#include "SettingsImage.h"

#include <gtest/gtest.h>

namespace {

SettingsForm Defaults()
{
    SettingsForm f;
    f.texts[Control::EditLogin] = "Admin";
    f.texts[Control::EditPassword] = "1";
    f.texts[Control::EditServerIP] = "192.168.11.3";
    f.texts[Control::EditServerPort] = "5001";
    f.texts[Control::EditIP] = "192.168.11.2";
    f.texts[Control::EditModemPort] = "5000";
    f.texts[Control::EditSubNet] = "255.255.255.0";
    f.texts[Control::EditGateWay] = "192.168.11.1";
    f.texts[Control::EditSys] = "1";
    f.texts[Control::EditObj] = "1";
    f.protocolIndex = 2;
    f.texts[Control::EditSerNObj] = "00000000";
    f.texts[Control::EditTest] = "120";
    return f;
}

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
    SettingsForm f = Defaults();
    f.checked[Control::RadioButtonDHCP] = true;
    f.texts[Control::EditDomaneName] = "modem.example";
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
    EXPECT_EQ(image.mid(93, 2), Bytes({1, 0}));
    EXPECT_EQ(image.mid(95, 15), QByteArray(15, '\0'));
    EXPECT_EQ(image.mid(110, 32), PadField("modem.example", 32, '\0'));
    EXPECT_EQ(image.mid(142), Bytes({1, 1, 0, 6, 0, 0, 0, 0, 120, 0}));
}

TEST(SettingsImage, ObjectFieldEncodings)
{
    struct Case {
        QString sys, obj;
        int protocol;
        QString serial, test;
        QByteArray tail; // image bytes 142..151
    } cases[] = {
        {"", "", 2, "00000000", "", Bytes({0, 0xFF, 0xFF, 6, 0, 0, 0, 0, 0x3C, 0})},
        {"300", "1", 1, "12345678", "70000", Bytes({0x2C, 1, 0, 4, 0x0C, 0x34, 0x56, 0x78, 0x70, 0x11})},
        {"255", "65537", 3, "99999999", "120", Bytes({0xFF, 1, 0, 7, 0x63, 0x99, 0x99, 0x99, 0x78, 0})},
        {"0", "300", 0, "05000001", "1", Bytes({0, 0x2C, 1, 6, 5, 0, 0, 1, 1, 0})},
        {"0", "0", -1, "00000000", "0", Bytes({0, 0, 0, 6, 0, 0, 0, 0, 0, 0})},
        // A first serial byte above 99 as the read-back shows it: three digits, then six.
        {"1", "1", 3, "100123456", "1", Bytes({1, 1, 0, 7, 100, 0x12, 0x34, 0x56, 1, 0})},
        {"1", "1", 3, "255999999", "1", Bytes({1, 1, 0, 7, 0xFF, 0x99, 0x99, 0x99, 1, 0})},
    };
    for (const Case &c : cases) {
        SettingsForm f = Defaults();
        f.texts[Control::EditSys] = c.sys;
        f.texts[Control::EditObj] = c.obj;
        f.protocolIndex = c.protocol;
        f.texts[Control::EditSerNObj] = c.serial;
        f.texts[Control::EditTest] = c.test;
        EXPECT_EQ(BuildSettingsImage(f).mid(142).toHex(' '), c.tail.toHex(' ')) << c.serial.toStdString();
    }
}

TEST(SettingsImage, PaddingAndCodePage)
{
    EXPECT_EQ(PadField("abc", 3, '\0'), "abc");
    EXPECT_EQ(PadField("ab", 3, '\0'), QByteArray("ab\0", 3));
    EXPECT_EQ(PadField("abcd", 3, '\0'), "abcd");
    SettingsForm f = Defaults();
    f.texts[Control::EditLogin] = QString::fromUtf8("Пароль");
    f.texts[Control::EditServerIP] = "255.255.255.255"; // exactly its width: no NUL
    const QByteArray image = BuildSettingsImage(f);
    EXPECT_EQ(image.mid(0, 6), Bytes({0xCF, 0xE0, 0xF0, 0xEE, 0xEB, 0xFC}));
    EXPECT_EQ(image.mid(23, 15), "255.255.255.255");
    EXPECT_EQ(image.size(), kImageLength);
}

TEST(SettingsImage, RefusesWhatWouldCorruptTheModemMemory)
{
    struct Case {
        const char *what;
        std::function<void(SettingsForm &)> change;
        QString message;
        bool serial;
    } cases[] = {
        {"seven-digit serial", [](SettingsForm &f) { f.texts[Control::EditSerNObj] = "1234567"; }, "'' is not a valid integer value", true},
        {"letter in serial", [](SettingsForm &f) { f.texts[Control::EditSerNObj] = "12A45678"; }, "'A' is not a valid integer value", true},
        {"sign in serial", [](SettingsForm &f) { f.texts[Control::EditSerNObj] = "-1345678"; }, "'-1' is not a valid integer value", true},
        // Longer than eight: a three-digit first byte, never cut to another serial.
        {"first serial byte above 255", [](SettingsForm &f) { f.texts[Control::EditSerNObj] = "256123456"; }, "'256' is not a valid byte value (0..255)", true},
        {"hex digit at the ninth place", [](SettingsForm &f) { f.texts[Control::EditSerNObj] = "20012344E"; }, "'20012344E' is not a valid integer value", true},
        {"ten digits", [](SettingsForm &f) { f.texts[Control::EditSerNObj] = "1001234567"; }, "'1001234567' is not a valid integer value", true},
        {"pasted system number", [](SettingsForm &f) { f.texts[Control::EditSys] = "1a"; }, "'1a' is not a valid integer value", false},
        {"pasted test period", [](SettingsForm &f) { f.texts[Control::EditTest] = " 5"; }, "' 5' is not a valid integer value", false},
        {"long domain name", [](SettingsForm &f) { f.texts[Control::EditDomaneName] = QString(33, 'x'); }, "", false},
        {"no code page form", [](SettingsForm &f) { f.texts[Control::EditLogin] = QString::fromUtf8("€✓"); }, "", false},
    };
    for (const Case &c : cases) {
        SettingsForm f = Defaults();
        c.change(f);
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
