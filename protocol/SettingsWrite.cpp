// The settings write: the 152-byte image in acknowledged frames of at most 100 bytes from modem
// address 25, then the commit "S" and its "RESETOK".
#include "ModemOperations.h"

#include "PumpWait.h"
#include "SettingsImage.h"

namespace {

const QByteArray kStored("WSUCCES");
const QByteArray kWriteError("R/W_ERROR");
const QByteArray kCommitted("RESETOK");
const QByteArray kCommit("S");
constexpr int kFrameData = 100;
constexpr int kAckWaits = 25;

const QString kTolmar = QStringLiteral("Tolmar");

QByteArray WriteFrame(const QByteArray &data, int address)
{
    QByteArray frame("W");
    frame.append(static_cast<char>(data.size()));
    frame.append(static_cast<char>((address >> 8) & 0xFF));
    frame.append(static_cast<char>(address & 0xFF));
    return frame + data;
}

enum class Ack { Received, WriteError, NoAnswer };

} // namespace

void ModemOperations::BitBtnSaveClick()
{
    const int slot = SelectedSlot();
    if (slot == 0) {
        // Nothing to write to: the button is enabled at start-up, before any search.
        ShowBox(kTolmar, QStringLiteral("Выберите прибор"), MessageIcon::Information);
        return;
    }
    view_.SetStatusText(QStringLiteral("Запись настроек в прибор..."));
    for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
        view_.SetEnabled(c, false);
    StartProgress(150, 10);
    ProgressBarOps &bar = view_.ProgressBar();
    auto enableButtons = [this] {
        for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
            view_.SetEnabled(c, true);
    };

    // Every frame and the commit go to the modem selected now, whatever the list shows later.
    const SessionTarget target = SessionTargetOf(slot);
    QByteArray image;
    try {
        image = BuildSettingsImage(ReadSettingsForm(view_));
    } catch (const SerialNumberError &error) {
        view_.ShowMessage(Message{QStringLiteral("Information"),
                                  QStringLiteral("Некорректный ввод серийного номера. Ошибка:\r") + error.message(),
                                  MessageIcon::Information, MessageButtons::Ok});
        enableButtons();
        view_.FocusIfPossible(Control::EditSerNObj);
        return;
    } catch (const std::exception &error) {
        // A number pasted with other characters, or a text the field cannot hold: nothing is sent.
        ShowBox(kTolmar, ErrorMessage(error), MessageIcon::Error);
        enableButtons();
        bar.Reset();
        return;
    }

    // Pump-waits of 100 ms, stepping the bar, until the mailbox holds an awaited reply.
    auto waitFor = [&](bool lookForWriteError) {
        for (int i = 1; i <= kAckWaits; ++i) {
            PumpWait(100);
            bar.StepBy(bar.Max() / 15);
            if (session_.mailbox == (lookForWriteError ? kStored : kCommitted))
                return Ack::Received;
            if (lookForWriteError && session_.mailbox == kWriteError)
                return Ack::WriteError;
        }
        return Ack::NoAnswer;
    };
    auto fail = [&](Ack outcome) {
        if (outcome == Ack::WriteError)
            ShowBox(kTolmar, QStringLiteral("Ошибка записи настроек"), MessageIcon::Information);
        else
            ShowBox(kTolmar, QStringLiteral("Устройство не отвечает"), MessageIcon::Error);
        enableButtons();
        bar.Reset();
    };

    try {
        int address = kImageAddress;
        while (!image.isEmpty()) {
            const QByteArray data = image.left(kFrameData);
            image.remove(0, data.size());
            if (session_.SendLine(target, WriteFrame(data, address)) != 0) {
                enableButtons();
                return;
            }
            address += data.size();
            session_.mailbox.clear();
            const Ack ack = waitFor(true);
            if (ack != Ack::Received) {
                fail(ack);
                return;
            }
        }
        // The mailbox still holds the last "WSUCCES"; only "RESETOK" ends this wait.
        if (session_.SendLine(target, kCommit) != 0) {
            enableButtons();
            return;
        }
        const Ack committed = waitFor(false);
        if (committed != Ack::Received) {
            fail(committed);
            return;
        }
    } catch (const std::exception &error) {
        // The modem closed the session under a write: report it and leave the window usable.
        ShowBox(kTolmar, ErrorMessage(error), MessageIcon::Error);
        session_.CloseSession();
        enableButtons();
        bar.Reset();
        return;
    }

    const QString written = QStringLiteral("Настройки записаны успешно");
    view_.SetStatusText(written);
    ShowBox(kTolmar, written, MessageIcon::Information);
    session_.CloseSession();
    BackToStartState();
    view_.ProgressBar().Reset();
}
