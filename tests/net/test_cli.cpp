// The command-line tool `tolmar` as an operator runs it, against simulated modems in the test
// network: what it prints, its exit status, and what the modems received and hold afterwards.
#include "CliProcess.h"
#include "TestNetwork.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Two modems set apart in every discovery field.
const QStringList kFirst = {
    "--mac", "02:00:00:00:01:01", "--mask", "255.255.0.0", "--gateway", "10.231.0.254", "--port", "5100",
    "--server-ip", "10.231.0.77", "--server-port", "7001", "--dhcp", "0", "--dns", "1",
    "--dns-server", "10.231.0.53", "--domain", "сервер.example", "--sys", "7", "--obj", "300",
    "--protocol", "7", "--serial", "05345678", "--test", "120", "--password", kPassword};
const QStringList kSecond = {
    "--mac", "02:00:00:00:02:0A", "--mask", "255.255.255.0", "--gateway", "10.231.0.1", "--port", "5000",
    "--server-ip", "10.231.0.100", "--server-port", "4001", "--dhcp", "1", "--dns", "0",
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
    EXPECT_EQ(lines[0], "mac,ip,mask,gateway,port,server-ip,server-port,dhcp,dns,dns-server,domain,shared-address");
    EXPECT_TRUE(lines.contains("02:00:00:00:01:01," + TestNetwork::ModemAddress(1) +
                               ",255.255.0.0,10.231.0.254,5100,10.231.0.77,7001,0,1,10.231.0.53,сервер.example,0"));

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
    ASSERT_EQ(modems.size(), 4);
    // The modems not read close the array, as results.
    EXPECT_EQ(modems[2].toObject().value("result").toString(), "failed");
    EXPECT_EQ(modems[3].toObject().value("result").toString(), "failed");
    EXPECT_EQ(ByMac(modems, "02:00:00:00:03:03").value("error").toString(), "login refused (PERROR): wrong user name or password");
    EXPECT_EQ(ByMac(modems, "02:00:00:00:04:04").value("ip").toString(), TestNetwork::ModemAddress(4));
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

    // As a profile, the output leaves the modems not read out, and says so.
    QTemporaryDir dir;
    const Outcome diff = Tolmar({"diff", WrittenFile(dir, "site.json", read.out.toUtf8()), "--timeout", "1"});
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString() << diff.err.toStdString();
    EXPECT_TRUE(diff.err.contains("02:00:00:00:03:03 is left out: it was not read (login refused")) << diff.err.toStdString();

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
        {{"read", mac, "--interface", "eth0", "--interface", "nosuch0"}, "no network interface 'nosuch0'"},
        {{"discover", "--broadcast", "10.231.0"}, "--broadcast: '10.231.0' is not an IPv4 address"},
        {{"read", mac, "--broadcast", "02:00:00:00:01:01"}, "--broadcast: '02:00:00:00:01:01' is not an IPv4 address"},
        {{"discover", "--repeat", "0"}, "--repeat: '0' is not a number 1-20"},
        {{"write", mac, "--set", "obj=1", "--wait", "-1"}, "--wait: '-1' is not a number of seconds 0-3600"},
        {{"write", mac}, "nothing to write"},
        {{"write", mac, "--set", "colour=red"}, "unknown field 'colour'"},
        {{"write", mac, "--set", "server-port=65536"}, "server-port: '65536' is not a port number 0-65535"},
        {{"write", mac, "--set", "obj=65536"}, "obj: '65536' is not a number 0-65535"},
        {{"write", mac, "--set", "sys=256"}, "sys: '256' is not a number 0-255"},
        {{"write", mac, "--set", "domain=" + QString(33, 'd')}, "is 33 bytes long in code page 1251; the modem holds at most 32"},
        {{"write", mac, "--set", "domain=сервер.日本"}, "holds '日', a character outside code page 1251"},
        {{"write", mac, "--set", "server-ip=10.0.0.256"}, "server-ip: '10.0.0.256' is not an IPv4 address"},
        {{"write", mac, "--set", "obj=5", "--set", "obj=6"}, "obj is given twice: obj=5 and obj=6"},
        {{"apply", file("true.json", R"({"modems": {"02:00:00:00:01:01": {"obj": true}}})")},
         "true.json: 02:00:00:00:01:01: obj: true is not a value of this field"},
        {{"apply", file("twice.json", R"({"modems": {"02:00:00:00:01:01": {"obj": 1}, "02-00-00-00-01-01": {"obj": 2}}})")},
         "a second entry for 02:00:00:00:01:01: '02-00-00-00-01-01' and '02:00:00:00:01:01' name the same modem"},
        {{"write", mac, "--set", "serial=1234567G"}, "serial: '1234567G' is not a serial number"},
        {{"write", mac, "--set", "dhcp=maybe"}, "dhcp: 'maybe' is not 0 or 1"},
        {{"write", mac, "--set", "obj"}, "'obj' is not field=value"},
        {{"write", mac, "--from", file("array.json", "[1]")}, "array.json: not an object of fields"},
        {{"apply", file("cut.json", R"({"defaults": {"obj": 1)")}, "cut.json: not valid JSON at byte"},
        {{"apply", file("key.json", R"({"default": {"obj": 1}})")}, "key.json: unknown key 'default'"},
        {{"apply", file("range.json", R"({"modems": {"02:00:00:00:01:01": {"server-port": 99999}}})")},
         "range.json: 02:00:00:00:01:01: server-port: '99999' is not a port number 0-65535"},
        {{"apply", file("mac.json", R"({"modems": {"10.231.0.11": {"obj": 1}}})")}, "'10.231.0.11' is not a MAC address"},
        {{"firmware", mac, dir.filePath("missing.dat")}, "missing.dat not found"},
        {{"firmware", mac, file("empty.dat", "")}, "empty.dat is empty"},
        // A file of [MAC] sections gives each modem its own values, and nothing to any other.
        {{"write", "--all", "--from", file("before.ini", "obj=1\n[02:00:00:00:01:01]\nobj=2\n")},
         "before.ini:2: field lines before the first [MAC] section would go to every modem; for values over a "
         "fleet, use tolmar apply"},
        {{"write", "--from", file("twice.ini", "[02:00:00:00:01:01]\nobj=1\n[02-00-00-00-01-01]\nobj=2\n")},
         "twice.ini:3: a second section for 02:00:00:00:01:01"},
        {{"write", "--from", file("name.ini", "[10.231.0.11]\nobj=1\n")}, "name.ini:1: a section is named by its modem's MAC"},
        {{"write", "--from", file("empty.ini", "[02:00:00:00:01:01]\n[02:00:00:00:02:02]\nobj=1\n")},
         "empty.ini: the section of 02:00:00:00:01:01 changes nothing"},
        {{"write", "--from", file("one.ini", "[02:00:00:00:01:01]\nobj=1\n"), "--set", "sys=2"},
         "--set cannot go with a file of [MAC] sections"},
        {{"write", "02:00:00:00:02:02", "--from", file("other.ini", "[02:00:00:00:01:01]\nobj=1\n")},
         "02:00:00:00:02:02: " + dir.filePath("other.ini") + " has no section for it"},
        {{"apply", file("nolist.json", R"({"defaults": {"obj": 1}})")},
         "nolist.json lists no modem: list them under \"modems\", or say \"all\": true (or --all)"},
        {{"apply", file("both.json", R"({"defaults": {"obj": 1}, "all": true, "listed-only": true})")},
         "both.json: \"all\" and \"listed-only\" contradict each other"},
        // A new login is checked as the login is, before anything is sent.
        {{"write", mac, "--new-user", QString(16, 'u')}, "the new login: the user name is too long: at most 15 bytes"},
        {{"write", mac, "--new-password-file", file("long.pw", "123456789\n")}, "the new login: the password is too long: at most 8 bytes"},
        {{"apply", file("p.json", R"({"defaults": {"obj": 1}, "all": true})"), "--new-user", "Опер日"},
         "the new login: the user name holds a character outside code page 1251"},
        {{"write", mac, "--password-file", "-", "--new-password-file", "-"},
         "--password-file - and --new-password-file - cannot both read standard input"},
        {{"write", mac, "--new-user", "Ops", "--set", "port=5001"}, "a new login cannot go with a change of port"},
        {{"read", mac, "--quiet", "--verbose"}, "--quiet and --verbose contradict each other"},
        {{"firmware", mac, file("fw.dat", "x"), "--upload-timeout", "0"}, "--upload-timeout: '0' is not a number of seconds"},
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
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_TRUE(outcome.err.contains("UDP port 5001 is in use: the window (tolmar-config) or another tolmar may be running"))
        << outcome.err.toStdString();
}

namespace {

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
    EXPECT_TRUE(dry.out.contains("02:00:00:00:02:0A would change: server-ip: 10.231.0.100 -> 10.231.0.99; "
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
    const QStringList held = {"write", "02:00:00:00:01:01", "--set", "server-port=7001", "--set", "dhcp=off"};
    const Outcome dry = Tolmar(held + QStringList{"--dry-run"});
    EXPECT_EQ(dry.out, "02:00:00:00:01:01 unchanged\n"); // as the real run says
    const Outcome same = Tolmar(held);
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
                                 "02:00:00:00:09:09": {"obj": 1}},
                      "all": true})");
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
    EXPECT_TRUE(row("02:00:00:00:02:0A").endsWith("server-ip: 10.231.0.100 -> 10.231.0.200; server-port: 4001 -> 4200; obj: 65535 -> 42"));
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
// socket's error, and the tool does not wait for the jobs that never started waiting. The address is
// one of the documentation range, and the test's own tool namespace has no route to it: the send
// fails inside that namespace and nothing leaves it.
TEST(Cli, AnnouncedAddressWithoutRoute)
{
    SimModem modem(1, {"--ip", "192.0.2.1", "--mac", "02:00:00:00:01:01"});
    ASSERT_TRUE(modem.IsReady());
    const Outcome read = Tolmar({"read", "192.0.2.1"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(read.err.contains("02:00:00:00:01:01 (192.0.2.1): cannot send the authorization request: "))
        << read.err.toStdString();
}

// A modem that announces the address of a host with nothing on the modems' port: the host answers
// its authorization request with an ICMP error, which must neither fail another modem's request nor
// keep the tool busy; the modem itself gets no answer.
TEST(Cli, PortUnreachableFailsOnlyItsModem)
{
    SimModem misplaced(1, {"--ip", TestNetwork::ModemAddress(2), "--mac", "02:00:00:00:01:01", "--password", kPassword});
    SimModem modem(3, {"--mac", "02:00:00:00:03:03", "--password", kPassword});
    const Outcome read = Tolmar({"read", "02:00:00:00:01:01", "02:00:00:00:03:03", "--format", "json"});
    EXPECT_EQ(read.exitCode, 1) << read.err.toStdString();
    const QJsonArray modems = JsonArray(read.out);
    ASSERT_EQ(modems.size(), 2);
    EXPECT_EQ(modems[0].toObject().value("mac").toString(), "02:00:00:00:03:03");
    EXPECT_EQ(modems[0].toObject().value("obj").toInt(), 1);
    EXPECT_EQ(modems[1].toObject().value("error").toString(), "no answer to the authorization request");
    EXPECT_TRUE(read.err.contains("02:00:00:00:01:01 (" + TestNetwork::ModemAddress(2) +
                                  "): no answer to the authorization request"))
        << read.err.toStdString();
    EXPECT_EQ(misplaced.Connections(), 0);
}

namespace {

bool SentAuthorizationRequest(const SimModem &modem)
{
    const QList<QByteArray> datagrams = modem.ReceivedDatagrams();
    return std::any_of(datagrams.begin(), datagrams.end(), [](const QByteArray &d) { return d.startsWith("SETT"); });
}

// The rows of apply's summary table by MAC, each with its cells' spaces run together.
QMap<QString, QString> SummaryRows(const QString &out)
{
    QMap<QString, QString> rows;
    for (const QString &line : out.split('\n'))
        if (line.startsWith("02:"))
            rows.insert(line.left(17), line.simplified());
    return rows;
}

} // namespace

// Modems fresh from the factory all announce one address. The tool lists and marks them, and sends
// them nothing: whichever answered for the address would take the other's exchange. A modem that
// answers the search twice with other data is still one modem.
TEST(Cli, ModemsSharingAnAddressAreMarkedAndLeftAlone)
{
    const QString a = "02:00:00:00:01:01", b = "02:00:00:00:02:02", c = "02:00:00:00:03:03";
    SimModem first(1, {"--mac", a, "--password", kPassword});
    SimModem twin(2, {"--mac", b, "--ip", TestNetwork::ModemAddress(1), "--password", kPassword});
    SimModem own(3, {"--mac", c, "--password", kPassword});
    const QString shared = TestNetwork::ModemAddress(1);
    {
        SimModem ownAgain(4, {"--mac", c, "--ip", TestNetwork::ModemAddress(3), "--server-port", "4999"});
        const Outcome json = Tolmar({"discover", "--timeout", "1", "--format", "json"});
        ASSERT_EQ(json.exitCode, 0);
        const QJsonArray modems = JsonArray(json.out);
        EXPECT_EQ(modems.size(), 3) << json.out.toStdString();
        EXPECT_TRUE(ByMac(modems, a).value("shared-address").toBool());
        EXPECT_TRUE(ByMac(modems, b).value("shared-address").toBool());
        EXPECT_FALSE(ByMac(modems, c).value("shared-address").toBool());
        EXPECT_TRUE(json.err.contains("warning: " + shared + " is announced by 2 modems (")) << json.err.toStdString();
        EXPECT_TRUE(json.err.contains(a) && json.err.contains(b) && !json.err.contains(c));
        const Outcome table = Tolmar({"discover", "--timeout", "1"});
        EXPECT_TRUE(table.out.section('\n', 0, 0).endsWith("shared-address"));
    }

    const QByteArray firstBefore = first.Memory(), twinBefore = twin.Memory(), ownBefore = own.Memory();
    const Outcome write = Tolmar({"write", "--all", "--timeout", "1", "--set", "server-port=4100"});
    EXPECT_EQ(write.exitCode, 1);
    EXPECT_EQ(write.out, c + " written: server-port: 4001 -> 4100\n");
    for (const QString &mac : {a, b}) {
        const QString line = write.err.section(mac + " (" + shared + "): ", 1, 1).section('\n', 0, 0);
        EXPECT_TRUE(line.startsWith(shared + " is announced by 2 modems (")) << write.err.toStdString();
        EXPECT_TRUE(line.contains(a) && line.contains(b) && line.contains("connect them one at a time"));
    }
    EXPECT_EQ(own.Memory().toHex(' '), Patched(ownBefore, {{38, "4100"}}).toHex(' '));
    for (const SimModem *modem : {&first, &twin}) {
        EXPECT_EQ(modem->Connections(), 0);
        EXPECT_FALSE(SentAuthorizationRequest(*modem));
    }
    EXPECT_EQ(first.Memory(), firstBefore);
    EXPECT_EQ(twin.Memory(), twinBefore);

    // Named by their common address, both fail the same way; the other target is read.
    const Outcome read = Tolmar({"read", shared, c, "--format", "json"});
    EXPECT_EQ(read.exitCode, 1);
    const QJsonArray modems = JsonArray(read.out);
    ASSERT_EQ(modems.size(), 3);
    EXPECT_EQ(modems[0].toObject().value("mac").toString(), c);
    for (const QString &mac : {a, b})
        EXPECT_EQ(ByMac(modems, mac).value("result").toString(), "failed");
    EXPECT_TRUE(read.err.contains(a + " (" + shared + "): " + shared + " is announced by 2 modems"));
    EXPECT_TRUE(read.err.contains(b + " (" + shared + "): " + shared + " is announced by 2 modems"));
    EXPECT_EQ(first.Connections() + twin.Connections(), 0);
}

// A modem that puts "SETC" into one datagram with its discovery reply: as in the window, the datagram
// is an answer to the search and then the authorization answer.
TEST(Cli, AuthorizationAnswerInsideADiscoveryReply)
{
    SimModem modem(1, kFirst + QStringList{"--fault", "sett:merged"});
    const Outcome read = Tolmar({"read", "02:00:00:00:01:01", "--format", "json"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_EQ(ByMac(JsonArray(read.out), "02:00:00:00:01:01").value("obj").toInt(), 300);
    EXPECT_EQ(modem.ReceivedLines(), (QList<QByteArray>{"P58Admin" + kPassword.toLatin1(), QByteArray("R\x0A\x00\xA7", 4)}));
}

// A file of [MAC] sections, as read --format ini prints them: each section goes to its own modem and
// no other, even with --all. One address for two modems is refused before any is touched.
TEST(Cli, WriteFromSectionsGivesEachModemItsOwnValues)
{
    SimModem first(1, kFirst);
    SimModem second(2, kSecond);
    SimModem other(3, {"--mac", "02:00:00:00:03:03", "--password", kPassword});
    const QByteArray firstBefore = first.Memory(), secondBefore = second.Memory(), otherBefore = other.Memory();
    QTemporaryDir dir;
    const QString sections = WrittenFile(dir, "fleet.ini",
                                         "[02:00:00:00:01:01]\nserver-port=5101\nobj=101\nserial=11111111\n\n"
                                         "; the second modem gets a new address\n"
                                         "[02:00:00:00:02:0a]\nmac=02:00:00:00:02:0A\nip=10.231.0.112\nobj=202\nserial=22223333\n");
    const Outcome write = Tolmar({"write", "--all", "--timeout", "1", "--from", sections});
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    EXPECT_EQ(first.Memory().toHex(' '),
              Patched(firstBefore, {{38, "5101"}, {143, QByteArray("\x65\x00", 2)}, {146, "\x0B\x11\x11\x11"}}).toHex(' '));
    EXPECT_EQ(second.Memory().toHex(' '),
              Patched(secondBefore, {{43, QByteArray("10.231.0.112\0\0\0", 15)}, {143, QByteArray("\xCA\x00", 2)},
                                     {146, "\x16\x22\x33\x33"}})
                  .toHex(' '));
    EXPECT_EQ(other.Connections(), 0);
    EXPECT_EQ(other.Memory(), otherBefore);

    const int connections = first.Connections() + second.Connections();
    const QString sameIp = WrittenFile(dir, "same.ini", "[02:00:00:00:01:01]\nip=10.231.0.50\n[02:00:00:00:02:0A]\nip=10.231.0.50\n");
    struct Case {
        QStringList arguments;
    } cases[] = {{{"write", "--from", sameIp}}, {{"write", "--all", "--timeout", "1", "--set", "ip=10.231.0.50"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome refused = Tolmar(c.arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.err.contains(QRegularExpression("ip=10\\.231\\.0\\.50 would go to [23] modems \\(.*02:00:00:00:01:01.*\\): "
                                                            "each modem needs a value of its own")))
            << refused.err.toStdString();
    }
    EXPECT_EQ(first.Connections() + second.Connections() + other.Connections(), connections);
}

// apply writes to the modems its profile lists, unless the profile or the command line says all.
TEST(Cli, ApplyTouchesOnlyTheModemsItIsMeantFor)
{
    SimModem listed(1, {"--mac", "02:00:00:00:01:01", "--password", kPassword});
    SimModem unlisted(2, {"--mac", "02:00:00:00:02:02", "--password", kPassword});
    const QByteArray listedBefore = listed.Memory(), unlistedBefore = unlisted.Memory();
    QTemporaryDir dir;
    const QByteArray modems = R"("modems": {"02:00:00:00:01:01": {"obj": 5}})";
    struct Case {
        QByteArray profile;
        QStringList options;
        bool unlistedTouched;
    } cases[] = {
        {"{" + modems + R"(, "defaults": {"server-port": 4100}})", {}, false},
        {"{" + modems + R"(, "defaults": {"server-port": 4100}, "listed-only": true})", {}, false},
        {"{" + modems + R"(, "defaults": {"server-port": 4100}, "listed-only": false})", {}, true},
        {"{" + modems + R"(, "defaults": {"server-port": 4100}})", {"--all"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile.toStdString() + ' ' + c.options.join(' ').toStdString());
        const int before = unlisted.Connections();
        const Outcome apply = Tolmar(QStringList{"apply", WrittenFile(dir, "profile.json", c.profile), "--timeout", "1"} + c.options);
        EXPECT_EQ(apply.exitCode, 0) << apply.out.toStdString() << apply.err.toStdString();
        EXPECT_EQ(SummaryRows(apply.out).keys().contains("02:00:00:00:02:02"), c.unlistedTouched);
        EXPECT_EQ(unlisted.Connections() > before, c.unlistedTouched);
        if (!c.unlistedTouched)
            EXPECT_EQ(unlisted.Memory(), unlistedBefore);
    }
    EXPECT_EQ(listed.Memory().toHex(' '), Patched(listedBefore, {{38, "4100"}, {143, QByteArray("\x05\x00", 2)}}).toHex(' '));
    EXPECT_EQ(unlisted.Memory().toHex(' '), Patched(unlistedBefore, {{38, "4100"}}).toHex(' '));
}

// A write changes the named fields and nothing else: every other field goes back with the bytes the
// modem reported, whatever its text would encode to.
TEST(Cli, FieldsNotNamedKeepTheirBytes)
{
    struct Case {
        QString mac;
        QStringList options;
    } cases[] = {
        // First byte 200, last 0x4E: hex digits a serial's digits could not give.
        {"02:00:00:00:01:01", {"--serial", "C822384E"}},
        // A flag byte of 2 is "on", as 1 is, but another byte.
        {"02:00:00:00:02:02", {"--dhcp", "2"}},
        // First byte 200 with decimal digits after it: nine digits, the same four bytes.
        {"02:00:00:00:03:03", {"--serial", "C8123456"}},
        // A protocol code the modems do not know goes back as the modem holds it.
        {"02:00:00:00:04:04", {"--protocol", "5"}},
    };
    const int kCases = static_cast<int>(std::size(cases));
    std::vector<std::unique_ptr<SimModem>> modems;
    QList<QByteArray> before;
    QJsonObject listed;
    for (int i = 0; i < kCases; ++i) {
        modems.push_back(std::make_unique<SimModem>(
            i + 1, QStringList{"--mac", cases[i].mac, "--password", kPassword, "--server-ip", "10.231.0.100"} +
                       cases[i].options));
        before << modems.back()->Memory();
        listed.insert(cases[i].mac, QJsonObject{});
    }
    QTemporaryDir dir;
    const QJsonObject profile{{"defaults", QJsonObject{{"server-ip", "10.231.0.200"}}}, {"modems", listed}};
    const Outcome apply = Tolmar({"apply", WrittenFile(dir, "profile.json", QJsonDocument(profile).toJson()), "--timeout", "1"});
    EXPECT_EQ(apply.exitCode, 0) << apply.out.toStdString() << apply.err.toStdString();
    const QMap<QString, QString> rows = SummaryRows(apply.out);
    for (int i = 0; i < kCases; ++i) {
        SCOPED_TRACE(cases[i].mac.toStdString());
        const QString row = rows.value(cases[i].mac);
        EXPECT_TRUE(row.contains(" written ") && row.endsWith("server-ip: 10.231.0.100 -> 10.231.0.200")) << row.toStdString();
        EXPECT_EQ(modems[i]->Memory().toHex(' '), Patched(before[i], {{23, QByteArray("10.231.0.200\0\0\0", 15)}}).toHex(' '));
    }
    EXPECT_EQ(static_cast<quint8>(modems[3]->Memory()[145]), 5); // the protocol code
}

// Values that would break a modem or its neighbours are refused before anything is sent, from any
// source: every memory stays as it was, and no modem gets a connection. A value the modem holds
// already passes, however it is spelled; --force overrides the subnet's rules only.
TEST(Cli, ValuesThatWouldBreakAModemAreRefused)
{
    SimModem first(1, kFirst);   // 10.231.0.11/16, gateway 10.231.0.254, server 10.231.0.77, protocol 7
    SimModem second(2, kSecond); // 10.231.0.12/24
    const QString a = "02:00:00:00:01:01";
    const QString b = "02:00:00:00:02:0A";
    const QByteArray firstBefore = first.Memory(), secondBefore = second.Memory();
    QTemporaryDir dir;
    struct Case {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"write", a, "--set", "ip=" + second.Address()}, a + ": ip 10.231.0.12 would also be the address of " + b},
        {{"write", a, "--set", "ip=" + second.Address(), "--set", "gateway=10.232.0.1", "--force"},
         "would also be the address of " + b},
        {{"write", a, "--set", "ip=" + TestNetwork::ToolAddress()}, "ip 10.231.0.1 is this computer's own address"},
        {{"write", a, "--set", "ip=" + TestNetwork::SilentAddress()}, "ip 10.231.0.20 answers on the network"},
        {{"write", a, "--set", "ip=0.0.0.0"}, "ip 0.0.0.0 is no address"},
        {{"write", a, "--set", "ip=255.255.255.255"}, "ip 255.255.255.255 is the broadcast address"},
        {{"write", a, "--set", "ip=224.0.0.1"}, "ip 224.0.0.1 is a multicast address"},
        {{"write", a, "--set", "ip=127.0.0.1"}, "ip 127.0.0.1 is a loopback address"},
        {{"write", a, "--set", "ip=10.231.0.0"}, "ip 10.231.0.0 is the network address of 10.231.0.0/16: give the modem "
                                                 "an address between them (or --force)"},
        {{"write", a, "--set", "ip=10.231.255.255"}, "ip 10.231.255.255 is the broadcast address of 10.231.0.0/16"},
        {{"write", a, "--set", "mask=255.0.255.0"}, "mask 255.0.255.0 is not contiguous"},
        {{"write", a, "--set", "mask=0.0.0.0"}, "mask 0.0.0.0 would put every address in the modem's subnet"},
        {{"write", a, "--set", "gateway=10.232.0.1"}, "gateway 10.232.0.1 is outside the modem's subnet 10.231.0.0/16"},
        {{"write", a, "--set", "mask=255.255.255.0", "--set", "gateway=10.231.1.1"}, "outside the modem's subnet 10.231.0.0/24"},
        {{"write", a, "--set", "server-ip=010.231.000.099"},
         "server-ip: '010.231.000.099' has leading zeros, which some programs read as octal: write 10.231.0.99"},
        {{"write", a, "--set", "dhcp=2"}, a + ": dhcp: '2' is not 0 or 1, and the modem holds 0"},
        {{"apply", WrittenFile(dir, "dup.json", QStringLiteral(R"({"modems": {"%1": {"ip": "%2"}}})").arg(b, first.Address()).toUtf8())},
         b + ": ip 10.231.0.11 would also be the address of " + a},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = Tolmar(c.arguments + QStringList{"--timeout", "1"});
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(first.Connections() + second.Connections(), 0);
    EXPECT_EQ(first.Memory(), firstBefore);
    EXPECT_EQ(second.Memory(), secondBefore);

    // The address the modem holds, with leading zeros: the same address, nothing to write.
    const Outcome same = Tolmar({"write", a, "--set", "server-ip=010.231.000.077", "--timeout", "1"});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.contains(a + " unchanged")) << same.out.toStdString();
    // A protocol code the modems do not take, known to differ only after the read-back: that modem
    // fails and is not written.
    const Outcome protocol = Tolmar({"write", a, "--set", "protocol=5", "--format", "json"});
    EXPECT_EQ(protocol.exitCode, 1);
    const QJsonObject result = ByMac(JsonArray(protocol.out), a);
    EXPECT_EQ(result.value("result").toString(), "failed");
    EXPECT_TRUE(result.value("error").toString().contains("protocol: '5' is not a protocol code the modem takes (4, 6, 7), "
                                                          "and the modem holds 7; nothing was written"))
        << result.value("error").toString().toStdString();
    EXPECT_TRUE(LinesStartingWith(first, 'W').isEmpty());
    EXPECT_EQ(first.Memory(), firstBefore);

    // Two modems swap their addresses in one apply: the end state has each address once.
    const QString swap = WrittenFile(dir, "swap.json", QStringLiteral(R"({"modems": {"%1": {"ip": "%2"}, "%3": {"ip": "%4"}}})")
                                                          .arg(a, second.Address(), b, first.Address())
                                                          .toUtf8());
    const Outcome swapped = Tolmar({"apply", swap, "--timeout", "1"});
    EXPECT_EQ(swapped.exitCode, 0) << swapped.out.toStdString() << swapped.err.toStdString();
    const QByteArray firstSwapped = Patched(firstBefore, {{43, QByteArray("10.231.0.12\0\0\0\0", 15)}});
    EXPECT_EQ(first.Memory().toHex(' '), firstSwapped.toHex(' '));
    EXPECT_EQ(second.Memory().toHex(' '), Patched(secondBefore, {{43, QByteArray("10.231.0.11\0\0\0\0", 15)}}).toHex(' '));

    // --force lets a gateway outside the subnet through, and says so. (The two above now answer at
    // each other's address, so a third modem shows it.)
    SimModem third(3, {"--mac", "02:00:00:00:03:03", "--mask", "255.255.255.0", "--gateway", "10.231.0.1", "--password", kPassword});
    const QByteArray thirdBefore = third.Memory();
    const Outcome forced = Tolmar({"write", "02:00:00:00:03:03", "--set", "gateway=10.232.0.1", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_TRUE(forced.err.contains("02:00:00:00:03:03: --force: gateway 10.232.0.1 is outside the modem's subnet 10.231.0.0/24"))
        << forced.err.toStdString();
    EXPECT_EQ(third.Memory().toHex(' '), Patched(thirdBefore, {{78, QByteArray("10.232.0.1\0\0\0\0\0", 15)}}).toHex(' '));
    EXPECT_TRUE(forced.out.contains("02:00:00:00:03:03 written (--force): gateway: 10.231.0.1 -> 10.232.0.1")) << forced.out.toStdString();
}

namespace {

// A modem at the edge of every field: a serial's first byte 255 with hex digits after it, a
// protocol code and flag bytes the modems do not use, the largest numbers, a 32-byte domain name.
const QStringList kEdges = {
    "--mac", "02:00:00:00:05:05", "--serial", "FF12AB4E", "--protocol", "5", "--dhcp", "2", "--dns", "255",
    "--sys", "255", "--obj", "65535", "--test", "65535", "--port", "65535", "--server-port", "0",
    "--domain", QString(32, 'd'), "--password", kPassword};

} // namespace

// A site read and put back: read's JSON and CSV are profiles apply takes as they are, and one
// modem's INI output is a file write --from takes. A modem changed since is given back its bytes;
// the others are left alone.
TEST(Cli, ReadOutputRestoresEveryByte)
{
    SimModem edges(1, kEdges);
    SimModem first(2, kFirst);
    const QByteArray edgesBefore = edges.Memory(), firstBefore = first.Memory();
    QTemporaryDir dir;
    struct Case {
        QStringList read;
        QString file;
        QStringList restore; // the file's path follows
    } cases[] = {
        {{"read", "--all", "--timeout", "1", "--format", "json"}, "site.json", {"apply"}},
        {{"read", "--all", "--timeout", "1", "--format", "csv"}, "site.csv", {"apply"}},
        {{"read", "02:00:00:00:05:05", "--format", "ini"}, "edges.ini", {"write", "--from"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Outcome read = Tolmar(c.read);
        ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
        const QString saved = WrittenFile(dir, c.file, read.out.toUtf8());
        if (c.file == "site.json")
            EXPECT_EQ(ByMac(JsonArray(read.out), "02:00:00:00:05:05").value("serial").toString(), "25512AB4E");
        // Nothing changed since: nothing is written.
        const qsizetype frames = LinesStartingWith(edges, 'W').size();
        const Outcome same = Tolmar(c.restore + QStringList{saved});
        EXPECT_EQ(same.exitCode, 0) << same.out.toStdString() << same.err.toStdString();
        EXPECT_EQ(LinesStartingWith(edges, 'W').size(), frames) << same.out.toStdString();

        const Outcome change = Tolmar({"write", "02:00:00:00:05:05", "--set", "obj=1", "--set", "domain=x", "--set",
                                       "sys=0", "--set", "test-period=1", "--set", "server-port=1"});
        ASSERT_EQ(change.exitCode, 0) << change.err.toStdString();
        ASSERT_NE(edges.Memory(), edgesBefore);
        const int firstConnections = first.Connections();
        const Outcome restore = Tolmar(c.restore + QStringList{saved});
        EXPECT_EQ(restore.exitCode, 0) << restore.out.toStdString() << restore.err.toStdString();
        EXPECT_EQ(edges.Memory().toHex(' '), edgesBefore.toHex(' '));
        EXPECT_EQ(first.Memory().toHex(' '), firstBefore.toHex(' '));
        if (c.restore.first() == "apply") {
            EXPECT_TRUE(SummaryRows(restore.out).value("02:00:00:00:05:05").contains(" written "));
            EXPECT_TRUE(SummaryRows(restore.out).value("02:00:00:00:01:01").contains(" unchanged "));
        } else {
            EXPECT_EQ(first.Connections(), firstConnections);
        }
    }
    EXPECT_TRUE(LinesStartingWith(first, 'W').isEmpty());

    // A value only a modem that holds it keeps goes back only to such a modem: once the protocol
    // is changed to one the modems take, the backup's 5 is refused, and nothing is written.
    ASSERT_EQ(Tolmar({"write", "02:00:00:00:05:05", "--set", "protocol=4"}).exitCode, 0);
    const QByteArray changed = edges.Memory();
    const qsizetype frames = LinesStartingWith(edges, 'W').size();
    const Outcome refused = Tolmar({"write", "--from", dir.filePath("edges.ini")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("protocol: '5' is not a protocol code the modem takes (4, 6, 7), and the modem holds 4"))
        << refused.err.toStdString();
    EXPECT_EQ(LinesStartingWith(edges, 'W').size(), frames);
    EXPECT_EQ(edges.Memory(), changed);
}

// diff against a saved site: a match exits 0; a changed modem shows its field, the modem's value then
// the profile's, and exits 1; a modem that cannot be read is told apart.
TEST(Cli, DiffShowsDriftFromAProfile)
{
    SimModem edges(1, kEdges);
    SimModem first(2, kFirst);
    QTemporaryDir dir;
    const Outcome read = Tolmar({"read", "--all", "--timeout", "1", "--format", "json"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QString site = WrittenFile(dir, "site.json", read.out.toUtf8());
    const Outcome match = Tolmar({"diff", site});
    EXPECT_EQ(match.exitCode, 0) << match.out.toStdString() << match.err.toStdString();
    EXPECT_TRUE(match.out.endsWith("2 modems, 2 match, 0 drift, 0 not in profile, 0 missing, 0 not read\n"))
        << match.out.toStdString();

    ASSERT_EQ(Tolmar({"write", "02:00:00:00:01:01", "--set", "obj=9", "--set", "test-period=65535"}).exitCode, 0);
    const QByteArray memory = first.Memory();
    const Outcome drift = Tolmar({"diff", site});
    EXPECT_EQ(drift.exitCode, 1);
    QStringList lines;
    for (const QString &line : drift.out.split('\n'))
        lines << line.simplified();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"mac field modem profile", "02:00:00:00:01:01 obj 9 300",
                                            "02:00:00:00:01:01 test-period 65535 120"}))
        << drift.out.toStdString();
    EXPECT_TRUE(drift.out.endsWith("2 modems, 1 match, 1 drift, 0 not in profile, 0 missing, 0 not read\n"));
    EXPECT_EQ(first.Memory(), memory); // diff writes nothing

    const Outcome json = Tolmar({"diff", site, "--format", "json", "02:00:00:00:01:01"});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonArray results = JsonArray(json.out);
    ASSERT_EQ(results.size(), 1);
    const QJsonObject result = results[0].toObject();
    EXPECT_EQ(result.value("result").toString(), "drift");
    EXPECT_EQ(result.value("changes").toArray().first().toObject(),
              (QJsonObject{{"field", "obj"}, {"old", "9"}, {"new", "300"}}));

    const Outcome unread = Tolmar({"diff", WrittenFile(dir, "more.json", R"({"modems": {"02:00:00:00:09:09": {"obj": 1}}})"),
                                   "--timeout", "1"});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_TRUE(unread.out.contains("02:00:00:00:09:09 MISSING: not found by the search\n")) << unread.out.toStdString();
    EXPECT_EQ(Tolmar({"diff", WrittenFile(dir, "bad.json", "[{\"obj\": 1}]")}).exitCode, 2);
}

// Two reads of an unchanged site print the same bytes in every format: the modems by MAC, not in the
// order they answered, and the failure objects closing read's JSON without timings. The search
// lists them by MAC too.
TEST(Cli, ReadsOfAnUnchangedSiteAreTheSameBytes)
{
    // Hosts in the opposite order of their MACs, and one that cannot be read.
    SimModem fourth(1, {"--mac", "02:00:00:00:04:04", "--password", kPassword});
    SimModem refusing(2, {"--mac", "02:00:00:00:01:01", "--fault", "login:refuse"});
    SimModem third(3, {"--mac", "02:00:00:00:03:03", "--password", kPassword});
    SimModem second(4, {"--mac", "02:00:00:00:02:02", "--password", kPassword, "--obj", "2"});
    const QStringList read = {"read", "--all", "--timeout", "1", "--quiet"};
    for (const char *format : {"json", "csv", "ini", "table"}) {
        SCOPED_TRACE(format);
        const Outcome once = Tolmar(read + QStringList{"--format", format});
        const Outcome again = Tolmar(read + QStringList{"--format", format});
        EXPECT_EQ(once.exitCode, 1) << once.err.toStdString();
        EXPECT_EQ(once.out, again.out);
        EXPECT_LT(once.out.indexOf("02:00:00:00:02:02"), once.out.indexOf("02:00:00:00:03:03"));
        EXPECT_LT(once.out.indexOf("02:00:00:00:03:03"), once.out.indexOf("02:00:00:00:04:04"));
    }
    const QJsonArray modems = JsonArray(Tolmar(read).out);
    QStringList macs;
    for (const QJsonValue &modem : modems)
        macs << modem.toObject().value("mac").toString();
    EXPECT_EQ(macs, (QStringList{"02:00:00:00:02:02", "02:00:00:00:03:03", "02:00:00:00:04:04", "02:00:00:00:01:01"}));
    EXPECT_EQ(modems.last().toObject().keys(), (QStringList{"changes", "error", "ip", "mac", "result", "stage"}));
    EXPECT_EQ(ByMac(modems, "02:00:00:00:02:02").value("obj").toInt(), 2);

    const Outcome discover = Tolmar({"discover", "--timeout", "1", "--format", "csv"});
    EXPECT_EQ(discover.exitCode, 0);
    QStringList listed;
    for (const QString &line : discover.out.trimmed().split('\n').mid(1))
        listed << line.section(',', 0, 0);
    EXPECT_EQ(listed, (QStringList{"02:00:00:00:01:01", "02:00:00:00:02:02", "02:00:00:00:03:03", "02:00:00:00:04:04"}));
    EXPECT_TRUE(discover.err.endsWith("tolmar: 4 modems answered the search, 0 of them sharing an address\n"))
        << discover.err.toStdString();
}

// diff over every modem that answers: a modem the profile neither lists nor gives defaults is "not in
// profile" and is not logged in to; a listed modem that does not answer is "missing". With defaults
// the profile describes every modem, and an unlisted one is compared with them.
TEST(Cli, DiffOfEveryModemTellsThoseOutsideTheProfile)
{
    SimModem first(1, kFirst);
    SimModem second(2, kSecond);
    QTemporaryDir dir;
    const QString listed = WrittenFile(dir, "listed.json", R"({"modems": {"02:00:00:00:01:01": {"obj": 300},
                                                                          "02:00:00:00:09:09": {"obj": 1}}})");
    const Outcome table = Tolmar({"diff", listed, "--all", "--timeout", "1"});
    EXPECT_EQ(table.exitCode, 1);
    EXPECT_EQ(table.out, "mac  field  modem  profile\n"
                         "02:00:00:00:02:0A not in profile\n"
                         "02:00:00:00:09:09 MISSING: not found by the search\n"
                         "3 modems, 1 match, 0 drift, 1 not in profile, 1 missing, 0 not read\n");
    EXPECT_TRUE(table.err.contains("02:00:00:00:09:09: not found by the search; check the modems' power and cabling, "
                                   "or try a longer --timeout, --interface NAME for the modems' network, or "
                                   "--broadcast ADDRESS for a routed subnet"))
        << table.err.toStdString();
    EXPECT_EQ(second.Connections(), 0);

    const Outcome json = Tolmar({"diff", listed, "--all", "--timeout", "1", "--format", "json"});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonArray results = JsonArray(json.out);
    QStringList seen;
    for (const QJsonValue &result : results) {
        seen << result.toObject().value("mac").toString() + ' ' + result.toObject().value("result").toString();
        EXPECT_FALSE(result.toObject().contains("seconds"));
    }
    EXPECT_EQ(seen, (QStringList{"02:00:00:00:01:01 match", "02:00:00:00:02:0A not-in-profile", "02:00:00:00:09:09 missing"}));
    EXPECT_TRUE(json.err.endsWith("tolmar: 3 modems, 1 match, 0 drift, 1 not in profile, 1 missing, 0 not read\n"))
        << json.err.toStdString();

    const QString defaults = WrittenFile(dir, "defaults.json", R"({"defaults": {"obj": 300},
                                                                   "modems": {"02:00:00:00:01:01": {}}})");
    const Outcome compared = Tolmar({"diff", defaults, "--all", "--timeout", "1"});
    EXPECT_EQ(compared.exitCode, 1);
    EXPECT_EQ(compared.out.split('\n')[1].simplified(), "02:00:00:00:02:0A obj 65535 300") << compared.out.toStdString();
    EXPECT_TRUE(compared.out.endsWith("2 modems, 1 match, 1 drift, 0 not in profile, 0 missing, 0 not read\n"));
}

// A segment where no modem answers: discover and the commands over every modem end alike, with
// status 1 and what to try.
TEST(Cli, AnEmptySegmentFailsAlikeForEveryCommand)
{
    QTemporaryDir dir;
    const QString profile = WrittenFile(dir, "all.json", R"({"defaults": {"obj": 1}, "all": true})");
    for (const QStringList &arguments : {QStringList{"discover"}, QStringList{"read", "--all"},
                                         QStringList{"write", "--all", "--set", "obj=1"}, QStringList{"apply", profile},
                                         QStringList{"diff", profile}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome outcome = Tolmar(arguments + QStringList{"--timeout", "0.5"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.err.contains("tolmar: no modem answered the search: check the modems' power and cabling"))
            << outcome.err.toStdString();
    }
}

// firmware --dry-run goes as far as the login and the read; the real run names the modem on every
// line its TFTP client writes to stderr, the last one without a line end included.
TEST(Cli, FirmwareDryRunAndTheClientsOwnLines)
{
    SimModem modem(1, {"--mac", "02:00:00:00:01:01", "--password", kPassword});
    QTemporaryDir dir;
    const QString firmware = WrittenFile(dir, "fw.dat", "firmware");
    const Outcome dry = Tolmar({"firmware", "--dry-run", "02:00:00:00:01:01", firmware});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_EQ(dry.out, "02:00:00:00:01:01 would update\n");
    const QByteArray bootRequest("\x42\x0A\x00\xA7", 4);
    EXPECT_TRUE(modem.ReceivedLines().contains("P58Admin" + kPassword.toLatin1()));
    EXPECT_FALSE(modem.ReceivedLines().contains(bootRequest));

    QFile client(dir.filePath("atftp"));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    client.write("#!/bin/sh\nprintf 'tftp: timeout: no reply\\nlast words' >&2\nexit 1\n");
    client.close();
    client.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment path;
    path.insert("PATH", dir.path() + ':' + qEnvironmentVariable("PATH"));
    const Outcome real = Tolmar({"firmware", "02:00:00:00:01:01", firmware, "--format", "json"}, path);
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_TRUE(modem.ReceivedLines().contains(bootRequest));
    EXPECT_TRUE(real.err.contains("02:00:00:00:01:01  atftp: tftp: timeout: no reply\n"
                                  "02:00:00:00:01:01  atftp: last words\n"))
        << real.err.toStdString();
    EXPECT_EQ(ByMac(JsonArray(real.out), "02:00:00:00:01:01").value("result").toString(), "uncertain");
    EXPECT_FALSE(real.err.contains("QProcess"));
}

// A write that fails midway says what the modem may now hold; its result is uncertain, with the
// stage it reached. The failed modems go to --failed-to, and "@FILE" reruns just those.
TEST(Cli, MidwayFailuresAreUncertainAndRerunFromAFile)
{
    struct Case {
        QString fault;
        QString error;
        QString stage;
        QList<Patch> stored; // what the modem holds afterwards
    } cases[] = {
        // A frame sent and never acknowledged may have been stored: this one was.
        {"frame1:silence:1",
         "no acknowledgement of write frame 1: its memory may hold the new first frame, not committed", "writing",
         {{38, QByteArray("7002\0", 5)}}},
        {"frame2:close:1",
         "the modem closed the connection after frame 1 of 2 was stored: its memory may hold the whole new image, "
         "not committed",
         "writing", {{38, QByteArray("7002\0", 5)}}},
        {"commit:close:1",
         "the modem closed the connection: the commit was sent but not confirmed: the modem may hold the new settings",
         "committing", {{38, QByteArray("7002\0", 5)}, {143, QByteArray("\x05\x00", 2)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault.toStdString());
        SimModem failing(1, kFirst + QStringList{"--fault", c.fault});
        SimModem other(2, kSecond);
        const QByteArray before = failing.Memory();
        QTemporaryDir dir;
        const QString failed = dir.filePath("failed.txt");
        const QStringList set = {"--set", "server-port=7002", "--set", "obj=5", "--format", "json"};
        const Outcome write = Tolmar(QStringList{"write", "--all", "--timeout", "1", "--failed-to", failed} + set);
        EXPECT_EQ(write.exitCode, 1);
        const QJsonArray results = JsonArray(write.out);
        ASSERT_EQ(results.size(), 2) << write.out.toStdString();
        const QJsonObject bad = ByMac(results, "02:00:00:00:01:01");
        EXPECT_EQ(bad.value("result").toString(), "uncertain");
        EXPECT_EQ(bad.value("stage").toString(), c.stage);
        EXPECT_EQ(bad.value("error").toString(), c.error);
        EXPECT_EQ(bad.value("ip").toString(), TestNetwork::ModemAddress(1));
        EXPECT_EQ(bad.value("changes").toArray().size(), 2);
        const QJsonObject good = ByMac(results, "02:00:00:00:02:0A");
        EXPECT_EQ(good.value("result").toString(), "written");
        EXPECT_EQ(good.value("stage").toString(), "committing");
        EXPECT_TRUE(good.value("error").isNull());
        EXPECT_GT(good.value("seconds").toDouble(), 0);
        EXPECT_EQ(failing.Memory().toHex(' '), Patched(before, c.stored).toHex(' '));
        QFile list(failed);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_EQ(list.readAll(), "02:00:00:00:01:01\n");

        // The rerun takes the failed modem only; the fault is spent, and this time the write ends.
        const int otherConnections = other.Connections();
        const Outcome rerun = Tolmar(QStringList{"write", "@" + failed, "--failed-to", failed} + set);
        EXPECT_EQ(rerun.exitCode, 0) << rerun.err.toStdString();
        EXPECT_EQ(ByMac(JsonArray(rerun.out), "02:00:00:00:01:01").value("result").toString(), "written");
        EXPECT_EQ(other.Connections(), otherConnections);
        EXPECT_EQ(failing.Memory().toHex(' '),
                  Patched(before, {{38, QByteArray("7002\0", 5)}, {143, QByteArray("\x05\x00", 2)}}).toHex(' '));
        list.close();
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_EQ(list.readAll(), "");
    }
}

namespace {

// Addresses of their own in modem namespace 1 for the modems of one simulated-modem process
// (--count), for the time of a test.
class FleetAddresses {
public:
    FleetAddresses(const QString &first, int count)
    {
        const quint32 base = QHostAddress(first).toIPv4Address();
        for (int i = 0; i < count; ++i)
            addresses_ << QHostAddress(base + i).toString();
        Run("add");
    }
    ~FleetAddresses() { Run("del"); }
    FleetAddresses(const FleetAddresses &) = delete;
    FleetAddresses &operator=(const FleetAddresses &) = delete;

private:
    void Run(const QString &verb)
    {
        QProcess ip;
        ip.start("ip", {"-n", TestNetwork::ModemNamespace(1), "-batch", "-"});
        for (const QString &address : addresses_)
            ip.write(QStringLiteral("address %1 %2/24 dev eth0\n").arg(verb, address).toLatin1());
        ip.closeWriteChannel();
        EXPECT_TRUE(ip.waitForFinished(10000) && ip.exitCode() == 0) << ip.readAllStandardError().toStdString();
    }

    QStringList addresses_;
};

// What one of a --count process's modems received: whether a write frame came and whether its
// commit was confirmed. Modem 0's log lines are plain, the others' start with "@<index> ".
struct WriteTrace {
    bool wrote = false;
    bool committed = false;
};

WriteTrace TraceOf(const SimModem &process, int index)
{
    const QByteArray tag = index == 0 ? QByteArray() : '@' + QByteArray::number(index) + ' ';
    WriteTrace trace;
    for (const QByteArray &line : process.Log().toLatin1().split('\n')) {
        if (!line.startsWith(tag) || (index == 0 && line.startsWith('@')))
            continue;
        const QByteArray event = line.mid(tag.size());
        trace.wrote = trace.wrote || event.startsWith("LINE 57"); // "W"
        trace.committed = trace.committed || event == "REPLY " + QByteArray("RESETOK").toHex();
    }
    return trace;
}

} // namespace

// Ctrl-C (or SIGTERM) in the middle of an apply over 20 modems: no further modem starts, those in the
// middle of a write commit it, and the summary follows with status 128 + the signal. A second signal
// stops at once, and every modem left between its first frame and a commit is reported as such.
TEST(Cli, InterruptedApplyAccountsForEveryModem)
{
    constexpr int kModems = 20;
    const FleetAddresses addresses("10.231.0.100", kModems);
    const auto mac = [](int i) { return QStringLiteral("02:00:00:00:20:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(); };
    QTemporaryDir dir;
    const QString profile = WrittenFile(dir, "fleet.json", R"({"defaults": {"server-port": 4100}, "all": true})");
    struct Case {
        QList<int> sent; // the signals, in order
        int exitCode;
        QString name;
    } cases[] = {{{SIGINT}, 130, "SIGINT"}, {{SIGTERM, SIGTERM}, 143, "SIGTERM"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent.size());
        // The second frame's acknowledgement comes late, so that the signals find modems between
        // their first frame and the commit.
        SimModem fleet(1, {"--ip", "10.231.0.100", "--count", QString::number(kModems), "--mac", mac(0), "--password",
                           kPassword, "--fault", "frame2:delay=1500"});
        QProcess tolmar;
        StartTolmar(tolmar, {"apply", profile, "--jobs", "5", "--timeout", "1"});
        const QDeadlineTimer deadline(20000);
        while (!fleet.Log().contains("LINE 57") && !deadline.hasExpired())
            QThread::msleep(20);
        if (deadline.hasExpired())
            tolmar.kill();
        ASSERT_FALSE(deadline.hasExpired()) << "no modem was written to: " << Finish(tolmar).err.toStdString();
        for (int signal : c.sent) {
            ::kill(static_cast<pid_t>(tolmar.processId()), signal);
            QThread::msleep(200);
        }
        const Outcome outcome = Finish(tolmar);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        const QMap<QString, QString> rows = SummaryRows(outcome.out);
        EXPECT_EQ(rows.size(), kModems) << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains(QRegularExpression(QStringLiteral("\\n20 modems, \\d+ succeeded, 0 failed, \\d+ "
                                                                           "interrupted by %1\\n$").arg(c.name))))
            << outcome.out.toStdString();
        int written = 0, stopped = 0, notStarted = 0;
        for (int i = 0; i < kModems; ++i) {
            SCOPED_TRACE(mac(i).toStdString());
            const WriteTrace trace = TraceOf(fleet, i);
            const QString row = rows.value(mac(i));
            if (trace.committed) {
                ++written;
                EXPECT_TRUE(row.contains(" written ")) << row.toStdString();
            } else if (trace.wrote) {
                ++stopped;
                EXPECT_TRUE(row.contains(" INTERRUPTED ") && row.contains("interrupted after frame 1, not committed"))
                    << row.toStdString();
                EXPECT_TRUE(outcome.err.contains(mac(i) + " (10.231.0.1" + QString::number(i).rightJustified(2, '0') +
                                                 "): interrupted after frame 1, not committed"));
            } else {
                notStarted += row.contains(" NOT STARTED ") ? 1 : 0;
                EXPECT_FALSE(row.contains(" written ")) << row.toStdString();
            }
        }
        // One signal lets the modems in the middle of a write finish; a second stops them.
        EXPECT_EQ(written > 0, c.sent.size() == 1);
        EXPECT_EQ(stopped > 0, c.sent.size() == 2);
        EXPECT_GE(notStarted, kModems - 10);
    }
}

namespace {

// The MAC addresses a discover --format json listed.
QSet<QString> ListedMacs(const Outcome &outcome)
{
    QSet<QString> macs;
    for (const QJsonValue &modem : JsonArray(outcome.out))
        macs.insert(modem.toObject().value("mac").toString());
    return macs;
}

bool RunIp(const QStringList &arguments)
{
    QProcess ip;
    ip.start("ip", arguments);
    const bool ok = ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    EXPECT_TRUE(ok) << "ip " << arguments.join(' ').toStdString() << ": " << ip.readAllStandardError().toStdString();
    return ok;
}

// Namespaces a test adds beside the test network (named like its own, so that a crashed test's are
// cleaned up with them), deleted with their links at the end of the test.
class ExtraNamespaces {
public:
    ~ExtraNamespaces()
    {
        for (const QString &name : std::as_const(names_))
            RunIp({"netns", "del", name});
    }
    QString Add(const QString &host)
    {
        QString name = TestNetwork::ModemNamespace(1);
        name.chop(2); // "tlm<pid>-"
        name += host;
        if (RunIp({"netns", "add", name})) {
            names_ << name;
            RunIp({"-n", name, "link", "set", "lo", "up"});
        }
        return name;
    }

private:
    QStringList names_;
};

// A simulated modem in any namespace, without the test network's fixed addresses.
class ModemIn {
public:
    ModemIn(const QString &ns, const QStringList &arguments)
    {
        const QString ready = dir_.filePath("ready");
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start("ip", QStringList{"netns", "exec", ns, SIMMODEM_PATH} + arguments + QStringList{"--ready", ready});
        const QDeadlineTimer deadline(5000);
        while (!QFile::exists(ready) && !deadline.hasExpired() && !process_.waitForFinished(10)) {
        }
        EXPECT_TRUE(QFile::exists(ready)) << "simulated modem in " << ns.toStdString() << " did not start";
    }
    ~ModemIn()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

Outcome TolmarIn(const QString &ns, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLMAR_PASSWORD"), kPassword);
    process.setProcessEnvironment(environment);
    process.start("ip", QStringList{"netns", "exec", ns, TOLMAR_CLI_PATH} + arguments);
    return Finish(process);
}

} // namespace

// A site with a second network, and a routed subnet behind a router on the test network:
//   tool eth1 10.232.0.1 -- side modem 10.232.0.11
//   tool eth0 10.231.0.1 -- bridge -- modem 1, and router 10.231.0.254 / 10.233.0.254 -- far modem 10.233.0.11
// The search goes through every interface by default, through those named with --interface, and to
// a routed subnet by its directed broadcast; a destination without a route is warned of.
TEST(Cli, DiscoverySearchesEveryInterfaceAndRoutedSubnets)
{
    ExtraNamespaces extra;
    const QString sideNs = extra.Add("side"), router = extra.Add("router"), far = extra.Add("far");
    QString bridge = TestNetwork::ModemNamespace(1);
    bridge.replace(bridge.size() - 2, 2, "br");
    const QList<QStringList> commands = {
        {"link", "add", "eth1", "type", "veth", "peer", "name", "eth0", "netns", sideNs},
        {"addr", "add", "10.232.0.1/24", "brd", "+", "dev", "eth1"},
        {"link", "set", "eth1", "up"},
        {"-n", sideNs, "addr", "add", "10.232.0.11/24", "brd", "+", "dev", "eth0"},
        {"-n", sideNs, "link", "set", "eth0", "up"},
        {"-n", bridge, "link", "add", "v-router", "type", "veth", "peer", "name", "eth0", "netns", router},
        {"-n", bridge, "link", "set", "v-router", "master", "br0", "up"},
        {"-n", router, "link", "add", "eth1", "type", "veth", "peer", "name", "eth0", "netns", far},
        {"-n", router, "addr", "add", "10.231.0.254/24", "brd", "+", "dev", "eth0"},
        {"-n", router, "addr", "add", "10.233.0.254/24", "brd", "+", "dev", "eth1"},
        {"-n", router, "link", "set", "eth0", "up"},
        {"-n", router, "link", "set", "eth1", "up"},
        {"-n", far, "addr", "add", "10.233.0.11/24", "brd", "+", "dev", "eth0"},
        {"-n", far, "link", "set", "eth0", "up"},
        {"-n", far, "route", "add", "default", "via", "10.233.0.254"},
        {"route", "add", "10.233.0.0/24", "via", "10.231.0.254"},
    };
    for (const QStringList &command : commands)
        ASSERT_TRUE(RunIp(command));
    // The router forwards, directed broadcasts included.
    for (const QString &setting : {"net.ipv4.ip_forward=1", "net.ipv4.conf.all.bc_forwarding=1",
                                   "net.ipv4.conf.eth0.bc_forwarding=1", "net.ipv4.conf.eth1.bc_forwarding=1"})
        ASSERT_TRUE(RunIp({"netns", "exec", router, "sysctl", "-qw", setting}));

    const QString near = "02:00:00:00:01:01", side = "02:00:00:00:0A:0A", remote = "02:00:00:00:0B:0B";
    SimModem first(1, {"--mac", near});
    ModemIn sideModem(sideNs, {"--ip", "10.232.0.11", "--mac", side});
    ModemIn farModem(far, {"--ip", "10.233.0.11", "--mac", remote});
    struct Case {
        QStringList arguments;
        QSet<QString> found;
        QString warning;
    } cases[] = {
        {{}, {near, side}},
        {{"--interface", "eth1"}, {side}},
        {{"--interface", "eth1", "--interface", "eth0"}, {near, side}},
        {{"--broadcast", "10.233.0.255"}, {near, side, remote}},
        {{"--interface", "eth1", "--broadcast", "10.233.0.255"}, {side, remote}},
        // The documentation range: the tool namespace has no route there, so the send fails in it.
        {{"--interface", "eth1", "--broadcast", "192.0.2.255"}, {side},
         "warning: cannot send the search request to 192.0.2.255: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = Tolmar(QStringList{"discover", "--timeout", "1", "--format", "json"} + c.arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(ListedMacs(outcome), c.found);
        EXPECT_EQ(outcome.err.contains("warning: cannot send"), !c.warning.isEmpty()) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.warning)) << outcome.err.toStdString();
    }
    RunIp({"route", "del", "10.233.0.0/24"});
    RunIp({"link", "del", "eth1"});
}

// A computer with no network to search: every command ends with status 3 and says what to give.
TEST(Cli, NoRouteForTheSearchIsALocalFailure)
{
    ExtraNamespaces extra;
    const QString bare = extra.Add("bare");
    for (const QStringList &arguments : QList<QStringList>{{"discover", "--timeout", "1"}, {"read", "--all"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome outcome = TolmarIn(bare, arguments);
        EXPECT_EQ(outcome.exitCode, 3);
        EXPECT_TRUE(outcome.err.contains("no route for the search request: 255.255.255.255: "))
            << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains("--interface") && outcome.err.contains("--broadcast"));
        EXPECT_EQ(outcome.out, "");
    }
}

// A modem whose first answer is lost: one search misses it, a repeated one finds it. The repeats go
// to every destination, and a modem answering each of them is listed once.
TEST(Cli, RepeatedSearchMakesUpForALostAnswer)
{
    const auto searches = [](const SimModem &modem) {
        const QList<QByteArray> datagrams = modem.ReceivedDatagrams();
        return std::count_if(datagrams.begin(), datagrams.end(), [](const QByteArray &d) { return d.startsWith("FIND"); });
    };
    for (int repeat : {1, 2}) {
        SCOPED_TRACE(repeat);
        SimModem modem(1, kFirst + QStringList{"--fault", "find:silence:1"});
        const Outcome outcome = Tolmar({"discover", "--timeout", "1", "--interface", "eth0", "--repeat",
                                        QString::number(repeat), "--format", "json"});
        EXPECT_EQ(outcome.exitCode, repeat == 1 ? 1 : 0); // no modem answered: status 1, as for read --all
        EXPECT_EQ(JsonArray(outcome.out).size(), repeat - 1) << outcome.err.toStdString();
        EXPECT_EQ(searches(modem), repeat);
    }
    // By default three searches, each to 255.255.255.255 and to eth0's broadcast address; the modem
    // answers every one twice.
    SimModem twice(1, kFirst + QStringList{"--repeat", "2"});
    const Outcome outcome = Tolmar({"discover", "--timeout", "1", "--format", "json"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(JsonArray(outcome.out).size(), 1);
    EXPECT_EQ(searches(twice), 6);
}

// Runs that overlap on one computer take turns on the port: a second waits for the first and then
// searches; one told not to wait ends at once with status 3. The lock file is for every user.
TEST(Cli, OverlappingRunsTakeTurns)
{
    SimModem modem(1, kFirst);
    QProcess first;
    StartTolmar(first, {"discover", "--timeout", "3", "--format", "csv"});
    const QDeadlineTimer started(5000);
    while (modem.ReceivedDatagrams().isEmpty() && !started.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(modem.ReceivedDatagrams().isEmpty()) << "the first run sent no search";

    QElapsedTimer clock;
    clock.start();
    const Outcome refused = Tolmar({"discover", "--timeout", "1", "--wait", "0"});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(refused.err.contains("another tolmar is running")) << refused.err.toStdString();

    QProcess second;
    StartTolmar(second, {"discover", "--timeout", "1", "--format", "csv"});
    const Outcome firstOutcome = Finish(first);
    const qint64 firstEnded = clock.elapsed();
    const Outcome secondOutcome = Finish(second);
    EXPECT_EQ(firstOutcome.exitCode, 0) << firstOutcome.err.toStdString();
    EXPECT_EQ(secondOutcome.exitCode, 0) << secondOutcome.err.toStdString();
    EXPECT_EQ(secondOutcome.err.count("waiting for another tolmar to finish (up to 60 s)"), 1) << secondOutcome.err.toStdString();
    // Its own search of a second came after the first had ended.
    EXPECT_GE(clock.elapsed() - firstEnded, 900);
    for (const Outcome &outcome : {firstOutcome, secondOutcome})
        EXPECT_TRUE(outcome.out.contains("02:00:00:00:01:01,")) << outcome.out.toStdString();
    // One lock per network namespace: the port is the namespace's.
    struct stat network {}, lock {};
    ASSERT_EQ(::stat("/proc/self/ns/net", &network), 0);
    ASSERT_EQ(::stat(QStringLiteral("/tmp/tolmar-5001-net%1.lock").arg(network.st_ino).toLocal8Bit().constData(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0666u);
}

namespace {

QString PasswordFile(const QTemporaryDir &dir, const QString &name, const QByteArray &password)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(password + "\n");
    return file.fileName();
}

} // namespace

// A new login: the write carries it in the login fields even where no field changes, a login with
// it after the commit checks it, and from then on the modem takes it and refuses the old one. A
// modem that keeps its old login is uncertain. No password is ever shown.
TEST(Cli, WriteRotatesTheLogin)
{
    SimModem modem(1, kFirst);
    SimModem keeping(2, kSecond + QStringList{"--keep-login"});
    const QByteArray before = modem.Memory();
    const QByteArray keepingBefore = keeping.Memory();
    QTemporaryDir dir;
    const QByteArray newPassword = "N3w-pw!";
    const QString newPasswordFile = PasswordFile(dir, "new", newPassword);
    const QStringList rotation = {"--new-user", "Оператор", "--new-password-file", newPasswordFile, "--format", "json"};
    const auto credentials = [](const QJsonObject &result) {
        for (const QJsonValue &change : result.value("changes").toArray())
            if (change.toObject().value("field") == "credentials")
                return change.toObject().value("old").toString() + " -> " + change.toObject().value("new").toString();
        return QString();
    };

    const Outcome dry = Tolmar(QStringList{"write", "--all", "--timeout", "1", "--dry-run"} + rotation);
    ASSERT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    for (const QString &mac : {"02:00:00:00:01:01", "02:00:00:00:02:0A"}) {
        const QJsonObject result = ByMac(JsonArray(dry.out), mac);
        EXPECT_EQ(result.value("result").toString(), "would-change");
        EXPECT_EQ(result.value("credentials").toString(), "old");
        EXPECT_EQ(credentials(result), "Admin -> Оператор (new password)");
    }
    EXPECT_EQ(modem.Memory(), before);
    EXPECT_TRUE(LinesStartingWith(modem, 'W').isEmpty());

    const Outcome write = Tolmar(QStringList{"write", "--all", "--timeout", "1"} + rotation);
    EXPECT_EQ(write.exitCode, 1) << write.err.toStdString();
    for (const Outcome &outcome : {dry, write}) {
        EXPECT_FALSE(outcome.out.contains(QString::fromLatin1(newPassword)));
        EXPECT_FALSE(outcome.err.contains(QString::fromLatin1(newPassword)));
    }
    const QJsonObject rotated = ByMac(JsonArray(write.out), "02:00:00:00:01:01");
    EXPECT_EQ(rotated.value("result").toString(), "written");
    EXPECT_EQ(rotated.value("credentials").toString(), "new");
    EXPECT_EQ(credentials(rotated), "Admin -> Оператор (new password)");
    const QByteArray user("\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0"); // Оператор in code page 1251
    EXPECT_EQ(modem.Memory().toHex(' '),
              Patched(before, {{0, user + QByteArray(7, '\0') + newPassword + '\0'}}).toHex(' '));
    // The commit, then a fresh authorization and the login with the new credentials.
    const QList<QByteArray> lines = modem.ReceivedLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3, 2), (QList<QByteArray>{"S", "P87" + user + newPassword}));

    const QJsonObject kept = ByMac(JsonArray(write.out), "02:00:00:00:02:0A");
    EXPECT_EQ(kept.value("result").toString(), "uncertain");
    EXPECT_EQ(kept.value("credentials").toString(), "unknown");
    EXPECT_TRUE(kept.value("error").toString().startsWith(
        "committed, but the login with the new credentials was not accepted: the modem refused it (PERROR)"))
        << kept.value("error").toString().toStdString();
    EXPECT_EQ(keeping.Memory().left(23), user + QByteArray(7, '\0') + newPassword + '\0');
    EXPECT_EQ(keeping.Memory().mid(23), keepingBefore.mid(23));

    // The old password is refused now, the new one taken.
    const Outcome old = Tolmar({"read", "02:00:00:00:01:01", "--user", "Оператор"});
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_TRUE(old.err.contains("login refused")) << old.err.toStdString();
    const Outcome fresh = Tolmar({"read", "02:00:00:00:01:01", "--user", "Оператор", "--password-file", newPasswordFile},
                                 {}, false);
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    EXPECT_TRUE(fresh.out.contains("02:00:00:00:01:01")) << fresh.out.toStdString();

    // apply gives the login back along with a change; then the site matches the profile, read with
    // that login.
    const QByteArray rotatedBack = modem.Memory();
    const QString profile = WrittenFile(dir, "site.json", R"({"modems": {"02:00:00:00:01:01": {"server-port": 4300}}})");
    const Outcome apply = Tolmar({"apply", profile, "--user", "Оператор", "--password-file", newPasswordFile, "--new-user",
                                  "Admin", "--new-password-file", PasswordFile(dir, "old", kPassword.toUtf8()),
                                  "--format", "json", "--timeout", "1"},
                                 {}, false);
    ASSERT_EQ(apply.exitCode, 0) << apply.err.toStdString();
    const QJsonObject applied = ByMac(JsonArray(apply.out), "02:00:00:00:01:01");
    EXPECT_EQ(applied.value("result").toString(), "written");
    EXPECT_EQ(applied.value("credentials").toString(), "new");
    EXPECT_EQ(modem.Memory().toHex(' '),
              Patched(rotatedBack, {{0, QByteArray("Admin") + QByteArray(10, '\0') + kPassword.toLatin1()}, {38, "4300"}})
                  .toHex(' '));
    const Outcome diff = Tolmar({"diff", profile, "--timeout", "1"});
    EXPECT_EQ(diff.exitCode, 0) << diff.out.toStdString() << diff.err.toStdString();
}

// --quiet: no stage lines, only the failures; the results as without it.
TEST(Cli, QuietLeavesOnlyErrorsOnStderr)
{
    SimModem modem(1, kFirst);
    SimModem refusing(2, {"--mac", "02:00:00:00:02:02", "--fault", "login:refuse"});
    const QStringList read = {"read", "02:00:00:00:01:01", "02:00:00:00:02:02", "--format", "csv"};
    const Outcome loud = Tolmar(read);
    const Outcome quiet = Tolmar(read + QStringList{"--quiet"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, loud.out);
    EXPECT_TRUE(loud.err.contains("02:00:00:00:01:01  logging in\n")) << loud.err.toStdString();
    // Each failure once, and a summary, which --quiet leaves out.
    EXPECT_EQ(loud.err.count("login refused"), 1) << loud.err.toStdString();
    EXPECT_TRUE(loud.err.endsWith("tolmar: 2 modems, 1 succeeded, 1 failed\n")) << loud.err.toStdString();
    EXPECT_EQ(quiet.err, "tolmar: 02:00:00:00:02:02 (" + TestNetwork::ModemAddress(2) +
                             "): login refused (PERROR): wrong user name or password\n");
}

// A TFTP client that does not finish is stopped with whatever it started, and the modem reported
// as waiting in its loader; the client never sees the password.
TEST(Cli, FirmwareUploadUnderATimeLimit)
{
    SimModem modem(1, {"--mac", "02:00:00:00:01:01", "--password", kPassword});
    QTemporaryDir dir;
    QFile firmware(dir.filePath("fw.dat"));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.write("firmware");
    firmware.close();
    QFile client(dir.filePath("atftp"));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    client.write(QStringLiteral("#!/bin/sh\nenv > '%1/environment'\nsleep 60 &\necho $! > '%1/child'\nwait\n")
                     .arg(dir.path())
                     .toUtf8());
    client.close();
    client.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment path;
    path.insert("PATH", dir.path() + ':' + qEnvironmentVariable("PATH"));

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = Tolmar({"firmware", "02:00:00:00:01:01", firmware.fileName(), "--upload-timeout", "1.5",
                                    "--format", "json"}, path);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QJsonObject result = ByMac(JsonArray(outcome.out), "02:00:00:00:01:01");
    EXPECT_EQ(result.value("result").toString(), "uncertain");
    EXPECT_EQ(result.value("error").toString(),
              "the upload did not finish within 1.5 s: the modem waits in its loader for its firmware");
    EXPECT_FALSE(outcome.err.contains("QProcess")) << outcome.err.toStdString(); // the client was reaped

    QFile environment(dir.filePath("environment"));
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    const QByteArray seen = environment.readAll();
    EXPECT_TRUE(seen.contains("PATH=")) << seen.constData();
    EXPECT_FALSE(seen.contains("TOLMAR_PASSWORD"));
    EXPECT_FALSE(seen.contains(kPassword.toLatin1()));
    QFile child(dir.filePath("child"));
    ASSERT_TRUE(child.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(child.readAll().trimmed());
    // Gone, or a zombie no one has reaped yet: not sleeping on.
    const QDeadlineTimer gone(5000);
    QByteArray state;
    do {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        state = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
    } while (!state.isEmpty() && !state.contains(") Z") && !gone.hasExpired() && (QThread::msleep(50), true));
    EXPECT_TRUE(state.isEmpty() || state.contains(") Z")) << state.constData();
}
