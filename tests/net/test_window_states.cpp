// The control-state table walked end to end in the real window against a simulated modem: search,
// the authorization failures and success, a refused and a committed write, and a firmware update.
#include "TestNetwork.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(WindowStates, TheStateTableHoldsAcrossEveryOperation)
{
    SimModem modem(1, {"--fault", "sett:silence:1", "--fault", "login:refuse:1", "--fault", "frame1:refuse:1"});
    TftpServer tftp(1);
    QTemporaryDir local;
    WindowDriver w;

    // Start
    EXPECT_EQ(w.Buttons(), "111 login off");
    EXPECT_FALSE(w.PagesShown());
    EXPECT_EQ(w.Status(), "Нажмите 'Поиск устройств'");

    // Search pressed, then its end on the sixth timer event
    w.Click("BitBtnSearch");
    EXPECT_EQ(w.Buttons(), "000 login off");
    EXPECT_EQ(w.Status(), "Процесс поиска устройств...");
    ASSERT_TRUE(WaitUntil([&] { return w.Buttons() == "110 login on"; }, 9000));
    EXPECT_EQ(w.ListCount(), 1);
    EXPECT_FALSE(w.PagesShown());
    // The clicked button went off under the pointer: the focus stayed with the window, so the
    // list has not been entered and the user name is masked.
    EXPECT_EQ(QApplication::focusWidget(), &w.Form());
    EXPECT_EQ(w.Find<QLineEdit>("EditLogin")->displayText(), "*****");

    // No "SETC" by the sixth timer event
    w.ClickLine(0);
    w.Click("BitBtnID");
    EXPECT_EQ(w.Buttons(), "000 login on");
    EXPECT_EQ(w.Status(), "Проверка прав доступа...");
    ASSERT_TRUE(w.WaitForBoxes(1, 9000));
    EXPECT_EQ(w.LastBox(), "Устройство не отвечает");
    EXPECT_EQ(w.Buttons(), "110 login on");

    // "PERROR"
    w.Click("BitBtnID");
    ASSERT_TRUE(w.WaitForBoxes(2));
    EXPECT_EQ(w.LastBox(), "В доступе отказано");
    EXPECT_EQ(w.Buttons(), "110 login on");
    EXPECT_FALSE(w.PagesShown());

    // Read-back succeeded
    w.Click("BitBtnID");
    ASSERT_TRUE(w.WaitForBoxes(3));
    EXPECT_EQ(w.LastBox(), "Авторизация пройдена успешно");
    PumpWait(100);
    EXPECT_EQ(w.Buttons(), "111 login on");
    EXPECT_TRUE(w.PagesShown());
    EXPECT_EQ(w.Status(), "Введите настройки модема и нажмите кнопку записать");

    // Write refused, then committed
    w.Click("BitBtnSave");
    ASSERT_TRUE(w.WaitForBoxes(4));
    EXPECT_EQ(w.LastBox(), "Ошибка записи настроек");
    EXPECT_EQ(w.Buttons(), "111 login on");
    EXPECT_EQ(w.Status(), "Запись настроек в прибор...");
    w.Click("BitBtnSave");
    ASSERT_TRUE(w.WaitForBoxes(5));
    EXPECT_EQ(w.LastBox(), "Настройки записаны успешно");
    EXPECT_EQ(w.Buttons(), "100 login on");
    EXPECT_FALSE(w.PagesShown());
    EXPECT_EQ(w.ListCount(), 0);
    EXPECT_EQ(w.Status(), "Настройки записаны успешно");

    // Search, authorization and a firmware update
    w.Click("BitBtnSearch");
    ASSERT_TRUE(WaitUntil([&] { return w.Buttons() == "110 login on"; }, 9000));
    w.ClickLine(0);
    w.Click("BitBtnID");
    ASSERT_TRUE(w.WaitForBoxes(6));
    EXPECT_EQ(w.LastBox(), "Авторизация пройдена успешно");
    QFile firmware(local.filePath("fw.dat"));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.write("firmware");
    firmware.close();
    w.ClickPage(3);
    w.Retype("Edit1", firmware.fileName());
    w.Click("Button3");
    ASSERT_TRUE(w.WaitForBoxes(8));
    EXPECT_EQ(w.messages[6].text, "Вы действительно хотите обновить?");
    EXPECT_EQ(w.LastBox(), "Обновление завершено успешно.");
    PumpWait(100);
    EXPECT_EQ(w.Buttons(), "100 login on");
    EXPECT_FALSE(w.PagesShown());
    EXPECT_EQ(w.ListCount(), 0);
}
