/*
 * Maps the decoded read reply onto the last fields of the settings image and stores them in the
 * modem record. Each read-back field's reply offset is its image offset shifted so SysNumber lands
 * right after the four-byte keyword; the static checks pin that layout to the field table.
 */
#include "ReadReply.h"

#include "Keywords.h"
#include "SettingsImage.h"

namespace {

// The object data stand in the reply in image order, right after "RMEM", in the image's encoding.
constexpr int kFirstObjectOffset = OffsetOf(Field::SysNumber);

// Example: ObjNumber sits one byte after SysNumber in the image, so it stands at 4 + 1 = 5 in the
// reply.
constexpr int ReplyOffset(Field field) { return 4 + OffsetOf(field) - kFirstObjectOffset; }

static_assert(kImageAddress + kFirstObjectOffset == 167, "the read request asks from modem address 167");
static_assert(ReplyOffset(Field::ObjNumber) == 5 && ReplyOffset(Field::ProtocolCode) == 7 &&
              ReplyOffset(Field::SerialNumber) == 8 && ReplyOffset(Field::TestPeriod) == 12);
static_assert(kImageLength - kFirstObjectOffset + 4 == kReadReplyLength, "the reply holds the image's last ten bytes");
static_assert([] {
    for (const FieldRow &row : kFields)
        if ((row.source == FieldSource::ReadBack) != (OffsetOf(row.field) >= kFirstObjectOffset))
            return false;
    return true;
}(), "the read-back learns exactly the fields at the image's end");

} // namespace

bool IsReadReply(const QByteArray &reply)
{
    return reply.contains(Keyword::kReadReply) && reply.size() >= kReadReplyLength;
}

bool StoreReadReply(const QByteArray &reply, recEthModem &modem)
{
    if (!IsReadReply(reply))
        return false;
    for (const FieldRow &row : kFields)
        if (row.source == FieldSource::ReadBack)
            StoreHeldBytes(row.field, reply.mid(ReplyOffset(row.field), row.width), modem);
    return true;
}
