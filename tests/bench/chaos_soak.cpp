// Chaos soak: search -> authorization -> save cycles (a firmware update instead of the save on every
// tenth cycle) through the real window against three simulated modems in chaos mode, each with a
// TFTP server. After every operation the window must have come back to a usable state: the
// operation ended in one of the tool's outcomes within its longest wait plus 2 s, and the buttons,
// the pages, the device list and the progress bar are as the control-state table says for the
// outcomes seen (applied in order, so a reply that lands in a later operation is accounted for).
// Prints the outcomes by kind, the longest operation of each kind against its bound, and this
// process's resident memory, threads and descriptors at the start and the end.
//   chaos_soak [operations, default 1000] [seed, default 1] [rate, default 0.3] [timer ms, default 100]
// The window's timer may run faster than its 1000 ms: the search and the wait for the authorization
// answer are six of its events, so they shrink with it; everything else runs as in the tool.
#include "BenchNetwork.h"
#include "ProcessFigures.h"
#include "WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int kModems = 3;
constexpr int kFirmwareEvery = 10;
constexpr int kUpdatePage = 3; // "Обновление"
constexpr int kQuietMs = 300;       // idle this long, and the operation has ended
constexpr int kSlackMs = 2000;      // allowed on top of an operation's longest wait
constexpr int kStuckMs = 60000;     // no usable window after this long: the run stops
// The tool's waits, in ms: connect, the pause after it, login, read, one acknowledgement, the pause
// after the authorization answer. The timer's six events come on top for the search and the answer.
constexpr int kConnectMs = 5000, kSettleMs = 1000, kLoginMs = 2500, kReadMs = 3000, kAckMs = 2500;
constexpr int kAnswerPauseMs = 400;
// A boot request has no wait of its own: the modem's longest delay and the upload are allowed.
constexpr int kLongestLineDelayMs = 4500, kUploadMs = 5000;
// A datagram answer may come this late (the modem's longest delay) and start a login of its own.
constexpr int kLongestDatagramDelayMs = 7500;

// The soak's own choices replay from the seed as well.
class Random {
public:
    explicit Random(quint64 seed) : engine_(seed) {}
    int Below(int n) { return static_cast<int>(engine_() % static_cast<quint64>(n)); }

private:
    std::mt19937_64 engine_;
};

// The chaos decisions of one modem as it writes them, read as they come.
class ChaosLog {
public:
    explicit ChaosLog(QString path) : path_(std::move(path)) {}

    // Lines written since the last call.
    QList<QByteArray> TakeNew()
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset_))
            return {};
        const QByteArray bytes = file.readAll();
        const qsizetype end = bytes.lastIndexOf('\n') + 1; // whole lines only
        offset_ += end;
        QList<QByteArray> lines = bytes.left(end).split('\n');
        lines.removeLast();
        return lines;
    }

private:
    QString path_;
    qint64 offset_ = 0;
};

// Ends the run when an operation has not ended long after its bound: a tool blocked so that the
// window's loop never comes back to the soak would otherwise hang the soak as well.
class Watchdog {
public:
    explicit Watchdog(std::function<std::string(int operation)> replay)
        : replay_(std::move(replay)), thread_([this] { Run(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Start(const char *kind, int operation, int limitMs)
    {
        std::lock_guard lock(mutex_);
        kind_ = kind;
        operation_ = operation;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        armed_ = true;
    }
    void Stop()
    {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (armed_ && std::chrono::steady_clock::now() > deadline_) {
                std::printf("HUNG: operation %d (%s) has not ended %d s past its bound; the run stops.\n"
                            "  replay: %s\n", operation_, kind_, kStuckMs / 1000, replay_(operation_).c_str());
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }

    std::function<std::string(int)> replay_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false, armed_ = false;
    const char *kind_ = "";
    int operation_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_; // last: it starts at once
};

enum class Kind { Search, Authorize, Write, Firmware, LateLogin };
const char *KindName(Kind kind)
{
    static const char *const kNames[] = {"search", "authorization", "write", "firmware", "late-answer login"};
    return kNames[static_cast<int>(kind)];
}

// The control-state table: what an outcome does to S, A, W, the login group, the pages and the list.
struct Expected {
    bool search = true, authorize = false, save = true, login = false, pages = false;
    bool listEmpty = false; // known to be empty
};

enum class Row { SearchPressed, SearchEnded, AuthFailed, Authorized, WriteFailed, Committed, FirmwareDone, Unchanged };

void Apply(Expected &e, Row row)
{
    switch (row) {
    case Row::SearchPressed:
        e = {false, false, false, e.login, false, true};
        break;
    case Row::SearchEnded:
        e.search = e.authorize = e.login = true;
        e.pages = false;
        e.listEmpty = false; // whatever answered
        break;
    case Row::AuthFailed:
        e.search = e.authorize = true;
        break;
    case Row::Authorized:
        e.search = e.authorize = e.save = e.pages = true;
        break;
    case Row::WriteFailed:
        e.search = e.authorize = e.save = true;
        break;
    case Row::Committed:
    case Row::FirmwareDone:
        e.search = true;
        e.authorize = e.save = e.pages = false;
        e.listEmpty = true;
        break;
    case Row::Unchanged:
        break;
    }
}

const QString kAuthorized = QStringLiteral("Авторизация пройдена успешно");
const QString kWritten = QStringLiteral("Настройки записаны успешно");
const QString kFirmwareOk = QStringLiteral("Обновление завершено успешно.");
const QString kFirmwareError = QStringLiteral("Обновление завершено с ошибкой!\n\rНеобходимо повторить процедуру.");
const QString kConfirm = QStringLiteral("Вы действительно хотите обновить?");

// The texts an error of the session may show on its own: the transport's messages.
bool IsTransportError(const QString &text)
{
    return text == QLatin1String("Connection Closed Gracefully.") || text == QLatin1String("Not Connected")
        || text == QLatin1String("Disconnected.") || text.startsWith(QLatin1String("Socket Error # "));
}

// The outcome a box stands for in an operation of this kind, as a short label and its row of the
// table; no row for a box the operation cannot show.
std::optional<Row> Classify(Kind kind, const QString &text, QString &label)
{
    if (text == kFirmwareOk || text == kFirmwareError) {
        label = text == kFirmwareOk ? QStringLiteral("firmware updated") : QStringLiteral("firmware upload failed");
        return Row::FirmwareDone; // also inside another operation: a "REBOOT" that came late
    }
    const bool connectFailed = text.startsWith(QStringLiteral("Невозможно создать подключение. Причина:\r"));
    const QString failure = connectFailed ? QStringLiteral("connect failed: ") + text.mid(text.indexOf('\r') + 1)
                          : IsTransportError(text) ? QStringLiteral("session error: ") + text
                                                   : QString();
    switch (kind) {
    case Kind::Authorize:
    case Kind::LateLogin:
        if (text == kAuthorized) {
            label = QStringLiteral("authorized");
            return Row::Authorized;
        }
        if (text == QStringLiteral("В доступе отказано") || text == QStringLiteral("Устройство не отвечает")
            || text.startsWith(QStringLiteral("Невозможно отправить запрос. Ошибка:\r")) || !failure.isEmpty()) {
            label = failure.isEmpty() ? text : failure;
            return Row::AuthFailed;
        }
        return std::nullopt;
    case Kind::Write:
        if (text == kWritten) {
            label = QStringLiteral("settings written");
            return Row::Committed;
        }
        if (text == QStringLiteral("Ошибка записи настроек") || text == QStringLiteral("Устройство не отвечает")
            || !failure.isEmpty()) {
            label = failure.isEmpty() ? text : failure;
            return Row::WriteFailed;
        }
        return std::nullopt;
    case Kind::Firmware:
        if (text == kConfirm) {
            label = text;
            return Row::Unchanged;
        }
        if (!failure.isEmpty()) {
            label = failure;
            return Row::Unchanged;
        }
        return std::nullopt;
    case Kind::Search:
        return std::nullopt;
    }
    return std::nullopt;
}

// What one operation waits for at the longest, by the tool's own waits.
int BoundMs(Kind kind, int tickMs)
{
    const int loginAndRead = kConnectMs + kSettleMs + kLoginMs + kReadMs;
    switch (kind) {
    case Kind::Search:
        return 6 * tickMs + kSlackMs;
    case Kind::Authorize:
        return 6 * tickMs + kAnswerPauseMs + loginAndRead + kSlackMs;
    case Kind::LateLogin:
        return kAnswerPauseMs + loginAndRead + kSlackMs;
    case Kind::Write:
        return kConnectMs + kSettleMs + 3 * kAckMs + kSlackMs;
    case Kind::Firmware:
        return kConnectMs + kSettleMs + kLongestLineDelayMs + kUploadMs + kSlackMs;
    }
    return 0;
}

struct Figures {
    QMap<QString, int> outcomes; // "<kind>: <outcome>"
    QMap<Kind, qint64> longest;
    int operations = 0;
    int hangs = 0, stuck = 0, wrongStates = 0, unexpected = 0;
};

class Soak {
public:
    Soak(quint64 seed, double rate, int tickMs, const QString &dir)
        : seed_(seed), rate_(rate), tickMs_(tickMs), random_(seed)
    {
        for (int host = 1; host <= kModems; ++host) {
            const QString chaosLog = QDir(dir).filePath(QStringLiteral("chaos%1.log").arg(host));
            modems_.push_back(std::make_unique<SimModem>(
                host, QStringList{QStringLiteral("--chaos"), QStringLiteral("%1:%2").arg(ModemSeed(host)).arg(rate),
                                  QStringLiteral("--chaos-log"), chaosLog, QStringLiteral("--mac"),
                                  QStringLiteral("02:00:00:00:00:%1").arg(host, 2, 10, QLatin1Char('0'))}));
            logs_.emplace_back(chaosLog);
            tftp_.push_back(std::make_unique<TftpServer>(host));
        }
        firmware_ = QDir(dir).filePath(QStringLiteral("firmware.dat"));
        QFile file(firmware_);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(4000, '\xA5'));
    }

    bool Ready() const
    {
        return std::all_of(modems_.begin(), modems_.end(), [](const auto &m) { return m->IsReady(); });
    }

    quint64 ModemSeed(int host) const { return seed_ * 16 + static_cast<quint64>(host); }

    // Runs until the number of operations is reached; false when anything failed.
    bool Run(int operations)
    {
        driver_.Find<QTimer>("Timer")->setInterval(tickMs_);
        driver_.Form().SetText(Control::Edit1, firmware_);
        driver_.WaitUntil([] { return false; }, 300); // the first paint and the window's idle time
        expected_ = {true, true, true, false, false, false}; // the window's start: "111 login off"

        Report("start");
        const int tenth = std::max(1, operations / 10);
        int nextReport = tenth;
        for (int cycle = 1; figures_.operations < operations && !aborted_; ++cycle) {
            cycle_ = cycle;
            RunCycle(cycle);
            if (cycle == 1)
                Report("after cycle 1");
            if (figures_.operations >= nextReport && figures_.operations < operations) {
                Report("");
                nextReport += tenth;
            }
        }
        driver_.WaitUntil([] { return false; }, 2000); // readers of closed sessions end
        Report("end");
        return Summary();
    }

private:
    void RunCycle(int cycle)
    {
        if (cycle % kFirmwareEvery == 0)
            firmwareDue_ = true;
        Operate(Kind::Search);
        if (aborted_ || driver_.ListCount() == 0)
            return;
        driver_.SelectRow(random_.Below(driver_.ListCount()));
        if (!Operate(Kind::Authorize) || aborted_)
            return;
        TakeFigures();
        if (firmwareDue_) { // on every tenth cycle, or the first one after it that gets this far
            firmwareDue_ = false;
            Operate(Kind::Firmware);
            return;
        }
        driver_.Form().SetText(Control::EditObj, QString::number(1 + random_.Below(65535)));
        // A refused or unanswered write leaves the session open: the second try may meet the first
        // one's late reply.
        if (!Operate(Kind::Write) && !aborted_ && driver_.ReadControls().save)
            Operate(Kind::Write);
    }

    // Clicks the operation's control and follows the window until it is quiet again. True when the
    // operation's last outcome was its success.
    bool Operate(Kind kind)
    {
        ++figures_.operations;
        const qint64 start = driver_.Now();
        const int boxesBefore = driver_.Boxes().size();
        decisions_.clear();
        lateFind_ = false;
        if (kind == Kind::Search)
            Apply(expected_, Row::SearchPressed);
        static const char *const kButtons[] = {"BitBtnSearch", "BitBtnID", "BitBtnSave", "Button3"};
        Q_ASSERT(kind != Kind::LateLogin); // it starts itself: WaitForLateDatagrams follows it
        if (kind == Kind::Firmware)
            driver_.ClickPage(kUpdatePage); // the operator opens the page with the update button first
        driver_.Click(kButtons[static_cast<int>(kind)]);

        const auto ended = [&] {
            Poll();
            if (!driver_.Idle())
                return false;
            const int boxes = driver_.Boxes().size() - boxesBefore;
            switch (kind) {
            case Kind::Search:
                return true;
            case Kind::Firmware: // the confirmation, then the outcome
                return boxes >= 2 || (boxes == 1 && driver_.Boxes().last() != kConfirm);
            default:
                return boxes >= 1;
            }
        };
        const int bound = BoundMs(kind, tickMs_);
        watchdog_.Start(KindName(kind), figures_.operations, bound + kStuckMs + 10000);
        bool finished = WaitQuiet(ended, bound);
        const qint64 took = driver_.Now() - start - (finished ? kQuietMs : 0);
        QString outcome;
        bool timed = true;
        const bool confirmedOnly = driver_.Boxes().size() == boxesBefore + 1 && driver_.Boxes().last() == kConfirm;
        if (!finished && kind == Kind::Firmware && confirmedOnly && BootWithheld()) {
            // A boot request without "REBOOT" has no time limit in the tool and shows nothing; the
            // soak ends it at the bound.
            finished = true;
            timed = false;
            outcome = QStringLiteral("no reply, no message");
        }
        if (!finished) {
            ++figures_.hangs;
            Fail(kind, QStringLiteral("no end within its bound of %1 ms").arg(bound));
            finished = WaitQuiet(ended, kStuckMs);
            if (!finished) {
                ++figures_.stuck;
                Fail(kind, QStringLiteral("still busy after another %1 s: run stopped").arg(kStuckMs / 1000));
                aborted_ = true;
                return false;
            }
        }
        watchdog_.Stop();
        if (timed)
            figures_.longest[kind] = std::max(figures_.longest.value(kind), took);
        if (kind == Kind::Search) {
            Apply(expected_, Row::SearchEnded);
            outcome = driver_.ListCount() == 0 ? QStringLiteral("nothing listed") : QStringLiteral("modems listed");
        }
        const bool success = Account(kind, boxesBefore, outcome);
        Check(kind);
        WaitForLateDatagrams();
        return success;
    }

    // The boxes of the operation applied to the expected state; the outcome counted.
    bool Account(Kind kind, int from, QString outcome)
    {
        std::optional<Row> last;
        for (int i = from; i < driver_.Boxes().size(); ++i) {
            QString label;
            const std::optional<Row> row = Classify(kind, driver_.Boxes()[i], label);
            if (!row) {
                ++figures_.unexpected;
                Fail(kind, QStringLiteral("unexpected box \"%1\"").arg(driver_.Boxes()[i]));
                continue;
            }
            Apply(expected_, *row);
            if (driver_.Boxes()[i] != kConfirm) {
                outcome = label;
                last = row;
            }
        }
        ++figures_.outcomes[QStringLiteral("%1: %2").arg(QLatin1String(KindName(kind)), outcome)];
        return last == Row::Authorized || last == Row::Committed || last == Row::FirmwareDone;
    }

    // The window against the table, once the operation is over.
    void Check(Kind kind)
    {
        const WindowDriver::Controls c = driver_.ReadControls();
        QStringList wrong;
        const auto expect = [&](const char *what, bool actual, bool wanted) {
            if (actual != wanted)
                wrong << QStringLiteral("%1 %2").arg(QLatin1String(what), wanted ? "off" : "on");
        };
        expect("S", c.search, expected_.search);
        expect("A", c.authorize, expected_.authorize);
        expect("W", c.save, expected_.save);
        expect("login group", c.login, expected_.login);
        expect("pages", c.pages, expected_.pages);
        // A discovery answer that came late is listed by an endpoint still open for a login.
        if (expected_.listEmpty && !lateFind_ && c.listed != 0)
            wrong << QStringLiteral("%1 lines listed").arg(c.listed);
        if (c.bar != 0)
            wrong << QStringLiteral("progress bar at %1").arg(c.bar);
        if (!wrong.isEmpty()) {
            ++figures_.wrongStates;
            Fail(kind, QStringLiteral("state: %1").arg(wrong.join(QStringLiteral(", "))));
            expected_ = {c.search, c.authorize, c.save, c.login, c.pages, c.listed == 0}; // go on from here
        }
        if (!c.search)
            ++figures_.stuck;
    }

    // A discovery or authorization answer that a modem delays comes after the operation has given
    // up; the next operation starts only once it is in, and a login it starts counts on its own.
    void WaitForLateDatagrams()
    {
        const int boxesBefore = driver_.Boxes().size();
        if (pendingDatagrams_ > 0) // a login the late answer starts runs inside this wait
            driver_.WaitUntil([&] { Poll(); return pendingDatagrams_ == 0; }, kLongestDatagramDelayMs + kSlackMs);
        if (pendingDatagrams_ > 0) {
            Fail(Kind::Search, QStringLiteral("%1 delayed datagram answers never went out").arg(pendingDatagrams_));
            pendingDatagrams_ = 0;
        }
        if (lateSettAt_ < 0)
            return;
        const int bound = BoundMs(Kind::LateLogin, tickMs_);
        const bool quiet = WaitQuiet([&] { Poll(); return driver_.Idle(); }, bound);
        const qint64 took = driver_.Now() - lateSettAt_ - (quiet ? kQuietMs : 0);
        lateSettAt_ = -1;
        watchdog_.Stop();
        if (driver_.Boxes().size() == boxesBefore && quiet)
            return; // nothing selected any more, or the answer did not reach the window
        ++figures_.operations;
        figures_.longest[Kind::LateLogin] = std::max(figures_.longest.value(Kind::LateLogin), took);
        if (!quiet || took > bound) {
            ++figures_.hangs;
            Fail(Kind::LateLogin, QStringLiteral("no end within its bound of %1 ms").arg(bound));
        }
        Account(Kind::LateLogin, boxesBefore, QString());
        Check(Kind::LateLogin);
    }

    // Waits until the condition has held for kQuietMs without a break.
    bool WaitQuiet(const std::function<bool()> &condition, int timeoutMs)
    {
        qint64 since = -1;
        return driver_.WaitUntil(
            [&] {
                if (!condition()) {
                    since = -1;
                    return false;
                }
                if (since < 0)
                    since = driver_.Now();
                return driver_.Now() - since >= kQuietMs;
            },
            timeoutMs + kQuietMs, 20);
    }

    // Reads what the modems have decided since the last look.
    void Poll()
    {
        for (int i = 0; i < kModems; ++i) {
            for (const QByteArray &line : logs_[i].TakeNew()) {
                decisions_ << QStringLiteral("modem %1: %2").arg(i + 1).arg(QString::fromLatin1(line));
                const QList<QByteArray> words = line.split(' ');
                const bool datagram = words.value(words.first() == "late" ? 1 : 0) == "find"
                    || words.value(words.first() == "late" ? 1 : 0) == "sett";
                if (!datagram)
                    continue;
                if (words.value(2) == "delay")
                    ++pendingDatagrams_;
                if (words.first() == "late") {
                    --pendingDatagrams_;
                    if (words[1] == "find") {
                        lateFind_ = true;
                    } else if (lateSettAt_ < 0) {
                        lateSettAt_ = driver_.Now(); // a login of its own may start now
                        watchdog_.Start(KindName(Kind::LateLogin), figures_.operations + 1,
                                        BoundMs(Kind::LateLogin, tickMs_) + kStuckMs);
                    }
                }
            }
        }
    }

    // Whether no line beginning "REBOOT" can have come: the boot request never reached a modem, or
    // its decision kept the reply back or spoilt its start.
    bool BootWithheld() const
    {
        for (const QString &decision : decisions_) {
            const QStringList words = decision.split(QLatin1Char(' '));
            // "modem <n>: boot <n> <kind> [<shape>]"
            if (words.value(2) != QLatin1String("boot"))
                continue;
            const QString kind = words.value(4);
            if (kind == QLatin1String("nearmiss"))
                return !NearMissKeepsReboot(words.value(5));
            return kind == QLatin1String("silence") || kind == QLatin1String("close") || kind == QLatin1String("garbage")
                || kind == QLatin1String("overlong") || kind == QLatin1String("merged");
        }
        return true;
    }

    // "add@P=HH", "remove@P", "change@P=HH" on "REBOOT", the position taken modulo its length (one
    // more for an added byte): only a byte added after the keyword keeps its start.
    static bool NearMissKeepsReboot(const QString &shape)
    {
        const int position = shape.section(QLatin1Char('@'), 1).section(QLatin1Char('='), 0, 0).toInt();
        return shape.startsWith(QLatin1String("add@")) && position % 7 == 6;
    }

    // The command that runs the same decisions up to this operation.
    std::string Replay(int operation) const
    {
        return QStringLiteral("sudo scripts/chaos-soak.sh %1 %2 %3 %4   (modem k runs --chaos %2*16+k:%3)")
            .arg(operation).arg(seed_).arg(rate_).arg(tickMs_).toStdString();
    }

    void Fail(Kind kind, const QString &what)
    {
        std::printf("FAILED cycle %d, operation %d (%s): %s\n", cycle_, figures_.operations, KindName(kind),
                    qPrintable(what));
        std::printf("  boxes of the run so far: %s\n",
                    qPrintable(driver_.Boxes().mid(std::max<qsizetype>(0, driver_.Boxes().size() - 4))
                                   .join(QStringLiteral(" | "))));
        std::printf("  modem decisions in this operation:\n");
        for (const QString &decision : std::as_const(decisions_))
            std::printf("    %s\n", qPrintable(decision));
        std::printf("  replay: %s\n", Replay(figures_.operations).c_str());
        std::fflush(stdout);
        failed_ = true;
    }

    // Memory, threads and descriptors at the same point of every cycle: after a successful
    // authorization, which closes its session (a failed write before it may have left one open),
    // once its reader has ended. The first and the last are compared.
    void TakeFigures()
    {
        driver_.WaitUntil([] { return false; }, 200);
        const QList<long> now = {ProcessFigures::ResidentKb(), ProcessFigures::Threads(), ProcessFigures::OpenFds()};
        if (firstFigures_.isEmpty())
            firstFigures_ = now;
        lastFigures_ = now;
    }

    void Report(const char *when)
    {
        std::printf("[%6.1f min] %-14s operations %5d  %s\n", driver_.Now() / 60000.0, when, figures_.operations,
                    qPrintable(ProcessFigures::Summary()));
        std::fflush(stdout);
    }

    bool Summary()
    {
        std::printf("\nchaos soak, seed %llu, rate %g, timer %d ms: %d operations in %d cycles, %.1f min\n",
                    static_cast<unsigned long long>(seed_), rate_, tickMs_, figures_.operations, cycle_,
                    driver_.Now() / 60000.0);
        std::printf("outcomes:\n");
        for (auto it = figures_.outcomes.cbegin(); it != figures_.outcomes.cend(); ++it)
            std::printf("  %6d  %s\n", it.value(), qPrintable(QString(it.key()).replace('\r', ' ').replace('\n', ' ')));
        std::printf("longest operation against its bound (the tool's longest wait + 2 s):\n");
        for (auto it = figures_.longest.cbegin(); it != figures_.longest.cend(); ++it)
            std::printf("  %-18s %6.1f s of %5.1f s\n", KindName(it.key()), it.value() / 1000.0,
                        BoundMs(it.key(), tickMs_) / 1000.0);
        const QList<long> &first = firstFigures_, &last = lastFigures_;
        if (first.isEmpty())
            return false;
        std::printf("after the first and the last successful authorization: resident %ld -> %ld kB, threads %ld -> "
                    "%ld, open fds %ld -> %ld\n", first[0], last[0], first[1], last[1], first[2], last[2]);
        std::printf("threads at the end: %s\n", qPrintable(ProcessFigures::ThreadNames().join(QStringLiteral(", "))));
        // Flat: a few MB of heap settle in a long run; Qt's pooled threads come and go.
        const bool leak = last[0] - first[0] > 20000 || last[1] > first[1] + 2 || last[2] > first[2] + 2;
        std::printf("crashes 0, hangs %d, stuck %d, wrong states %d, unexpected boxes %d%s\n",
                    figures_.hangs, figures_.stuck, figures_.wrongStates, figures_.unexpected,
                    leak ? ", LEAK suspected" : "");
        return !failed_ && !leak && figures_.stuck == 0;
    }

    quint64 seed_;
    double rate_;
    int tickMs_;
    Random random_;
    Watchdog watchdog_{[this](int operation) { return Replay(operation); }};
    std::vector<std::unique_ptr<SimModem>> modems_;
    std::vector<std::unique_ptr<TftpServer>> tftp_;
    std::vector<ChaosLog> logs_;
    QString firmware_;
    WindowDriver driver_;
    Expected expected_;
    Figures figures_;
    QList<long> firstFigures_, lastFigures_;
    QStringList decisions_;
    int pendingDatagrams_ = 0;
    bool lateFind_ = false;
    qint64 lateSettAt_ = -1; // when a late authorization answer went out, -1 for none
    int cycle_ = 0;
    bool firmwareDue_ = false;
    bool failed_ = false;
    bool aborted_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    const int operations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const quint64 seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const double rate = argc > 3 ? std::atof(argv[3]) : 0.3;
    const int tickMs = argc > 4 ? std::max(10, std::atoi(argv[4])) : 100;
    std::printf("chaos soak: %d operations, seed %llu, rate %g, timer %d ms\n", operations,
                static_cast<unsigned long long>(seed), rate, tickMs);
    std::fflush(stdout);
    return RunInTestNetwork(argc, argv, [&] {
        QTemporaryDir dir;
        Soak soak(seed, rate, tickMs, dir.path());
        if (!soak.Ready())
            return 1;
        return soak.Run(operations) ? 0 : 1;
    });
}
