#include "DiscoveryResponder.h"

#include "EventLog.h"
#include "FaultPlan.h"
#include "ModemOptions.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr int kReplySize = 86; // fixed fields up to offset 54, then 32 bytes of domain name

// Adds index to a big-endian number of any width, as MAC and IP addresses count up.
QByteArray CountedUp(QByteArray bytes, int index)
{
    quint64 carry = static_cast<quint64>(index);
    for (qsizetype i = bytes.size() - 1; i >= 0 && carry != 0; --i) {
        const quint64 sum = static_cast<quint8>(bytes[i]) + carry;
        bytes[i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    return bytes;
}

void Put(QByteArray &datagram, int offset, const QByteArray &bytes)
{
    datagram.replace(offset, bytes.size(), bytes);
}

QByteArray BigEndian16(quint16 value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

} // namespace

DiscoveryResponder::DiscoveryResponder(const ModemOptions &options, FaultPlan &faults, EventLog &log)
    : options_(options), faults_(faults), log_(log)
{
    for (int i = 0; i < options.count; ++i)
        replies_ << DiscoveryReply(options, i);
    connect(&socket_, &QUdpSocket::readyRead, this, &DiscoveryResponder::ReadDatagrams);
}

QByteArray DiscoveryResponder::DiscoveryReply(const ModemOptions &options, int index)
{
    QByteArray datagram(kReplySize, '\0');
    Put(datagram, 0, "IMIN");
    Put(datagram, 4, CountedUp(options.mac, index));
    Put(datagram, 11, CountedUp(options.ip, index));
    Put(datagram, 15, options.mask);
    Put(datagram, 19, options.gateway);
    Put(datagram, 23, BigEndian16(options.modemPort));
    Put(datagram, 25, options.serverIp);
    Put(datagram, 29, BigEndian16(options.serverPort));
    datagram[46] = static_cast<char>(options.dhcp);
    datagram[49] = static_cast<char>(options.dns);
    Put(datagram, 50, options.dnsServer);
    Put(datagram, 54, options.domain);
    if (options.iminOffset > 0) {
        // "IMIN" moves into unused bytes or past the end; the fields stay where the configurator reads them.
        const int offset = options.iminOffset;
        Put(datagram, 0, "----");
        if (datagram.size() < offset + 4)
            datagram.append(QByteArray(offset + 4 - datagram.size(), '-'));
        Put(datagram, offset, "IMIN");
    }
    return datagram;
}

bool DiscoveryResponder::Start(QString &error)
{
    if (!socket_.bind(QHostAddress::AnyIPv4, options_.udpPort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        error = QStringLiteral("cannot bind UDP port %1: %2").arg(options_.udpPort).arg(socket_.errorString());
        return false;
    }
    return true;
}

void DiscoveryResponder::ReadDatagrams()
{
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QHostAddress sender(datagram.senderAddress().toIPv4Address());
        log_.Write("UDP " + sender.toString().toLatin1() + ':' + QByteArray::number(datagram.senderPort())
                   + ' ' + datagram.data().toHex());
        Handle(datagram.data(), sender);
    }
}

void DiscoveryResponder::Handle(const QByteArray &datagram, const QHostAddress &sender)
{
    if (datagram.startsWith("FIND")) {
        QList<QByteArray> answers;
        for (const QByteArray &reply : replies_) {
            for (int i = 0; i < options_.repeat; ++i)
                answers << reply;
        }
        Answer(QStringLiteral("find"), sender, answers);
        return;
    }
    if (datagram.startsWith("SETT")) {
        for (const QByteArray &reply : replies_) {
            if (datagram.mid(4) == reply.mid(4)) {
                Answer(QStringLiteral("sett"), sender, {QByteArray("SETC")});
                return;
            }
        }
    }
}

void DiscoveryResponder::Answer(const QString &stage, const QHostAddress &to, const QList<QByteArray> &datagrams)
{
    const StageFaults faults = faults_.Take(stage);
    if (!faults.chaos.isEmpty())
        log_.Chaos(faults.chaos);
    if (faults.Has(FaultKind::Silence)) {
        log_.Write("FAULT " + stage.toLatin1() + " silence");
        return;
    }
    QList<QByteArray> outgoing = datagrams;
    if (faults.Has(FaultKind::Garbage)) {
        log_.Write("FAULT " + stage.toLatin1() + " garbage");
        const QByteArray garbage = faults.Get(FaultKind::Garbage).line;
        outgoing = {garbage.isEmpty() ? QByteArray("#garbage#") : garbage};
    }
    for (QByteArray &datagram : outgoing) {
        if (faults.Has(FaultKind::NearMiss)) {
            const QByteArray keyword = stage == QLatin1String("find") ? "IMIN" : "SETC";
            datagram = faults.Get(FaultKind::NearMiss).edit.Apply(datagram, datagram.indexOf(keyword), keyword.size());
        }
        if (faults.Has(FaultKind::Overlong)) {
            const qsizetype padding = faults.Get(FaultKind::Overlong).size - datagram.size();
            datagram.append(QByteArray(std::max<qsizetype>(0, padding), '\0'));
        }
    }
    const auto send = [this, to, outgoing] {
        for (const QByteArray &datagram : outgoing) {
            const bool sent = socket_.writeDatagram(datagram, to, options_.replyPort) == datagram.size();
            log_.Write((sent ? "UDPREPLY " : "UDPREPLY-FAILED ") + to.toString().toLatin1() + ':'
                       + QByteArray::number(options_.replyPort) + ' ' + datagram.toHex());
        }
    };
    if (faults.DelayMs() > 0) {
        QTimer::singleShot(faults.DelayMs(), this, [this, send, faults] {
            if (!faults.chaos.isEmpty())
                log_.Chaos(faults.LateNote());
            send();
        });
    } else {
        send();
    }
}
