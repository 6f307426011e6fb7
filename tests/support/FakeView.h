#pragma once

#include "BSprogressBar.h"
#include "ModemView.h"
#include "ProgressBarAdapter.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <functional>

// A window double for the device operations: it keeps the controls' states in memory, records every
// message box and answers it at once, runs the 1000 ms Timer as a real timer, and carries a real
// progress bar (not shown).
class FakeView : public ModemView {
public:
    FakeView();

    void SetEnabled(Control control, bool enabled) override { enabled_[control] = enabled; }
    bool IsEnabled(Control control) const override { return enabled_.value(control, true); }
    QString Text(Control control) const override { return texts_.value(control); }
    void SetText(Control control, const QString &text) override { texts_[control] = text; }
    bool IsChecked(Control control) const override { return checked_.value(control, false); }
    void SetChecked(Control control, bool checked) override;
    void FocusIfPossible(Control control) override { focused = control; }

    int ListItemIndex() const override { return listIndex; }
    int ListCount() const override { return list.size(); }
    void ListClear() override { list.clear(); listIndex = -1; }
    void ListAdd(const QString &line) override { list << line; }

    int ProtocolIndex() const override { return protocolIndex; }
    void SetProtocolIndex(int index) override { protocolIndex = index; }

    void SetPagesVisible(bool visible) override { pagesVisible = visible; }
    bool PagesVisible() const override { return pagesVisible; }
    void SetActivePage(int index) override { activePage = index; }

    void SetStatusText(const QString &text) override { status = text; }
    QString StatusText() const override { return status; }

    void SetTimerEnabled(bool enabled) override;
    bool TimerEnabled() const override { return timer.isActive(); }

    ProgressBarOps &ProgressBar() override { return progress; }

    MessageResult ShowMessage(const Message &message) override;
    QString ChooseFirmwareFile() override { return chosenFile; }

    // Filled as the window is at start-up.
    void SetDefaults();

    QStringList list;
    int listIndex = -1;
    int protocolIndex = 2;
    bool pagesVisible = false;
    int activePage = 0;
    QString status;
    std::optional<Control> focused;
    TBSprogressBarLine bar;
    ProgressBarAdapter progress{bar};
    QTimer timer;
    QString chosenFile;
    QList<Message> messages;
    std::function<MessageResult(const Message &)> answer; // default: Ok
    std::function<void()> onTimer;

private:
    QMap<Control, bool> enabled_;
    QMap<Control, QString> texts_;
    QMap<Control, bool> checked_;
};
