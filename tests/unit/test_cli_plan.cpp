// tolmar's plan and output, in-process: which modem gets which values from --set, --from files and
// profiles, what is refused before anything is sent (exit status 2), and the results as the
// operator reads them.
#include "Command.h"
#include "Output.h"
#include "WritePlan.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The plan and the outputs give MACs in this form, upper-case hex joined by colons. So a MAC typed
// with dashes or in lower case in an input must come out equal to one of these. For example, the
// "[02-00-00-00-00-0a]" section below lands on kA.
const QString kA = QStringLiteral("02:00:00:00:00:0A");
const QString kB = QStringLiteral("02:00:00:00:00:0B");
const QString kC = QStringLiteral("02:00:00:00:00:0C");

// Only mac and ip are set. Every other FoundModem member keeps its default, which is all that
// PlanRequests needs from the fleet here.
FoundModem Found(const QString &mac, const QString &ip)
{
    FoundModem modem;
    modem.mac = mac;
    modem.ip = ip;
    return modem;
}

const QList<FoundModem> kFleet = {Found(kA, "10.0.0.5"), Found(kB, "10.0.0.6"), Found(kC, "10.0.0.7")};

class CliPlan : public testing::Test {
protected:
    // Writes the content into this test's temporary directory and returns the full path. The name
    // matters, because some refusals quote the file's name ("twice.ini: ..."). A file that cannot
    // be opened is a non-fatal failure, so the test goes on.
    QString File(const QString &name, const QByteArray &content)
    {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Each modem the plan takes, with its changes as "field=value", sorted.
    static QMap<QString, QStringList> Assigned(const WritePlan &plan)
    {
        // Keys the result by MAC, so comparing maps checks both which modems the plan takes and
        // what each gets. The default JobRequest adds nothing to the changes.
        QMap<QString, QStringList> assigned;
        for (const JobRequest &request : PlanRequests(plan, kFleet, JobRequest{})) {
            QStringList changes;
            for (const FieldChange &change : request.changes)
                changes << QLatin1String(change.row->name) + '=' + change.value;
            // Sorting makes the order in which the plan lists a modem's changes irrelevant to the
            // comparison.
            changes.sort();
            assigned.insert(request.modem.mac, changes);
        }
        return assigned;
    }

    // Holds every file that File writes. QTemporaryDir removes the directory and its files when
    // the fixture is destroyed, so no case sees another test's files.
    QTemporaryDir dir_;
};

} // namespace

TEST_F(CliPlan, EachModemGetsItsValues)
{
    // Its "mac" key yields no change, since the expected lists hold only dns, obj and sys. JSON
    // false arrives as 0, and the string "9" arrives as sys=9.
    const QString json = File("changes.json", R"({"mac": "ignored", "dns": false, "sys": "9"})");
    // Covers the section header's dash and lower-case spelling, a ';' comment line, a blank line
    // and "05101" with a leading zero. The "mac=" key inside kB's section yields no change: kB
    // gets only obj=2.
    const QString sections = File("fleet.ini", "[02-00-00-00-00-0a]\nobj=1\nserver-port=05101\n\n"
                                               "; the second modem\n[02:00:00:00:00:0B]\nmac=02:00:00:00:00:0B\nobj=2\n");
    // The body of a profile without braces. The three files below wrap it and differ only in an
    // "all" or "listed-only" key. Only kA has its own entry, so its obj=7 shows over the default
    // obj=1.
    const QString profile = R"("defaults": {"server-port": 4100, "obj": 1}, "modems": {"02:00:00:00:00:0a": {"obj": 7}})";
    const QString listed = File("listed.json", "{" + profile.toUtf8() + "}");
    const QString all = File("all.json", "{" + profile.toUtf8() + R"(, "all": true})");
    const QString older = File("older.json", "{" + profile.toUtf8() + R"(, "listed-only": false})");
    // The name has no extension, yet both PlanApply and PlanWrite read it as this JSON array. The
    // empty domain string becomes the change "domain=".
    const QString siteJson = File("site", R"([{"mac": "02:00:00:00:00:0a", "port": 5000, "dhcp": true, "protocol": 5,
                                              "serial": "20022384E", "domain": ""},
                                             {"mac": "02:00:00:00:00:0B", "obj": 2}])");
    // The quoted cell "a,""b""" decodes to a,"b", with a comma and quotes inside. Row kB has only
    // empty cells.
    const QString siteCsv = File("site.csv", "mac,domain,obj,serial\n"
                                             "02:00:00:00:00:0A,\"a,\"\"b\"\"\",1,255ABCDEF\n"
                                             "02:00:00:00:00:0B,,,\n");
    // Lines starting with '#', blank lines and a trailing "# ..." are skipped. This leaves two
    // targets, kB by MAC and kC by address, in file order.
    const QString targets = File("failed.txt", "# from --failed-to\n02:00:00:00:00:0B\n\n10.0.0.7 # by address\n");
    const QStringList own = {"obj=7", "server-port=4100"};
    const QStringList defaults = {"obj=1", "server-port=4100"};
    // Each case pairs a plan with the map Assigned should give. The text in `what` names the case
    // in a failure.
    struct Case {
        const char *what;
        WritePlan plan;
        QMap<QString, QStringList> expected;
    } cases[] = {
        {"--set, normalised, to every modem the search selected",
         PlanWrite({"server-port=04100", "dhcp=on", "domain=a b"}, {}, {"10.0.0.5"}, false),
         {{kA, {"dhcp=1", "domain=a b", "server-port=4100"}},
          {kB, {"dhcp=1", "domain=a b", "server-port=4100"}},
          {kC, {"dhcp=1", "domain=a b", "server-port=4100"}}}},
        {"--set with a JSON file", PlanWrite({"obj=5"}, json, {}, true),
         {{kA, {"dns=0", "obj=5", "sys=9"}}, {kB, {"dns=0", "obj=5", "sys=9"}}, {kC, {"dns=0", "obj=5", "sys=9"}}}},
        {"sections: each to its own modem only", PlanWrite({}, sections, {}, true),
         {{kA, {"obj=1", "server-port=5101"}}, {kB, {"obj=2"}}}},
        {"a profile: the listed modems, their own values over the defaults", PlanApply(listed, false), {{kA, own}}},
        {"a profile for all", PlanApply(all, false), {{kA, own}, {kB, defaults}, {kC, defaults}}},
        {"an older profile for all", PlanApply(older, false), {{kA, own}, {kB, defaults}, {kC, defaults}}},
        {"a listing profile with --all", PlanApply(listed, true), {{kA, own}, {kB, defaults}, {kC, defaults}}},
        // read's output as it is: a protocol code the modems do not know and a serial with hex digits too.
        {"a site as read prints it, JSON", PlanApply(siteJson, false),
         {{kA, {"dhcp=1", "domain=", "port=5000", "protocol=5", "serial=20022384E"}}, {kB, {"obj=2"}}}},
        {"a site as CSV: an empty cell empties a text, leaves others", PlanApply(siteCsv, false),
         {{kA, {"domain=a,\"b\"", "obj=1", "serial=255ABCDEF"}}, {kB, {"domain="}}}},
        {"write --from read's JSON: each modem its own", PlanWrite({}, siteJson, {}, false),
         {{kA, {"dhcp=1", "domain=", "port=5000", "protocol=5", "serial=20022384E"}}, {kB, {"obj=2"}}}},
        {"targets from a file", PlanWrite({"obj=3"}, {}, {"@" + targets}, false),
         {{kA, {"obj=3"}}, {kB, {"obj=3"}}, {kC, {"obj=3"}}}},
    };
    // SCOPED_TRACE adds the case's text to any failure inside this iteration, so a failed map
    // comparison names its case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Assigned(c.plan), c.expected);
    }

    // What the search looks for: the named modems, those of the sections or the profile, or all.
    const WritePlan named = PlanWrite({"obj=1"}, {}, {"02-00-00-00-00-0b", "10.0.0.7"}, false);
    // The dash, lower-case MAC is stored normalised as kB, while the address stays as typed.
    // ASSERT stops the test before it indexes past a shorter list.
    ASSERT_EQ(named.selection.targets.size(), 2);
    EXPECT_EQ(named.selection.targets[0].key, kB);
    EXPECT_EQ(named.selection.targets[1].key, "10.0.0.7");
    EXPECT_FALSE(named.selection.all);
    // Passing true for all still leaves selection.all false: the two section MACs become the
    // targets instead.
    const WritePlan fromSections = PlanWrite({}, sections, {}, true);
    EXPECT_FALSE(fromSections.selection.all);
    EXPECT_EQ(fromSections.selection.targets.size(), 2);
    EXPECT_EQ(PlanApply(listed, false).selection.targets.size(), 1);
    EXPECT_TRUE(PlanApply(all, false).selection.all);
    const WritePlan fromFile = PlanWrite({"obj=3"}, {}, {"@" + targets}, false);
    ASSERT_EQ(fromFile.selection.targets.size(), 2);
    EXPECT_EQ(fromFile.selection.targets[0].key, kB);
    EXPECT_EQ(fromFile.selection.targets[1].key, "10.0.0.7");
}

// Bad input ends the command with status 2 before any modem is searched for.
TEST_F(CliPlan, RefusedBeforeAnythingIsSent)
{
    // Holds a section for kA only. It drives the refusal of --set alongside sections and of target
    // kC, which has no section.
    const QString sections = File("one.ini", "[02:00:00:00:00:0A]\nobj=1\n");
    // Both sections parse, and nothing is refused until PlanRequests sees both modems at once
    // (checked at the end of this test).
    const QString sameIp = File("same.ini", "[02:00:00:00:00:0A]\nip=10.0.0.50\n[02:00:00:00:00:0B]\nip=10.0.0.50\n");
    struct Case {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"write", kA}, "nothing to write: give --set field=value or --from FILE"},
        {{"write", kA, "--all", "--set", "obj=1"}, "give either targets or --all, not both"},
        {{"write", "--set", "obj=1"}, "no target: give MAC or IP addresses, or --all"},
        {{"write", kA, "--set", "user=operator"}, "user is not set with a change"},
        {{"write", kA, "--set", "password=x"}, "password is not set with a change"},
        {{"write", kA, "--set", "obj=5", "--set", "obj=6"}, "obj is given twice: obj=5 and obj=6"},
        {{"write", kA, "--set", "obj=5", "--from", File("obj.json", R"({"obj": 6})")}, "obj is given twice: obj=5 and obj=6"},
        {{"write", kA, "--from", File("twice.ini", "obj=5\nobj=6\n")}, "twice.ini: obj is given twice: obj=5 and obj=6"},
        {{"write", kA, "--from", File("flag.json", R"({"obj": true})")}, "obj: true is not a value of this field"},
        {{"apply", File("spellings.json", R"({"modems": {"02:00:00:00:00:0a": {"obj": 1}, "02-00-00-00-00-0A": {"obj": 2}}})")},
         "a second entry for 02:00:00:00:00:0A: '02-00-00-00-00-0A' and '02:00:00:00:00:0a' name the same modem"},
        {{"apply", File("spellings.csv", "mac,obj\n02:00:00:00:00:0a,1\n02-00-00-00-00-0A,2\n")},
         "spellings.csv: row 3: a second entry for 02:00:00:00:00:0A: '02:00:00:00:00:0a' and '02-00-00-00-00-0A'"},
        {{"apply", File("badmac.json", R"({"modems": {"02:00:00:00:0a": {"obj": 1}}})")},
         "badmac.json: modems: '02:00:00:00:0a' is not a MAC address"},
        {{"write", kA, "--set", "test-period=65536"}, "test-period: '65536' is not a number 0-65535"},
        {{"write", kA, "--set", "port=123456"}, "port: '123456' is not a port number 0-65535"},
        {{"write", kA, "--set", "mask=255.255.255"}, "mask: '255.255.255' is not an IPv4 address"},
        {{"write", kA, "--set", "serial=1234567"}, "serial: '1234567' is not a serial number: eight digits, or the first byte in decimal"},
        {{"write", "--from", sections, "--set", "sys=2"}, "--set cannot go with a file of [MAC] sections"},
        {{"write", kC, "--from", sections}, kC + ": " + sections + " has no section for it"},
        {{"apply", File("nolist.json", R"({"defaults": {"obj": 1}})")}, "lists no modem"},
        {{"apply"}, "no profile"},
        {{"diff", File("site.csv", "mac,obj\n02:00:00:00:00:0A,1,2\n")}, "site.csv: row 2: 3 cells under a header of 2"},
        {{"read", kA, "@" + File("empty.txt", "# nothing\n")}, "empty.txt lists no modem"},
        {{"read", kA, "--format", "xml"}, "unknown format 'xml' (json|ini|table|csv)"},
        {{"read", kA, "--jobs", "0"}, "--jobs: '0' is not a number 1-1000"},
        {{"discover", "--timeout", "0"}, "--timeout: '0' is not a number of seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // MakeCommand picks the command by its first word and must know each one used here. Run
        // gets "tolmar <command>" in place of the program name, followed by the rest of the
        // arguments.
        const std::unique_ptr<Command> command = MakeCommand(c.arguments.first());
        ASSERT_TRUE(command);
        try {
            command->Run(QStringList{"tolmar " + c.arguments.first()} + c.arguments.mid(1));
            // Reached only if Run returned without a UsageError. Any other exception leaves the
            // loop and fails the test.
            ADD_FAILURE() << "not refused";
        } catch (const UsageError &error) {
            // The check uses contains rather than equality, so a message may carry more text, such
            // as a file prefix. The row numbers count the header as row 1: the second entry of
            // "spellings.csv" is row 3.
            EXPECT_TRUE(error.message().contains(c.message)) << error.message().toStdString();
        }
    }

    // One address for two modems, however it was asked for, once the modems are known.
    for (const WritePlan &plan : {PlanWrite({"ip=10.0.0.50"}, {}, {}, true), PlanWrite({}, sameIp, {}, false)}) {
        try {
            PlanRequests(plan, kFleet, JobRequest{});
            ADD_FAILURE() << "not refused";
        } catch (const UsageError &error) {
            EXPECT_TRUE(error.message().startsWith("ip=10.0.0.50 would go to ")) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(kA + ", " + kB));
        }
    }
}

// A write changes the named fields only: every other field, and a named one whose value the modem
// shows already, keeps the bytes the modem reported, whatever their text would encode to.
TEST(CliImage, FieldsNotChangedKeepTheBytesHeld)
{
    // The held values are ones a change could not give. DHCP 2 is neither 0 nor 1, protocol 5 is
    // not 4, 6 or 7, and the serial starts with the byte 200. The domain has junk after its NUL.
    recEthModem modem;
    modem.ServerPort = 4001;
    modem.DHCP = 2;
    modem.ProtocolCode = 5;
    // Read shows this as "20022384E": the first byte in decimal ("200"), then 22, 38 and 4E as hex
    // pairs. That is why "20022384e" below counts as no change.
    modem.SerialN = {200, 0x22, 0x38, 0x4E};
    // "ab", a NUL, "junk" and the literal's closing NUL make 8 bytes. The 24 bytes of 0x7F bring
    // the total to the 32 the domain field holds. The text reads as "ab", so a change of domain=ab
    // leaves all 32 bytes.
    modem.DomainName = QByteArray("ab\0junk", 8) + QByteArray(24, '\x7F');
    // The image starts with the user name NUL-padded to 15 bytes, then the password NUL-padded to
    // 8, making 23 bytes in all.
    const QByteArray login = QByteArray("Admin").leftJustified(15, '\0') + QByteArray("pw").leftJustified(8, '\0');
    struct Case {
        const char *name;
        QList<FieldChange> changes;
        QString diffs;
    } cases[] = {
        {"one named field", {CheckedChange("server-port", "4100")}, "server-port: 4001 -> 4100"},
        // The values read prints, named: each already held, each keeps its bytes.
        {"read's values back",
         {CheckedChange("dhcp", "1"), CheckedChange("protocol", "5"), CheckedChange("serial", "20022384e"),
          CheckedChange("domain", "ab"), CheckedChange("server-port", "04001")},
         "no change"},
        {"the flag's byte as read prints it", {CheckedChange("dhcp", "2")}, "no change"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WriteImage write = BuildWriteImage(modem, "Admin", "pw", c.changes);
        EXPECT_EQ(DiffText(write.diffs), c.diffs);
        ASSERT_EQ(write.image.size(), kImageLength);
        EXPECT_EQ(write.image.left(23), login);
        // Byte 93 is DHCP and 94 is DNS. DNS was never set on the modem, so it stays 0.
        EXPECT_EQ(write.image.mid(93, 2), QByteArray("\x02\x00", 2));       // dhcp, dns
        // Compares all 32 domain bytes, including the junk after the NUL, which the image keeps.
        EXPECT_EQ(write.image.mid(110, 32), modem.DomainName);              // after the NUL too
        // Byte 145 is the protocol code, and bytes 146-149 are the serial: 200 (0xC8) followed by
        // its three packed bytes.
        EXPECT_EQ(write.image.mid(145, 5), QByteArray("\x05\xC8\x22\x38\x4E")); // protocol, serial
    }
    // A value only a modem that holds it keeps: as a change, it is refused before anything is
    // written, from --set and files alike.
    for (const char *assignment : {"protocol=9", "dns=7", "serial=2551234AF"}) {
        SCOPED_TRACE(assignment);
        // ParseChange does not throw on these values. It records a refusal on the change, and
        // BuildWriteImage throws when given it.
        const FieldChange change = ParseChange(assignment);
        EXPECT_FALSE(change.refusal.isEmpty());
        EXPECT_THROW(BuildWriteImage(modem, "Admin", "pw", {change}), ToolError);
    }
    // A flag named "0" clears any byte; "1" leaves any byte but 0 as it is.
    const WriteImage flags = BuildWriteImage(modem, "Admin", "pw", {CheckedChange("dns", "on"), CheckedChange("dhcp", "off")});
    EXPECT_EQ(flags.image.mid(93, 2), QByteArray("\x00\x01", 2));
    EXPECT_EQ(DiffText(flags.diffs), "dhcp: 2 -> 0; dns: 0 -> 1");
    // A serial of decimal digits gives its packed bytes.
    const WriteImage serial = BuildWriteImage(modem, "Admin", "pw", {CheckedChange("serial", "255123499")});
    EXPECT_EQ(serial.image.mid(146, 4), QByteArray("\xFF\x12\x34\x99"));
}

namespace {

// Builds a modem with every settable field filled. The domain is NUL-padded to the 32 bytes the
// field holds.
recEthModem Modem(std::array<uint8_t, 4> ip, const QByteArray &domain)
{
    recEthModem m;
    m.IP = ip;
    m.SubNet = {255, 255, 255, 0};
    m.GateWay = {10, 0, 0, 1};
    m.ModemPort = 5000;
    m.ServerIP = {10, 0, 0, 9};
    m.ServerPort = 4001;
    m.DHCP = 0;
    m.DNS = 1;
    m.DNSServerIP = {10, 0, 0, 53};
    // The padding is what the image stores. The trailing NULs never appear in the printed text.
    m.DomainName = domain + QByteArray(32 - domain.size(), '\0');
    m.SysNumber = 7;
    m.ObjNumber = 300;
    m.ProtocolCode = 7;
    m.SerialN = {5, 0x34, 0x56, 0x78};
    m.TestPeriod = 120;
    return m;
}

} // namespace

// What read prints as JSON or CSV is a profile that gives each modem the values it showed.
TEST_F(CliPlan, ReadOutputIsAProfile)
{
    const QList<FoundModem> modems = {Found(kA, "10.0.0.5"), Found(kB, "10.0.0.6")};
    // Gives the domain a comma, quotes and a newline, so the CSV writer's quoting must survive the
    // round trip back through PlanApply.
    const QList<recEthModem> values = {Modem({10, 0, 0, 5}, "site,\"a\"\nb"), Modem({10, 0, 0, 6}, "")};
    for (const char *format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        // With true, ValuesText adds sys, obj, protocol, serial and test-period to the network
        // fields. That is what lets the profile carry every settable field.
        const WritePlan plan = PlanApply(File(QStringLiteral("site.") + format, ValuesText(format, modems, values, true).toUtf8()), false);
        for (int i = 0; i < 2; ++i) {
            const QList<FieldChange> changes = plan.ChangesFor(modems[i].mac);
            // One change per settable field: none is dropped and none is given twice.
            EXPECT_EQ(changes.size(), SettableFields().size());
            const SettingsValues shown = SettingsOf(values[i]);
            for (const FieldChange &change : changes)
                EXPECT_EQ(change.value, shown.Value(change.row->field)) << change.row->name;
        }
    }
}

TEST(CliOutput, FormatsOfTheResults)
{
    const QList<FoundModem> modems = {Found(kA, "10.0.0.5"), Found(kB, "10.0.0.6")};
    const QList<recEthModem> values = {Modem({10, 0, 0, 5}, "site,\"a\""), Modem({10, 0, 0, 6}, "")};
    // Naming kB here adds the shared-address column, 1 for kB and 0 for kA.
    const QSet<QString> shared = {kB};

    // With false, only the network fields appear, in table order. The cell holding a comma and
    // quotes is quoted, with the quotes doubled.
    EXPECT_EQ(ValuesText("csv", modems, values, false, &shared),
              "mac,ip,mask,gateway,port,server-ip,server-port,dhcp,dns,dns-server,domain,shared-address\n"
              "02:00:00:00:00:0A,10.0.0.5,255.255.255.0,10.0.0.1,5000,10.0.0.9,4001,0,1,10.0.0.53,\"site,\"\"a\"\"\",0\n"
              "02:00:00:00:00:0B,10.0.0.6,255.255.255.0,10.0.0.1,5000,10.0.0.9,4001,0,1,10.0.0.53,,1\n");
    // Each column is padded to its widest entry plus two spaces, and the last column is not
    // padded. The empty domain leaves only the padding of dns-server before the line end.
    EXPECT_EQ(ValuesText("table", modems, values, false),
              "mac                ip        mask           gateway   port  server-ip  server-port  dhcp  dns  dns-server  domain\n"
              "02:00:00:00:00:0A  10.0.0.5  255.255.255.0  10.0.0.1  5000  10.0.0.9   4001         0     1    10.0.0.53   site,\"a\"\n"
              "02:00:00:00:00:0B  10.0.0.6  255.255.255.0  10.0.0.1  5000  10.0.0.9   4001         0     1    10.0.0.53   \n");
    // The keys come in alphabetical order. Flags come out as booleans, numbers as numbers, and the
    // serial as text, keeping its leading "0" in "05345678".
    EXPECT_EQ(ValuesText("json", modems.mid(0, 1), values.mid(0, 1), true),
              "[\n"
              "    {\n"
              "        \"dhcp\": false,\n"
              "        \"dns\": true,\n"
              "        \"dns-server\": \"10.0.0.53\",\n"
              "        \"domain\": \"site,\\\"a\\\"\",\n"
              "        \"gateway\": \"10.0.0.1\",\n"
              "        \"ip\": \"10.0.0.5\",\n"
              "        \"mac\": \"02:00:00:00:00:0A\",\n"
              "        \"mask\": \"255.255.255.0\",\n"
              "        \"obj\": 300,\n"
              "        \"port\": 5000,\n"
              "        \"protocol\": 7,\n"
              "        \"serial\": \"05345678\",\n"
              "        \"server-ip\": \"10.0.0.9\",\n"
              "        \"server-port\": 4001,\n"
              "        \"sys\": 7,\n"
              "        \"test-period\": 120\n"
              "    }\n"
              "]\n");
    // Uses one section per MAC, with the fields in table order rather than alphabetical order, and
    // the ip inside the section.
    EXPECT_EQ(ValuesText("ini", modems.mid(1), values.mid(1), true),
              "[02:00:00:00:00:0B]\nip=10.0.0.6\nmask=255.255.255.0\ngateway=10.0.0.1\nport=5000\nserver-ip=10.0.0.9\n"
              "server-port=4001\ndhcp=0\ndns=1\ndns-server=10.0.0.53\ndomain=\nsys=7\nobj=300\nprotocol=7\n"
              "serial=05345678\ntest-period=120\n");
    EXPECT_EQ(DiffText({}), "no change");

    const QList<ResultRow> rows = {
        {kA, "10.0.0.5", "uncertain", {{&RowOf(Field::ObjNumber), "300", "5", true}}, "writing", "lost", 1250},
        {kB, {}, "not-started", {}, "not started", "not started: the run was interrupted", std::nullopt},
    };
    // The documents are compared after parsing, so layout and key order do not matter. Only the
    // values do: the empty ip and the nullopt time both become null.
    EXPECT_EQ(QJsonDocument::fromJson(ResultsJson(rows).toUtf8()),
              QJsonDocument::fromJson(R"([{"mac": "02:00:00:00:00:0A", "ip": "10.0.0.5", "result": "uncertain",
                                           "changes": [{"field": "obj", "old": "300", "new": "5"}],
                                           "stage": "writing", "error": "lost", "seconds": 1.3},
                                          {"mac": "02:00:00:00:00:0B", "ip": null, "result": "not-started", "changes": [],
                                           "stage": "not started", "error": "not started: the run was interrupted",
                                           "seconds": null}])"));
    // An uncertain write and a modem never started both call for another run.
    EXPECT_TRUE(NeedsRerun(rows[0]) && NeedsRerun(rows[1]));
}
