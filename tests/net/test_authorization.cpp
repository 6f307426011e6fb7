// Authorization and read-back against simulated modems in the test network.
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Command-line settings for a simulated modem whose read-back is checked field by field below.
// DHCP is off and DNS is on, so the radio buttons must come out as static and DNS. The domain name
// is non-ASCII. Protocol 7 must select list index 3.
const QStringList kModemSettings = {
    "--mac", "02:00:00:00:01:01", "--mask", "255.255.0.0", "--gateway", "10.231.0.254", "--port", "5100",
    "--server-ip", "10.231.0.77", "--server-port", "7001", "--dhcp", "0", "--dns", "1",
    "--dns-server", "10.231.0.53", "--domain", "сервер.example", "--sys", "7", "--obj", "300",
    "--protocol", "7", "--serial", "05345678", "--test", "120"};

// Checks the state every failed authorization must leave: search and ID usable again, Save
// disabled, pages hidden and the progress bar back at 0.
void ExpectAuthorizationFailed(const OperationsHarness &h)
{
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnID));
    EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSave));
    EXPECT_FALSE(h.view.PagesVisible());
    EXPECT_EQ(h.view.progress.Position(), 0);
}

} // namespace

TEST(Authorization, ReadBackFillsEveryPage)
{
    SimModem modem(1, kModemSettings);
    OperationsHarness h;
    h.Search();
    ASSERT_EQ(h.view.list.size(), 1);
    h.view.SetChecked(Control::RadioButtonDHCP, true); // a previous modem's choice
    h.Authorize();

    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text, "Авторизация пройдена успешно");
    EXPECT_EQ(h.view.messages[0].caption, "Tolmar");
    EXPECT_EQ(h.view.StatusText(), "Введите настройки модема и нажмите кнопку записать");
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
        EXPECT_TRUE(h.view.IsEnabled(c));
    EXPECT_TRUE(h.view.PagesVisible());
    EXPECT_EQ(h.view.progress.Position(), 0);
    EXPECT_EQ(h.ops.Devices().discoveryState, DeviceTable::DiscoveryState::Authorized);
    EXPECT_FALSE(h.ops.Session().Connected());

    // The modem reports DHCP off, so the read-back must switch the radio to static even though
    // DHCP was checked before authorizing.
    EXPECT_TRUE(h.view.IsChecked(Control::RadioButtonStatic));
    EXPECT_FALSE(h.view.IsChecked(Control::RadioButtonDHCP));
    EXPECT_TRUE(h.view.IsChecked(Control::RadioButtonDNS));
    EXPECT_FALSE(h.view.IsChecked(Control::RadioButtonIP));
    const QMap<Control, QString> expected = {
        {Control::EditIP, TestNetwork::ModemAddress(1)}, {Control::EditModemPort, "5100"},
        {Control::EditSubNet, "255.255.0.0"}, {Control::EditGateWay, "10.231.0.254"},
        {Control::EditServerIP, "10.231.0.77"}, {Control::EditDNSServerIP, "10.231.0.53"},
        {Control::EditDomaneName, "сервер.example"}, {Control::EditServerPort, "7001"},
        {Control::EditSys, "7"}, {Control::EditObj, "300"}, {Control::EditSerNObj, "05345678"},
        {Control::EditTest, "120"}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(h.view.Text(it.key()), it.value()) << static_cast<int>(it.key());
    EXPECT_EQ(h.view.ProtocolIndex(), 3);

    // The login line: "P", the two lengths in hex, the name and the password.
    ASSERT_GE(modem.ReceivedLines().size(), 2);
    // The name "Admin" is 5 characters and the password "1" is one, so the lengths give "51".
    EXPECT_EQ(modem.ReceivedLines()[0], "P51Admin1");
    // Built with an explicit length of 4, so the comparison covers all four raw bytes, including
    // the embedded NUL.
    EXPECT_EQ(modem.ReceivedLines()[1], QByteArray("\x52\x0A\x00\xA7", 4));
}

TEST(Authorization, LoginNameInCodePage1251AndUnknownProtocol)
{
    SimModem modem(1, {"--user", "Оператор", "--password", "пароль12", "--protocol", "5"});
    OperationsHarness h;
    h.Search();
    h.view.SetText(Control::EditLogin, "Оператор");
    h.view.SetText(Control::EditPassword, "пароль12");
    h.Authorize();
    EXPECT_EQ(h.LastMessage(), "Авторизация пройдена успешно");
    // The name and password go out as code page 1251 bytes, one per letter, so both lengths are 8
    // and the header is "P88".
    EXPECT_EQ(modem.ReceivedLines().value(0), "P88" + QByteArray("\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0") +
                                                   QByteArray("\xEF\xE0\xF0\xEE\xEB\xFC") + "12");
    // The modem reports protocol 5, and the protocol selection stays at -1, with nothing chosen.
    EXPECT_EQ(h.view.ProtocolIndex(), -1);
}

// Each case gets a fresh modem and harness. Every failure must show exactly one box with the given
// text and icon, and leave the failed state. Refusals answer with Information, while a modem that
// stops answering gets Error.
TEST(Authorization, Outcomes)
{
    struct Case {
        const char *what;
        QStringList faults;
        QString message;
        MessageIcon icon;
    } cases[] = {
        {"wrong password", {"--password", "other"}, "В доступе отказано", MessageIcon::Information},
        {"silent at login", {"--fault", "login:silence"}, "Устройство не отвечает", MessageIcon::Error},
        {"acceptance with a trailing byte", {"--fault", "login:trailing"}, "Устройство не отвечает", MessageIcon::Error},
        {"silent at read", {"--fault", "read:silence"}, "Устройство не отвечает", MessageIcon::Error},
        {"connection refused", {"--refuse-connections"},
         "Невозможно создать подключение. Причина:\rSocket Error # 10061\r\nConnection refused.",
         MessageIcon::Information},
        {"over-long reply line", {"--fault", "login:overlong"}, "Устройство не отвечает", MessageIcon::Error},
        {"closed at read", {"--fault", "read:close"}, "Устройство не отвечает", MessageIcon::Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimModem modem(1, c.faults);
        OperationsHarness h;
        h.Search();
        ASSERT_EQ(h.view.list.size(), 1);
        h.Authorize();
        ASSERT_EQ(h.view.messages.size(), 1);
        EXPECT_EQ(h.view.messages[0].text, c.message);
        EXPECT_EQ(h.view.messages[0].icon, c.icon);
        ExpectAuthorizationFailed(h);
        // The box can appear before the reader has finished, so the test waits up to 5 s for it to
        // end before checking the session.
        EXPECT_TRUE(WaitUntil([&] { return !h.ops.Session().ReaderAlive(); }, 5000));
        EXPECT_FALSE(h.ops.Session().Connected());
    }
}

// The modem never answers the request, so the failure comes from the timer. The box has caption
// "Information" rather than "Tolmar", the timer ends disabled and the modem counts no connection
// at all.
TEST(Authorization, NoAnswerToTheRequestTimesOutOnTheSixthTick)
{
    SimModem modem(1, {"--fault", "sett:silence"});
    OperationsHarness h;
    h.Search();
    h.Authorize();
    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text, "Устройство не отвечает");
    EXPECT_EQ(h.view.messages[0].caption, "Information");
    EXPECT_FALSE(h.view.TimerEnabled());
    ExpectAuthorizationFailed(h);
    EXPECT_EQ(modem.Connections(), 0);
}

// Without a search no line is selected, so the click only asks for a device and points back at the
// search button.
TEST(Authorization, NothingSelected)
{
    OperationsHarness h;
    h.ops.BitBtnIDClick();
    ASSERT_EQ(h.view.messages.size(), 1);
    EXPECT_EQ(h.view.messages[0].text, "Выберите прибор");
    EXPECT_EQ(h.view.StatusText(), "Нажмите 'Поиск устройств'");
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
}

// A modem whose session address drops every packet: the connect gives up after 5 s.
TEST(Authorization, SilentSessionAddressTimesOut)
{
    // The modem is listed at an address that drops every packet and also ignores the request.
    SimModem modem(1, {"--ip", TestNetwork::SilentAddress(), "--fault", "sett:silence"});
    OperationsHarness h;
    h.Search();
    ASSERT_EQ(h.view.list.size(), 1);
    // The line is selected directly on the view rather than through a click.
    h.view.listIndex = 0;
    h.ops.BitBtnIDClick();
    // Any "SETC" starts the login; send one ourselves since the listed address is silent.
    const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(5001);
    ::sendto(peer, "SETC", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(peer);
    // The connect wait is about 5 s, which would give about 50 ticks at 100 ms. More than 30 shows
    // the event loop kept running, while a blocking connect would give almost none.
    int timerEventsDuringConnect = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerEventsDuringConnect; });
    ticker.start(100);
    // The 15 s bound leaves room beyond the connect's 5 s limit.
    ASSERT_TRUE(WaitUntil([&] { return !h.view.messages.isEmpty(); }, 15000));
    EXPECT_EQ(h.view.messages[0].text, "Невозможно создать подключение. Причина:\rConnect timed out.");
    EXPECT_GT(timerEventsDuringConnect, 30); // the window kept running during the wait
    ExpectAuthorizationFailed(h);
}
