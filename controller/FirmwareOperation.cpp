#include "FirmwareOperation.h"

#include "StepRunner.h"
#include "TftpUpload.h"

#include <QFileInfo>

namespace {
const QString kUpdateCaption = QStringLiteral("Обновление прошивки");
} // namespace

void FirmwareOperation::Browse()
{
    const QString path = c_.view.ChooseFirmwareFile();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        c_.view.SetText(Control::Edit1, path);
}

void FirmwareOperation::Start()
{
    if (!QFileInfo(c_.view.Text(Control::Edit1)).isFile()) {
        c_.ShowBox(QStringLiteral("Ошибка"), QStringLiteral("Файл не найден!"), MessageIcon::None);
        return;
    }
    const MessageResult answer =
        c_.view.ShowMessage(Message{kUpdateCaption, QStringLiteral("Вы действительно хотите обновить?"),
                                    MessageIcon::None, MessageButtons::OkCancel});
    if (answer != MessageResult::Ok)
        return;
    if (c_.RequireSelectedSlot() == 0 || !c_.RequirePagesModemSelected())
        return;
    try {
        // A failed connection has already been reported. The rest happens on "REBOOT", whenever it
        // comes: the window does not wait for it.
        const Step &boot = Exchanges::kBoot.steps.front();
        SendStep(c_, boot, c_.pagesModem->target, RequestLines(boot.request, {}).front());
    } catch (const std::exception &error) {
        c_.ShowBox(kTolmarCaption, ErrorMessage(error), MessageIcon::Error);
        c_.session.CloseSession();
    }
}

void FirmwareOperation::OnReboot()
{
    // The file goes to the modem that answered the boot request over this session, whatever the
    // list shows by now.
    const QString address = DottedText(c_.session.Peer().address);
    const int result = RunTftpUpload(address, c_.view.Text(Control::Edit1));
    c_.ShowBox(kUpdateCaption,
               result == 0 ? QStringLiteral("Обновление завершено успешно.")
                           : QStringLiteral("Обновление завершено с ошибкой!\n\rНеобходимо повторить процедуру."),
               MessageIcon::None);
    backToStart_();
    c_.session.CloseSession();
}
