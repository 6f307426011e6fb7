#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The settings fields in the order of the settings image: image byte i goes to modem address 25 + i.
enum class Field {
    User,
    Password,
    ServerIP,
    ServerPort,
    IP,
    ModemPort,
    SubNet,
    GateWay,
    DHCP,
    DNS,
    DNSServerIP,
    DomainName,
    SysNumber,
    ObjNumber,
    ProtocolCode,
    SerialNumber,
    TestPeriod,
};

// How a field's value is kept in the settings image.
enum class FieldEncoding {
    Text,   // code page 1251, NUL-padded to the width
    Flag,   // 0x01 for "1", else 0x00
    Byte,   // the decimal value modulo 256
    Word16, // the low 16 bits of the decimal value, low byte first
    Serial, // four bytes from the serial number's digits
};

// What a field's value looks like as text, the same for the window's edits and the command line.
enum class FieldShape {
    Text,     // code page 1251, at most the field's width in bytes
    Address,  // dotted IPv4 address
    Port,     // 0..65535, kept as text in the modem
    Flag,     // 0 or 1
    Number,   // 0 up to what the field's bytes hold
    Protocol, // a protocol code: 4, 6 or 7 are those the modems know
    Serial,   // the object serial number: the first byte in decimal, then six digits
};

// Where a read learns what the modem holds: nowhere (the login is typed, never read), from the
// discovery reply, or from the read reply after login.
enum class FieldSource { Login, Discovery, ReadBack };

struct FieldRow {
    Field field;
    int width;          // bytes in the image
    FieldEncoding encoding;
    FieldShape shape;
    FieldSource source;
    int emptyValue;     // Byte and Word16: what an empty value stands for
    const char *name;   // the command line's name
};

inline constexpr std::array<FieldRow, 17> kFields{{
    {Field::User, 15, FieldEncoding::Text, FieldShape::Text, FieldSource::Login, 0, "user"},
    {Field::Password, 8, FieldEncoding::Text, FieldShape::Text, FieldSource::Login, 0, "password"},
    {Field::ServerIP, 15, FieldEncoding::Text, FieldShape::Address, FieldSource::Discovery, 0, "server-ip"},
    {Field::ServerPort, 5, FieldEncoding::Text, FieldShape::Port, FieldSource::Discovery, 0, "server-port"},
    {Field::IP, 15, FieldEncoding::Text, FieldShape::Address, FieldSource::Discovery, 0, "ip"},
    {Field::ModemPort, 5, FieldEncoding::Text, FieldShape::Port, FieldSource::Discovery, 0, "port"},
    {Field::SubNet, 15, FieldEncoding::Text, FieldShape::Address, FieldSource::Discovery, 0, "mask"},
    {Field::GateWay, 15, FieldEncoding::Text, FieldShape::Address, FieldSource::Discovery, 0, "gateway"},
    {Field::DHCP, 1, FieldEncoding::Flag, FieldShape::Flag, FieldSource::Discovery, 0, "dhcp"},
    {Field::DNS, 1, FieldEncoding::Flag, FieldShape::Flag, FieldSource::Discovery, 0, "dns"},
    {Field::DNSServerIP, 15, FieldEncoding::Text, FieldShape::Address, FieldSource::Discovery, 0, "dns-server"},
    // A longer name would spill into the fields after it.
    {Field::DomainName, 32, FieldEncoding::Text, FieldShape::Text, FieldSource::Discovery, 0, "domain"},
    {Field::SysNumber, 1, FieldEncoding::Byte, FieldShape::Number, FieldSource::ReadBack, 0, "sys"},
    {Field::ObjNumber, 2, FieldEncoding::Word16, FieldShape::Number, FieldSource::ReadBack, 0xFFFF, "obj"},
    // A code the modems do not know is written as 6.
    {Field::ProtocolCode, 1, FieldEncoding::Byte, FieldShape::Protocol, FieldSource::ReadBack, 6, "protocol"},
    {Field::SerialNumber, 4, FieldEncoding::Serial, FieldShape::Serial, FieldSource::ReadBack, 0, "serial"},
    {Field::TestPeriod, 2, FieldEncoding::Word16, FieldShape::Number, FieldSource::ReadBack, 60, "test-period"},
}};

constexpr const FieldRow &RowOf(Field field) { return kFields[static_cast<std::size_t>(field)]; }

// The field's first byte in the settings image.
constexpr int OffsetOf(Field field)
{
    int offset = 0;
    for (const FieldRow &row : kFields) {
        if (row.field == field)
            return offset;
        offset += row.width;
    }
    return offset;
}

inline constexpr int kImageLength = OffsetOf(Field::TestPeriod) + RowOf(Field::TestPeriod).width;
inline constexpr int kImageAddress = 25;

static_assert(kImageLength == 152);
static_assert([] {
    for (std::size_t i = 0; i < kFields.size(); ++i)
        if (static_cast<std::size_t>(kFields[i].field) != i)
            return false;
    return true;
}(), "the table's rows follow the Field order");

// The field with that command-line name, or nothing.
const FieldRow *FindField(const QString &name);

// The protocol codes the modems know, in the order the window offers them.
inline constexpr std::array<uint8_t, 3> kProtocolCodes{4, 6, 7};
bool KnownProtocolCode(uint8_t code);
