/*
 * Answers the configurator's UDP discovery for every simulated modem. The constructor builds one
 * announcement and one fixed-layout reply per modem from the options, and Reannounce rebuilds a
 * modem's pair from its memory. Start must bind the port before ReadDatagrams receives anything.
 * Each datagram goes to Handle, which picks the replies. Answer then takes the stage's faults,
 * drops or reshapes the datagrams, and sends them at once or after a delay. FIND is answered by
 * every modem, SETT only by the modem whose announced fields the request repeats.
 */
#include "DiscoveryResponder.h"

#include "EventLog.h"
#include "FaultPlan.h"
#include "ModemMemory.h"
#include "ModemOptions.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr int kReplySize = 86; // fixed fields up to offset 54, then 32 bytes of domain name

// Sends with the given source address, which the system would otherwise choose itself: the
// interface's first address, whichever of the modems the request was for.
bool SendFrom(int socket, const QByteArray &datagram, const QHostAddress &from, const QHostAddress &to, quint16 port)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = htonl(to.toIPv4Address());
    iovec data{const_cast<char *>(datagram.constData()), static_cast<size_t>(datagram.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo source{};
    // With IP_PKTINFO, ipi_spec_dst sets the source of this one datagram; ipi_ifindex stays 0,
    // leaving the interface to routing.
    source.ipi_spec_dst.s_addr = htonl(from.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &source, sizeof source);
    // A short or failed send counts as not sent, as the writeDatagram comparison does on the other
    // path.
    return ::sendmsg(socket, &message, 0) == datagram.size();
}

void Put(QByteArray &datagram, int offset, const QByteArray &bytes)
{
    // Overwrites bytes.size() bytes at the offset; an empty array leaves the field as it was.
    datagram.replace(offset, bytes.size(), bytes);
}

QByteArray BigEndian16(quint16 value)
{
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

// A dotted IPv4 address as 4 bytes; empty for any other text.
QByteArray AddressBytes(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return QByteArray();
    QByteArray bytes;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || value > 255)
            return QByteArray();
        bytes += static_cast<char>(value);
    }
    return bytes;
}

void TakeAddress(QByteArray &field, const ModemMemory &memory, MemorySpan span)
{
    // When the stored text is no dotted address, the announcement keeps its previous address.
    const QByteArray bytes = AddressBytes(memory.Text(span));
    if (!bytes.isEmpty())
        field = bytes;
}

void TakePort(quint16 &field, const ModemMemory &memory, MemorySpan span)
{
    bool ok = false;
    const quint16 value = memory.Text(span).toUShort(&ok);
    if (ok)
        field = value;
}

} // namespace

Announcement Announcement::Of(const ModemOptions &options, int index)
{
    return {options.MacOf(index), options.IpOf(index), options.mask,      options.gateway,
            options.modemPort,    options.serverIp,    options.serverPort, options.dhcp,
            options.dns,          options.dnsServer,   options.domain};
}

Announcement Announcement::With(const ModemMemory &memory) const
{
    using namespace MemoryMap;
    Announcement now = *this;
    TakeAddress(now.ip, memory, kIp);
    TakeAddress(now.mask, memory, kMask);
    TakeAddress(now.gateway, memory, kGateway);
    TakePort(now.modemPort, memory, kModemPort);
    TakeAddress(now.serverIp, memory, kServerIp);
    TakePort(now.serverPort, memory, kServerPort);
    // The DHCP and DNS flags are the raw first byte of their spans.
    now.dhcp = static_cast<quint8>(memory.Span(kDhcp)[0]);
    now.dns = static_cast<quint8>(memory.Span(kDns)[0]);
    TakeAddress(now.dnsServer, memory, kDnsServer);
    now.domain = memory.Span(kDomain); // as stored, bytes after a NUL too
    return now;
}

DiscoveryResponder::DiscoveryResponder(const ModemOptions &options, FaultPlan &faults, EventLog &log)
    : options_(options), faults_(faults), log_(log)
{
    // announced_ and replies_ grow together, so index i names the same modem in both, as
    // Reannounce assumes.
    for (int i = 0; i < options.count; ++i) {
        announced_ << Announcement::Of(options, i);
        replies_ << DiscoveryReply(announced_.last(), options.iminOffset);
    }
    connect(&socket_, &QUdpSocket::readyRead, this, &DiscoveryResponder::ReadDatagrams);
}

QByteArray DiscoveryResponder::DiscoveryReply(const Announcement &announced, int iminOffset)
{
    // Zero-filled, so bytes 31..45, 47, 48 and an unused domain tail stay 0.
    QByteArray datagram(kReplySize, '\0');
    Put(datagram, 0, "IMIN");
    Put(datagram, 4, announced.mac);
    Put(datagram, 11, announced.ip);
    Put(datagram, 15, announced.mask);
    Put(datagram, 19, announced.gateway);
    Put(datagram, 23, BigEndian16(announced.modemPort));
    Put(datagram, 25, announced.serverIp);
    Put(datagram, 29, BigEndian16(announced.serverPort));
    datagram[46] = static_cast<char>(announced.dhcp);
    datagram[49] = static_cast<char>(announced.dns);
    Put(datagram, 50, announced.dnsServer);
    Put(datagram, 54, announced.domain);
    // With iminOffset 84, the first four bytes become "----", the 86-byte reply gains two '-'
    // bytes, and IMIN sits at 84..87.
    if (iminOffset > 0) {
        // "IMIN" moves into unused bytes or past the end; the fields stay where the configurator reads them.
        Put(datagram, 0, "----");
        if (datagram.size() < iminOffset + 4)
            datagram.append(QByteArray(iminOffset + 4 - datagram.size(), '-'));
        Put(datagram, iminOffset, "IMIN");
    }
    return datagram;
}

void DiscoveryResponder::Reannounce(int index, const ModemMemory &memory)
{
    announced_[index] = announced_[index].With(memory);
    replies_[index] = DiscoveryReply(announced_[index], options_.iminOffset);
}

bool DiscoveryResponder::Start(QString &error)
{
    // ShareAddress lets other sockets bind the same port, and ReuseAddressHint asks for the
    // address to be reusable at once.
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
        // Rebuilt from its IPv4 value so the sender is logged and answered as a plain IPv4
        // address.
        const QHostAddress sender(datagram.senderAddress().toIPv4Address());
        log_.Write("UDP " + sender.toString().toLatin1() + ':' + QByteArray::number(datagram.senderPort())
                   + ' ' + datagram.data().toHex());
        Handle(datagram.data(), sender, datagram.destinationAddress());
    }
}

void DiscoveryResponder::Handle(const QByteArray &datagram, const QHostAddress &sender, const QHostAddress &to)
{
    if (datagram.startsWith("FIND")) {
        QList<QByteArray> answers;
        for (const QByteArray &reply : replies_) {
            // Each modem's reply is queued options_.repeat times, all of one modem's copies before
            // the next modem's. A repeat of 0 sends nothing but still takes the find faults.
            for (int i = 0; i < options_.repeat; ++i)
                answers << reply;
        }
        Answer(QStringLiteral("find"), sender, answers);
        return;
    }
    if (datagram.startsWith("SETT")) {
        for (const QByteArray &reply : replies_) {
            // Everything after the four-byte keyword must equal a reply after its first four
            // bytes, so the request repeats one modem's announcement exactly. The first match
            // answers; a request matching none gets no reply and takes no faults.
            if (datagram.mid(4) == reply.mid(4)) {
                // Each modem answers from its own address: the one the request was sent to, when it
                // is an address of this host rather than a broadcast.
                const QHostAddress own(to.toIPv4Address());
                // A broadcast or foreign destination is not local, and the null source then lets
                // the socket pick its own.
                const bool local = QNetworkInterface::allAddresses().contains(own);
                Answer(QStringLiteral("sett"), sender, {QByteArray("SETC")}, local ? own : QHostAddress(), reply);
                return;
            }
        }
    }
}

void DiscoveryResponder::Answer(const QString &stage, const QHostAddress &to, const QList<QByteArray> &datagrams,
                                const QHostAddress &from, const QByteArray &discoveryReply)
{
    const StageFaults faults = faults_.Take(stage);
    if (!faults.chaos.isEmpty())
        log_.Chaos(faults.chaos);
    // Silence ends the answer before anything is sent, whatever else was decided.
    if (faults.Has(FaultKind::Silence)) {
        log_.Write("FAULT " + stage.toLatin1() + " silence");
        return;
    }
    QList<QByteArray> outgoing = datagrams;
    if (faults.Has(FaultKind::Garbage)) {
        log_.Write("FAULT " + stage.toLatin1() + " garbage");
        const QByteArray garbage = faults.Get(FaultKind::Garbage).line;
        // Garbage replaces the whole list with one datagram, so a FIND answered by several modems
        // yields a single garbage reply.
        outgoing = {garbage.isEmpty() ? QByteArray("#garbage#") : garbage};
    }
    if (faults.Has(FaultKind::Merged)) {
        log_.Write("FAULT " + stage.toLatin1() + " merged");
        for (QByteArray &datagram : outgoing)
            datagram.prepend(discoveryReply);
    }
    for (QByteArray &datagram : outgoing) {
        if (faults.Has(FaultKind::NearMiss)) {
            const QByteArray keyword = stage == QLatin1String("find") ? "IMIN" : "SETC";
            datagram = faults.Get(FaultKind::NearMiss).edit.Apply(datagram, datagram.indexOf(keyword), keyword.size());
        }
        if (faults.Has(FaultKind::Overlong)) {
            const qsizetype padding = faults.Get(FaultKind::Overlong).size - datagram.size();
            // Pads with NULs up to the drawn size; a datagram already that long stays as it is.
            datagram.append(QByteArray(std::max<qsizetype>(0, padding), '\0'));
        }
    }
    // The lambda holds its own copies of the datagrams and addresses, so a delayed send still has
    // them after Answer returns.
    const auto send = [this, to, from, outgoing] {
        for (const QByteArray &datagram : outgoing) {
            const bool sent = from.isNull()
                ? socket_.writeDatagram(datagram, to, options_.replyPort) == datagram.size()
                : SendFrom(static_cast<int>(socket_.socketDescriptor()), datagram, from, to, options_.replyPort);
            log_.Write((sent ? "UDPREPLY " : "UDPREPLY-FAILED ") + to.toString().toLatin1() + ':'
                       + QByteArray::number(options_.replyPort) + ' ' + datagram.toHex());
        }
    };
    if (faults.DelayMs() > 0) {
        // With this as context, the timer is dropped if the responder is destroyed first. The late
        // note logs when a delayed chaos reply leaves.
        QTimer::singleShot(faults.DelayMs(), this, [this, send, faults] {
            if (!faults.chaos.isEmpty())
                log_.Chaos(faults.LateNote());
            send();
        });
    } else {
        send();
    }
}
