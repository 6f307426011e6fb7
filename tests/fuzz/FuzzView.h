/*
 * Every view operation is either ignored or answered with a fixed value, except two. The device
 * list keeps the lines added to it in the public list member. Each message box is recorded in
 * messages. A fuzz target can therefore check exactly what the protocol's operations listed and
 * showed. One instance is meant to be shared across inputs, so the target clears the list itself
 * before each run.
 */
#pragma once

// A window for the fuzz targets without any widget: it keeps the device list and the boxes shown,
// and ignores everything else. The protocol's operations see no difference.
#include "ModemView.h"

#include <QList>
#include <QStringList>

class FuzzView : public ModemView {
public:
    QStringList list;
    QList<Message> messages;

    void SetEnabled(Control, bool) override {}
    // Every control reads as enabled, and every text and check state reads as empty or unchecked,
    // whatever was set before.
    bool IsEnabled(Control) const override { return true; }
    QString Text(Control) const override { return QString(); }
    void SetText(Control, const QString &) override {}
    bool IsChecked(Control) const override { return false; }
    void SetChecked(Control, bool) override {}
    void FocusIfPossible(Control) override {}
    int ListItemIndex() const override { return -1; } // nothing selected: no "SETC" starts a login
    int ListCount() const override { return static_cast<int>(list.size()); }
    void ListClear() override { list.clear(); }
    void ListAdd(const QString &line) override { list << line; }
    int ProtocolIndex() const override { return -1; }
    void SetProtocolIndex(int) override {}
    void SetPagesVisible(bool) override {}
    bool PagesVisible() const override { return false; }
    void SetActivePage(int) override {}
    void SetStatusText(const QString &) override {}
    QString StatusText() const override { return QString(); }
    void SetTimerEnabled(bool) override {}
    bool TimerEnabled() const override { return false; }
    ProgressBarOps &ProgressBar() override { return bar_; }
    // Every box is recorded and answered with Ok, whatever buttons it asks for, so no operation
    // ever waits on a user.
    MessageResult ShowMessage(const Message &message) override
    {
        messages << message;
        return MessageResult::Ok;
    }
    QString ChooseFirmwareFile() override { return QString(); }

private:
    // The progress bar ignores every setter and step: it always reports the range 0 to 100, step
    // 10 and position 0.
    class Bar : public ProgressBarOps {
    public:
        void SetMin(int) override {}
        void SetMax(int) override {}
        void SetStep(int) override {}
        void SetPosition(int) override {}
        int Min() const override { return 0; }
        int Max() const override { return 100; }
        int Step() const override { return 10; }
        int Position() const override { return 0; }
        void StepIt() override {}
        void StepBy(int) override {}
        void Reset() override {}
    } bar_;
};
