#pragma once

#include "DeviceTable.h"
#include "Errors.h"
#include "ModemSession.h"
#include "ModemView.h"
#include "SaveJournal.h"
#include "UdpEndpoint.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <optional>

// What the timer is pacing when it fires: a search, or the wait for the authorization answer.
// The mode keeps its last value when the timer stops.
enum class SearchMode { Discovery, Authorization };

// A modem as an operation fixes it when it starts: its line in the device list, its MAC and where
// its session goes. The operation keeps talking to that modem whatever the list shows later.
struct FixedModem {
    int slot = 0;
    std::array<uint8_t, 6> mac{};
    SessionTarget target;
};

// What the four operations share for the whole run: the window, the device table, the UDP
// endpoint, the TCP session and the timer state. Everything runs on the user-interface thread.
class ModemContext {
public:
    ModemContext(ModemView &view, std::function<void(const QByteArray &)> onDatagram, quint16 localUdpPort,
                 quint16 modemUdpPort);

    ModemView &view;
    DeviceTable devices;
    UdpEndpoint udp;
    ModemSession session;
    SaveJournal journal;
    const quint16 modemUdpPort;

    SearchMode searchMode = SearchMode::Discovery;
    int tickCounter = 0;

    // The modem whose read-back filled the settings pages: the only one a save may write to.
    std::optional<FixedModem> pagesModem;
    // The modem an authorization request went to, until its "SETC" or its timeout.
    std::optional<FixedModem> authorizationModem;

    int SelectedSlot() const; // 0 when nothing is selected
    // The selected slot; when there is none, asks the operator to select a device and returns 0.
    int RequireSelectedSlot();
    SessionTarget SessionTargetOf(int slot);
    FixedModem FixModem(int slot);
    // Whether the selected line is that modem: the same MAC at the same address and port.
    bool SelectionIs(const FixedModem &modem);
    // The pages' settings go only to the modem they were read from, and so does a boot request:
    // with any other line selected, tells the operator whose they are and returns false.
    bool RequirePagesModemSelected();
    // Empties the device list: the slot counter returns to 1, and no modem stays fixed.
    void ClearDeviceList();
    void ShowBox(const QString &caption, const QString &text, MessageIcon icon);
    // The progress bar's range 0..max and step, as each operation sets them at its start.
    void StartProgress(int max, int step);
};

inline const QString kTolmarCaption = QStringLiteral("Tolmar");
