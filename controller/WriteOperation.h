#pragma once

#include "ModemContext.h"

// The settings write: the 152-byte image in acknowledged frames of at most 100 bytes from modem
// address 25, then the commit "S" and its "RESETOK".
class WriteOperation {
public:
    WriteOperation(ModemContext &context, std::function<void()> backToStart)
        : c_(context), backToStart_(std::move(backToStart)) {}

    void Run(); // BitBtnSaveClick

private:
    bool Journaled(const QByteArray &image, qint64 &entry);

    ModemContext &c_;
    std::function<void()> backToStart_;
};
