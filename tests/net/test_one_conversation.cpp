// The window and `tolmar` hold the same conversation with a modem: for the same authorization and
// write, the simulated modem receives the same sessions, the same lines in the same order, and the
// same pauses. Both are checked against one table of what the modems expect, written out here by
// hand and not taken from either front end.
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// One thing the modem saw, at the time its log gives.
struct Event {
    qint64 ms;
    QByteArray what; // "SETT" (request received), "SETC" (answer sent), "CONNECT", "LINE", "DISCONNECT"
    QByteArray line; // LINE: the decoded line
};

// The conversation in the modem's timed log, from the first authorization request on.
QList<Event> Conversation(const QString &log)
{
    QList<Event> events;
    for (const QString &text : log.split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = text.split(' ');
        if (parts.size() < 2)
            continue;
        const qint64 ms = parts[0].toLongLong();
        const QString tag = parts[1];
        const QByteArray hex = parts.size() > 2 ? parts.last().toLatin1() : QByteArray();
        if (tag == "UDP" && QByteArray::fromHex(hex).startsWith("SETT"))
            events.append({ms, "SETT", {}});
        else if (tag == "UDPREPLY" && QByteArray::fromHex(hex).startsWith("SETC") && !events.isEmpty())
            events.append({ms, "SETC", {}});
        else if ((tag == "CONNECT" || tag == "DISCONNECT") && !events.isEmpty())
            events.append({ms, tag.toLatin1(), {}});
        else if (tag == "LINE" && !events.isEmpty())
            events.append({ms, "LINE", QByteArray::fromHex(hex)});
    }
    return events;
}

// What the modem must receive, in order: the event, the line's first bytes (or the whole line), and
// the pause since the event before it, where the sequence prescribes one.
struct Expected {
    QByteArray what;
    QByteArray line;
    bool wholeLine;
    int pauseMs; // -1: not prescribed
};

const QList<Expected> kAuthorizationAndWrite = {
    {"SETT", {}, false, -1},
    {"SETC", {}, false, -1},
    // 400 ms after the answer the login's session opens. The connect is waited for in slices of
    // 125 ms, and a fast one takes a whole slice; the first line goes out 1000 ms after that.
    {"CONNECT", {}, false, 400},
    {"LINE", "P51Admin1", true, 1125},
    {"LINE", QByteArray("R\x0A\x00\xA7", 4), true, -1},
    // The read-back's session ends; the write opens one of its own, and waits before the first frame.
    {"DISCONNECT", {}, false, -1},
    {"CONNECT", {}, false, -1},
    {"LINE", QByteArray("W\x64\x00\x19", 4), false, 1125},
    {"LINE", QByteArray("W\x34\x00\x7D", 4), false, -1},
    {"LINE", "S", true, -1},
    {"DISCONNECT", {}, false, -1},
};

constexpr int kToleranceMs = 100;

void ExpectTheSequence(const QList<Event> &events, const char *frontEnd)
{
    SCOPED_TRACE(frontEnd);
    ASSERT_EQ(events.size(), kAuthorizationAndWrite.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Expected &expected = kAuthorizationAndWrite[i];
        const Event &event = events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(event.what, expected.what);
        if (expected.wholeLine)
            EXPECT_EQ(event.line.toHex(' '), expected.line.toHex(' '));
        else if (!expected.line.isEmpty())
            EXPECT_EQ(event.line.left(expected.line.size()).toHex(' '), expected.line.toHex(' '));
        if (expected.pauseMs >= 0 && i > 0) {
            const qint64 pause = event.ms - events[i - 1].ms;
            std::printf("%s: %s %lld ms after %s (sequence: %d ms)\n", frontEnd, event.what.constData(),
                        static_cast<long long>(pause), events[i - 1].what.constData(), expected.pauseMs);
            EXPECT_NEAR(double(pause), expected.pauseMs, kToleranceMs);
        }
    }
}

QList<QByteArray> Lines(const QList<Event> &events)
{
    QList<QByteArray> lines;
    for (const Event &event : events)
        if (event.what == "LINE")
            lines << event.line;
    return lines;
}

const QStringList kModemArguments = {"--log-times", "--user", "Admin", "--password", "1", "--test", "120"};

} // namespace

TEST(OneConversation, WindowAndCommandLineSendTheSameSessionsLinesAndPauses)
{
    QList<Event> window;
    QByteArray windowMemory;
    {
        SimModem modem(1, kModemArguments);
        OperationsHarness h;
        ASSERT_TRUE(h.SearchAndAuthorize());
        h.view.SetText(Control::EditTest, "99");
        h.ops.BitBtnSaveClick();
        ASSERT_TRUE(WaitUntil([&] { return modem.Log().contains("DISCONNECT\n", Qt::CaseSensitive) &&
                                           Conversation(modem.Log()).size() >= kAuthorizationAndWrite.size(); },
                              5000));
        ASSERT_EQ(h.LastMessage(), "Настройки записаны успешно");
        window = Conversation(modem.Log());
        windowMemory = modem.Memory();
    }

    QList<Event> commandLine;
    QByteArray commandLineMemory;
    {
        SimModem modem(1, kModemArguments);
        QProcess tolmar;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOLMAR_PASSWORD", "1");
        tolmar.setProcessEnvironment(environment);
        tolmar.setStandardInputFile(QProcess::nullDevice());
        tolmar.start(TOLMAR_CLI_PATH, {"write", modem.Address(), "--user", "Admin", "--set", "test-period=99"});
        ASSERT_TRUE(tolmar.waitForFinished(30000));
        ASSERT_EQ(tolmar.exitCode(), 0) << tolmar.readAllStandardError().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return Conversation(modem.Log()).size() >= kAuthorizationAndWrite.size(); }, 5000));
        commandLine = Conversation(modem.Log());
        commandLineMemory = modem.Memory();
    }

    ExpectTheSequence(window, "window");
    ExpectTheSequence(commandLine, "tolmar");
    // The same login, the same request, the same image byte for byte.
    EXPECT_EQ(Lines(window), Lines(commandLine));
    EXPECT_EQ(windowMemory.toHex(' '), commandLineMemory.toHex(' '));
    EXPECT_EQ(windowMemory.mid(150, 2), QByteArray("\x63\x00", 2));
}
