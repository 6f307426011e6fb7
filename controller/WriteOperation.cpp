#include "WriteOperation.h"

#include "ControlStates.h"
#include "SettingsForm.h"
#include "StepRunner.h"

namespace {

// The image of the pages. A serial number the modem holds with hex digits can be shown but not
// typed: while its edit still shows what the modem holds, its four bytes go back as they are.
QByteArray SavedImage(const SettingsValues &values, const recEthModem &held)
{
    const FieldRow &serial = RowOf(Field::SerialNumber);
    const QByteArray heldSerial = HeldBytes(Field::SerialNumber, held);
    if (values.Value(Field::SerialNumber) != DecodeField(serial, heldSerial, CodecPolicy::Window))
        return BuildSettingsImage(values);
    SettingsValues typed = values;
    typed.Set(Field::SerialNumber, QStringLiteral("00000000"));
    return BuildSettingsImage(typed).replace(OffsetOf(Field::SerialNumber), serial.width, heldSerial);
}

} // namespace

// The save goes into the journal before its first frame. A journal that cannot be written is the
// operator's call: true to write without it (entry 0), false to send nothing.
bool WriteOperation::Journaled(const QByteArray &image, qint64 &entry)
{
    const FixedModem &modem = *c_.pagesModem;
    try {
        entry = c_.journal.Record({QStringLiteral("window"), MacListText(modem.mac), DottedText(modem.target.address),
                                   modem.target.port, HeldImage(c_.devices.Slot(modem.slot)), image});
        return true;
    } catch (const JournalError &error) {
        entry = 0;
        const Message question{kTolmarCaption,
                               QStringLiteral("Журнал записей недоступен:\r%1\rЗаписать настройки без журнала?")
                                   .arg(error.message()),
                               MessageIcon::Question, MessageButtons::YesNo};
        return c_.view.ShowMessage(question) == MessageResult::Yes;
    }
}

void WriteOperation::Run()
{
    // The button is enabled at start-up, before any search: there may be nothing to write to.
    if (c_.RequireSelectedSlot() == 0)
        return;
    // The pages hold one modem's settings, its own address among them: they go back to that modem
    // only. Another selected line gets nothing, and the operator is told which modem they are from.
    if (!c_.RequirePagesModemSelected())
        return;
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
        image = SavedImage(ReadSettingsForm(c_.view), c_.devices.Slot(c_.pagesModem->slot));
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

    qint64 entry = 0;
    if (!Journaled(image, entry)) {
        ApplyControlState(c_.view, ControlStates::kSaveFailed);
        bar.Reset();
        return;
    }
    // What the modem may hold when the save ends short: nothing new before its first frame was
    // stored, unless the modem refused that frame.
    bool stored = false;
    QString stage;
    const auto ended = [&](const QString &outcome) {
        if (entry)
            c_.journal.SetOutcome(entry, outcome, outcome == WriteOutcome::kWritten ? QString() : stage);
    };
    const auto notWritten = [&](bool refused) { ended(!stored && refused ? WriteOutcome::kRefused : WriteOutcome::kUncertain); };

    const auto stepBar = [&bar](int) { bar.StepBy(bar.Max() / 15); };
    try {
        // Every frame, then the commit; a write left open by a refused frame is taken up again by
        // the next save, as long as it goes to the same modem.
        for (const Step &step : Exchanges::kWrite.steps) {
            stage = QLatin1String(step.stage);
            for (const QByteArray &line : RequestLines(step.request, {.image = image})) {
                const StepResult result = RunStep(c_, step, target, line, stepBar);
                if (result.outcome == StepResult::NotSent) {
                    notWritten(true);
                    ApplyControlState(c_.view, ControlStates::kSaveFailed);
                    return;
                }
                if (result.outcome == StepResult::Refused) {
                    notWritten(true);
                    return failed(QStringLiteral("Ошибка записи настроек"), MessageIcon::Information);
                }
                if (result.outcome == StepResult::NoAnswer) {
                    notWritten(false);
                    return failed(QStringLiteral("Устройство не отвечает"), MessageIcon::Error);
                }
                stored = true;
            }
        }
    } catch (const std::exception &error) {
        // The modem closed the session under a write: report it and leave the window usable.
        notWritten(false);
        failed(ErrorMessage(error), MessageIcon::Error);
        c_.session.CloseSession();
        return;
    }

    ended(WriteOutcome::kWritten);
    const QString written = QStringLiteral("Настройки записаны успешно");
    c_.view.SetStatusText(written);
    c_.ShowBox(kTolmarCaption, written, MessageIcon::Information);
    c_.session.CloseSession();
    backToStart_();
    bar.Reset();
}
