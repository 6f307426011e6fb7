// The command-line tool `tolmar` as an operator runs it, against simulated modems in the test
// network: what it prints, its exit status, and what the modems received and hold afterwards.
#include "TestNetwork.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QProcessEnvironment>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("Sekr3t-7");

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs tolmar with the arguments; the password goes through the environment unless told otherwise.
Outcome Tolmar(const QStringList &arguments, const QProcessEnvironment &extra = {}, bool withPassword = true)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TOLMAR_PASSWORD"));
    if (withPassword)
        environment.insert(QStringLiteral("TOLMAR_PASSWORD"), kPassword);
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TOLMAR_CLI_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
    Outcome outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                    QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    EXPECT_FALSE(outcome.out.contains(kPassword));
    EXPECT_FALSE(outcome.err.contains(kPassword));
    return outcome;
}

QJsonArray JsonArray(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    EXPECT_TRUE(document.isArray()) << text.toStdString();
    return document.array();
}

QJsonObject ByMac(const QJsonArray &modems, const QString &mac)
{
    for (const QJsonValue &modem : modems)
        if (modem.toObject().value("mac").toString() == mac)
            return modem.toObject();
    ADD_FAILURE() << "no entry for " << mac.toStdString();
    return {};
}

// Two modems set apart in every discovery field.
const QStringList kFirst = {
    "--mac", "02:00:00:00:01:01", "--mask", "255.255.0.0", "--gateway", "10.231.0.254", "--port", "5100",
    "--server-ip", "10.231.0.77", "--server-port", "7001", "--dhcp", "0", "--dns", "1",
    "--dns-server", "10.231.0.53", "--domain", "сервер.example", "--sys", "7", "--obj", "300",
    "--protocol", "7", "--serial", "05345678", "--test", "120", "--password", kPassword};
const QStringList kSecond = {
    "--mac", "02:00:00:00:02:0A", "--mask", "255.255.255.0", "--gateway", "10.231.0.1", "--port", "5000",
    "--server-ip", "192.168.1.100", "--server-port", "4001", "--dhcp", "1", "--dns", "0",
    "--dns-server", "0.0.0.0", "--domain", "", "--sys", "255", "--obj", "65535",
    "--protocol", "4", "--serial", "99123456", "--test", "60", "--password", kPassword};

void ExpectFirstDiscovery(const QJsonObject &m)
{
    EXPECT_EQ(m.value("ip").toString(), TestNetwork::ModemAddress(1));
    EXPECT_EQ(m.value("mask").toString(), "255.255.0.0");
    EXPECT_EQ(m.value("gateway").toString(), "10.231.0.254");
    EXPECT_EQ(m.value("port").toInt(), 5100);
    EXPECT_EQ(m.value("server-ip").toString(), "10.231.0.77");
    EXPECT_EQ(m.value("server-port").toInt(), 7001);
    EXPECT_EQ(m.value("dhcp").toBool(), false);
    EXPECT_EQ(m.value("dns").toBool(), true);
    EXPECT_EQ(m.value("dns-server").toString(), "10.231.0.53");
    EXPECT_EQ(m.value("domain").toString(), "сервер.example");
}

} // namespace

TEST(Cli, DiscoverListsEveryAnswerInEachFormat)
{
    SimModem first(1, kFirst);
    SimModem second(2, kSecond);
    const Outcome json = Tolmar({"discover", "--timeout", "1", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonArray modems = JsonArray(json.out);
    ASSERT_EQ(modems.size(), 2);
    ExpectFirstDiscovery(ByMac(modems, "02:00:00:00:01:01"));
    const QJsonObject m = ByMac(modems, "02:00:00:00:02:0A");
    EXPECT_EQ(m.value("ip").toString(), TestNetwork::ModemAddress(2));
    EXPECT_EQ(m.value("dhcp").toBool(), true);
    EXPECT_EQ(m.value("dns").toBool(), false);
    EXPECT_EQ(m.value("domain").toString(), "");
    EXPECT_FALSE(m.contains("obj")); // object data only come with a read

    const Outcome csv = Tolmar({"discover", "--timeout", "1", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0);
    const QStringList lines = csv.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "mac,ip,mask,gateway,port,server-ip,server-port,dhcp,dns,dns-server,domain");
    EXPECT_TRUE(lines.contains("02:00:00:00:01:01," + TestNetwork::ModemAddress(1) +
                               ",255.255.0.0,10.231.0.254,5100,10.231.0.77,7001,0,1,10.231.0.53,сервер.example"));

    const Outcome table = Tolmar({"discover", "--timeout", "1", "--interface", "eth0"});
    ASSERT_EQ(table.exitCode, 0);
    EXPECT_EQ(table.out.trimmed().split('\n').size(), 3);
    EXPECT_TRUE(table.out.startsWith("mac  "));
    // Nothing but the search: no modem was asked to log in.
    EXPECT_EQ(first.Connections() + second.Connections(), 0);
}

// Four modems at once: two answer, one refuses the password, one never answers the authorization
// request; each is reported on its own and the status says that not all succeeded.
TEST(Cli, ReadManyModemsWithTheirOwnOutcomes)
{
    SimModem first(1, kFirst);
    SimModem second(2, kSecond);
    SimModem refusing(3, {"--mac", "02:00:00:00:03:03", "--fault", "login:refuse"});
    SimModem silent(4, {"--mac", "02:00:00:00:04:04", "--fault", "sett:silence"});
    const Outcome read = Tolmar({"read", "02:00:00:00:01:01", TestNetwork::ModemAddress(2), "02-00-00-00-03-03",
                                 TestNetwork::ModemAddress(4), "--format", "json", "--verbose"});
    EXPECT_EQ(read.exitCode, 1) << read.err.toStdString();
    const QJsonArray modems = JsonArray(read.out);
    ASSERT_EQ(modems.size(), 2);
    const QJsonObject a = ByMac(modems, "02:00:00:00:01:01");
    ExpectFirstDiscovery(a);
    EXPECT_EQ(a.value("sys").toInt(), 7);
    EXPECT_EQ(a.value("obj").toInt(), 300);
    EXPECT_EQ(a.value("protocol").toInt(), 7);
    EXPECT_EQ(a.value("serial").toString(), "05345678");
    EXPECT_EQ(a.value("test-period").toInt(), 120);
    const QJsonObject b = ByMac(modems, "02:00:00:00:02:0A");
    EXPECT_EQ(b.value("sys").toInt(), 255);
    EXPECT_EQ(b.value("obj").toInt(), 65535);
    EXPECT_EQ(b.value("protocol").toInt(), 4);
    EXPECT_EQ(b.value("serial").toString(), "153123456"); // a first byte above 99 has three digits
    EXPECT_EQ(b.value("test-period").toInt(), 60);

    EXPECT_TRUE(read.err.contains("02:00:00:00:03:03 (" + TestNetwork::ModemAddress(3) + "): login refused"))
        << read.err.toStdString();
    EXPECT_TRUE(read.err.contains("02:00:00:00:04:04 (" + TestNetwork::ModemAddress(4) +
                                  "): no answer to the authorization request"));
    // The exchange as the window has it, and the verbose trace with the password hidden.
    EXPECT_EQ(first.ReceivedLines(), (QList<QByteArray>{"P58Admin" + kPassword.toLatin1(), QByteArray("R\x0A\x00\xA7", 4)}));
    EXPECT_TRUE(read.err.contains("02:00:00:00:01:01  -> P login Admin ***"));
    EXPECT_TRUE(read.err.contains("02:00:00:00:01:01  <- PACCGAR"));
    EXPECT_EQ(silent.Connections(), 0);

    QTemporaryDir dir;
    QFile passwordFile(dir.filePath("password"));
    ASSERT_TRUE(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write(kPassword.toUtf8() + "\n");
    passwordFile.close();
    const Outcome ini = Tolmar({"read", TestNetwork::ModemAddress(1), "--format", "ini", "--password-file",
                                passwordFile.fileName()}, {}, false);
    ASSERT_EQ(ini.exitCode, 0) << ini.err.toStdString();
    EXPECT_TRUE(ini.out.startsWith("[02:00:00:00:01:01]\nip=" + TestNetwork::ModemAddress(1) + "\n"));
    EXPECT_TRUE(ini.out.contains("\nserver-port=7001\n"));
    EXPECT_TRUE(ini.out.contains("\ntest-period=120\n"));
}

// Bad input is refused before any modem is touched, with a message and status 2.
TEST(Cli, BadInputTouchesNoModem)
{
    SimModem modem(1, kFirst);
    const QByteArray memory = modem.Memory();
    const QString mac = "02:00:00:00:01:01";
    QTemporaryDir dir;
    const auto file = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    };
    struct Case {
        QStringList arguments;
        QString message;
        bool withPassword = true;
    } cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"read", "10.231.0.300"}, "'10.231.0.300' is neither a MAC address nor an IPv4 address"},
        {{"read"}, "no target"},
        {{"read", "02:00:00:00:09:09", "--timeout", "1"}, "02:00:00:00:09:09: not found by the search"},
        {{"read", mac, "--password", "x"}, "never taken from the command line"},
        {{"read", mac}, "no password", false},
        {{"read", mac, "--format", "xml"}, "unknown format 'xml'"},
        {{"discover", "--interface", "nosuch0"}, "no network interface 'nosuch0'"},
        {{"write", mac}, "nothing to write"},
        {{"write", mac, "--set", "colour=red"}, "unknown field 'colour'"},
        {{"write", mac, "--set", "server-port=65536"}, "server-port: '65536' is not a port number 0-65535"},
        {{"write", mac, "--set", "obj=65536"}, "obj: '65536' is not a number 0-65535"},
        {{"write", mac, "--set", "sys=256"}, "sys: '256' is not a number 0-255"},
        {{"write", mac, "--set", "domain=" + QString(33, 'd')}, "is 33 bytes long in code page 1251; the modem holds at most 32"},
        {{"write", mac, "--set", "domain=сервер.日本"}, "holds '日', a character outside code page 1251"},
        {{"write", mac, "--set", "server-ip=10.0.0.256"}, "server-ip: '10.0.0.256' is not an IPv4 address"},
        {{"write", mac, "--set", "protocol=5"}, "protocol: '5' is not a protocol code"},
        {{"write", mac, "--set", "serial=1234567A"}, "serial: '1234567A' is not a serial number of eight digits"},
        {{"write", mac, "--set", "dhcp=maybe"}, "dhcp: 'maybe' is not 0 or 1"},
        {{"write", mac, "--set", "obj"}, "'obj' is not field=value"},
        {{"write", mac, "--from", file("array.json", "[1]")}, "array.json: not an object of fields"},
        {{"apply", file("cut.json", R"({"defaults": {"obj": 1)")}, "cut.json: not valid JSON at byte"},
        {{"apply", file("key.json", R"({"default": {"obj": 1}})")}, "key.json: unknown key 'default'"},
        {{"apply", file("range.json", R"({"modems": {"02:00:00:00:01:01": {"server-port": 99999}}})")},
         "range.json: 02:00:00:00:01:01: server-port: '99999' is not a port number 0-65535"},
        {{"apply", file("mac.json", R"({"modems": {"10.231.0.11": {"obj": 1}}})")}, "'10.231.0.11' is not a MAC address"},
        {{"firmware", mac, dir.filePath("missing.dat")}, "missing.dat not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = Tolmar(c.arguments, {}, c.withPassword);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(modem.Connections(), 0);
    EXPECT_EQ(modem.Memory(), memory);
}

TEST(Cli, PortTakenByAnotherProgram)
{
    QUdpSocket window;
    ASSERT_TRUE(window.bind(QHostAddress::AnyIPv4, 5001, QAbstractSocket::DontShareAddress));
    const Outcome outcome = Tolmar({"discover", "--timeout", "1"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(outcome.err.contains("UDP port 5001 is in use: the window (tolmar-config) or another tolmar may be running"))
        << outcome.err.toStdString();
}

namespace {

struct Patch {
    int offset; // in the memory from modem address 25
    QByteArray bytes;
};

QByteArray Patched(QByteArray memory, const QList<Patch> &patches)
{
    for (const Patch &patch : patches)
        memory.replace(patch.offset, patch.bytes.size(), patch.bytes);
    return memory;
}

QList<QByteArray> LinesStartingWith(const SimModem &modem, char letter)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : modem.ReceivedLines())
        if (line.startsWith(letter))
            lines << line;
    return lines;
}

} // namespace

TEST(Cli, WriteChangesOnlyTheNamedFieldsOnEveryModem)
{
    SimModem first(1, kFirst);
    SimModem second(2, kSecond);
    const QByteArray firstBefore = first.Memory();
    const QByteArray secondBefore = second.Memory();
    ASSERT_EQ(firstBefore.size(), 152);
    const QStringList changes = {"--set", "server-ip=10.231.0.99", "--set", "server-port=65535",
                                 "--set", "domain=новый.example", "--set", "obj=65535"};

    const Outcome dry = Tolmar(QStringList{"write", "--all", "--timeout", "1", "--dry-run"} + changes);
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains("02:00:00:00:01:01 would change: server-ip: 10.231.0.77 -> 10.231.0.99; "
                                 "server-port: 7001 -> 65535; domain: сервер.example -> новый.example; obj: 300 -> 65535\n"))
        << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains("02:00:00:00:02:0A would change: server-ip: 192.168.1.100 -> 10.231.0.99; "
                                 "server-port: 4001 -> 65535; domain:  -> новый.example\n"));
    EXPECT_EQ(first.Memory(), firstBefore);
    EXPECT_EQ(second.Memory(), secondBefore);
    EXPECT_TRUE(LinesStartingWith(first, 'W').isEmpty());
    EXPECT_TRUE(LinesStartingWith(second, 'W').isEmpty());

    const Outcome write = Tolmar(QStringList{"write", "--all", "--timeout", "1"} + changes);
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    EXPECT_TRUE(write.out.contains("02:00:00:00:01:01 written: server-ip: 10.231.0.77 -> 10.231.0.99;"));
    const QList<Patch> common = {{23, QByteArray("10.231.0.99\0\0\0\0", 15)}, {38, "65535"},
                                 {110, QByteArray("\xED\xEE\xE2\xFB\xE9.example") + QByteArray(19, '\0')}};
    EXPECT_EQ(first.Memory().toHex(' '), Patched(firstBefore, common + QList<Patch>{{143, "\xFF\xFF"}}).toHex(' '));
    EXPECT_EQ(second.Memory().toHex(' '), Patched(secondBefore, common).toHex(' '));
    const QList<QByteArray> frames = LinesStartingWith(first, 'W');
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].left(4), QByteArray("\x57\x64\x00\x19", 4));
    EXPECT_EQ(frames[1].left(4), QByteArray("\x57\x34\x00\x7D", 4));
    EXPECT_EQ(first.ReceivedLines().last(), "S");

}

// Changes from a file; a value the modem already holds sends nothing.
TEST(Cli, WriteFromFileAndNothingForValuesAlreadyHeld)
{
    SimModem modem(1, kFirst);
    const QByteArray before = modem.Memory();
    QTemporaryDir dir;
    QFile file(dir.filePath("changes.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"mac": "ignored", "dns": false, "test-period": 65535, "sys": "9"})");
    file.close();
    const Outcome fromFile = Tolmar({"write", "02:00:00:00:01:01", "--from", file.fileName(), "--verbose"});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    EXPECT_EQ(fromFile.out, "02:00:00:00:01:01 written: dns: 1 -> 0; sys: 7 -> 9; test-period: 120 -> 65535\n");
    // The first frame carries the password: the trace shows frames by their headers only.
    EXPECT_TRUE(fromFile.err.contains("-> W frame 1: 100 bytes at address 25\n")) << fromFile.err.toStdString();
    EXPECT_TRUE(fromFile.err.contains("<- RESETOK\n"));
    EXPECT_EQ(modem.Memory().toHex(' '),
              Patched(before, {{94, QByteArray(1, '\0')}, {142, "\x09"}, {150, "\xFF\xFF"}}).toHex(' '));

    const int frames = LinesStartingWith(modem, 'W').size();
    const Outcome same = Tolmar({"write", "02:00:00:00:01:01", "--set", "server-port=7001", "--set", "dhcp=off"});
    ASSERT_EQ(same.exitCode, 0);
    EXPECT_EQ(same.out, "02:00:00:00:01:01 unchanged\n");
    EXPECT_EQ(LinesStartingWith(modem, 'W').size(), frames);
}

TEST(Cli, WriteFailuresAreReportedPerModem)
{
    struct Case {
        QStringList options;
        QString message;
        int framesStored;
    } cases[] = {
        {{"--fault", "frame1:refuse"}, "the modem refused write frame 1 (R/W_ERROR)", 0},
        {{"--fault", "frame2:silence"}, "no acknowledgement of write frame 2", 1},
        {{"--fault", "commit:silence"}, "no answer to the commit", 2},
        {{"--fault", "read:close"}, "the modem closed the connection", 0},
        // A protocol code the window does not offer would be written as 6.
        {{"--protocol", "5"}, "writing would also change protocol: 5 -> 6; name it with --set to go ahead", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        SimModem modem(1, kFirst + c.options);
        SimModem other(2, kSecond);
        const QByteArray before = modem.Memory();
        const Outcome outcome = Tolmar({"write", TestNetwork::ModemAddress(1), TestNetwork::ModemAddress(2),
                                        "--set", "server-port=7002"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.err.contains("02:00:00:00:01:01 (" + TestNetwork::ModemAddress(1) + "): " + c.message))
            << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, "02:00:00:00:02:0A written: server-port: 4001 -> 7002\n");
        const QByteArray expected = c.framesStored == 0 ? before : Patched(before, {{38, QByteArray("7002\0", 5)}});
        EXPECT_EQ(modem.Memory().toHex(' '), expected.toHex(' '));
    }
}

// A fleet written from a profile, two at a time: the summary has one row per modem with its
// outcome, one line per failure goes to stderr, and the status says that not all succeeded.
TEST(Cli, ApplyWritesTheProfileAndSummarises)
{
    SimModem first(1, kFirst);
    SimModem second(2, kSecond);
    SimModem refusing(3, {"--mac", "02:00:00:00:03:03", "--fault", "login:refuse"});
    SimModem rwError(4, {"--mac", "02:00:00:00:04:04", "--fault", "frame1:refuse", "--password", kPassword});
    const QByteArray firstBefore = first.Memory();
    const QByteArray secondBefore = second.Memory();
    const QByteArray rwErrorBefore = rwError.Memory();
    QTemporaryDir dir;
    QFile profile(dir.filePath("fleet.json"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"defaults": {"server-ip": "10.231.0.200", "server-port": 4100},
                      "modems": {"02:00:00:00:02:0a": {"server-port": "4200", "obj": 42},
                                 "02:00:00:00:09:09": {"obj": 1}}})");
    profile.close();

    const Outcome apply = Tolmar({"apply", profile.fileName(), "--jobs", "2", "--timeout", "1"});
    EXPECT_EQ(apply.exitCode, 1);
    const QStringList rows = apply.out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 7) << apply.out.toStdString();
    EXPECT_TRUE(rows[0].startsWith("mac "));
    const auto row = [&](const QString &mac) {
        for (const QString &r : rows)
            if (r.startsWith(mac))
                return r.simplified();
        return QString();
    };
    EXPECT_TRUE(row("02:00:00:00:01:01").contains(" written ")) << apply.out.toStdString();
    EXPECT_TRUE(row("02:00:00:00:01:01").endsWith("server-ip: 10.231.0.77 -> 10.231.0.200; server-port: 7001 -> 4100"));
    EXPECT_TRUE(row("02:00:00:00:02:0A").endsWith("server-ip: 192.168.1.100 -> 10.231.0.200; server-port: 4001 -> 4200; obj: 65535 -> 42"));
    EXPECT_TRUE(row("02:00:00:00:03:03").contains(" FAILED ") && row("02:00:00:00:03:03").contains("login refused"));
    EXPECT_TRUE(row("02:00:00:00:04:04").endsWith("the modem refused write frame 1 (R/W_ERROR)"));
    EXPECT_EQ(row("02:00:00:00:09:09"), "02:00:00:00:09:09 FAILED not found by the search");
    EXPECT_EQ(rows.last(), "5 modems, 2 succeeded, 3 failed");
    EXPECT_EQ(apply.err.count("tolmar: "), 3) << apply.err.toStdString();

    const QByteArray serverIp("10.231.0.200\0\0\0", 15);
    EXPECT_EQ(first.Memory().toHex(' '), Patched(firstBefore, {{23, serverIp}, {38, "4100"}}).toHex(' '));
    EXPECT_EQ(second.Memory().toHex(' '),
              Patched(secondBefore, {{23, serverIp}, {38, "4200"}, {143, QByteArray("\x2A\x00", 2)}}).toHex(' '));
    EXPECT_EQ(rwError.Memory(), rwErrorBefore);
    EXPECT_EQ(refusing.Connections(), 1);
}

// The boot request, "REBOOT" and the TFTP client per modem: one modem's server takes the file, the
// other's refuses it.
TEST(Cli, FirmwareUploadsPerModem)
{
    QTemporaryDir local;
    QByteArray firmware;
    for (int i = 0; i < 40000; ++i)
        firmware.append(static_cast<char>((i * 31) ^ (i >> 8)));
    QFile file(local.filePath("прошивка 2.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(firmware);
    file.close();
    SimModem served(1, {"--mac", "02:00:00:00:01:01", "--password", kPassword});
    TftpServer server(1);
    SimModem unserved(2, {"--mac", "02:00:00:00:02:02", "--password", kPassword});
    TftpServer refusing(2, false);

    const Outcome outcome = Tolmar({"firmware", "02:00:00:00:01:01", "02:00:00:00:02:02", file.fileName()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "02:00:00:00:01:01 updated\n");
    EXPECT_TRUE(outcome.err.contains("02:00:00:00:02:02 (" + TestNetwork::ModemAddress(2) + "): the TFTP upload failed (atftp exited with"))
        << outcome.err.toStdString();
    QFile stored(QDir(server.Directory()).filePath("прошивка 2.dat"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == firmware);
    for (const SimModem *modem : {&served, &unserved})
        EXPECT_TRUE(modem->ReceivedLines().contains(QByteArray("\x42\x0A\x00\xA7", 4)));
}

// A modem that announces an address this computer has no route to: its job ends at once with the
// socket's error, and the tool does not wait for the jobs that never started waiting.
TEST(Cli, AnnouncedAddressWithoutRoute)
{
    SimModem modem(1, {"--ip", "192.0.2.1", "--mac", "02:00:00:00:01:01"});
    ASSERT_TRUE(modem.IsReady());
    const Outcome read = Tolmar({"read", "192.0.2.1"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(read.err.contains("02:00:00:00:01:01 (192.0.2.1): cannot send the authorization request: "))
        << read.err.toStdString();
}
