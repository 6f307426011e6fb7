#include "ModemMemory.h"

#include "ModemOptions.h"

#include <QHostAddress>
#include <QSaveFile>
#include <QtEndian>

namespace {

QByteArray Padded(QByteArray text, int width)
{
    if (text.size() < width)
        text.append(QByteArray(width - text.size(), '\0'));
    return text.left(width);
}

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

ModemMemory::ModemMemory(const ModemOptions &options, int index)
{
    bytes_ += Padded(options.user, 15);
    bytes_ += Padded(options.password, 8);
    bytes_ += Padded(DottedText(options.serverIp), 15);
    bytes_ += Padded(QByteArray::number(options.serverPort), 5);
    bytes_ += Padded(DottedText(options.IpOf(index)), 15);
    bytes_ += Padded(QByteArray::number(options.modemPort), 5);
    bytes_ += Padded(DottedText(options.mask), 15);
    bytes_ += Padded(DottedText(options.gateway), 15);
    bytes_ += static_cast<char>(options.dhcp);
    bytes_ += static_cast<char>(options.dns);
    bytes_ += Padded(DottedText(options.dnsServer), 15);
    bytes_ += Padded(options.domain, 32);
    bytes_ += static_cast<char>(options.sysNumber);
    bytes_ += LittleEndian16(options.objNumber);
    bytes_ += static_cast<char>(options.protocolCode);
    bytes_ += options.serial;
    bytes_ += LittleEndian16(options.testPeriod);
    Q_ASSERT(bytes_.size() == kSize);
}

bool ModemMemory::InRange(int address, int count)
{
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
    return file.open(QIODevice::WriteOnly) && file.write(bytes_) == bytes_.size() && file.commit();
}
