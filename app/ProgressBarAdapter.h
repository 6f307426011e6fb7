/*
 * Forwards each ProgressBarOps call unchanged to a TBSprogressBarLine, so device operations drive
 * the window's bar through the interface alone. It keeps no state of its own and holds the bar by
 * reference, so the bar must outlive the adapter.
 */
#pragma once

#include "BSprogressBar.h"
#include "ModemView.h"

// The progress bar operations of the device operations, carried out on the window's bar.
class ProgressBarAdapter : public ProgressBarOps {
public:
    explicit ProgressBarAdapter(TBSprogressBarLine &bar) : bar_(bar) {}

    void SetMin(int value) override { bar_.SetMin(value); }
    void SetMax(int value) override { bar_.SetMax(value); }
    void SetStep(int value) override { bar_.SetStep(value); }
    void SetPosition(int value) override { bar_.SetPosition(value); }
    int Min() const override { return bar_.Min(); }
    int Max() const override { return bar_.Max(); }
    int Step() const override { return bar_.Step(); }
    int Position() const override { return bar_.Position(); }
    void StepIt() override { bar_.StepIt(); }
    void StepBy(int delta) override { bar_.StepBy(delta); }
    void Reset() override { bar_.Reset(); }

private:
    TBSprogressBarLine &bar_;
};
