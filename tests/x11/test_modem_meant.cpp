// The window on a real X screen under real X11 input (xdotool's XTest events), against simulated
// modems: a save, a boot request or a firmware upload reaches only the modem it is for, whatever
// line the operator clicks meanwhile, a save is journaled for tolmar to roll back, and the login
// stays masked when the window is activated again after a box.
// Every message box is really shown and closed with the Return key.
#include "FormMain.h"
#include "MessageBoxes.h"
#include "TestNetwork.h"
#include "Wait.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

// Texts in failure messages as text, not as UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *out) { *out << text.toStdString(); }

namespace {

const QString kAuthorized = "Авторизация пройдена успешно";
const QString kWritten = "Настройки записаны успешно";
const QByteArray kBootRequest("\x42\x0A\x00\xA7", 4);

bool Xdotool(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The operator at the X server: the pointer, the keyboard, and an eye on every message box, which
// is read when it has become the active window and closed with Return, as a person does.
class Operator {
public:
    explicit Operator(TFormMain &form) : form_(form)
    {
        MessageBoxAnswerHook() = nullptr;
        boxWatch_.setInterval(50);
        QObject::connect(&boxWatch_, &QTimer::timeout, [this] { AnswerBox(); });
        boxWatch_.start();
    }

    template <class W = QWidget> W *Find(const char *name) const { return FindControl<W>(form_, name); }

    void Click(QWidget *widget, QPoint at = {-1, -1})
    {
        const QPoint local = at.x() < 0 ? widget->rect().center() : at;
        const QPoint global = widget->mapToGlobal(local);
        ASSERT_TRUE(Xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "sleep", "0.05",
                             "click", "1"}));
        QTest::qWait(100); // the click's events arrive through the X connection
    }
    void Click(const char *name) { Click(Find(name)); }
    void ClickLine(const QString &mac)
    {
        auto *list = Find<QListWidget>("ListBoxMac");
        const QList<QListWidgetItem *> lines = list->findItems(mac, Qt::MatchExactly);
        ASSERT_EQ(lines.size(), 1) << mac.toStdString();
        Click(list->viewport(), list->visualItemRect(lines.first()).center());
    }
    void ClickPage(int index)
    {
        QTabBar *tabs = Find<QTabWidget>("PageControl1")->tabBar();
        Click(tabs, tabs->tabRect(index).center());
    }

    // Waits for the next box after the ones seen so far and returns its text.
    QString NextBox(int ms = 30000)
    {
        const qsizetype seen = answered_;
        WaitUntil([&] { return boxes.size() > seen; }, ms);
        if (boxes.size() <= seen)
            return QStringLiteral("(no box)");
        answered_ = seen + 1;
        // The box closes and the operation goes on or ends. Without a window manager nothing
        // activates the window again until the operator comes back to it.
        WaitUntil([&] { return !QApplication::activeModalWidget(); }, 5000);
        QTest::qWait(300);
        return boxes.at(seen);
    }

    QStringList boxes; // the text of every box shown, in order

private:
    void AnswerBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Boxes live on the stack: a new one may have the address of the last. A mark tells them apart.
        if (!box || box->property("answered").toBool() || QApplication::activeWindow() != box)
            return;
        box->setProperty("answered", true);
        boxes << box->text();
        Xdotool({"key", "Return"});
    }

    TFormMain &form_;
    QTimer boxWatch_;
    qsizetype answered_ = 0;
};

class ModemMeant : public testing::Test {
protected:
    void SetUp() override
    {
        form.move(80, 60);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form)) << "the window was not activated on the X screen";
    }

    // Search, a click on the modem's line (which ends the search), login and read-back.
    void Authorize(const QString &mac)
    {
        op.Click("BitBtnSearch");
        ASSERT_TRUE(WaitUntil([&] { return op.Find<QListWidget>("ListBoxMac")->count() >= 2; }, 8000));
        op.ClickLine(mac);
        ASSERT_TRUE(WaitUntil([&] { return op.Find("BitBtnID")->isEnabled(); }, 3000));
        // In the login field the name shows in clear; it must not once the focus has left it.
        op.Click("EditLogin");
        ASSERT_EQ(op.Find<QLineEdit>("EditLogin")->displayText(), "Admin");
        op.Click("BitBtnID");
        ASSERT_EQ(op.NextBox(), kAuthorized);
        ExpectLoginMasked("after the authorization box");
    }

    // The operator comes back to the window with a click on its status bar, which takes no focus:
    // the window is activated again and gets its focus back. The login field must not get it.
    void ExpectLoginMasked(const char *when)
    {
        op.Click("StatusBar");
        EXPECT_EQ(QApplication::activeWindow(), &form) << when;
        auto *login = op.Find<QLineEdit>("EditLogin");
        EXPECT_NE(QApplication::focusWidget(), login) << when;
        EXPECT_EQ(login->echoMode(), QLineEdit::Password) << when;
        EXPECT_EQ(login->displayText(), "*****") << when;
        EXPECT_EQ(op.Find<QLineEdit>("EditPassword")->displayText(), "*") << when;
    }

    static QString Mac(int host) { return QStringLiteral("02:00:00:00:00:%1").arg(host, 2, 10, QLatin1Char('0')); }
    static QStringList ModemArgs(int host, QStringList more = {}) { return QStringList{"--mac", Mac(host)} + more; }

    TFormMain form;
    Operator op{form};
};

qsizetype WriteFrames(const SimModem &modem)
{
    const QList<QByteArray> lines = modem.ReceivedLines();
    return std::count_if(lines.begin(), lines.end(), [](const QByteArray &line) { return line.startsWith('W'); });
}

} // namespace

// X is authorized and its settings fill the pages, and X refuses the first save, which leaves its
// session open. The operator clicks Y and presses save: Y gets nothing and the operator is told
// whose settings the pages hold. X's line selected again saves to X.
TEST_F(ModemMeant, SaveWritesOnlyTheModemWhosePagesAreShown)
{
    SimModem x(1, ModemArgs(1, {"--fault", "frame1:refuse:1"})), y(2, ModemArgs(2));
    const QByteArray yMemory = y.Memory();
    ASSERT_NO_FATAL_FAILURE(Authorize(Mac(1)));
    op.Click("BitBtnSave");
    EXPECT_EQ(op.NextBox(), "Ошибка записи настроек");
    ExpectLoginMasked("after the refused write");

    op.ClickLine(Mac(2));
    op.Click("BitBtnSave");
    EXPECT_EQ(op.NextBox(), MessageBoxDisplayText("Настройки на страницах прочитаны из прибора " + Mac(1)
                                                  + ".\rВыберите его в списке или пройдите авторизацию на выбранном приборе"));
    ExpectLoginMasked("after the refusal");
    EXPECT_EQ(y.Connections(), 0);
    EXPECT_TRUE(y.ReceivedLines().isEmpty());

    op.ClickLine(Mac(1));
    op.Click("BitBtnSave");
    EXPECT_EQ(op.NextBox(), kWritten);
    ExpectLoginMasked("after the save box");
    EXPECT_EQ(WriteFrames(x), 3); // the refused first frame, then both frames
    EXPECT_EQ(y.Memory(), yMemory);
    EXPECT_TRUE(y.ReceivedLines().isEmpty());
}

// The update starts on X; while X restarts the operator clicks Y. The file goes to X's server.
TEST_F(ModemMeant, FirmwareGoesToTheModemThatAnsweredTheBootRequest)
{
    SimModem x(1, ModemArgs(1, {"--fault", "boot:delay=3000"})), y(2, ModemArgs(2));
    TftpServer xServer(1), yServer(2);
    QTemporaryDir local;
    const QByteArray firmware = QByteArray("firmware of the right modem\r\n\0", 30).repeated(200);
    QFile file(local.filePath("update.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(firmware);
    file.close();
    ASSERT_NO_FATAL_FAILURE(Authorize(Mac(1)));

    op.ClickPage(3);
    op.Find<QLineEdit>("Edit1")->setText(file.fileName());
    op.Click("Button3");
    EXPECT_EQ(op.NextBox(), "Вы действительно хотите обновить?");
    ASSERT_TRUE(WaitUntil([&] { return x.ReceivedLines().contains(kBootRequest); }, 10000));
    op.ClickLine(Mac(2));
    EXPECT_EQ(op.NextBox(), "Обновление завершено успешно.");

    const QStringList xFiles = QDir(xServer.Directory()).entryList(QDir::Files);
    ASSERT_EQ(xFiles.size(), 1);
    QFile uploaded(QDir(xServer.Directory()).filePath(xFiles.first()));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), firmware);
    EXPECT_TRUE(QDir(yServer.Directory()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(y.ReceivedLines().isEmpty());
    ExpectLoginMasked("after the update");
}

// X is authorized and its settings fill the pages; the operator selects Y and presses "Обновить":
// Y gets no boot request, nor does X, and the operator is told whose settings the pages hold, as
// the save tells it.
TEST_F(ModemMeant, BootRequestGoesOnlyToTheModemWhosePagesAreShown)
{
    SimModem x(1, ModemArgs(1)), y(2, ModemArgs(2));
    QTemporaryDir local;
    QFile file(local.filePath("update.dat"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("firmware");
    file.close();
    ASSERT_NO_FATAL_FAILURE(Authorize(Mac(1)));

    op.ClickPage(3);
    op.Find<QLineEdit>("Edit1")->setText(file.fileName());
    op.ClickLine(Mac(2));
    op.Click("Button3");
    EXPECT_EQ(op.NextBox(), "Вы действительно хотите обновить?");
    EXPECT_EQ(op.NextBox(), MessageBoxDisplayText("Настройки на страницах прочитаны из прибора " + Mac(1)
                                                  + ".\rВыберите его в списке или пройдите авторизацию на выбранном приборе"));
    QTest::qWait(500);
    EXPECT_EQ(y.Connections(), 0);
    EXPECT_TRUE(y.ReceivedLines().isEmpty());
    EXPECT_FALSE(x.ReceivedLines().contains(kBootRequest));
    ExpectLoginMasked("after the refusal");
}

// A save in the window, typed as the operator does, is in tolmar's history as the window's, and
// tolmar's rollback puts the modem's memory back.
TEST_F(ModemMeant, SaveIsInHistoryAndRolledBackByTolmar)
{
    // A journal of this test's own, for the window and for tolmar.
    QTemporaryDir state;
    qputenv("TOLMAR_JOURNAL", state.filePath("journal.sqlite").toLocal8Bit());
    SimModem x(1, ModemArgs(1, {"--obj", "6"})), y(2, ModemArgs(2));
    const QByteArray before = x.Memory();
    ASSERT_NO_FATAL_FAILURE(Authorize(Mac(1)));
    op.ClickPage(2);
    auto *obj = op.Find<QLineEdit>("EditObj");
    ASSERT_TRUE(obj->isVisible());
    op.Click(obj);
    ASSERT_TRUE(Xdotool({"key", "End", "BackSpace"}));
    ASSERT_TRUE(Xdotool({"type", "9"}));
    ASSERT_TRUE(WaitUntil([&] { return obj->text() == "9"; }, 3000)) << obj->text().toStdString();
    op.Click("BitBtnSave");
    EXPECT_EQ(op.NextBox(), kWritten);
    ASSERT_EQ(x.Memory().mid(143, 2), QByteArray("\x09\x00", 2));

    // tolmar needs the tool's UDP port, which the window holds after a login until it ends: the
    // operator closes the window first.
    form.close();
    form.Operations().IdUDPServer1().Deactivate();
    const auto tolmar = [](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOLMAR_PASSWORD", "1"); // the simulated modems' own
        process.setProcessEnvironment(environment);
        process.start(TOLMAR_CLI_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString history = tolmar({"history", "--format", "csv"});
    const QStringList rows = history.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2) << history.toStdString();
    EXPECT_TRUE(rows[1].contains(",window,root," + Mac(1) + "," + TestNetwork::ModemAddress(1) + ",written,obj: 6 -> 9"))
        << rows[1].toStdString();
    tolmar({"rollback", Mac(1), "--timeout", "1"});
    EXPECT_EQ(x.Memory().mid(23).toHex(' '), before.mid(23).toHex(' '));
    qunsetenv("TOLMAR_JOURNAL");
}
