// The window's saves in the write journal, against a simulated modem: each save recorded before its
// first frame with its outcome, the journal opened only at the first save, and a journal that cannot
// be written leaving the operator the choice.
#include "Journal.h"
#include "JournalPath.h"
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

void Save(OperationsHarness &h)
{
    h.ops.BitBtnSaveClick();
    PumpWait(100);
}

qsizetype WriteFrames(const SimModem &modem)
{
    const QList<QByteArray> lines = modem.ReceivedLines();
    return std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return line.startsWith('W'); });
}

// The serial number's bytes at memory offset 146 hold hex digits: 05 A3 F6 78, shown as "05A3F678".
const QStringList kModem = {"--mac", "02:00:00:00:01:01", "--obj", "6", "--serial", "05A3F678"};

} // namespace

// A save with the serial's edit as shown: the serial goes back as held, the object number as
// edited, and the journal, opened only now, holds the save as the window's, written.
TEST(WindowJournal, SaveIsJournaledAndAHexSerialGoesBackAsHeld)
{
    SimModem modem(1, kModem);
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    ASSERT_EQ(h.view.Text(Control::EditSerNObj), "05A3F678");
    EXPECT_FALSE(QFile::exists(JournalPath())) << "the journal was opened before the first save";
    const QByteArray before = modem.Memory();
    h.view.SetText(Control::EditObj, "9");
    Save(h);
    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text, "Настройки записаны успешно");
    QByteArray expected = before;
    expected.replace(143, 2, QByteArray("\x09\x00", 2));
    EXPECT_EQ(modem.Memory().toHex(' '), expected.toHex(' '));
    EXPECT_EQ(modem.Memory().mid(146, 4), QByteArray("\x05\xA3\xF6\x78", 4));

    const QList<JournalEntry> entries = Journal(JournalPath()).Entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].frontEnd, "window");
    EXPECT_EQ(entries[0].mac, "02:00:00:00:01:01");
    EXPECT_EQ(entries[0].ip, TestNetwork::ModemAddress(1));
    EXPECT_EQ(entries[0].outcome, "written");
    EXPECT_EQ(entries[0].held.mid(23).toHex(' '), before.mid(23).toHex(' '));
    EXPECT_EQ(entries[0].sent.mid(23).toHex(' '), expected.mid(23).toHex(' '));
    EXPECT_EQ(entries[0].sent.left(23), QByteArray(23, '\0'));
}

// A journal that cannot be written: one question per save; No sends nothing and leaves the window
// as after a failed save, Yes writes without the journal.
TEST(WindowJournal, UnwritableJournalAsksTheOperator)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString blocked = plain.fileName() + "/journal.sqlite";
    qputenv("TOLMAR_JOURNAL", blocked.toLocal8Bit());
    SimModem modem(1, kModem);
    const QByteArray before = modem.Memory();
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    h.view.SetText(Control::EditObj, "9");
    for (const MessageResult answer : {MessageResult::No, MessageResult::Yes}) {
        h.view.messages.clear();
        h.view.answer = [answer](const Message &message) {
            return message.buttons == MessageButtons::YesNo ? answer : MessageResult::Ok;
        };
        Save(h);
        ASSERT_GE(h.view.messages.size(), 1);
        const Message &question = h.view.messages[0];
        EXPECT_EQ(question.caption, "Tolmar");
        EXPECT_EQ(question.text, "Журнал записей недоступен:\rthe journal " + blocked +
                                     ": cannot make its folder: mkdir " + plain.fileName() +
                                     " failed\rЗаписать настройки без журнала?");
        EXPECT_EQ(question.icon, MessageIcon::Question);
        EXPECT_EQ(question.buttons, MessageButtons::YesNo);
        if (answer == MessageResult::No) {
            EXPECT_EQ(h.view.messages.size(), 1);
            EXPECT_EQ(WriteFrames(modem), 0);
            EXPECT_EQ(modem.Memory(), before);
            for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
                EXPECT_TRUE(h.view.IsEnabled(c));
        } else {
            ASSERT_EQ(h.view.messages.size(), 2);
            EXPECT_EQ(h.view.messages[1].text, "Настройки записаны успешно");
            EXPECT_EQ(modem.Memory().mid(143, 2), QByteArray("\x09\x00", 2));
        }
    }
    qunsetenv("TOLMAR_JOURNAL");
}
