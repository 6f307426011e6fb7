// Authorization and read-back: "SETT" over UDP, then on "SETC" the login and the read of the
// object settings over a TCP session, and the settings pages filled from the modem's entry.
#include "ModemOperations.h"

#include "Cp1251.h"
#include "PumpWait.h"
#include "ReadReply.h"

namespace {

const QByteArray kAccepted("PACCGAR");
const QByteArray kRefused("PERROR");
// "R", count 10, modem address 167: the ten object bytes at addresses 167..176.
const QByteArray kReadRequest("\x52\x0A\x00\xA7", 4);
constexpr int kLoginWaits = 25;
constexpr int kReadWaits = 30;

const QString kTolmar = QStringLiteral("Tolmar");
const QString kNoAnswer = QStringLiteral("Устройство не отвечает");

QByteArray LoginLine(const QString &user, const QString &password)
{
    const QByteArray userBytes = ToCp1251(user);
    const QByteArray passwordBytes = ToCp1251(password);
    return "P" + QByteArray::number(userBytes.size(), 16).toUpper() +
           QByteArray::number(passwordBytes.size(), 16).toUpper() + userBytes + passwordBytes;
}

} // namespace

void ModemOperations::BitBtnIDClick()
{
    const int slot = SelectedSlot();
    if (slot == 0) {
        ShowBox(kTolmar, QStringLiteral("Выберите прибор"), MessageIcon::Information);
        return;
    }
    view_.SetStatusText(QStringLiteral("Проверка прав доступа..."));
    view_.SetEnabled(Control::BitBtnSearch, false);
    view_.SetEnabled(Control::BitBtnID, false);
    view_.SetEnabled(Control::BitBtnSave, false);
    StartProgress(100, 10);
    searchMode = 2;
    view_.SetTimerEnabled(false);
    tickCounter = 0;
    view_.SetTimerEnabled(true);
    const QString address = DottedText(devices_.Slot(slot).IP);
    view_.ProgressBar().StepBy(20);
    try {
        udp_.Send(address, modemUdpPort_, "SETT" + devices_.Identity(slot));
    } catch (const std::exception &error) {
        // The timer keeps running: the authorization timeout follows on its sixth event.
        view_.ShowMessage(Message{QStringLiteral("Information"),
                                  QStringLiteral("Невозможно отправить запрос. Ошибка:\r") + ErrorMessage(error),
                                  MessageIcon::Information, MessageButtons::Ok});
        view_.SetEnabled(Control::BitBtnSearch, true);
        view_.SetEnabled(Control::BitBtnID, true);
        view_.ProgressBar().Reset();
    }
}

void ModemOperations::AuthorizationTimeout()
{
    view_.SetTimerEnabled(false);
    view_.ShowMessage(Message{QStringLiteral("Information"), kNoAnswer, MessageIcon::Information,
                              MessageButtons::Ok});
    view_.SetEnabled(Control::BitBtnSearch, true);
    view_.SetEnabled(Control::BitBtnID, true);
    view_.ProgressBar().Reset();
}

void ModemOperations::AuthorizationSequence()
{
    bool authorized = false;
    try {
        authorized = RunLoginAndReadBack();
    } catch (const std::exception &error) {
        // A write on a session the modem has closed, or a text the modem cannot take.
        ShowBox(kTolmar, ErrorMessage(error), MessageIcon::Error);
        view_.ProgressBar().Reset();
    }
    if (!authorized) {
        view_.SetEnabled(Control::BitBtnSearch, true);
        view_.SetEnabled(Control::BitBtnID, true);
    }
    session_.Disconnect();
}

// Returns true when the settings were read; every failure has been shown to the operator.
bool ModemOperations::RunLoginAndReadBack()
{
    // The slot is fixed for the whole sequence, even if the list selection changes meanwhile.
    const int slot = SelectedSlot();
    const SessionTarget target = SessionTargetOf(slot);
    ProgressBarOps &bar = view_.ProgressBar();

    const QByteArray login = LoginLine(view_.Text(Control::EditLogin), view_.Text(Control::EditPassword));
    session_.mailbox = login;
    if (session_.SendLine(target, login) != 0)
        return false;
    for (int i = 1;; ++i) {
        PumpWait(100);
        bar.StepIt();
        if (session_.mailbox == kAccepted) {
            bar.StepBy(50 - 10 * i);
            break;
        }
        if (session_.mailbox == kRefused) {
            ShowBox(kTolmar, QStringLiteral("В доступе отказано"), MessageIcon::Information);
            bar.Reset();
            return false;
        }
        if (i == kLoginWaits) {
            ShowBox(kTolmar, kNoAnswer, MessageIcon::Error);
            bar.Reset();
            return false;
        }
    }

    session_.mailbox = kReadRequest;
    if (session_.SendLine(target, kReadRequest) != 0)
        return false;
    recEthModem &modem = devices_.Slot(slot);
    for (int j = 1;; ++j) {
        PumpWait(100);
        // The fields go into the slot as soon as a whole read reply is in; one too short for its
        // fields counts as no reply.
        if (StoreReadReply(session_.mailbox, modem)) {
            bar.StepBy(50 - 10 * j);
            break;
        }
        if (j == kReadWaits) {
            ShowBox(kTolmar, kNoAnswer, MessageIcon::Error);
            bar.Reset();
            return false;
        }
    }

    bar.SetPosition(102);
    FillSettingsPages(modem);
    devices_.discoveryState = DeviceTable::Authorized;
    view_.SetEnabled(Control::BitBtnSearch, true);
    view_.SetEnabled(Control::BitBtnID, true);
    view_.SetEnabled(Control::BitBtnSave, true);
    view_.SetPagesVisible(true);
    bar.Reset();
    ShowBox(kTolmar, QStringLiteral("Авторизация пройдена успешно"), MessageIcon::Information);
    view_.SetStatusText(QStringLiteral("Введите настройки модема и нажмите кнопку записать"));
    return true;
}

void ModemOperations::FillSettingsPages(const recEthModem &modem)
{
    view_.SetEnabled(Control::PageControl1, true);
    view_.SetChecked(modem.DHCP != 0 ? Control::RadioButtonDHCP : Control::RadioButtonStatic, true);
    view_.SetText(Control::EditIP, DottedText(modem.IP));
    view_.SetText(Control::EditModemPort, QString::number(modem.ModemPort));
    view_.SetText(Control::EditSubNet, DottedText(modem.SubNet));
    view_.SetText(Control::EditGateWay, DottedText(modem.GateWay));
    view_.SetChecked(Control::RadioButtonIP, modem.DNS == 0);
    view_.SetChecked(Control::RadioButtonDNS, !view_.IsChecked(Control::RadioButtonIP));
    view_.SetText(Control::EditServerIP, DottedText(modem.ServerIP));
    view_.SetText(Control::EditDNSServerIP, DottedText(modem.DNSServerIP));
    // The name ends at its first NUL, or at the end of the field when it fills all 32 bytes.
    const qsizetype nul = modem.DomainName.indexOf('\0');
    const QByteArray domain = nul < 0 ? modem.DomainName : modem.DomainName.left(nul);
    view_.SetText(Control::EditDomaneName, FromCp1251(domain));
    view_.SetText(Control::EditServerPort, QString::number(modem.ServerPort));
    view_.SetText(Control::EditSys, QString::number(modem.SysNumber));
    view_.SetText(Control::EditObj, QString::number(modem.ObjNumber));
    switch (modem.ProtocolCode) {
    case 4:
        view_.SetProtocolIndex(1);
        break;
    case 6:
        view_.SetProtocolIndex(2);
        break;
    case 7:
        view_.SetProtocolIndex(3);
        break;
    default:
        view_.SetProtocolIndex(-1);
    }
    // The write reads the first two characters as the first byte, so it always gets two digits.
    QString serial = QStringLiteral("%1").arg(modem.SerialN[0], 2, 10, QLatin1Char('0'));
    for (int k = 1; k < 4; ++k)
        serial += QStringLiteral("%1").arg(modem.SerialN[k], 2, 16, QLatin1Char('0')).toUpper();
    view_.SetText(Control::EditSerNObj, serial);
    view_.SetText(Control::EditTest, QString::number(modem.TestPeriod));
}
