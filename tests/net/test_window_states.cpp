// The control-state table walked end to end in the real window against a simulated modem: search,
// the authorization failures and success, a refused and a committed write, and a firmware update.
#include "FormMain.h"
#include "MessageBoxes.h"
#include "OperationsHarness.h"
#include "TestNetwork.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct Window {
    TFormMain form;
    QList<Message> messages;

    Window()
    {
        MessageBoxAnswerHook() = [this](const Message &m) {
            messages << m;
            return MessageResult::Ok;
        };
        form.show();
    }
    ~Window() { MessageBoxAnswerHook() = nullptr; }

    template <class W> W *Child(const char *name) { return form.findChild<W *>(QLatin1String(name)); }

    // S, A, W and the login group, as the table writes them.
    QString Buttons()
    {
        QString s;
        for (const char *name : {"BitBtnSearch", "BitBtnID", "BitBtnSave"})
            s += Child<QToolButton>(name)->isEnabled() ? "1" : "0";
        s += Child<QLineEdit>("EditLogin")->isEnabled() ? " login on" : " login off";
        return s;
    }
    bool PagesShown() { return !Child<QTabWidget>("PageControl1")->isHidden(); }
    QString Status() { return Child<QLabel>("StatusBar")->text(); }
    void Click(const char *name) { Child<QToolButton>(name)->click(); }
    void Select(int row)
    {
        auto *list = Child<QListWidget>("ListBoxMac");
        list->setCurrentRow(row);
        list->item(row)->setSelected(true);
    }
    bool WaitForMessages(int count, int ms = 20000)
    {
        return OperationsHarness::WaitUntil([&] { return messages.size() >= count; }, ms);
    }
    QString Last() { return messages.isEmpty() ? QString() : messages.last().text; }
};

} // namespace

TEST(WindowStates, TheStateTableHoldsAcrossEveryOperation)
{
    SimModem modem(1, {"--fault", "sett:silence:1", "--fault", "login:refuse:1", "--fault", "frame1:refuse:1"});
    TftpServer tftp(1);
    QTemporaryDir local;
    Window w;

    // Start
    EXPECT_EQ(w.Buttons(), "111 login off");
    EXPECT_FALSE(w.PagesShown());
    EXPECT_EQ(w.Status(), "Нажмите 'Поиск устройств'");

    // Search pressed, then its end on the sixth timer event
    w.Click("BitBtnSearch");
    EXPECT_EQ(w.Buttons(), "000 login off");
    EXPECT_EQ(w.Status(), "Процесс поиска устройств...");
    ASSERT_TRUE(OperationsHarness::WaitUntil([&] { return w.Buttons() == "110 login on"; }, 9000));
    EXPECT_EQ(w.Child<QListWidget>("ListBoxMac")->count(), 1);
    EXPECT_FALSE(w.PagesShown());

    // No "SETC" by the sixth timer event
    w.Select(0);
    w.Click("BitBtnID");
    EXPECT_EQ(w.Buttons(), "000 login on");
    EXPECT_EQ(w.Status(), "Проверка прав доступа...");
    ASSERT_TRUE(w.WaitForMessages(1, 9000));
    EXPECT_EQ(w.Last(), "Устройство не отвечает");
    EXPECT_EQ(w.Buttons(), "110 login on");

    // "PERROR"
    w.Click("BitBtnID");
    ASSERT_TRUE(w.WaitForMessages(2));
    EXPECT_EQ(w.Last(), "В доступе отказано");
    EXPECT_EQ(w.Buttons(), "110 login on");
    EXPECT_FALSE(w.PagesShown());

    // Read-back succeeded
    w.Click("BitBtnID");
    ASSERT_TRUE(w.WaitForMessages(3));
    EXPECT_EQ(w.Last(), "Авторизация пройдена успешно");
    PumpWait(100);
    EXPECT_EQ(w.Buttons(), "111 login on");
    EXPECT_TRUE(w.PagesShown());
    EXPECT_EQ(w.Status(), "Введите настройки модема и нажмите кнопку записать");

    // Write refused, then committed
    w.Click("BitBtnSave");
    ASSERT_TRUE(w.WaitForMessages(4));
    EXPECT_EQ(w.Last(), "Ошибка записи настроек");
    EXPECT_EQ(w.Buttons(), "111 login on");
    EXPECT_EQ(w.Status(), "Запись настроек в прибор...");
    w.Click("BitBtnSave");
    ASSERT_TRUE(w.WaitForMessages(5));
    EXPECT_EQ(w.Last(), "Настройки записаны успешно");
    EXPECT_EQ(w.Buttons(), "100 login on");
    EXPECT_FALSE(w.PagesShown());
    EXPECT_EQ(w.Child<QListWidget>("ListBoxMac")->count(), 0);
    EXPECT_EQ(w.Status(), "Настройки записаны успешно");

    // Search, authorization and a firmware update
    w.Click("BitBtnSearch");
    ASSERT_TRUE(OperationsHarness::WaitUntil([&] { return w.Buttons() == "110 login on"; }, 9000));
    w.Select(0);
    w.Click("BitBtnID");
    ASSERT_TRUE(w.WaitForMessages(6));
    EXPECT_EQ(w.Last(), "Авторизация пройдена успешно");
    QFile firmware(local.filePath("fw.dat"));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.write("firmware");
    firmware.close();
    w.Child<QLineEdit>("Edit1")->setText(firmware.fileName());
    w.Child<QPushButton>("Button3")->click();
    ASSERT_TRUE(w.WaitForMessages(8));
    EXPECT_EQ(w.messages[6].text, "Вы действительно хотите обновить?");
    EXPECT_EQ(w.Last(), "Обновление завершено успешно.");
    PumpWait(100);
    EXPECT_EQ(w.Buttons(), "100 login on");
    EXPECT_FALSE(w.PagesShown());
    EXPECT_EQ(w.Child<QListWidget>("ListBoxMac")->count(), 0);
}
