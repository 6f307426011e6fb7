// Every fault of the simulated modem at every stage of the exchange: each ends in its message, with
// the window usable and no session or reader left behind where the operation closes the session.
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// This is the expected end of one case. ExpectedText turns it into the message text to check.
enum class Outcome {
    Success,     // the stage's operation ends normally
    NoAnswer,    // "Устройство не отвечает"
    Refused,     // "В доступе отказано"
    WriteError,  // "Ошибка записи настроек"
    Nothing,     // no message at all (the boot request without "REBOOT")
    Timeout,     // no "SETC": the information dialog on the sixth timer event
    EmptyList,   // the search lists nothing
};

// A case names the exchange stage the fault hits, the fault kind, and the expected outcome. The
// stage and kind are passed to the modem as "stage:kind".
struct Case {
    QString stage;
    QString kind;
    Outcome outcome;
};

// These are the TCP stages of the exchange, in the order the tool reaches them.
const QStringList kTcpStages = {"login", "read", "frame1", "frame2", "commit", "boot"};
// These kinds change only how the bytes are delivered, not what they say, so every one of them
// must end in Success (see the loop in AllCases).
const QStringList kShaping = {"noise", "split", "merged", "crlf", "delay=300"};

// This maps a TCP stage and an error kind to the outcome. For example, ("frame1", "refuse") gives
// WriteError, ("commit", "refuse") falls through to NoAnswer, and ("boot", "silence") gives
// Nothing.
Outcome ErrorOutcome(const QString &stage, const QString &kind)
{
    if (stage == "boot") // only a line beginning with "REBOOT" starts the upload
        return kind == "trailing" ? Outcome::Success : Outcome::Nothing;
    if (stage == "login" && kind == "refuse")
        return Outcome::Refused;
    if (stage.startsWith("frame") && kind == "refuse")
        return Outcome::WriteError;
    if (stage == "read" && kind == "trailing") // "RMEM" is looked for anywhere in the reply
        return Outcome::Success;
    return Outcome::NoAnswer;
}

// There are 6 written-out UDP cases, plus 6 TCP stages × (6 error kinds + 5 shaping kinds) = 66,
// which makes 72 cases in all.
std::vector<Case> AllCases()
{
    std::vector<Case> cases = {
        {"find", "silence", Outcome::EmptyList}, {"find", "garbage", Outcome::EmptyList},
        {"find", "delay=300", Outcome::Success}, {"sett", "silence", Outcome::Timeout},
        {"sett", "garbage", Outcome::Timeout},   {"sett", "delay=300", Outcome::Success},
    };
    for (const QString &stage : kTcpStages) {
        for (const QString &kind : {"silence", "refuse", "garbage", "overlong", "close", "trailing"})
            cases.push_back({stage, kind, ErrorOutcome(stage, kind)});
        for (const QString &kind : kShaping)
            cases.push_back({stage, kind, Outcome::Success});
    }
    return cases;
}

// Timeout shares the no-answer text. Success, Nothing and EmptyList expect no text, so they get an
// empty QString.
QString ExpectedText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NoAnswer:
    case Outcome::Timeout:
        return "Устройство не отвечает";
    case Outcome::Refused:
        return "В доступе отказано";
    case Outcome::WriteError:
        return "Ошибка записи настроек";
    default:
        return QString();
    }
}

// The reader is given up to 5 s to stop before the connection is checked.
void ExpectNoSessionLeft(OperationsHarness &h)
{
    EXPECT_TRUE(WaitUntil([&] { return !h.ops.Session().ReaderAlive(); }, 5000));
    EXPECT_FALSE(h.ops.Session().Connected());
}

// The ASSERT here leaves only this helper, not the test. There must be exactly one message, and it
// must match.
void ExpectMessage(const OperationsHarness &h, const QString &text)
{
    ASSERT_FALSE(h.view.messages.isEmpty());
    EXPECT_EQ(h.view.messages.last().text, text);
    EXPECT_EQ(h.view.messages.size(), 1);
}

class FaultMatrix : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(FaultMatrix, EndsAsSpecified)
{
    const Case c = GetParam();
    QTemporaryDir local;
    SimModem modem(1, {"--fault", c.stage + ":" + c.kind});
    std::unique_ptr<TftpServer> tftp;
    // A TFTP server is started only for the boot stage, since the upload follows the modem's
    // "REBOOT".
    if (c.stage == "boot")
        tftp = std::make_unique<TftpServer>(1);
    OperationsHarness h;

    h.QuickSearch();
    // Find cases end after the list check. A delayed reply still lists the modem, while silence or
    // garbage lists nothing.
    if (c.stage == "find") {
        EXPECT_EQ(h.view.list.size(), c.outcome == Outcome::EmptyList ? 0 : 1);
        EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
        return;
    }
    ASSERT_EQ(h.view.list.size(), 1);

    h.Authorize();
    // A fault in these three stages ends during Authorize. A successful case here has nothing left
    // to check after the authorization message.
    const bool authorizationStage = c.stage == "sett" || c.stage == "login" || c.stage == "read";
    // After a failed authorization there is one error box, the search and ID buttons work, save is
    // off, the timer is off, the bar is at 0 and no session is left.
    if (authorizationStage && c.outcome != Outcome::Success) {
        ExpectMessage(h, ExpectedText(c.outcome));
        EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
        EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnID));
        EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSave));
        EXPECT_FALSE(h.view.TimerEnabled());
        EXPECT_EQ(h.view.progress.Position(), 0);
        ExpectNoSessionLeft(h);
        return;
    }
    ExpectMessage(h, "Авторизация пройдена успешно");
    ExpectNoSessionLeft(h);
    if (authorizationStage)
        return;
    // Clearing the messages makes the later counts see only the messages of the next operation.
    h.view.messages.clear();

    if (c.stage == "boot") {
        const QString firmware = local.filePath("fw.dat");
        QFile file(firmware);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("firmware");
        file.close();
        h.view.SetText(Control::Edit1, firmware);
        h.ops.Button3Click();
        // On success there are two messages, the confirmation and then the result, and the device
        // list is emptied.
        if (c.outcome == Outcome::Success) {
            ASSERT_TRUE(WaitUntil([&] { return h.view.messages.size() == 2; }, 20000));
            EXPECT_EQ(h.view.messages[1].text, "Обновление завершено успешно.");
            EXPECT_TRUE(h.view.list.isEmpty());
            ExpectNoSessionLeft(h);
        } else {
            // Without a usable "REBOOT" the test waits 1.5 s and expects only the confirmation,
            // with the pages still shown.
            PumpWait(1500);
            EXPECT_EQ(h.view.messages.size(), 1); // the confirmation only
            EXPECT_TRUE(h.view.PagesVisible());
        }
        EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
        return;
    }

    // Save runs the frame1, frame2 and commit stages.
    h.ops.BitBtnSaveClick();
    if (c.outcome == Outcome::Success) {
        ExpectMessage(h, "Настройки записаны успешно");
        EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
        EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSave));
        EXPECT_FALSE(h.view.PagesVisible());
        ExpectNoSessionLeft(h);
    } else {
        // On failure, all three buttons stay enabled, the pages stay visible and the bar is at 0.
        // No session check is made in this branch.
        ExpectMessage(h, ExpectedText(c.outcome));
        for (Control control : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
            EXPECT_TRUE(h.view.IsEnabled(control));
        EXPECT_TRUE(h.view.PagesVisible());
        EXPECT_EQ(h.view.progress.Position(), 0);
    }
}

// A name such as "frame2_delay=300" becomes "frame2_delay_300", because GoogleTest parameter names
// accept only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllStages, FaultMatrix, testing::ValuesIn(AllCases()), [](const auto &info) {
    QString name = info.param.stage + "_" + info.param.kind;
    name.replace('=', '_');
    return name.toStdString();
});
