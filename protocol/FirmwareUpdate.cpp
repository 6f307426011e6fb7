// Firmware update: the boot request over the session, and on "REBOOT" the upload of the file with
// the system's TFTP client.
#include "ModemOperations.h"

#include "TftpUpload.h"

#include <QFileInfo>

namespace {
// "B" and the same count and address bytes as the read request.
const QByteArray kBootRequest("\x42\x0A\x00\xA7", 4);
const QString kUpdateCaption = QStringLiteral("Обновление прошивки");
} // namespace

void ModemOperations::Button2Click()
{
    const QString path = view_.ChooseFirmwareFile();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        view_.SetText(Control::Edit1, path);
}

void ModemOperations::Button3Click()
{
    if (!QFileInfo(view_.Text(Control::Edit1)).isFile()) {
        ShowBox(QStringLiteral("Ошибка"), QStringLiteral("Файл не найден!"), MessageIcon::None);
        return;
    }
    const MessageResult answer =
        view_.ShowMessage(Message{kUpdateCaption, QStringLiteral("Вы действительно хотите обновить?"),
                                  MessageIcon::None, MessageButtons::OkCancel});
    if (answer != MessageResult::Ok)
        return;
    const int slot = SelectedSlot();
    if (slot == 0) {
        ShowBox(QStringLiteral("Tolmar"), QStringLiteral("Выберите прибор"), MessageIcon::Information);
        return;
    }
    if (session_.Connected())
        session_.Disconnect();
    try {
        // A failed connection has already been reported; the rest happens on "REBOOT".
        session_.SendLine(SessionTargetOf(slot), kBootRequest);
    } catch (const std::exception &error) {
        ShowBox(QStringLiteral("Tolmar"), ErrorMessage(error), MessageIcon::Error);
        session_.CloseSession();
    }
}

void ModemOperations::HandleReboot()
{
    const int slot = SelectedSlot();
    const QString path = view_.Text(Control::Edit1);
    const int result = slot == 0 ? -1 : RunTftpUpload(DottedText(devices_.Slot(slot).IP), path);
    ShowBox(kUpdateCaption,
            result == 0 ? QStringLiteral("Обновление завершено успешно.")
                        : QStringLiteral("Обновление завершено с ошибкой!\n\rНеобходимо повторить процедуру."),
            MessageIcon::None);
    BackToStartState();
    session_.CloseSession();
}
