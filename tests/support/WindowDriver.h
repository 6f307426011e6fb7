#pragma once

// Drives the real main window as an operator does, for the tests and the benchmarks alike: mouse
// clicks on its buttons, list lines and page tabs, typing into its edits, and its message boxes
// answered without showing them, each recorded with the time it appeared.
#include "BSprogressBar.h"
#include "FormMain.h"
#include "Keyboard.h"
#include "MessageBoxes.h"
#include "PumpWait.h"
#include "Wait.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

// A control of the window by its name.
template <class W = QWidget> W *FindControl(const TFormMain &form, const char *name)
{
    return form.findChild<W *>(QLatin1String(name));
}

class WindowDriver {
public:
    WindowDriver()
    {
        clock_.start();
        MessageBoxAnswerHook() = [this](const Message &message) {
            messages << message;
            boxTimes << clock_.elapsed();
            return MessageResult::Ok;
        };
        form.move(521, 249);
        form.show();
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            qWarning("the window did not become active; mouse and keyboard input may go astray");
    }
    ~WindowDriver() { MessageBoxAnswerHook() = nullptr; }
    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    TFormMain form;
    QList<Message> messages; // every box shown, in order
    QList<qint64> boxTimes;  // when each appeared, in ms since the driver started

    TFormMain &Form() { return form; }
    template <class W = QWidget> W *Find(const char *name) const { return FindControl<W>(form, name); }
    qint64 Now() const { return clock_.elapsed(); }

    // Waits in a plain event loop, as the window's main loop does.
    bool WaitUntil(const std::function<bool()> &condition, int ms, int pollMs = 10) const
    {
        return ::WaitUntil(condition, ms, pollMs);
    }

    // --- Input
    void Click(const char *name) { QTest::mouseClick(Find(name), Qt::LeftButton); }
    void ClickLine(int row)
    {
        auto *list = Find<QListWidget>("ListBoxMac");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Selects a line the way a program would, without entering the list.
    void SelectRow(int row) { Find<QListWidget>("ListBoxMac")->setCurrentRow(row); }
    // Clicks the tab of the settings page.
    void ClickPage(int index)
    {
        QTabBar *tabs = Find<QTabWidget>("PageControl1")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // Clicks into the edit, selects its text and types the new one.
    void Retype(const char *name, const QString &text)
    {
        auto *edit = Find<QLineEdit>(name);
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        TypeText(edit, text);
    }

    // --- What the window shows
    // S, A, W and the login group, as the control-state table writes them: "110 login on".
    QString Buttons() const
    {
        const Controls c = ReadControls();
        return QStringLiteral("%1%2%3 login %4")
            .arg(int(c.search)).arg(int(c.authorize)).arg(int(c.save)).arg(c.login ? "on" : "off");
    }
    struct Controls {
        bool search = false, authorize = false, save = false, login = false, pages = false;
        int listed = 0;
        int bar = 0;
    };
    Controls ReadControls() const
    {
        Controls c;
        c.search = Find("BitBtnSearch")->isEnabled();
        c.authorize = Find("BitBtnID")->isEnabled();
        c.save = Find("BitBtnSave")->isEnabled();
        c.login = Find("EditLogin")->isEnabled();
        c.pages = !Find("PageControl1")->isHidden();
        c.listed = ListCount();
        c.bar = form.findChild<TBSprogressBarLine *>()->Position();
        return c;
    }
    bool PagesShown() const { return !Find("PageControl1")->isHidden(); }
    QString Status() const { return Find<QLabel>("StatusBar")->text(); }
    int ListCount() const { return Find<QListWidget>("ListBoxMac")->count(); }
    QStringList Boxes() const
    {
        QStringList texts;
        for (const Message &m : messages)
            texts << m.text;
        return texts;
    }
    QString LastBox() const { return messages.isEmpty() ? QString() : messages.last().text; }
    // No operation is under way: none of its waits is on the stack and the timer is off.
    bool Idle() const { return BusyWaitDepth() == 0 && !form.TimerEnabled(); }

    // --- Operations
    bool WaitForBoxes(qsizetype count, int ms = 20000) const
    {
        return WaitUntil([&] { return messages.size() >= count; }, ms);
    }

    // Clicks the button and waits for the box that ends its operation; returns its text.
    QString ClickAndWaitForBox(const char *name, int ms = 20000)
    {
        const Step step = PressAndWaitForBox(name, ms);
        PumpWait(50); // the operation finishes after its box
        return step.box;
    }

    // A search ended early by a click on the first line as soon as one is listed; true when that
    // line is selected and authorization is possible.
    bool SearchAndSelectFirst()
    {
        Click("BitBtnSearch");
        if (!WaitUntil([&] { return ListCount() > 0; }, 8000))
            return false;
        ClickLine(0);
        return WaitUntil([&] { return Find("BitBtnID")->isEnabled(); }, 2000)
            && Find<QListWidget>("ListBoxMac")->item(0)->isSelected();
    }

    // One step of the operator for the benchmarks: whether it ended as expected, its wall time
    // from the click to its end, and the text of the last box it showed.
    struct Step {
        bool ok = false;
        qint64 ms = 0;
        QString box;
    };

    // Presses BitBtnSearch and waits until the search has ended on its timer.
    Step Search(int timeoutMs = 15000)
    {
        const qint64 start = Now();
        Click("BitBtnSearch");
        Step step;
        step.ok = WaitUntil([this] { return !form.TimerEnabled(); }, timeoutMs, 50);
        step.ms = Now() - start;
        return step;
    }

    // Selects the first listed modem, presses BitBtnID and waits for the outcome box.
    Step Authorize(int timeoutMs = 20000)
    {
        SelectRow(0);
        return PressAndWaitForBox("BitBtnID", timeoutMs, QStringLiteral("Авторизация пройдена успешно"));
    }

    // Presses BitBtnSave and waits for the outcome box.
    Step Write(int timeoutMs = 20000)
    {
        return PressAndWaitForBox("BitBtnSave", timeoutMs, QStringLiteral("Настройки записаны успешно"));
    }

private:
    Step PressAndWaitForBox(const char *button, int timeoutMs, const QString &expected = {})
    {
        const qsizetype before = messages.size();
        const qint64 start = Now();
        Click(button);
        Step step;
        const bool shown = WaitUntil([&] { return messages.size() > before; }, timeoutMs, 50);
        step.ms = (shown ? boxTimes.last() : Now()) - start;
        step.box = shown ? messages.last().text : QStringLiteral("(no box)");
        step.ok = shown && (expected.isEmpty() || step.box == expected);
        return step;
    }

    QElapsedTimer clock_;
};
