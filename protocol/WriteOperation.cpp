#include "WriteOperation.h"

#include "CommandLines.h"
#include "ControlStates.h"
#include "Keywords.h"
#include "SettingsImage.h"

namespace {

constexpr int kAckWaits = 25;

QString PagesFromAnotherModem(const std::optional<FixedModem> &pagesModem)
{
    if (!pagesModem)
        return QStringLiteral("Пройдите авторизацию на выбранном приборе");
    return QStringLiteral("Настройки на страницах прочитаны из прибора %1.\r"
                          "Выберите его в списке или пройдите авторизацию на выбранном приборе")
        .arg(MacListText(pagesModem->mac));
}

} // namespace

void WriteOperation::Run()
{
    using namespace Keyword;
    // The button is enabled at start-up, before any search: there may be nothing to write to.
    if (c_.RequireSelectedSlot() == 0)
        return;
    // The pages hold one modem's settings, its own address among them: they go back to that modem
    // only. Another selected line gets nothing, and the operator is told which modem they are from.
    if (!c_.pagesModem || !c_.SelectionIs(*c_.pagesModem)) {
        c_.ShowBox(kTolmarCaption, PagesFromAnotherModem(c_.pagesModem), MessageIcon::Information);
        return;
    }
    const SessionTarget target = c_.pagesModem->target;
    c_.view.SetStatusText(QStringLiteral("Запись настроек в прибор..."));
    ApplyControlState(c_.view, ControlStates::kBusy);
    c_.StartProgress(150, 10);
    ProgressBarOps &bar = c_.view.ProgressBar();
    const auto failed = [&](const QString &text, MessageIcon icon) {
        c_.ShowBox(kTolmarCaption, text, icon);
        ApplyControlState(c_.view, ControlStates::kSaveFailed);
        bar.Reset();
    };

    QByteArray image;
    try {
        image = BuildSettingsImage(ReadSettingsForm(c_.view));
    } catch (const SerialNumberError &error) {
        c_.view.ShowMessage(Message{QStringLiteral("Information"),
                                    QStringLiteral("Некорректный ввод серийного номера. Ошибка:\r") + error.message(),
                                    MessageIcon::Information, MessageButtons::Ok});
        ApplyControlState(c_.view, ControlStates::kSaveFailed);
        c_.view.FocusIfPossible(Control::EditSerNObj);
        return;
    } catch (const std::exception &error) {
        // A number pasted with other characters, or a text the field cannot hold: nothing is sent.
        failed(ErrorMessage(error), MessageIcon::Error);
        return;
    }

    const auto stepBar = [&bar](int) { bar.StepBy(bar.Max() / 15); };
    const auto is = [](const QByteArray &keyword) { return [keyword](const QByteArray &m) { return m == keyword; }; };
    try {
        for (const QByteArray &frame : SettingsWriteFrames(image)) {
            // Emptied before the frame goes out, not after: the send runs pending hand-overs, and
            // a modem that answers at once would otherwise have its answer wiped.
            c_.session.mailbox.clear();
            if (c_.session.SendLine(target, frame) != 0) {
                ApplyControlState(c_.view, ControlStates::kSaveFailed);
                return;
            }
            const AwaitedReply ack = c_.AwaitReply(kAckWaits, is(kStored), is(kWriteError), stepBar);
            if (ack.outcome == AwaitedReply::Refused)
                return failed(QStringLiteral("Ошибка записи настроек"), MessageIcon::Information);
            if (ack.outcome == AwaitedReply::NoAnswer)
                return failed(QStringLiteral("Устройство не отвечает"), MessageIcon::Error);
        }
        // The mailbox still holds the last "WSUCCES"; only "RESETOK" ends this wait.
        if (c_.session.SendLine(target, kCommit) != 0) {
            ApplyControlState(c_.view, ControlStates::kSaveFailed);
            return;
        }
        if (c_.AwaitReply(kAckWaits, is(kCommitted), {}, stepBar).outcome != AwaitedReply::Accepted)
            return failed(QStringLiteral("Устройство не отвечает"), MessageIcon::Error);
    } catch (const std::exception &error) {
        // The modem closed the session under a write: report it and leave the window usable.
        failed(ErrorMessage(error), MessageIcon::Error);
        c_.session.CloseSession();
        return;
    }

    const QString written = QStringLiteral("Настройки записаны успешно");
    c_.view.SetStatusText(written);
    c_.ShowBox(kTolmarCaption, written, MessageIcon::Information);
    c_.session.CloseSession();
    backToStart_();
    bar.Reset();
}
