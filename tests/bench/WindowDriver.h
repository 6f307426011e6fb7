#pragma once

// Drives the real main window as an operator would: clicks its buttons, selects a list line and
// answers its message boxes without showing them, noting when each would have appeared.
#include "BSprogressBar.h"
#include "FormMain.h"
#include "MessageBoxes.h"
#include "PumpWait.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <functional>

class WindowDriver {
public:
    // One step of the operator: whether it ended as expected, its wall time from the click to its
    // end, and the text of the last box it showed.
    struct Step {
        bool ok = false;
        qint64 ms = 0;
        QString box;
    };

    WindowDriver()
    {
        clock_.start();
        MessageBoxAnswerHook() = [this](const Message &message) {
            lastBox_ = message.text;
            lastBoxAt_ = clock_.elapsed();
            ++boxes_;
            boxTexts_ << message.text;
            return MessageResult::Ok;
        };
        form_.move(521, 249);
        form_.show();
    }

    ~WindowDriver() { MessageBoxAnswerHook() = nullptr; }

    WindowDriver(const WindowDriver &) = delete;
    WindowDriver &operator=(const WindowDriver &) = delete;

    TFormMain &Form() { return form_; }

    template <class W>
    W *Find(const char *name) const
    {
        return form_.findChild<W *>(QLatin1String(name));
    }

    int ListCount() const { return form_.ListCount(); }

    // Milliseconds since the driver started.
    qint64 Now() const { return clock_.elapsed(); }

    // Every box the window has shown, in order.
    const QStringList &Boxes() const { return boxTexts_; }

    // No operation is under way: none of its waits is on the stack and the timer is off.
    bool Idle() const { return BusyWaitDepth() == 0 && !form_.TimerEnabled(); }

    // The controls of the control-state table, read off the widgets themselves.
    struct Controls {
        bool search = false, authorize = false, save = false, login = false, pages = false;
        int listed = 0;
        int bar = 0;
    };
    Controls ReadControls() const
    {
        Controls c;
        c.search = Find<QWidget>("BitBtnSearch")->isEnabled();
        c.authorize = Find<QWidget>("BitBtnID")->isEnabled();
        c.save = Find<QWidget>("BitBtnSave")->isEnabled();
        c.login = Find<QWidget>("EditLogin")->isEnabled();
        c.pages = !Find<QWidget>("PageControl1")->isHidden();
        c.listed = Find<QListWidget>("ListBoxMac")->count();
        c.bar = form_.findChild<TBSprogressBarLine *>()->Position();
        return c;
    }

    void Click(const char *button) { Find<QAbstractButton>(button)->click(); }
    void SelectRow(int row) { Find<QListWidget>("ListBoxMac")->setCurrentRow(row); }

    // Waits in a plain event loop, as the window's main loop would, looking at the condition every
    // pollMs. Returns whether it came true in time.
    bool WaitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs = 50)
    {
        if (condition())
            return true;
        QEventLoop loop;
        QTimer poll;
        bool met = false;
        const qint64 deadline = clock_.elapsed() + timeoutMs;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (condition()) {
                met = true;
                loop.quit();
            } else if (clock_.elapsed() > deadline) {
                loop.quit();
            }
        });
        poll.start(pollMs);
        loop.exec();
        return met;
    }

    // Presses BitBtnSearch and waits until the search has ended on its timer.
    Step Search(int timeoutMs = 15000)
    {
        const qint64 start = clock_.elapsed();
        Click("BitBtnSearch");
        Step step;
        step.ok = WaitUntil([this] { return !form_.TimerEnabled(); }, timeoutMs);
        step.ms = clock_.elapsed() - start;
        return step;
    }

    // Selects the first listed modem, presses BitBtnID and waits for the outcome box.
    Step Authorize(int timeoutMs = 20000)
    {
        Find<QListWidget>("ListBoxMac")->setCurrentRow(0);
        return PressAndWaitForBox("BitBtnID", QStringLiteral("Авторизация пройдена успешно"), timeoutMs);
    }

    // Presses BitBtnSave and waits for the outcome box.
    Step Write(int timeoutMs = 20000)
    {
        return PressAndWaitForBox("BitBtnSave", QStringLiteral("Настройки записаны успешно"), timeoutMs);
    }

private:

    Step PressAndWaitForBox(const char *button, const QString &expected, int timeoutMs)
    {
        const int boxesBefore = boxes_;
        const qint64 start = clock_.elapsed();
        Click(button);
        Step step;
        const bool shown = WaitUntil([&] { return boxes_ > boxesBefore; }, timeoutMs);
        step.ms = (shown ? lastBoxAt_ : clock_.elapsed()) - start;
        step.box = shown ? lastBox_ : QStringLiteral("(no box)");
        step.ok = shown && lastBox_ == expected;
        return step;
    }

    TFormMain form_;
    QElapsedTimer clock_;
    int boxes_ = 0;
    QStringList boxTexts_;
    QString lastBox_;
    qint64 lastBoxAt_ = 0;
};
