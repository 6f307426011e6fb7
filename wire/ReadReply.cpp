#include "ReadReply.h"

#include "Keywords.h"

namespace {

int LittleEndian16(const QByteArray &data, int offset)
{
    return static_cast<quint8>(data[offset]) | static_cast<quint8>(data[offset + 1]) << 8;
}

} // namespace

bool IsReadReply(const QByteArray &reply)
{
    return reply.contains(Keyword::kReadReply) && reply.size() >= kReadReplyLength;
}

bool StoreReadReply(const QByteArray &reply, recEthModem &modem)
{
    if (!IsReadReply(reply))
        return false;
    modem.SysNumber = static_cast<quint8>(reply[4]);
    modem.ObjNumber = LittleEndian16(reply, 5);
    modem.ProtocolCode = static_cast<quint8>(reply[7]);
    for (int k = 0; k < 4; ++k)
        modem.SerialN[k] = static_cast<quint8>(reply[8 + k]);
    modem.TestPeriod = LittleEndian16(reply, 12);
    return true;
}
