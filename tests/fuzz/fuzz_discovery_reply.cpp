// Discovery replies as they come off the network: the device table takes any datagram, and the
// datagram handler lists it. No line is selected, so a "SETC" in the input starts no login.
#include "DeviceTable.h"
#include "FuzzView.h"
#include "ModemOperations.h"

#include <cstdio>
#include <cstdlib>

namespace {

FuzzView *g_view = nullptr;
ModemOperations *g_ops = nullptr;

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

uint8_t At(const QByteArray &d, int i) { return static_cast<uint8_t>(d.constData()[i]); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_view = new FuzzView;
    g_ops = new ModemOperations(*g_view);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A view of the fuzzer's own exactly sized buffer: any read past the datagram is caught.
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                        static_cast<qsizetype>(size));
    DeviceTable table;
    const QString line = table.TakeDiscoveryReply(datagram);
    if (datagram.size() < kDiscoveryFixedLength) {
        Check(line.isEmpty() && table.SlotCounter() == 1, "a short datagram takes no slot");
        Check(table.discoveryState == DeviceTable::DiscoveryState::NothingListed, "a short datagram changes no state");
    } else {
        const recEthModem &m = table.Slot(1);
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", At(datagram, 4), At(datagram, 5),
                      At(datagram, 6), At(datagram, 7), At(datagram, 8), At(datagram, 9));
        Check(line == QLatin1String(mac), "list line is the MAC at offsets 4..9");
        Check(table.Identity(1) == datagram.mid(4), "identity string is everything after byte 4");
        Check(m.IP[0] == At(datagram, 11) && m.GateWay[3] == At(datagram, 22), "addresses at fixed offsets");
        Check(m.ModemPort == At(datagram, 23) * 256 + At(datagram, 24), "modem port big-endian");
        Check(m.ServerPort == At(datagram, 29) * 256 + At(datagram, 30), "server port big-endian");
        Check(m.DHCP == At(datagram, 46) && m.DNS == At(datagram, 49), "flags at fixed offsets");
        Check(m.DomainName == datagram.mid(54, 32), "domain name is up to 32 bytes from 54");
        Check(table.SlotCounter() == 2 && table.discoveryState == DeviceTable::DiscoveryState::ReplyTaken, "slot taken");
    }

    // The datagram handler, fresh for each input as after a new search.
    g_view->ListClear();
    g_ops->Devices().ResetSlotCounter();
    g_ops->IdUDPServer1UDPRead(datagram);
    const bool listed = datagram.contains("IMIN") && datagram.size() >= kDiscoveryFixedLength;
    Check(g_view->list.size() == (listed ? 1 : 0), "one line for a whole discovery reply, none otherwise");
    Check(!listed || g_view->list.first() == line, "the handler lists what the table took");
    Check(g_view->messages.isEmpty(), "a datagram alone shows nothing");
    return 0;
}
