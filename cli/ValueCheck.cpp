#include "ValueCheck.h"

#include "AddressRules.h"
#include "ImageCheck.h"
#include "UsageError.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// How long a probe waits for an address to answer. A host that is there answers a connection
// within a few milliseconds on a segment, with an acceptance or a refusal.
constexpr int kProbeMs = 1000;

quint32 Address(const QString &dotted)
{
    return QHostAddress(dotted).toIPv4Address();
}

// A modem's own address settings: as it holds them, or as the plan leaves them.
struct AddressSettings {
    quint32 ip = 0;
    quint32 mask = 0;
    quint32 gateway = 0;
    bool operator==(const AddressSettings &) const = default;
};

AddressSettings Held(const recEthModem &modem)
{
    return {AddressValue(modem.IP), AddressValue(modem.SubNet), AddressValue(modem.GateWay)};
}

AddressSettings Planned(const JobRequest &request)
{
    AddressSettings settings = Held(request.modem.values);
    for (const FieldChange &change : request.changes) {
        if (change.row->field == Field::IP)
            settings.ip = Address(change.value);
        else if (change.row->field == Field::SubNet)
            settings.mask = Address(change.value);
        else if (change.row->field == Field::GateWay)
            settings.gateway = Address(change.value);
    }
    return settings;
}

// Whether the computer can reach the address directly: it is on one of its interfaces' subnets.
bool OnALocalSubnet(quint32 ip)
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const quint32 local = entry.ip().toIPv4Address();
            const quint32 mask = entry.netmask().toIPv4Address();
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && mask != 0 && (local & mask) == (ip & mask))
                return true;
        }
    return false;
}

// Whether the kernel's neighbour table knows a host at the address (a complete ARP entry).
bool NeighbourKnown(const QString &ip)
{
    QFile table(QStringLiteral("/proc/net/arp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> cells = line.simplified().split(' ');
        if (cells.size() >= 3 && cells[0] == ip.toLatin1() && cells[2] == "0x2")
            return true;
    }
    return false;
}

// The addresses among these that a host answers at: a connection to the modem's port is accepted
// or refused, or the neighbour table learns the host. All are probed at once.
QStringList Answering(const QMap<QString, quint16> &addresses)
{
    QEventLoop loop;
    QStringList answering;
    std::vector<std::unique_ptr<QTcpSocket>> probes;
    int pending = 0;
    for (auto it = addresses.begin(); it != addresses.end(); ++it) {
        auto &probe = probes.emplace_back(std::make_unique<QTcpSocket>());
        const QString ip = it.key();
        const auto done = [&, ip](bool there) {
            if (there && !answering.contains(ip))
                answering << ip;
            if (--pending == 0)
                loop.quit();
        };
        QObject::connect(probe.get(), &QTcpSocket::connected, &loop, [done] { done(true); });
        QObject::connect(probe.get(), &QTcpSocket::errorOccurred, &loop, [done](QAbstractSocket::SocketError error) {
            done(error == QAbstractSocket::ConnectionRefusedError);
        });
        ++pending;
        probe->connectToHost(QHostAddress(ip), it.value());
    }
    if (pending > 0) {
        QTimer::singleShot(kProbeMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (auto it = addresses.begin(); it != addresses.end(); ++it)
        if (!answering.contains(it.key()) && NeighbourKnown(it.key()))
            answering << it.key();
    return answering;
}

} // namespace

bool ChangesAddress(const QList<FieldChange> &changes)
{
    return std::any_of(changes.begin(), changes.end(), [](const FieldChange &c) { return c.row->field == Field::IP; });
}

QMap<QString, QStringList> CheckPlannedValues(const QList<JobRequest> &requests, const QList<FoundModem> &found, bool force,
                                              bool probe)
{
    QStringList refusals;
    QMap<QString, QStringList> forced;
    QMap<QString, QString> endAddress; // every modem found, by MAC: where it is at the end
    for (const FoundModem &modem : found)
        endAddress.insert(modem.mac, modem.ip);
    QMap<QString, quint16> toProbe; // new addresses no modem announced, with the modem's port
    for (const JobRequest &request : requests) {
        const QString &mac = request.modem.mac;
        const recEthModem &held = request.modem.values;
        const SettingsValues shown = ShownSettings(held);
        for (const FieldChange &change : request.changes)
            if (change.row->source == FieldSource::Discovery && !change.refusal.isEmpty() && !HoldsAlready(change, held))
                refusals << QStringLiteral("%1: %2, and the modem holds %3").arg(mac, change.refusal, shown.Value(change.row->field));
        const AddressSettings planned = Planned(request);
        if (planned == Held(held))
            continue;
        for (const AddressProblem &problem : AddressProblems(planned.ip, planned.mask, planned.gateway)) {
            if (problem.subnetRule && force)
                forced[mac] << problem.text;
            else
                refusals << QStringLiteral("%1: %2%3").arg(mac, problem.text,
                                                           problem.subnetRule ? QStringLiteral(" (or --force)") : QString());
        }
        if (planned.ip != AddressValue(held.IP)) {
            const QString ip = DottedText(planned.ip);
            endAddress.insert(mac, ip);
            // An address a modem announced is accounted for by the end state; another may have a host.
            if (std::none_of(found.begin(), found.end(), [&](const FoundModem &m) { return m.ip == ip; }))
                toProbe.insert(ip, static_cast<quint16>(held.ModemPort));
        }
    }
    // Two modems on one address: neither could be reached again. The end state counts.
    QMap<QString, QStringList> macsAt;
    for (auto it = endAddress.begin(); it != endAddress.end(); ++it)
        macsAt[it.value()] << it.key();
    QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const JobRequest &request : requests) {
        const QString ip = endAddress.value(request.modem.mac);
        if (ip == request.modem.ip)
            continue;
        QStringList others = macsAt.value(ip);
        others.removeAll(request.modem.mac);
        if (!others.isEmpty())
            refusals << QStringLiteral("%1: ip %2 would also be the address of %3: two modems on one address cannot "
                                       "be told apart; choose an address no modem has")
                            .arg(request.modem.mac, ip, others.join(QLatin1String(", ")));
        else if (own.contains(QHostAddress(ip)))
            refusals << QStringLiteral("%1: ip %2 is this computer's own address; choose an address no host has")
                            .arg(request.modem.mac, ip);
        if (!others.isEmpty() || own.contains(QHostAddress(ip)) || !OnALocalSubnet(Address(ip)))
            toProbe.remove(ip);
    }
    if (!refusals.isEmpty())
        throw UsageError(refusals.join(QLatin1String("\n")));
    if (!probe)
        return forced;
    for (const QString &ip : Answering(toProbe))
        for (const JobRequest &request : requests)
            if (endAddress.value(request.modem.mac) == ip && ip != request.modem.ip)
                refusals << QStringLiteral("%1: ip %2 answers on the network: a host has it already; choose an address "
                                           "no host has")
                                .arg(request.modem.mac, ip);
    if (!refusals.isEmpty())
        throw UsageError(refusals.join(QLatin1String("\n")));
    return forced;
}
