#pragma once

// Drives the real main window as an operator does: mouse clicks on its buttons and list lines,
// typing into its edits, and its message boxes answered without showing them, each recorded with
// the time it appeared.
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
#include <QToolButton>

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

    template <class W = QWidget> W *Child(const char *name) { return form.findChild<W *>(QLatin1String(name)); }
    qint64 Now() const { return clock_.elapsed(); }

    void Click(const char *name) { QTest::mouseClick(Child(name), Qt::LeftButton); }
    void ClickLine(int row)
    {
        auto *list = Child<QListWidget>("ListBoxMac");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Clicks the tab of the settings page.
    void ClickPage(int index)
    {
        QTabBar *tabs = Child<QTabWidget>("PageControl1")->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // Clicks into the edit, selects its text and types the new one.
    void Retype(const char *name, const QString &text)
    {
        auto *edit = Child<QLineEdit>(name);
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        TypeText(edit, text);
    }

    // S, A, W and the login group, as the control-state table writes them: "110 login on".
    QString Buttons()
    {
        QString s;
        for (const char *name : {"BitBtnSearch", "BitBtnID", "BitBtnSave"})
            s += Child(name)->isEnabled() ? "1" : "0";
        return s + (Child("EditLogin")->isEnabled() ? " login on" : " login off");
    }
    bool PagesShown() { return !Child("PageControl1")->isHidden(); }
    QString Status() { return Child<QLabel>("StatusBar")->text(); }
    int ListCount() { return Child<QListWidget>("ListBoxMac")->count(); }
    QString LastBox() const { return messages.isEmpty() ? QString() : messages.last().text; }

    bool WaitForBoxes(qsizetype count, int ms = 20000)
    {
        return WaitUntil([&] { return messages.size() >= count; }, ms);
    }

    // Clicks the button and waits for the box that ends its operation; returns its text.
    QString ClickAndWaitForBox(const char *name, int ms = 20000)
    {
        const qsizetype before = messages.size();
        Click(name);
        if (!WaitForBoxes(before + 1, ms))
            return QStringLiteral("(no box)");
        PumpWait(50); // the operation finishes after its box
        return messages.last().text;
    }

    // A search ended early by a click on the first line as soon as one is listed; true when that
    // line is selected and authorization is possible.
    bool SearchAndSelectFirst()
    {
        Click("BitBtnSearch");
        if (!WaitUntil([&] { return ListCount() > 0; }, 8000))
            return false;
        ClickLine(0);
        auto *list = Child<QListWidget>("ListBoxMac");
        return WaitUntil([&] { return Child("BitBtnID")->isEnabled(); }, 2000) && list->item(0)->isSelected();
    }

private:
    QElapsedTimer clock_;
};
