// The settings write against a simulated modem in the test network: its memory must hold exactly
// the image the pages describe.
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>

namespace {


// Clicks Save through the operations object, then waits through PumpWait(100) before the caller
// checks the view and the modem, so the write's exchange has time to finish.
void Save(OperationsHarness &h)
{
    h.ops.BitBtnSaveClick();
    PumpWait(100);
}

// The state a failed write must leave so the user can retry at once: all three buttons enabled
// again, the pages still shown and the progress bar back at 0.
void ExpectWriteFailed(const OperationsHarness &h)
{
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
        EXPECT_TRUE(h.view.IsEnabled(c));
    EXPECT_TRUE(h.view.PagesVisible());
    EXPECT_EQ(h.view.progress.Position(), 0);
}

} // namespace

// The memory afterwards is the modem's own memory from before, with the edited fields' bytes
// (given here at their memory offsets, modem address 25 being offset 0) written over it.
TEST(SettingsWrite, ModemMemoryHoldsTheImage)
{
    struct Patch {
        int offset;
        QByteArray bytes;
    };
    // texts are the page edits made after authorization; patches are the bytes those edits must
    // change in the modem's 152-byte memory, every other byte staying as read.
    struct Case {
        const char *what;
        QMap<Control, QString> texts;
        QList<Patch> patches;
    } cases[] = {
        {"as read", {}, {}},
        {"empty numbers", {{Control::EditSys, ""}, {Control::EditObj, ""}, {Control::EditTest, ""}},
         {{142, QByteArray("\x00\xFF\xFF", 3)}, {150, QByteArray("\x3C\x00", 2)}}},
        {"large numbers", {{Control::EditSys, "300"}, {Control::EditTest, "70000"}, {Control::EditSerNObj, "12345678"}},
         {{142, "\x2C"}, {146, "\x0C\x34\x56\x78\x70\x11"}}},
        {"widths", {{Control::EditServerIP, "255.255.255.255"}, {Control::EditSerNObj, "99999999"},
                    {Control::EditLogin, "Оператор-сервис"}, {Control::EditDomaneName, QString(32, 'd')}},
         {{0, QByteArray::fromHex("ceefe5f0e0f2eef02df1e5f0e2e8f1")}, {23, "255.255.255.255"},
          {110, QByteArray(32, 'd')}, {146, "\x63\x99\x99\x99"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The modem starts with sys 5, obj 6, protocol 7, serial 01020304, test 7 and domain
        // old.example, so each field a case empties or enlarges differs from what it must write.
        SimModem modem(1, {"--user", "Admin", "--protocol", "7", "--sys", "5", "--obj", "6", "--test", "7",
                           "--serial", "01020304", "--domain", "old.example"});
        OperationsHarness h;
        ASSERT_TRUE(h.SearchAndAuthorize());
        for (auto it = c.texts.begin(); it != c.texts.end(); ++it)
            h.view.SetText(it.key(), it.value());
        // The image starts from the memory as it is after authorization and before the save, so
        // every field the case leaves alone must come back byte for byte.
        QByteArray expected = modem.Memory();
        ASSERT_EQ(expected.size(), 152);
        // Offsets the patches use: 0 login (15 bytes), 23 server IP (15), 110 domain (32), 142
        // sys, 143 obj (2, low byte first), 145 protocol, 146 serial (4), 150 test (2, low byte
        // first). E.g. test "70000" keeps its low 16 bits 0x1170 and is written 0x70 0x11; serial
        // "12345678" becomes 0x0C (12 as a number) then 0x34 0x56 0x78; emptied sys, obj and test
        // become 0, 0xFFFF and 60 (0x3C).
        for (const Patch &patch : c.patches)
            expected.replace(patch.offset, patch.bytes.size(), patch.bytes);
        // Only lines received from here on belong to the save; the search and login lines before
        // them are cut off with mid(linesBefore).
        const int linesBefore = modem.ReceivedLines().size();
        Save(h);

        ASSERT_EQ(h.view.messages.size(), 1);
        EXPECT_EQ(h.view.messages[0].text, "Настройки записаны успешно");
        EXPECT_EQ(modem.Memory().toHex(' '), expected.toHex(' '));
        const QList<QByteArray> lines = modem.ReceivedLines().mid(linesBefore);
        // The write is exactly three lines: a frame with the first 100 bytes at modem address 25
        // ('W', 0x64 = 100, address 0x0019), one with the other 52 bytes at address 125 (0x34 =
        // 52, 0x007D = 125), then the commit "S".
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0].left(4), QByteArray("\x57\x64\x00\x19", 4));
        EXPECT_EQ(lines[0].mid(4), expected.left(100));
        EXPECT_EQ(lines[1].left(4), QByteArray("\x57\x34\x00\x7D", 4));
        EXPECT_EQ(lines[1].mid(4), expected.mid(100));
        EXPECT_EQ(lines[2], "S");

        // Back to the start state: only a new search is possible.
        EXPECT_EQ(h.view.StatusText(), "Настройки записаны успешно");
        // After a successful write the list is emptied, the pages hidden and the session closed,
        // so Search is the only button left enabled.
        EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
        EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnID));
        EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSave));
        EXPECT_TRUE(h.view.list.isEmpty());
        EXPECT_EQ(h.ops.Devices().SlotCounter(), 1);
        EXPECT_FALSE(h.view.PagesVisible());
        EXPECT_EQ(h.view.progress.Position(), 0);
        EXPECT_FALSE(h.ops.Session().Connected());
    }
}

TEST(SettingsWrite, Outcomes)
{
    struct Case {
        const char *what;
        QStringList faults;
        QString message;
        MessageIcon icon;
        // Lines are counted from the click on; a failing step ends the write, so a refused first
        // frame gives 1 line, a silent second frame 2, and any commit fault 3.
        int expectedLines; // lines the modem receives during the write
    } cases[] = {
        {"first frame refused", {"--fault", "frame1:refuse"}, "Ошибка записи настроек", MessageIcon::Information, 1},
        {"second frame silent", {"--fault", "frame2:silence"}, "Устройство не отвечает", MessageIcon::Error, 2},
        {"acknowledgement with a trailing byte", {"--fault", "frame1:trailing"}, "Устройство не отвечает", MessageIcon::Error, 1},
        {"commit silent", {"--fault", "commit:silence"}, "Устройство не отвечает", MessageIcon::Error, 3},
        {"write error during the commit is ignored", {"--fault", "commit:refuse"}, "Устройство не отвечает", MessageIcon::Error, 3},
        {"noise, split and merged replies", {"--fault", "frame1:noise", "--fault", "frame2:split", "--fault", "commit:merged"},
         "Настройки записаны успешно", MessageIcon::Information, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimModem modem(1, c.faults);
        OperationsHarness h;
        ASSERT_TRUE(h.SearchAndAuthorize());
        const int linesBefore = modem.ReceivedLines().size();
        Save(h);
        ASSERT_EQ(h.view.messages.size(), 1);
        EXPECT_EQ(h.view.messages[0].text, c.message);
        EXPECT_EQ(h.view.messages[0].icon, c.icon);
        EXPECT_EQ(modem.ReceivedLines().size() - linesBefore, c.expectedLines);
        // Only failures get the retry checks; their status line still shows the writing text
        // instead of a result.
        if (c.message != "Настройки записаны успешно") {
            ExpectWriteFailed(h);
            EXPECT_EQ(h.view.StatusText(), "Запись настроек в прибор...");
        }
    }
}

// A refused write keeps the session connected, and the second save must reuse it: the modem's
// connection count must not grow.
TEST(SettingsWrite, AfterAFailureTheNextWriteUsesTheOpenSession)
{
    SimModem modem(1, {"--fault", "frame1:refuse"});
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    Save(h);
    EXPECT_EQ(h.LastMessage(), "Ошибка записи настроек");
    EXPECT_TRUE(h.ops.Session().Connected());
    const int connections = modem.Connections();
    Save(h);
    EXPECT_EQ(modem.Connections(), connections);
}

// The session that a refused write leaves open belongs to that modem: logging in to another modem
// afterwards reaches that modem and shows its settings.
TEST(SettingsWrite, AnotherModemAfterAFailedWriteGetsASessionOfItsOwn)
{
    // Distinct MACs and object numbers let the settings shown after the second login tell which
    // modem answered.
    SimModem refusing(1, {"--mac", "00:1A:2B:3C:4D:01", "--fault", "frame1:refuse", "--obj", "111"});
    SimModem other(2, {"--mac", "00:1A:2B:3C:4D:02", "--obj", "222"});
    OperationsHarness h;
    h.Search();
    ASSERT_EQ(h.view.list.size(), 2);
    // The list order is not fixed, so the refusing modem is found by its MAC and the other one is
    // at index 1 - first.
    const int first = h.view.list.indexOf("00:1A:2B:3C:4D:01");
    h.Authorize(first);
    ASSERT_EQ(h.LastMessage(), "Авторизация пройдена успешно");
    Save(h);
    ASSERT_EQ(h.LastMessage(), "Ошибка записи настроек");
    ASSERT_TRUE(h.ops.Session().Connected());
    const int refusingLines = refusing.ReceivedLines().size();

    h.Authorize(1 - first);
    EXPECT_EQ(h.LastMessage(), "Авторизация пройдена успешно");
    EXPECT_EQ(h.view.Text(Control::EditObj), "222");
    EXPECT_EQ(h.view.Text(Control::EditIP), other.Address());
    // The refusing modem gets nothing more, and the other exactly two lines, the first a login for
    // the user Admin, so it was reached over a session of its own.
    EXPECT_EQ(refusing.ReceivedLines().size(), refusingLines);
    ASSERT_EQ(other.ReceivedLines().size(), 2);
    EXPECT_TRUE(other.ReceivedLines()[0].startsWith("P51Admin"));
}

TEST(SettingsWrite, InputErrorsSendNothing)
{
    SimModem modem(1);
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    const int linesBefore = modem.ReceivedLines().size();

    // Seven digits fail the serial check: the message carries the conversion error, the caption is
    // Information, focus returns to the serial field and all buttons stay usable.
    h.view.SetText(Control::EditSerNObj, "1234567");
    Save(h);
    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text, "Некорректный ввод серийного номера. Ошибка:\r'' is not a valid integer value");
    EXPECT_EQ(h.view.messages[0].caption, "Information");
    EXPECT_EQ(h.view.focused, Control::EditSerNObj);
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
        EXPECT_TRUE(h.view.IsEnabled(c));

    h.view.SetText(Control::EditSerNObj, "00000000");
    // A non-numeric object number fails with the conversion error alone as the message.
    h.view.SetText(Control::EditObj, "12a"); // pasted
    Save(h);
    EXPECT_EQ(h.LastMessage(), "'12a' is not a valid integer value");
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
        EXPECT_TRUE(h.view.IsEnabled(c));
    // Neither failed input sent a line to the modem.
    EXPECT_EQ(modem.ReceivedLines().size(), linesBefore);
}

// With no modem searched or selected the save only asks for a device and leaves Save enabled.
TEST(SettingsWrite, NothingSelected)
{
    OperationsHarness h;
    h.ops.BitBtnSaveClick();
    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text, "Выберите прибор");
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSave));
}

// A refused write leaves the session open; the modem is then killed, and after 300 ms the next
// save must still report something and re-enable all three buttons.
TEST(SettingsWrite, ModemClosingUnderAWriteLeavesTheWindowUsable)
{
    SimModem modem(1, {"--fault", "frame1:refuse"});
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    Save(h); // leaves the session open
    ASSERT_TRUE(h.ops.Session().Connected());
    modem.Kill(); // the modem goes away with the session open
    PumpWait(300);
    h.view.messages.clear();
    Save(h);
    ASSERT_FALSE(h.view.messages.isEmpty());
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
        EXPECT_TRUE(h.view.IsEnabled(c));
}
