// tolmar's write journal against simulated modems in the test network: every write recorded before
// its first frame and shown by history, rollback putting each memory back byte for byte, and a
// journal that cannot be written stopping the run before anything is sent.
#include "CliProcess.h"
#include "TestNetwork.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The login fields at the start of the memory: user name (15 bytes) and password (8).
constexpr int kLoginBytes = 23;

// Three modems set apart in the fields the tests change: the mask at memory offset 63 (15 bytes of
// text), the object number at 143 (two bytes, low first), the test period at 150.
QStringList ModemArguments(int host)
{
    const QString obj[] = {"300", "301", "65535"};
    return {"--mac", QStringLiteral("02:00:00:00:0%1:0%1").arg(host), "--mask", "255.255.255.0", "--obj", obj[host - 1],
            "--test", "120", "--password", kPassword};
}

QString Mac(int host) { return QStringLiteral("02:00:00:00:0%1:0%1").arg(host); }

// The journal of one test, in a folder tolmar makes.
struct JournalDir {
    QTemporaryDir dir;
    QString Path() const { return dir.filePath("state/journal.sqlite"); }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment;
        environment.insert("TOLMAR_JOURNAL", Path());
        return environment;
    }
    // The file and its write-ahead log, as they lie on disk.
    QByteArray Bytes() const
    {
        QByteArray bytes;
        for (const QString &suffix : {"", "-wal"}) {
            QFile file(Path() + suffix);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
};

QList<QByteArray> WriteFrames(const SimModem &modem)
{
    QList<QByteArray> frames;
    for (const QByteArray &line : modem.ReceivedLines())
        if (line.startsWith('W'))
            frames << line;
    return frames;
}

} // namespace

// A write on three modems, then history lists it, rollback --all puts every memory back, and a
// second rollback writes the change again. The journal never holds the password.
TEST(CliJournal, WriteHistoryRollbackAndRollbackAgain)
{
    const JournalDir journal;
    std::vector<std::unique_ptr<SimModem>> modems;
    QList<QByteArray> before;
    for (int host = 1; host <= 3; ++host) {
        modems.push_back(std::make_unique<SimModem>(host, ModemArguments(host)));
        before << modems.back()->Memory();
    }
    const Outcome write = Tolmar({"write", "--all", "--timeout", "1", "--set", "mask=255.255.0.0", "--set", "obj=77"},
                                 journal.Environment());
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    const QList<Patch> change = {{63, QByteArray("255.255.0.0\0\0\0\0", 15)}, {143, QByteArray("\x4D\x00", 2)}};
    QList<QByteArray> written;
    for (int i = 0; i < 3; ++i) {
        written << modems[i]->Memory();
        EXPECT_EQ(written[i].toHex(' '), Patched(before[i], change).toHex(' '));
    }
    // The folder tolmar made and the file are its user's alone.
    EXPECT_EQ(QFile::permissions(journal.dir.filePath("state")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QFile::permissions(journal.Path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    const Outcome history = Tolmar({"history", "--format", "json"}, journal.Environment());
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonArray entries = JsonArray(history.out);
    ASSERT_EQ(entries.size(), 3);
    const QString obj[] = {"300", "301", "65535"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject entry = entries[i].toObject();
        EXPECT_EQ(entry.value("mac").toString(), Mac(i + 1)); // by MAC
        EXPECT_EQ(entry.value("ip").toString(), TestNetwork::ModemAddress(i + 1));
        EXPECT_EQ(entry.value("front-end").toString(), "tolmar");
        EXPECT_EQ(entry.value("user").toString(), "root");
        EXPECT_EQ(entry.value("outcome").toString(), "written");
        EXPECT_EQ(QJsonDocument(entry.value("changes").toArray()).toJson(QJsonDocument::Compact),
                  QStringLiteral(R"([{"field":"mask","new":"255.255.0.0","old":"255.255.255.0"},)"
                                 R"({"field":"obj","new":"77","old":"%1"}])").arg(obj[i]).toUtf8());
    }
    const Outcome table = Tolmar({"history", Mac(2)}, journal.Environment());
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = table.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << table.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("id  time"));
    EXPECT_TRUE(lines[1].contains(" tolmar     root  02:00:00:00:02:02  " + TestNetwork::ModemAddress(2) +
                                  "  written  mask: 255.255.255.0 -> 255.255.0.0; obj: 301 -> 77"))
        << lines[1].toStdString();

    const Outcome rollback = Tolmar({"rollback", "--all", "--timeout", "1", "--format", "json"}, journal.Environment());
    ASSERT_EQ(rollback.exitCode, 0) << rollback.err.toStdString();
    const QJsonArray results = JsonArray(rollback.out);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(ByMac(results, Mac(3)).value("result").toString(), "written");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(modems[i]->Memory().mid(kLoginBytes).toHex(' '), before[i].mid(kLoginBytes).toHex(' '));

    const Outcome again = Tolmar({"rollback", Mac(1), TestNetwork::ModemAddress(2), Mac(3), "--timeout", "1"},
                                 journal.Environment());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(modems[i]->Memory().mid(kLoginBytes).toHex(' '), written[i].mid(kLoginBytes).toHex(' '));
    EXPECT_EQ(JsonArray(Tolmar({"history", "--format", "json"}, journal.Environment()).out).size(), 9);

    const QByteArray bytes = journal.Bytes();
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(kPassword.toLatin1()));
}

// A modem changed outside the journal since its write: the rollback names the field and writes
// nothing; --force puts back what the modem held before the write.
TEST(CliJournal, RollbackRefusesAModemChangedSince)
{
    const JournalDir journal;
    SimModem modem(1, ModemArguments(1));
    const QByteArray before = modem.Memory();
    ASSERT_EQ(Tolmar({"write", Mac(1), "--timeout", "1", "--set", "obj=5"}, journal.Environment()).exitCode, 0);
    const Outcome outside = Tolmar({"write", Mac(1), "--timeout", "1", "--set", "test-period=90", "--no-journal"},
                                   journal.Environment());
    ASSERT_EQ(outside.exitCode, 0) << outside.err.toStdString();
    const QByteArray changed = modem.Memory();
    ASSERT_EQ(changed.toHex(' '), Patched(before, {{143, QByteArray("\x05\x00", 2)}, {150, QByteArray("\x5A\x00", 2)}}).toHex(' '));
    const qsizetype frames = WriteFrames(modem).size();

    const Outcome refused = Tolmar({"rollback", Mac(1), "--timeout", "1"}, journal.Environment());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("the modem changed since journal entry 1 in test-period (120 -> 90); --force rolls "
                                     "back all the same; nothing was written"))
        << refused.err.toStdString();
    EXPECT_EQ(modem.Memory(), changed);
    EXPECT_EQ(WriteFrames(modem).size(), frames);

    const Outcome forced = Tolmar({"rollback", Mac(1), "--timeout", "1", "--force"}, journal.Environment());
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_TRUE(forced.out.contains("02:00:00:00:01:01 written: obj: 5 -> 300; test-period: 90 -> 120"))
        << forced.out.toStdString();
    EXPECT_EQ(modem.Memory().mid(kLoginBytes).toHex(' '), before.mid(kLoginBytes).toHex(' '));
}

// A journal that cannot be written: status 2, naming it, and nothing sent; --no-journal writes.
TEST(CliJournal, UnwritableJournalSendsNothing)
{
    SimModem modem(1, ModemArguments(1));
    const QByteArray before = modem.Memory();
    QTemporaryDir dir;
    const QString blocked = WrittenFile(dir, "plain", "not a folder") + "/journal.sqlite";
    QProcessEnvironment environment;
    environment.insert("TOLMAR_JOURNAL", blocked);
    const Outcome refused = Tolmar({"write", Mac(1), "--timeout", "1", "--set", "obj=5"}, environment);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("the journal " + blocked + ": cannot make its folder")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("nothing was sent (--no-journal writes without it)"));
    const Outcome option = Tolmar({"write", Mac(1), "--timeout", "1", "--set", "obj=5", "--journal", dir.path()});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_TRUE(option.err.contains("the journal " + dir.path() + ": cannot open it")) << option.err.toStdString();
    EXPECT_TRUE(modem.ReceivedDatagrams().isEmpty());
    EXPECT_EQ(modem.Connections(), 0);
    EXPECT_EQ(modem.Memory(), before);

    const Outcome unjournaled = Tolmar({"write", Mac(1), "--timeout", "1", "--set", "obj=5", "--no-journal"}, environment);
    EXPECT_EQ(unjournaled.exitCode, 0) << unjournaled.err.toStdString();
    EXPECT_EQ(modem.Memory().toHex(' '), Patched(before, {{143, QByteArray("\x05\x00", 2)}}).toHex(' '));
}

// tolmar killed right after the first frame went out: the entry is there, its outcome unknown.
TEST(CliJournal, KilledAfterTheFirstFrameLeavesAnUnknownEntry)
{
    const JournalDir journal;
    // The second frame's acknowledgement comes late: the kill finds the write between its frames.
    SimModem modem(1, ModemArguments(1) + QStringList{"--fault", "frame2:delay=5000"});
    QProcess tolmar;
    StartTolmar(tolmar, {"write", Mac(1), "--timeout", "1", "--set", "obj=5"}, journal.Environment());
    const QDeadlineTimer deadline(20000);
    while (WriteFrames(modem).isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    ::kill(static_cast<pid_t>(tolmar.processId()), SIGKILL);
    ASSERT_FALSE(deadline.hasExpired()) << "no frame was written: " << Finish(tolmar).err.toStdString();
    Finish(tolmar);

    const Outcome history = Tolmar({"history", "--format", "json"}, journal.Environment());
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonArray entries = JsonArray(history.out);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value("outcome").toString(), "unknown");
    const Outcome one = Tolmar({"history", "1"}, journal.Environment());
    EXPECT_TRUE(one.out.contains(QRegularExpression("\noutcome +unknown\n"))) << one.out.toStdString();
    EXPECT_TRUE(one.out.contains(QRegularExpression("\nobj +300 -> 5\n"))) << one.out.toStdString();
    EXPECT_TRUE(one.out.contains(QRegularExpression("\ntest-period +120\n")));
}

// A write's JSON result as apply's profile puts the old values back.
TEST(CliJournal, ApplyPutsBackWhatAWriteResultChanged)
{
    const JournalDir journal;
    SimModem modem(1, ModemArguments(1));
    const QByteArray before = modem.Memory();
    const Outcome write = Tolmar({"write", Mac(1), "--timeout", "1", "--set", "obj=5", "--set", "domain=x.example",
                                  "--format", "json"},
                                 journal.Environment());
    ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
    ASSERT_NE(modem.Memory(), before);
    QTemporaryDir dir;
    const Outcome apply = Tolmar({"apply", WrittenFile(dir, "result.json", write.out.toUtf8()), "--timeout", "1"},
                                 journal.Environment());
    ASSERT_EQ(apply.exitCode, 0) << apply.err.toStdString();
    EXPECT_EQ(modem.Memory().toHex(' '), before.toHex(' '));
}

// A write moved the modem to another address: a rollback named by the old address finds the modem
// by its MAC at the new one and moves it back.
TEST(CliJournal, RollbackFindsAMovedModemByItsMac)
{
    const JournalDir journal;
    const auto address = [](const QString &verb) {
        QProcess ip;
        ip.start("ip", {"-n", TestNetwork::ModemNamespace(1), "address", verb, "10.231.0.15/24", "dev", "eth0"});
        return ip.waitForFinished(5000) && ip.exitCode() == 0;
    };
    SimModem modem(1, ModemArguments(1));
    const QByteArray before = modem.Memory();
    const Outcome moved = Tolmar({"write", Mac(1), "--timeout", "1", "--set", "ip=10.231.0.15"}, journal.Environment());
    EXPECT_EQ(moved.exitCode, 0) << moved.err.toStdString();
    EXPECT_EQ(modem.Memory().toHex(' '), Patched(before, {{43, QByteArray("10.231.0.15\0\0\0\0", 15)}}).toHex(' '));
    // The simulated modem takes its new address as a real one does after its restart.
    ASSERT_TRUE(address("add"));

    // Another modem announcing the old address meanwhile: going back would put two modems on it.
    {
        SimModem other(2, {"--mac", "02:00:00:00:09:09", "--ip", TestNetwork::ModemAddress(1)});
        const QByteArray moved = modem.Memory();
        const Outcome refused = Tolmar({"rollback", Mac(1), "--timeout", "1"}, journal.Environment());
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.err.contains("ip " + TestNetwork::ModemAddress(1) + " would also be the address of 02:00:00:00:09:09"))
            << refused.err.toStdString();
        EXPECT_EQ(modem.Memory(), moved);
    }

    const Outcome back = Tolmar({"rollback", TestNetwork::ModemAddress(1), "--timeout", "1"}, journal.Environment());
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_TRUE(back.out.contains("02:00:00:00:01:01 written: ip: 10.231.0.15 -> " + TestNetwork::ModemAddress(1)))
        << back.out.toStdString();
    EXPECT_EQ(modem.Memory().mid(23).toHex(' '), before.mid(23).toHex(' '));
    EXPECT_TRUE(address("del"));
}
