// The reply dispatch of the modem session on any line a modem may send, and the read-back's storage
// of an "RMEM" reply. The first input byte chooses the form: odd, the rest is a plain reply that
// is scrambled first (so the keywords are within reach); even, the rest is the line as received.
#include "FuzzView.h"
#include "LineCodec.h"
#include "ModemSession.h"
#include "ReadReply.h"

#include <cstdio>
#include <cstdlib>

namespace {

FuzzView *g_view = nullptr;
ModemSession *g_link = nullptr;
int g_reboots = 0;

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// What the dispatch must leave in the mailbox, and whether it must reboot.
QByteArray ExpectedMailbox(const QByteArray &line, const QByteArray &before, bool &reboot)
{
    reboot = false;
    if (line.contains("GPRS"))
        return before;
    const QByteArray d = DecodeLine(line);
    if (d == "PACCGAR" || d.startsWith("WSUCCES"))
        return d;
    if (d.startsWith("REBOOT")) {
        reboot = true;
        return before;
    }
    if (d.startsWith("RMEM") || d.startsWith("RESETOK") || d == "PERROR" || d.startsWith("R/W_ERROR"))
        return d;
    return before;
}

void CheckReadReply(const QByteArray &reply)
{
    recEthModem modem;
    modem.TestPeriod = -1;
    const bool stored = StoreReadReply(reply, modem);
    Check(stored == (reply.contains("RMEM") && reply.size() >= kReadReplyLength), "stores whole read replies only");
    if (!stored) {
        Check(modem.TestPeriod == -1, "no read reply, no field changed");
        return;
    }
    const auto at = [&](int i) { return static_cast<quint8>(reply.constData()[i]); };
    Check(modem.SysNumber == at(4) && modem.ProtocolCode == at(7), "byte fields");
    Check(modem.ObjNumber == at(5) + 256 * at(6), "object number little-endian");
    Check(modem.SerialN[0] == at(8) && modem.SerialN[3] == at(11), "serial bytes in order");
    Check(modem.TestPeriod == at(12) + 256 * at(13), "test period little-endian");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_view = new FuzzView;
    g_link = new ModemSession(*g_view);
    g_link->SetRebootHandler([] { ++g_reboots; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Views of the fuzzer's own exactly sized buffer: any read past the input is caught.
    const QByteArray rest = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 2),
                                                    static_cast<qsizetype>(size - 2));
    const QByteArray line = (data[0] & 1) ? EncodeLineWithKey(rest, data[1])
                                          : QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1),
                                                                    static_cast<qsizetype>(size - 1));

    const QByteArray before("\x01 earlier text", 14);
    g_link->mailbox = before;
    g_reboots = 0;
    bool reboot = false;
    const QByteArray expected = ExpectedMailbox(line, before, reboot);
    g_link->DispatchForTest(line);
    Check(g_link->mailbox == expected, "mailbox as the dispatch table says");
    Check(g_reboots == (reboot ? 1 : 0), "reboot exactly for REBOOT lines");
    Check(!g_link->Connected() && g_view->messages.isEmpty(), "no session, no message");

    CheckReadReply(g_link->mailbox);
    CheckReadReply(rest);
    return 0;
}
