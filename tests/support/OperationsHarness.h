#pragma once

#include "FakeView.h"
#include "ModemOperations.h"
#include "PumpWait.h"
#include "Wait.h"

#include <functional>

// The device operations against the window double, with its Timer wired to TimerTimer. The timer
// runs faster than the window's 1000 ms so that searches end sooner; the logic is the same.
struct OperationsHarness {
    FakeView view;
    ModemOperations ops{view};

    explicit OperationsHarness(int timerIntervalMs = 250)
    {
        view.timer.setInterval(timerIntervalMs);
        view.onTimer = [this] { ops.TimerTimer(); };
        ops.FormCreate();
    }

    // A whole search, to its end on the sixth timer event.
    void Search()
    {
        ops.BitBtnSearchClick();
        WaitUntil([this] { return !view.TimerEnabled(); });
    }

    // A search ended early, by entering the list, as soon as the modems have answered.
    void QuickSearch(int expected = 1)
    {
        ops.BitBtnSearchClick();
        WaitUntil([this, expected] { return view.list.size() >= expected; }, 2000);
        view.listIndex = -1;
        ops.ListBoxMacEnter();
    }

    // Selects list line 0 and runs the authorization until it has ended one way or another.
    void Authorize(int line = 0)
    {
        view.listIndex = line;
        const int before = view.messages.size();
        ops.BitBtnIDClick();
        WaitUntil([this, before] { return view.messages.size() > before; }, 20000);
        PumpWait(50); // let the sequence close its session
    }

    // Searches and logs in to the one modem listed, so that the pages hold its settings; then
    // forgets the messages shown so far.
    bool SearchAndAuthorize()
    {
        Search();
        if (view.list.size() != 1)
            return false;
        Authorize();
        const bool authorized = LastMessage() == QStringLiteral("Авторизация пройдена успешно");
        view.messages.clear();
        return authorized;
    }

    QString LastMessage() const { return view.messages.isEmpty() ? QString() : view.messages.last().text; }
};
