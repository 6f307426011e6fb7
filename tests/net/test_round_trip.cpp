// A plain read-back and save, through the real window under mouse and keyboard, must leave a
// modem's settings memory as it was. Modem states with every field at its edges (0, maximum, full
// width, empty) and random values go through search → authorization → save with no edit, and the
// memory afterwards is compared with the memory before; the only differences allowed are the
// values the tool maps by design, listed below.
#include "TestNetwork.h"
#include "WindowDriver.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// The values the tool maps by design, by their offset in the settings memory (modem address 25
// is offset 0): a value held there that the rule matches is written back as the given value. Every
// other byte must come back as it was, serial bytes that are not decimal digits among them
// ("serial not decimal" below).
struct MappedByDesign {
    const char *what;
    int offset;
    bool (*matches)(quint8 held);
    quint8 written;
};
const MappedByDesign kMappedByDesign[] = {
    {"a DHCP flag other than 0 checks DHCP, written as 1", 93, [](quint8 v) { return v != 0; }, 1},
    {"a DNS flag other than 0 checks DNS, written as 1", 94, [](quint8 v) { return v != 0; }, 1},
    {"a protocol code other than 4, 6, 7 selects nothing, written as 6", 145,
     [](quint8 v) { return v != 4 && v != 6 && v != 7; }, 6},
};

struct ModemState {
    QString what;
    QStringList args; // tolmar-simmodem options
    // The window's login; the modem holds the same user and password.
    QString user = QStringLiteral("Admin");
    QString password = QStringLiteral("1");
};

QStringList Args(int dhcp, int dns, const QString &mask, const QString &gateway, int port, const QString &serverIp,
                 int serverPort, const QString &dnsServer, const QString &domain, int sys, int obj, int protocol,
                 const QString &serial, int test)
{
    return {"--dhcp", QString::number(dhcp), "--dns", QString::number(dns), "--mask", mask, "--gateway", gateway,
            "--port", QString::number(port), "--server-ip", serverIp, "--server-port", QString::number(serverPort),
            "--dns-server", dnsServer, "--domain", domain, "--sys", QString::number(sys),
            "--obj", QString::number(obj), "--protocol", QString::number(protocol), "--serial", serial,
            "--test", QString::number(test)};
}

// The addresses are values the simulated modems hold in their memory (mask, gateway, server, DNS
// server): the window shows and writes them back, and nothing is ever sent to them.
QList<ModemState> EdgeStates()
{
    const QString d31(31, QLatin1Char('x')), d32 = QStringLiteral("monitoring-server.example.org.ru");
    return {
        {"all zero", Args(0, 0, "0.0.0.0", "0.0.0.0", 1, "0.0.0.0", 0, "0.0.0.0", "", 0, 0, 4, "00000000", 0)},
        {"all at maximum", Args(1, 1, "255.255.255.255", "255.255.255.255", 65535, "255.255.255.255", 65535,
                                "255.255.255.255", d32, 255, 65535, 7, "99999999", 65535)},
        {"domain of 31 and object number 10000", Args(0, 1, "255.255.255.0", "10.231.0.1", 5000, "10.1.2.3", 4001,
                                                       "10.9.9.9", d31, 1, 10000, 6, "12345678", 60)},
        {"one-letter Cyrillic domain", Args(1, 0, "255.0.0.0", "10.0.0.1", 5000, "192.168.11.3", 5001,
                                             "8.8.8.8", "ж", 100, 12345, 7, "09000001", 120)},
        {"three-digit first serial byte", Args(0, 0, "255.255.255.0", "10.231.0.1", 5000, "1.2.3.4", 1,
                                               "0.0.0.0", "", 7, 9999, 7, "64123456", 1)},
        {"first serial byte 255", Args(0, 0, "255.255.255.0", "10.231.0.1", 5000, "1.2.3.4", 1, "0.0.0.0", "",
                                       7, 65534, 7, "FF000000", 1)},
        {"full-width login", Args(0, 0, "255.255.255.0", "10.231.0.1", 5000, "1.2.3.4", 80, "0.0.0.0",
                                  "сервер.рф", 2, 2, 4, "00000000", 2),
         QStringLiteral("Администратор15"), QStringLiteral("пароль!8")},
        // Values the tool maps: flags other than 0 and 1, protocol codes it does not know.
        {"flags 2 and 255, protocol 0", Args(2, 255, "255.255.255.0", "10.231.0.1", 5000, "1.2.3.4", 80,
                                             "0.0.0.0", "a", 3, 3, 0, "00000000", 3)},
        {"protocol 255", Args(0, 0, "255.255.255.0", "10.231.0.1", 5000, "1.2.3.4", 80, "0.0.0.0", "", 3, 3,
                              255, "00000000", 3)},
        // Serial bytes that are not decimal digits: shown as they are held, and written back so.
        {"serial not decimal", Args(0, 0, "255.255.255.0", "10.231.0.1", 5000, "1.2.3.4", 80, "0.0.0.0", "", 3,
                                    3, 7, "01AB0000", 3)},
    };
}

QList<ModemState> RandomStates(int count)
{
    QRandomGenerator random(20261213);
    const auto address = [&] {
        return QStringLiteral("%1.%2.%3.%4").arg(random.bounded(256)).arg(random.bounded(256))
            .arg(random.bounded(256)).arg(random.bounded(256));
    };
    const auto bcdSerial = [&] {
        QString serial = QStringLiteral("%1").arg(random.bounded(256), 2, 16, QLatin1Char('0'));
        for (int i = 0; i < 6; ++i)
            serial += QChar('0' + random.bounded(10));
        return serial;
    };
    const auto domain = [&] {
        QString text;
        for (int i = random.bounded(33); i > 0; --i)
            text += QChar('a' + random.bounded(26));
        return text;
    };
    QList<ModemState> states;
    for (int i = 0; i < count; ++i) {
        const int protocol = std::array{4, 6, 7}[random.bounded(3)];
        states << ModemState{QStringLiteral("random %1").arg(i),
                             Args(random.bounded(2), random.bounded(2), address(), address(),
                                  1 + random.bounded(65535), address(), random.bounded(65536), address(), domain(),
                                  random.bounded(256), random.bounded(65536), protocol, bcdSerial(),
                                  random.bounded(65536))};
    }
    return states;
}

// What the memory must hold after a save of an unedited read-back.
QByteArray Expected(QByteArray memory)
{
    for (const MappedByDesign &rule : kMappedByDesign)
        if (rule.matches(static_cast<quint8>(memory[rule.offset])))
            memory[rule.offset] = static_cast<char>(rule.written);
    return memory;
}

} // namespace

TEST(RoundTrip, SavingAnUneditedReadBackLeavesTheModemMemoryAsItWas)
{
    QList<ModemState> states = EdgeStates();
    states += RandomStates(6);
    WindowDriver w;
    int host = 0;
    for (const ModemState &state : states) {
        SCOPED_TRACE(state.what.toStdString());
        host = host % 4 + 1;
        SimModem modem(host, state.args + QStringList{"--user", state.user, "--password", state.password});
        ASSERT_TRUE(modem.IsReady());
        const QByteArray before = modem.Memory();
        ASSERT_EQ(before.size(), 152);

        ASSERT_TRUE(w.SearchAndSelectFirst());
        if (w.Find<QLineEdit>("EditLogin")->text() != state.user)
            w.Retype("EditLogin", state.user);
        if (w.Find<QLineEdit>("EditPassword")->text() != state.password)
            w.Retype("EditPassword", state.password);
        ASSERT_EQ(w.ClickAndWaitForBox("BitBtnID"), "Авторизация пройдена успешно");

        // A serial with hex digits, shown as it is held, goes back as held too.
        ASSERT_EQ(w.ClickAndWaitForBox("BitBtnSave"), "Настройки записаны успешно");
        EXPECT_EQ(modem.Memory().toHex(' '), Expected(before).toHex(' '));
    }
}
