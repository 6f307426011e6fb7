// Discovery against simulated modems in the test network: the real broadcast from port 5001.
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <QSet>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Pads the number to two decimal digits, so Mac(5) gives "02:00:00:00:00:05" and Mac(11) gives
// "02:00:00:00:00:11".
QString Mac(int i) { return QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 10, QLatin1Char('0')); }
} // namespace

// Three modems answer one search, and one of them answers twice. The search timer must fire
// exactly six times and then stop itself, and every reply must be listed.
TEST(Discovery, ListsEveryModemAndEndsOnTheSixthTick)
{
    SimModem a(1, {"--mac", Mac(11)});
    // Each reply takes its own line and slot, so Mac(12) must appear twice in the sorted list
    // below.
    SimModem b(2, {"--mac", Mac(12), "--repeat", "2"}); // answers twice: listed twice
    SimModem c(3, {"--mac", Mac(13), "--imin-offset", "35"});
    OperationsHarness h;
    // While the search runs, the search button stays disabled and the status line shows the search
    // text.
    h.ops.BitBtnSearchClick();
    EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSearch));
    EXPECT_EQ(h.view.StatusText(), "Процесс поиска устройств...");
    int ticks = 0;
    // The harness view calls this hook for each timer event. The hook counts the tick and then
    // hands it to TimerTimer, which drives the search.
    h.view.onTimer = [&] {
        ++ticks;
        h.ops.TimerTimer();
    };
    // This only returns once the search has switched its timer off. With the expected sixth tick,
    // that happens on tick 6.
    ASSERT_TRUE(WaitUntil([&] { return !h.view.TimerEnabled(); }));
    EXPECT_EQ(ticks, 6);

    // The test sorts a copy because arrival order depends on the network. The loop below checks
    // the unsorted list against the slots.
    QStringList sorted = h.view.list;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({Mac(11), Mac(12), Mac(12), Mac(13)}));
    // Line p is slot p + 1, in the order the replies arrived.
    for (int p = 0; p < h.view.list.size(); ++p)
        EXPECT_EQ(MacListText(h.ops.Devices().Slot(p + 1).MAC), h.view.list[p]);

    // Once the search ends, the search, ID and login controls are usable again. Save stays off,
    // the pages stay hidden, the bar is back at 0 and the UDP listener is closed.
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::EditLogin, Control::EditPassword,
                      Control::LabelLogin, Control::LabelPassword})
        EXPECT_TRUE(h.view.IsEnabled(c));
    EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSave));
    EXPECT_FALSE(h.view.PagesVisible());
    EXPECT_EQ(h.view.progress.Position(), 0);
    EXPECT_FALSE(h.ops.IdUDPServer1().Active());

    // "FIND" reached every modem as a broadcast from the tool's port 5001.
    for (const SimModem *m : {&a, &b, &c}) {
        // The first datagram each modem received must be the request itself.
        ASSERT_FALSE(m->ReceivedDatagrams().isEmpty());
        EXPECT_EQ(m->ReceivedDatagrams().first(), "FIND");
    }
    // Modem a's log must show the tool's address with port 5001 as the sender.
    EXPECT_TRUE(a.Log().contains(TestNetwork::ToolAddress() + ":5001"));
}

TEST(Discovery, NewSearchRefillsFromSlotOneAndEnteringTheListEndsItEarly)
{
    OperationsHarness h(1000);
    {
        SimModem a(1, {"--mac", Mac(21)});
        SimModem b(2, {"--mac", Mac(22)});
        // Modems a and b are destroyed when this block ends, so the second search can only hear c.
        h.Search();
        EXPECT_EQ(h.view.list.size(), 2);
    }
    SimModem c(3, {"--mac", Mac(23)});
    h.ops.BitBtnSearchClick();
    // The list drops to one line, which shows the new search cleared it instead of appending c
    // after the old lines.
    ASSERT_TRUE(WaitUntil([&] { return h.view.list.size() == 1; }));
    EXPECT_EQ(h.view.list[0], Mac(23));
    // Slot numbering starts again at 1, and the slot now holds c's address.
    EXPECT_EQ(DottedText(h.ops.Devices().Slot(1).IP), TestNetwork::ModemAddress(3));

    // The first line selected: entering the list does nothing.
    h.view.listIndex = 0;
    // With the first line selected, entering the list leaves the search timer running.
    h.ops.ListBoxMacEnter();
    EXPECT_TRUE(h.view.TimerEnabled());
    // No selection: the search ends at once and the bar shows full.
    h.view.listIndex = -1;
    // A selection index of -1 ends the search at once.
    h.ops.ListBoxMacEnter();
    EXPECT_FALSE(h.view.TimerEnabled());
    EXPECT_FALSE(h.ops.IdUDPServer1().Active());
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnID));
    EXPECT_EQ(h.view.progress.Position(), 100);
}

TEST(Discovery, MoreRepliesThanSlots)
{
    // One simulated modem sends 60 replies, more than the slots can hold.
    SimModem crowd(1, {"--count", "60"});
    OperationsHarness h;
    h.Search();
    EXPECT_EQ(h.view.list.size(), kSlotCount);
    // The list stops at kSlotCount lines, while the counter stands one past the last slot.
    EXPECT_EQ(h.ops.Devices().SlotCounter(), kSlotCount + 1);
    // The tool goes on working: another search lists them again from slot 1.
    h.Search();
    EXPECT_EQ(h.view.list.size(), kSlotCount);
}

// A plain socket holds port 5001 on all addresses, so the tool cannot bind its listener there.
TEST(Discovery, PortHeldByAnotherProgram)
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5001);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    OperationsHarness h;
    h.ops.BitBtnSearchClick();
    // Exactly one error box appears, and its text ends with the socket error.
    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text,
              "Невозможно отправить запрос. Ошибка:\rCould not bind socket. Address and port are already in use.");
    EXPECT_EQ(h.view.messages[0].icon, MessageIcon::Error);
    // The window returns to its idle state: search enabled, ID disabled, timer off, and the prompt
    // shown again.
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
    EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnID));
    EXPECT_FALSE(h.view.TimerEnabled());
    EXPECT_EQ(h.view.StatusText(), "Нажмите 'Поиск устройств'");
    EXPECT_FALSE(h.ops.IdUDPServer1().Active());

    ::close(holder);
    // After the holder closes, the same harness can search normally.
    SimModem m(1, {"--mac", Mac(31)});
    h.Search();
    EXPECT_EQ(h.view.list, QStringList({Mac(31)}));
}
