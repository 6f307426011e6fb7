/*
 * Holds a modem's settings as a fixed-size byte image addressed from kFirstAddress, filled at
 * construction from the options for the index-th modem. Addresses are stored as dotted text and
 * ports as decimal text. Flags and codes are single bytes, and the object number and test period
 * are little-endian 16-bit values. Each value sits in its span padded with NUL. Read and Write
 * check the whole range before touching bytes, and SaveTo writes the image through a QSaveFile.
 */
#include "ModemMemory.h"

#include "ModemOptions.h"

#include <QHostAddress>
#include <QSaveFile>
#include <QtEndian>

namespace {

QByteArray DottedText(const QByteArray &address)
{
    return QHostAddress(qFromBigEndian<quint32>(address.constData())).toString().toLatin1();
}

QByteArray LittleEndian16(quint16 value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToLittleEndian(value, out.data());
    return out;
}

} // namespace

ModemMemory::ModemMemory(const ModemOptions &options, int index) : bytes_(kSize, '\0')
{
    using namespace MemoryMap;
    Put(kUser, options.user);
    Put(kPassword, options.password);
    Put(kServerIp, DottedText(options.serverIp));
    Put(kServerPort, QByteArray::number(options.serverPort));
    Put(kIp, DottedText(options.IpOf(index)));
    Put(kModemPort, QByteArray::number(options.modemPort));
    Put(kMask, DottedText(options.mask));
    Put(kGateway, DottedText(options.gateway));
    Put(kDhcp, QByteArray(1, static_cast<char>(options.dhcp)));
    Put(kDns, QByteArray(1, static_cast<char>(options.dns)));
    Put(kDnsServer, DottedText(options.dnsServer));
    Put(kDomain, options.domain);
    Put(kSys, QByteArray(1, static_cast<char>(options.sysNumber)));
    Put(kObj, LittleEndian16(options.objNumber));
    Put(kProtocol, QByteArray(1, static_cast<char>(options.protocolCode)));
    Put(kSerial, options.serial);
    Put(kTestPeriod, LittleEndian16(options.testPeriod));
}

void ModemMemory::Put(MemorySpan span, const QByteArray &bytes)
{
    // Longer values are cut to the span's width and shorter ones padded with NUL, e.g. "admin" in
    // an 8-byte span becomes "admin" and three NULs. The image size never changes.
    bytes_.replace(span.offset, span.width, bytes.left(span.width).leftJustified(span.width, '\0'));
}

QByteArray ModemMemory::Text(MemorySpan span) const
{
    const QByteArray bytes = Span(span);
    const qsizetype end = bytes.indexOf('\0');
    // A value that fills its whole span has no NUL, so all of the span is returned.
    return end < 0 ? bytes : bytes.left(end);
}

bool ModemMemory::InRange(int address, int count)
{
    // The last address is inclusive and a count of 0 is rejected. For example, reading one byte at
    // kLastAddress passes, but two bytes there fail.
    return count > 0 && address >= kFirstAddress && address + count - 1 <= kLastAddress;
}

bool ModemMemory::Read(int address, int count, QByteArray &out) const
{
    if (!InRange(address, count))
        return false;
    out = bytes_.mid(address - kFirstAddress, count);
    return true;
}

bool ModemMemory::Write(int address, const QByteArray &data)
{
    if (!InRange(address, static_cast<int>(data.size())))
        return false;
    bytes_.replace(address - kFirstAddress, data.size(), data);
    return true;
}

bool ModemMemory::SaveTo(const QString &path) const
{
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed write leaves the earlier file in
    // place.
    return file.open(QIODevice::WriteOnly) && file.write(bytes_) == bytes_.size() && file.commit();
}
