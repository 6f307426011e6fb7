#include "WriteOperation.h"

#include "ControlStates.h"
#include "SettingsForm.h"
#include "StepRunner.h"

namespace {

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
    try {
        // Every frame, then the commit; a write left open by a refused frame is taken up again by
        // the next save, as long as it goes to the same modem.
        for (const Step &step : Exchanges::kWrite.steps) {
            for (const QByteArray &line : RequestLines(step.request, {.image = image})) {
                const StepResult result = RunStep(c_, step, target, line, stepBar);
                if (result.outcome == StepResult::NotSent) {
                    ApplyControlState(c_.view, ControlStates::kSaveFailed);
                    return;
                }
                if (result.outcome == StepResult::Refused)
                    return failed(QStringLiteral("Ошибка записи настроек"), MessageIcon::Information);
                if (result.outcome == StepResult::NoAnswer)
                    return failed(QStringLiteral("Устройство не отвечает"), MessageIcon::Error);
            }
        }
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
