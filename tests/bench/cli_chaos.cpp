// tolmar under chaos: 50 simulated modems in chaos mode, each in a namespace of its own on the test
// network with a TFTP server beside it, and rounds of tolmar runs over them: per round every modem
// gets one operation, `apply` (a profile with a new obj and server-port each round), `read`,
// `write --dry-run`, `diff` or `firmware`, each command one tolmar run over its share of the modems.
// After every run each modem's report (--format json) is held against what the modem itself shows:
// its memory file before and after, and the lines its log recorded with the chaos decision taken on
// each. A modem reported written holds the new values and executed a commit; a modem whose memory
// changed is reported written or uncertain; a read, dry run, diff or firmware run changes no memory
// and reports what the modem holds (the search's fields as the modem announces them since its last
// commit); an update is
// reported only after an executed boot request and a complete upload. Prints the outcomes by command
// and result, every mismatch in detail, each run's wall time against its bound (the search, the
// longest wait of the exchanges it runs, 2 s) and tolmar's peak resident memory over the runs.
//   cli_chaos [rounds, default 20] [seed, default 1] [rate, default 0.1]
// Needs root (scripts/cli-chaos.sh).
#include "BenchNetwork.h"
#include "CliRuns.h"
#include "Exchanges.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

using namespace CliRuns;

namespace {

constexpr int kModems = 50;
constexpr int kSearchSeconds = 6;
constexpr int kSlackMs = 2000;
constexpr int kUploadMs = 5000;      // a 64 KiB upload to a TFTP server on the same bridge
constexpr int kFirmwareBytes = 65536;
const QString kFirmwareName = QStringLiteral("firmware.bin");

// Where the fields this bench changes sit in the 152-byte memory file (modem addresses 25..176):
// the server port is 5 characters at address 63, the object number two bytes, low first, at 168.
constexpr int kServerPortAt = 63 - 25, kServerPortWidth = 5;
constexpr int kObjAt = 168 - 25;
// A simulated modem announces in its search answers the settings its memory held at its last
// commit (at first those it was started with): what read, diff and the dry run show for the
// search's fields (the server port among them) is that; the object number is read back from the
// memory.
const QString kStartServerPort = QStringLiteral("4001");

QString HostName(int i) { return QStringLiteral("c%1").arg(i); }
QString Address(int i) { return QStringLiteral("10.231.0.%1").arg(100 + i); }
QString Mac(int i) { return QStringLiteral("02:00:00:00:20:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(); }

// The two fields as the memory holds them.
struct Held {
    int obj = -1;
    QString serverPort;
    bool operator==(const Held &) const = default;
};

Held HeldIn(const QByteArray &memory)
{
    Held held;
    if (memory.size() != 152)
        return held;
    held.obj = static_cast<quint8>(memory[kObjAt]) | static_cast<quint8>(memory[kObjAt + 1]) << 8;
    QByteArray port = memory.mid(kServerPortAt, kServerPortWidth);
    while (!port.isEmpty() && (port.endsWith('\0') || port.endsWith(' ')))
        port.chop(1);
    held.serverPort = QString::fromLatin1(port);
    return held;
}

QString Describe(const Held &held) { return QStringLiteral("obj %1, server-port %2").arg(held.obj).arg(held.serverPort); }

QByteArray ReadAll(const QString &path, qint64 from = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return file.readAll();
}

// What a modem's log shows for one run: the lines it received, each with the chaos decision taken on
// it, and whether it carried the command out (a refusal or a dropped line does not).
struct Evidence {
    int framesExecuted = 0, commitsReceived = 0, commitsExecuted = 0, bootsExecuted = 0;
    QStringList steps; // "W:right", "S:delay 3400", "connect:close", ...
};

Evidence Parse(const QByteArray &segment)
{
    Evidence evidence;
    QChar pending; // the command letter of the last line, waiting for its chaos decision
    for (const QByteArray &line : segment.split('\n')) {
        if (line.startsWith("LINE ")) {
            const QByteArray decoded = QByteArray::fromHex(line.mid(5));
            pending = decoded.isEmpty() ? QChar() : QChar::fromLatin1(decoded[0]);
            if (pending == QLatin1Char('S'))
                ++evidence.commitsReceived;
        } else if (line.startsWith("CHAOS ")) {
            // "CHAOS <stage> <n> <kind>[ <shape>]" or "CHAOS late <stage> <n>"
            const QList<QByteArray> parts = line.mid(6).split(' ');
            if (parts.size() < 3 || parts[0] == "late")
                continue;
            const QByteArray kind = parts[2];
            const QString stage = QString::fromLatin1(parts[0]);
            const bool executed = kind != "refuse" && kind != "close";
            QString step = stage.startsWith(QLatin1String("frame")) ? QStringLiteral("W") + stage.mid(5)
                           : stage == QLatin1String("commit")      ? QStringLiteral("S")
                           : stage == QLatin1String("boot")        ? QStringLiteral("B")
                                                                    : stage;
            step += QLatin1Char(':') + QString::fromLatin1(parts.mid(2).join(' '));
            evidence.steps << step;
            if (!pending.isNull() && executed) {
                if (pending == QLatin1Char('W'))
                    ++evidence.framesExecuted;
                else if (pending == QLatin1Char('S'))
                    ++evidence.commitsExecuted;
                else if (pending == QLatin1Char('B'))
                    ++evidence.bootsExecuted;
            }
            pending = QChar();
        } else if (line.startsWith("CONNECT ")) {
            evidence.steps << QStringLiteral("tcp");
        }
    }
    return evidence;
}

struct Modem {
    int index = 0;
    QString log, memory, tftpDir;
    std::unique_ptr<QProcess> process, tftpd;
};

enum class Op { Apply, Read, DryRun, Diff, Firmware };
const char *OpName(Op op)
{
    static const char *const kNames[] = {"apply", "read", "write --dry-run", "diff", "firmware"};
    return kNames[static_cast<int>(op)];
}

// Each modem's share, turning with the rounds: four tenths apply, two read, two dry runs, one diff,
// one firmware.
Op OpOf(int modem, int round)
{
    static const Op kSlots[] = {Op::Apply, Op::Apply, Op::Apply, Op::Apply, Op::Read,
                                Op::Read,  Op::DryRun, Op::DryRun, Op::Diff, Op::Firmware};
    return kSlots[(modem + round) % 10];
}

// The longest a modem's chain can take, from the exchange tables: every step's pause and wait, a
// connect and its settle for every session opened, the frames of the image; the upload for firmware.
int ChainMs(Op op)
{
    const int session = kConnectTimeoutMs + kConnectSliceMs + kSettleAfterConnectMs;
    const auto exchange = [&](const Exchange &e, int frames) {
        int ms = 0;
        bool open = false;
        for (const Step &step : e.steps) {
            if (step.session == SessionUse::Fresh || (step.session == SessionUse::Open && !open))
                ms += session;
            open = open || step.session != SessionUse::Datagram;
            ms += step.pauseBeforeMs + step.WaitMs() * (step.request == Request::WriteFrame ? frames : 1);
        }
        return ms;
    };
    int ms = exchange(Exchanges::kAuthorization, 0) + exchange(Exchanges::kReadBack, 0);
    if (op == Op::Apply)
        ms += exchange(Exchanges::kWrite, 2); // 152 bytes: two frames
    if (op == Op::Firmware)
        ms += exchange(Exchanges::kBoot, 0) + kUploadMs;
    return ms;
}

int BoundMs(Op op) { return kSearchSeconds * 1000 + ChainMs(op) + kSlackMs; }

QString WriteJson(const QTemporaryDir &dir, const QString &name, const QJsonObject &object)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(object).toJson());
    return file.fileName();
}

// A profile giving each listed modem its own values.
QString Profile(const QTemporaryDir &dir, const QString &name, const QList<int> &modems,
                const QMap<int, Held> &values)
{
    QJsonObject listed;
    for (int i : modems)
        listed.insert(Mac(i), QJsonObject{{QStringLiteral("obj"), values[i].obj},
                                          {QStringLiteral("server-port"), values[i].serverPort.toInt()}});
    return WriteJson(dir, name, {{QStringLiteral("modems"), listed}, {QStringLiteral("all"), false}});
}

QString Text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}

class ChaosBench {
public:
    ChaosBench(int rounds, quint64 seed, double rate) : rounds_(rounds), seed_(seed), rate_(rate) {}

    int Run()
    {
        if (!StartModems())
            return 1;
        {
            QFile firmware(dir_.filePath(kFirmwareName));
            firmware.open(QIODevice::WriteOnly);
            QByteArray bytes(kFirmwareBytes, Qt::Uninitialized);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
            firmware.write(bytes);
        }
        for (int i = 0; i < kModems; ++i) {
            target_[i] = HeldIn(ReadAll(modems_[i].memory));
            announced_[i] = kStartServerPort;
        }

        std::printf("Runs, per round one tolmar run per command over its share of the %d modems:\n", kModems);
        for (int round = 0; round < rounds_; ++round) {
            for (Op op : {Op::Apply, Op::Read, Op::DryRun, Op::Diff, Op::Firmware}) {
                QList<int> share;
                for (int i = 0; i < kModems; ++i)
                    if (OpOf(i, round) == op)
                        share << i;
                RunOne(round, op, share);
            }
        }
        StopModems();
        return Report();
    }

private:
    bool StartModems()
    {
        std::printf("Starting %d simulated modems in chaos mode (seed %llu, rate %.2f), each with a TFTP server ...\n",
                    kModems, static_cast<unsigned long long>(seed_), rate_);
        std::fflush(stdout);
        QStringList ready;
        const passwd *tftp = ::getpwnam("tftp");
        for (int i = 0; i < kModems; ++i) {
            if (!AddBridgeHost(HostName(i), QStringLiteral("v-c%1").arg(i), {Address(i) + "/24"})) {
                std::fprintf(stderr, "cannot add the namespace of modem %d\n", i);
                return false;
            }
            Modem modem;
            modem.index = i;
            modem.log = dir_.filePath(QStringLiteral("log%1").arg(i));
            modem.memory = dir_.filePath(QStringLiteral("memory%1").arg(i));
            modem.tftpDir = dir_.filePath(QStringLiteral("tftp%1").arg(i));
            QDir().mkpath(modem.tftpDir);
            if (tftp)
                (void)::chown(modem.tftpDir.toLocal8Bit().constData(), tftp->pw_uid, tftp->pw_gid);
            ready << dir_.filePath(QStringLiteral("ready%1").arg(i));
            const QString ns = Namespace(HostName(i));
            modem.process = std::make_unique<QProcess>();
            modem.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            modem.process->setStandardOutputFile(QProcess::nullDevice());
            DieWithUs(*modem.process);
            modem.process->start(QStringLiteral("ip"),
                                 {"netns", "exec", ns, SIMMODEM_PATH, "--ip", Address(i), "--mac", Mac(i), "--server-port", kStartServerPort, "--chaos",
                                  QStringLiteral("%1:%2").arg(seed_ * 1000 + i).arg(rate_), "--log", modem.log,
                                  "--memory", modem.memory, "--ready", ready.last()});
            modem.tftpd = std::make_unique<QProcess>();
            modem.tftpd->setProcessChannelMode(QProcess::ForwardedChannels);
            DieWithUs(*modem.tftpd);
            modem.tftpd->start(QStringLiteral("ip"),
                               {"netns", "exec", ns, "in.tftpd", "--listen", "--foreground", "--address",
                                Address(i) + ":69", "--create", "--permissive", "--secure", "--user", "tftp",
                                modem.tftpDir});
            modems_.push_back(std::move(modem));
        }
        QDeadlineTimer deadline(30000);
        while (!std::all_of(ready.begin(), ready.end(), [](const QString &f) { return QFile::exists(f); })) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "the simulated modems did not start\n");
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    void StopModems()
    {
        for (Modem &modem : modems_) {
            modem.process->kill();
            modem.tftpd->kill();
        }
        for (Modem &modem : modems_) {
            modem.process->waitForFinished(5000);
            modem.tftpd->waitForFinished(5000);
        }
        for (int i = 0; i < kModems; ++i)
            Ip({"netns", "del", Namespace(HostName(i))});
    }

    void RunOne(int round, Op op, const QList<int> &share)
    {
        if (share.isEmpty())
            return;
        // What each modem is asked for this round.
        QMap<int, Held> asked;
        for (int i : share) {
            if (op == Op::Apply || op == Op::DryRun)
                asked[i] = Held{100 * (round + 1) + i, QString::number(4100 + round)};
            else
                asked[i] = target_[i]; // diff: the values applied last
        }
        QStringList macs;
        for (int i : share)
            macs << Mac(i);
        const QStringList common{"--format", "json", "--jobs", QString::number(kModems), "--timeout",
                                 QString::number(kSearchSeconds)};
        QStringList arguments;
        switch (op) {
        case Op::Apply:
            arguments = QStringList{"apply", Profile(dir_, "apply.json", share, asked)} + common;
            break;
        case Op::Diff:
            arguments = QStringList{"diff", Profile(dir_, "diff.json", share, asked)} + common;
            break;
        case Op::Read:
            arguments = QStringList{"read"} + macs + common;
            break;
        case Op::DryRun: {
            const Held &value = asked[share.first()];
            // One obj for the whole run: write --set gives every target the same values.
            for (int i : share)
                asked[i] = value;
            arguments = QStringList{"write", "--dry-run", "--set", QStringLiteral("obj=%1").arg(value.obj), "--set",
                                    "server-port=" + value.serverPort} + macs + common;
            break;
        }
        case Op::Firmware:
            for (int i : share)
                QFile::remove(QDir(modems_[i].tftpDir).filePath(kFirmwareName));
            arguments = QStringList{"firmware"} + macs + QStringList{dir_.filePath(kFirmwareName)} + common;
            break;
        }

        QMap<int, qint64> logFrom;
        QMap<int, QByteArray> before;
        for (int i : share) {
            logFrom[i] = QFileInfo(modems_[i].log).size();
            before[i] = ReadAll(modems_[i].memory);
        }
        const ToolRun run = Tolmar(arguments);
        QThread::msleep(300); // the lines the modems still had in hand are logged

        const int bound = BoundMs(op);
        if (run.ms > bound)
            overBound_ << QStringLiteral("round %1 %2: %3 s, bound %4 s").arg(round + 1).arg(OpName(op))
                              .arg(run.ms / 1000.0, 0, 'f', 2).arg(bound / 1000.0, 0, 'f', 1);
        RunFigures &figures = runs_[op];
        figures.worstMs = std::max(figures.worstMs, run.ms);
        figures.count++;
        peaks_ << run.peakKb;
        std::printf("  round %2d %-16s %2lld modems  %5.2f s (bound %4.1f s)  exit %d  peak %ld kB\n", round + 1,
                    OpName(op), static_cast<long long>(share.size()), run.ms / 1000.0, bound / 1000.0, run.exitCode,
                    run.peakKb);
        std::fflush(stdout);

        // The reports, per MAC.
        QMap<QString, QJsonObject> reported;
        const QJsonDocument document = QJsonDocument::fromJson(run.out);
        for (const QJsonValue &value : document.array())
            reported[value.toObject().value(QStringLiteral("mac")).toString().toUpper()] = value.toObject();
        if (!document.isArray() && !(op == Op::Read && run.out.trimmed().isEmpty()))
            Mismatch(round, op, -1, QStringLiteral("output is not a JSON array (exit %1): %2 %3")
                                        .arg(run.exitCode).arg(QString::fromUtf8(run.out.left(400)),
                                                               QString::fromUtf8(run.err.left(400))));

        for (int i : share) {
            const QByteArray after = ReadAll(modems_[i].memory);
            const Evidence evidence = Parse(ReadAll(modems_[i].log, logFrom[i]));
            const QJsonObject report = reported.value(Mac(i));
            Check(round, op, i, asked[i], report, before[i], after, evidence);
            if (op == Op::Apply && HeldIn(after) == asked[i])
                target_[i] = asked[i];
            if (evidence.commitsExecuted > 0)
                announced_[i] = HeldIn(after).serverPort;
        }
    }

    void Check(int round, Op op, int i, const Held &asked, const QJsonObject &report, const QByteArray &before,
               const QByteArray &after, const Evidence &evidence)
    {
        const Held now = HeldIn(after);
        const Held was{HeldIn(before).obj, announced_[i]}; // as the search and the read showed it
        const bool changed = before != after;
        QString result = report.value(QStringLiteral("result")).toString();
        if (op == Op::Read)
            // A modem not read closes the list with its result.
            result = report.isEmpty()                            ? QStringLiteral("not listed")
                     : report.contains(QStringLiteral("result")) ? report.value(QStringLiteral("result")).toString()
                                                                 : QStringLiteral("read");
        else if (report.isEmpty())
            result = QStringLiteral("missing");
        outcomes_[OpName(op)][result]++;

        QString wrong;
        switch (op) {
        case Op::Apply:
            if (result == QLatin1String("written")) {
                if (evidence.commitsExecuted == 0)
                    wrong = QStringLiteral("reported written, but the modem carried out no commit");
                else if (now != asked)
                    wrong = QStringLiteral("reported written, but the memory does not hold the profile's values");
            } else if (result == QLatin1String("unchanged")) {
                if (was != asked || changed)
                    wrong = QStringLiteral("reported unchanged, but the memory did not hold the values or changed");
            } else if (result == QLatin1String("failed")) {
                if (changed)
                    wrong = QStringLiteral("reported failed (not uncertain), but the memory changed");
                else if (evidence.commitsExecuted > 0)
                    wrong = QStringLiteral("reported failed (not uncertain), but the modem carried out a commit");
            } else if (result != QLatin1String("uncertain")) {
                wrong = QStringLiteral("no per-modem result of this kind expected");
            }
            break;
        case Op::Read:
        case Op::DryRun:
        case Op::Diff:
        case Op::Firmware:
            if (changed || evidence.framesExecuted > 0 || evidence.commitsReceived > 0) {
                wrong = QStringLiteral("the memory changed or frames or a commit went out, in a run that writes nothing");
                break;
            }
            const Held visible{now.obj, announced_[i]};
            if (op == Op::Read && result == QLatin1String("read")) {
                const Held shown{Text(report.value(QStringLiteral("obj"))).toInt(),
                                 Text(report.value(QStringLiteral("server-port")))};
                if (shown != visible)
                    wrong = QStringLiteral("read shows %1, the modem %2").arg(Describe(shown), Describe(visible));
            } else if (op == Op::DryRun || op == Op::Diff) {
                const bool differs = visible != asked;
                const QString expected = op == Op::DryRun ? (differs ? "would-change" : "unchanged")
                                                          : (differs ? "drift" : "match");
                // diff calls a listed modem the search did not find missing, apply's dry run failed.
                if (result != expected && result != QLatin1String("failed") &&
                    !(op == Op::Diff && result == QLatin1String("missing")))
                    wrong = QStringLiteral("expected %1 (or failed, or missing)").arg(expected);
            } else if (op == Op::Firmware && result == QLatin1String("updated")) {
                const QFileInfo uploaded(QDir(modems_[i].tftpDir).filePath(kFirmwareName));
                if (evidence.bootsExecuted == 0)
                    wrong = QStringLiteral("reported updated, but the modem carried out no boot request");
                else if (!uploaded.exists() || uploaded.size() != kFirmwareBytes)
                    wrong = QStringLiteral("reported updated, but the TFTP server holds %1 bytes")
                                .arg(uploaded.exists() ? uploaded.size() : 0);
            } else if (op == Op::Firmware && result != QLatin1String("failed") && result != QLatin1String("uncertain")) {
                wrong = QStringLiteral("no per-modem result of this kind expected");
            }
            break;
        }
        if (wrong.isEmpty())
            return;
        Mismatch(round, op, i,
                 QStringLiteral("%1\n      reported: %2, stage %3, error %4\n      asked: %5\n      memory before: %6; "
                                "after: %7; announced server-port %13\n      log: frames carried out %8, commits "
                                "received %9 carried out %10, boot requests carried out %11\n      steps: %12")
                     .arg(wrong, result, Text(report.value(QStringLiteral("stage"))),
                          Text(report.value(QStringLiteral("error"))), Describe(asked), Describe(HeldIn(before)),
                          Describe(now))
                     .arg(evidence.framesExecuted).arg(evidence.commitsReceived).arg(evidence.commitsExecuted)
                     .arg(evidence.bootsExecuted).arg(evidence.steps.join(QLatin1Char(' ')), announced_[i]));
    }

    void Mismatch(int round, Op op, int i, const QString &text)
    {
        mismatches_ << QStringLiteral("round %1, %2, modem %3 (%4, %5):\n      %6")
                           .arg(round + 1).arg(OpName(op)).arg(i)
                           .arg(i >= 0 ? Mac(i) : QStringLiteral("-"), i >= 0 ? Address(i) : QStringLiteral("-"), text);
    }

    int Report()
    {
        int operations = 0;
        std::printf("\nOutcomes (modem-operations by command and reported result):\n");
        for (auto command = outcomes_.cbegin(); command != outcomes_.cend(); ++command)
            for (auto result = command->cbegin(); result != command->cend(); ++result) {
                std::printf("  %-16s %-22s %5d\n", qPrintable(command.key()), qPrintable(result.key()), result.value());
                operations += result.value();
            }
        std::printf("  %-39s %5d\n", "modem-operations in all", operations);

        std::printf("\nWall time of each run against its bound (search %d s + the chain's longest waits + %d s):\n",
                    kSearchSeconds, kSlackMs / 1000);
        for (auto it = runs_.cbegin(); it != runs_.cend(); ++it)
            std::printf("  %-16s %3d runs, worst %6.2f s, bound %5.1f s (chain %5.1f s)\n", OpName(it.key()),
                        it->count, it->worstMs / 1000.0, BoundMs(it.key()) / 1000.0, ChainMs(it.key()) / 1000.0);
        std::printf("  runs over their bound: %lld\n", static_cast<long long>(overBound_.size()));
        for (const QString &line : std::as_const(overBound_))
            std::printf("    %s\n", qPrintable(line));

        if (!peaks_.isEmpty())
            std::printf("\nPeak resident memory of tolmar: first run %ld kB, last run %ld kB, largest %ld kB\n",
                        peaks_.first(), peaks_.last(), *std::max_element(peaks_.begin(), peaks_.end()));

        std::printf("\nMismatches between the reports and the modems: %lld\n", static_cast<long long>(mismatches_.size()));
        for (const QString &line : std::as_const(mismatches_))
            std::printf("  %s\n", qPrintable(line));
        if (!mismatches_.isEmpty() || !overBound_.isEmpty())
            std::printf("replay: sudo scripts/cli-chaos.sh %d %llu %g\n", rounds_,
                        static_cast<unsigned long long>(seed_), rate_);
        return mismatches_.isEmpty() && overBound_.isEmpty() ? 0 : 1;
    }

    struct RunFigures {
        int count = 0;
        qint64 worstMs = 0;
    };

    int rounds_;
    quint64 seed_;
    double rate_;
    QTemporaryDir dir_;
    std::vector<Modem> modems_;
    QMap<int, Held> target_; // per modem: the values it was last seen to take
    QMap<int, QString> announced_; // per modem: the server port its search answers carry
    QMap<QString, QMap<QString, int>> outcomes_;
    QMap<Op, RunFigures> runs_;
    QList<long> peaks_;
    QStringList overBound_, mismatches_;
};

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const quint64 seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const double rate = argc > 3 ? std::atof(argv[3]) : 0.1;
    return RunInTestNetwork(argc, argv, [&] { return ChaosBench(rounds, seed, rate).Run(); });
}
