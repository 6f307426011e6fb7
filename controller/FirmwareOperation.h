#pragma once

#include "ModemContext.h"

// Firmware update: the boot request over the session, and on "REBOOT" the upload of the file with
// the system's TFTP client.
class FirmwareOperation {
public:
    FirmwareOperation(ModemContext &context, std::function<void()> backToStart)
        : c_(context), backToStart_(std::move(backToStart)) {}

    void Browse();   // Button2Click
    void Start();    // Button3Click
    void OnReboot(); // the reply dispatch saw "REBOOT"

private:
    ModemContext &c_;
    std::function<void()> backToStart_;
};
