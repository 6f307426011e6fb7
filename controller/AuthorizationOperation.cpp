#include "AuthorizationOperation.h"

#include "ControlStates.h"
#include "ReadReply.h"
#include "SettingsForm.h"
#include "StepRunner.h"

#include <utility>

namespace {

const QString kNoAnswer = QStringLiteral("Устройство не отвечает");

} // namespace

void AuthorizationOperation::Start()
{
    const int slot = c_.RequireSelectedSlot();
    if (slot == 0)
        return;
    c_.view.SetStatusText(QStringLiteral("Проверка прав доступа..."));
    ApplyControlState(c_.view, ControlStates::kBusy);
    c_.StartProgress(100, 10);
    c_.searchMode = SearchMode::Authorization;
    c_.view.SetTimerEnabled(false);
    c_.tickCounter = 0;
    c_.view.SetTimerEnabled(true);
    // The pages are about to show another read-back: until it succeeds, there is nothing to save.
    c_.pagesModem.reset();
    c_.authorizationModem = c_.FixModem(slot);
    c_.view.ProgressBar().StepBy(20);
    try {
        const Step &request = Exchanges::kAuthorization.steps.front();
        c_.udp.SendTo(c_.authorizationModem->target.address, c_.modemUdpPort,
                      RequestLines(request.request, {.identity = c_.devices.Identity(slot)}).front());
    } catch (const std::exception &error) {
        // The timer keeps running: the authorization timeout follows on its sixth event.
        c_.view.ShowMessage(Message{QStringLiteral("Information"),
                                    QStringLiteral("Невозможно отправить запрос. Ошибка:\r") + ErrorMessage(error),
                                    MessageIcon::Information, MessageButtons::Ok});
        ApplyControlState(c_.view, ControlStates::kAuthorizationFailed);
        c_.view.ProgressBar().Reset();
    }
}

void AuthorizationOperation::TakeDatagram(const QByteArray &datagram)
{
    if (!IsAuthorizationAnswer(datagram))
        return;
    // The login goes to the modem the request was sent to, whatever the list shows now. Any other
    // "SETC" starts the login all the same, for the selected modem; but never without one.
    std::optional<FixedModem> modem = std::exchange(c_.authorizationModem, std::nullopt);
    if (!modem && c_.SelectedSlot() != 0)
        modem = c_.FixModem(c_.SelectedSlot());
    if (!modem)
        return;
    c_.view.SetTimerEnabled(false);
    Sequence(*modem);
}

void AuthorizationOperation::Timeout()
{
    c_.view.SetTimerEnabled(false);
    c_.authorizationModem.reset();
    c_.view.ShowMessage(Message{QStringLiteral("Information"), kNoAnswer, MessageIcon::Information,
                                MessageButtons::Ok});
    ApplyControlState(c_.view, ControlStates::kAuthorizationFailed);
    c_.view.ProgressBar().Reset();
}

void AuthorizationOperation::Sequence(const FixedModem &modem)
{
    bool authorized = false;
    try {
        authorized = LoginAndReadBack(modem);
    } catch (const std::exception &error) {
        // A write on a session the modem has closed, or a text the modem cannot take.
        c_.ShowBox(kTolmarCaption, ErrorMessage(error), MessageIcon::Error);
        c_.view.ProgressBar().Reset();
    }
    if (!authorized)
        ApplyControlState(c_.view, ControlStates::kAuthorizationFailed);
    // The read-back's session ends here, whether it succeeded or not.
    c_.session.Disconnect();
}

// Returns true when the settings were read; every failure has been shown to the operator.
bool AuthorizationOperation::LoginAndReadBack(const FixedModem &modem)
{
    ProgressBarOps &bar = c_.view.ProgressBar();
    const auto failed = [&](const QString &text, MessageIcon icon) {
        c_.ShowBox(kTolmarCaption, text, icon);
        bar.Reset();
        return false;
    };

    const RequestData data{.user = c_.view.Text(Control::EditLogin), .password = c_.view.Text(Control::EditPassword)};
    for (const Step &step : Exchanges::kReadBack.steps) {
        // The bar moves with every wait for the login's answer, and by what is left once a reply came.
        const auto tick = [&](int) {
            if (step.request == Request::Login)
                bar.StepIt();
        };
        const StepResult result = RunStep(c_, step, modem.target, RequestLines(step.request, data).front(), tick);
        if (result.outcome == StepResult::NotSent)
            return false;
        if (result.outcome == StepResult::Refused)
            return failed(QStringLiteral("В доступе отказано"), MessageIcon::Information);
        if (result.outcome == StepResult::NoAnswer)
            return failed(kNoAnswer, MessageIcon::Error);
        bar.StepBy(50 - 10 * result.tries);
    }
    recEthModem &entry = c_.devices.Slot(modem.slot);
    StoreReadReply(c_.session.mailbox, entry);

    bar.SetPosition(102);
    FillSettingsPages(entry);
    c_.pagesModem = modem;
    c_.devices.discoveryState = DeviceTable::DiscoveryState::Authorized;
    ApplyControlState(c_.view, ControlStates::kAuthorized);
    bar.Reset();
    c_.ShowBox(kTolmarCaption, QStringLiteral("Авторизация пройдена успешно"), MessageIcon::Information);
    c_.view.SetStatusText(QStringLiteral("Введите настройки модема и нажмите кнопку записать"));
    return true;
}

void AuthorizationOperation::FillSettingsPages(const recEthModem &modem)
{
    c_.view.SetEnabled(Control::PageControl1, true);
    ShowSettingsForm(c_.view, SettingsOf(modem));
}
