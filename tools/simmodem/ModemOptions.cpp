/*
 * Turns the command line into a ModemOptions: every option is declared with its help text and
 * default, the parser processes the arguments, and then each value is parsed and range-checked in
 * a fixed order, returning false with the reason at the first bad one, so the options may be left
 * partly filled. Addresses end up as four big-endian bytes, MAC and serial as raw bytes, names as
 * code page 1251 bytes and numbers in their field types. The helpers in the anonymous namespace do
 * these conversions, and CountedUp also gives each simulated modem its MAC and IP through MacOf
 * and IpOf.
 */
#include "ModemOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QStringEncoder>
#include <QtEndian>

namespace {

bool ParseAddress(const QString &text, QByteArray &out)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    out.resize(4);
    qToBigEndian(address.toIPv4Address(), out.data());
    return true;
}

bool ParseHexBytes(QString text, int size, QByteArray &out)
{
    // Colons and dashes are dropped wherever they stand, so 00:1A:2B:3C:4D:5E, 00-1A-2B-3C-4D-5E
    // and 001A2B3C4D5E all parse alike.
    text.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    // The length is counted in hex digits, two per byte: 12 for a MAC and 8 for a serial.
    if (text.size() != 2 * size)
        return false;
    out = QByteArray::fromHex(text.toLatin1());
    // fromHex skips characters that are not hex digits, so the result is turned back into hex and
    // compared with the input, ignoring case. A stray letter such as G makes the two differ, and
    // the text is refused.
    return out.size() == size && out.toHex().compare(text.toLatin1(), Qt::CaseInsensitive) == 0;
}

bool ParseNumber(const QString &text, quint32 max, quint32 &out)
{
    bool ok = false;
    // toUInt reads base 10, so hex text fails, and a negative number fails as unsigned. out is
    // written even on failure, and callers use it only after a true return.
    out = text.toUInt(&ok);
    return ok && out <= max;
}

bool ToCp1251(const QString &text, QByteArray &out)
{
    QStringEncoder encoder("windows-1251");
    // Characters that code page 1251 lacks set the encoder's error, so such text is refused. The
    // length limits below are checked on these bytes, which are one per character in this
    // single-byte code page.
    out = encoder(text);
    return !encoder.hasError();
}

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

} // namespace

// Index 0 leaves the carry at zero, so the loop never runs and the options' own MAC comes back
// unchanged.
QByteArray ModemOptions::MacOf(int index) const { return CountedUp(mac, index); }

QByteArray ModemOptions::IpOf(int index) const { return CountedUp(ip, index); }

bool ParseModemOptions(const QStringList &arguments, ModemOptions &options, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Tolmar modem: answers discovery (FIND/SETT) on UDP and the line protocol on TCP."));
    parser.addHelpOption();
    // Declares an option that takes a value. A null default leaves it without one, so isSet tells
    // whether it was given. An empty default, such as the domain's, sets an empty value without
    // adding "Default:" to the help. The option is returned so that its value can be read after
    // processing.
    const auto value = [&parser](const char *name, const char *help, const char *def = nullptr) {
        QString description = QString::fromLatin1(help);
        if (def && *def)
            description += QStringLiteral(" Default: %1.").arg(QString::fromLatin1(def));
        QCommandLineOption option(QString::fromLatin1(name), description, QStringLiteral("value"));
        if (def)
            option.setDefaultValue(QString::fromLatin1(def));
        parser.addOption(option);
        return option;
    };
    const auto ip = value("ip", "The modem's own address reported in IMIN (required unless --count, which starts "
                           "from 192.168.11.2 without it).");
    const auto mac = value("mac", "MAC address.", "00:1A:2B:3C:4D:5E");
    const auto mask = value("mask", "Subnet mask.", "255.255.255.0");
    const auto gateway = value("gateway", "Gateway (default: host 1 of the modem's subnet).");
    const auto port = value("port", "TCP port the modem listens on (ModemPort).", "5000");
    const auto serverIp = value("server-ip", "Monitoring server address.", "192.168.1.100");
    const auto serverPort = value("server-port", "Monitoring server port.", "4001");
    const auto dhcp = value("dhcp", "DHCP flag byte, 0..255 (0 static, other values DHCP).", "0");
    const auto dns = value("dns", "DNS flag byte, 0..255 (0 server by address, other values by domain name).", "0");
    const auto dnsServer = value("dns-server", "DNS server address.", "0.0.0.0");
    const auto domain = value("domain", "Server domain name (code page 1251, at most 32 bytes).", "");
    const auto user = value("user", "Login name the modem accepts.", "Admin");
    const auto password = value("password", "Password the modem accepts.", "1");
    const auto sys = value("sys", "System number (memory address 167).", "1");
    const auto obj = value("obj", "Object number (addresses 168-169, little-endian).", "1");
    const auto protocol = value("protocol", "Protocol code (address 170).", "4");
    const auto serial = value("serial", "Object serial number: 4 raw bytes as 8 hex digits (addresses 171-174).",
                              "00000000");
    const auto test = value("test", "Test period in seconds (addresses 175-176, little-endian).", "60");
    const auto count = value("count",
        "Simulate N modems, their MACs and IPs counting up: each FIND gets N IMIN replies, and each modem answers "
        "SETT from its own address and has its own memory and login behind the one TCP port (a connection reaches "
        "the modem whose address it was made to). With --log, the TCP events of modem K after the first start with "
        "\"@K \"; with --memory, its memory goes to the file name followed by \".K\" once it changes.", "1");
    const auto iminOffset = value("imin-offset",
        "Put \"IMIN\" at byte K of the reply instead of byte 0, leaving every field at its fixed offset: "
        "bytes 0-3 become \"----\" and \"IMIN\" takes bytes K..K+3. K must be 31..42 (unused bytes) or "
        "86..1000 (after the domain name; the gap from byte 86 is filled with '-').", "0");
    const auto repeat = value("repeat", "Send each IMIN reply N times.", "1");
    const auto udpPort = value("udp-port", "UDP port for FIND and SETT.", "1460");
    const auto replyPort = value("reply-port", "UDP port the answers go to, at the sender's address.", "5001");
    const auto fault = value("fault",
        "Repeatable STAGE:KIND[:TIMES]. STAGE: find, sett, login, read, frameN (the N-th write frame since "
        "the connection was accepted or since the last login line on it), commit, boot. KIND: silence, "
        "refuse, garbage, overlong, close, trailing, noise, split, merged, crlf, delay=MS (find and sett: "
        "silence, garbage, delay, nearmiss only; sett also merged: its IMIN reply and SETC in one datagram), nearmiss (the keyword's first byte changed), hold (the reply held "
        "back and sent in one segment with the next one). TIMES: affect only the first TIMES occurrences of the stage.");
    const auto chaos = value("chaos",
        "SEED[:RATE[:STAGES]]: at every occurrence of every stage a generator seeded with SEED decides how to "
        "answer: right or, for a share RATE of the answers (default 0.3) and as the stage allows, a near-miss "
        "keyword, garbage hex, an over-long line or datagram, a \"GPRS\" line first, the reply split over segments "
        "or merged with the next one, a delay past the configurator's wait, silence, a closed connection, a "
        "refusal. Stage "
        "connect (a connection just accepted) may close at once and stage listen (a connection just ended) may stop "
        "listening for a few seconds, both at a third of RATE. STAGES (names separated by commas) limits the "
        "misbehaviour to those stages. The same seed replays the same decisions. Each is logged as \"<stage> <n> "
        "<kind>[ <shape>]\", a delayed answer going out as \"late <stage> <n>\". Not with --fault.");
    const auto chaosLog = value("chaos-log",
        "Append the chaos decisions to this file as well (without a file and without --log they go to standard "
        "error).");
    // These two are plain flags without a value, and they are read only through isSet.
    const QCommandLineOption refuse(QStringLiteral("refuse-connections"),
                                    QStringLiteral("Do not listen on TCP at all (connections are refused)."));
    parser.addOption(refuse);
    const QCommandLineOption keepLogin(QStringLiteral("keep-login"),
                                       QStringLiteral("Go on accepting the --user and --password login after a commit, "
                                                      "whatever login the memory holds."));
    parser.addOption(keepLogin);
    const auto log = value("log",
        "Append one line per event to the file, flushed at once: \"UDP <ip>:<port> <hex>\" (datagram received), "
        "\"UDPREPLY <ip>:<port> <hex>\", \"CONNECT <ip>:<port>\", \"RAW <line as received>\", \"LINE <hex of the "
        "decoded line>\", \"FAULT <stage> <kinds>\", \"CHAOS <decision>\", \"REPLY <hex of the plain reply>\", \"DISCONNECT\".");
    const QCommandLineOption logTimes(QStringLiteral("log-times"),
                                      QStringLiteral("Start each line of --log with the time in milliseconds since "
                                                     "the epoch and a space."));
    parser.addOption(logTimes);
    const auto memory = value("memory", "Write the 152 memory bytes (addresses 25-176) to the file at start "
                                        "and after every stored frame.");
    const auto ready = value("ready", "Create the file once the sockets are listening.");

    parser.process(arguments); // handles --help and unknown options itself

    // One scratch number is reused by every numeric check below, number16 included, and it is
    // copied into its field right after each successful parse.
    quint32 number = 0;
    const auto fail = [&error](const QString &reason) {
        error = reason;
        return false;
    };
    // Parses a port or another 16-bit field; after the 0..65535 check, the cast cannot lose bits.
    const auto number16 = [&](const QCommandLineOption &option, quint16 &out) {
        if (!ParseNumber(parser.value(option), 65535, number))
            return false;
        out = static_cast<quint16>(number);
        return true;
    };

    // The count is read first because whether --ip may be left out depends on --count. isSet is
    // true even for an explicit --count 1, which then also starts from the built-in address.
    if (!ParseNumber(parser.value(count), 1000, number) || number < 1)
        return fail(QStringLiteral("--count must be 1..1000"));
    options.count = static_cast<int>(number);
    if (parser.isSet(ip)) {
        if (!ParseAddress(parser.value(ip), options.ip))
            return fail(QStringLiteral("--ip: not an IPv4 address"));
    } else if (!parser.isSet(count)) {
        return fail(QStringLiteral("--ip is required"));
    } else {
        // The literal is a valid IPv4 address, so the result is not checked.
        ParseAddress(QStringLiteral("192.168.11.2"), options.ip);
    }
    if (!ParseHexBytes(parser.value(mac), 6, options.mac))
        return fail(QStringLiteral("--mac: expected XX:XX:XX:XX:XX:XX"));
    if (!ParseAddress(parser.value(mask), options.mask))
        return fail(QStringLiteral("--mask: not an IPv4 address"));
    if (parser.isSet(gateway)) {
        if (!ParseAddress(parser.value(gateway), options.gateway))
            return fail(QStringLiteral("--gateway: not an IPv4 address"));
    } else {
        options.gateway.resize(4);
        for (int i = 0; i < 4; ++i)
            options.gateway[i] = static_cast<char>(options.ip[i] & options.mask[i]);
        options.gateway[3] = static_cast<char>(options.gateway[3] | 1);
    }
    if (!number16(port, options.modemPort))
        return fail(QStringLiteral("--port must be 0..65535"));
    if (!ParseAddress(parser.value(serverIp), options.serverIp))
        return fail(QStringLiteral("--server-ip: not an IPv4 address"));
    if (!number16(serverPort, options.serverPort))
        return fail(QStringLiteral("--server-port must be 0..65535"));
    if (!ParseNumber(parser.value(dhcp), 255, number))
        return fail(QStringLiteral("--dhcp must be 0..255"));
    options.dhcp = static_cast<quint8>(number);
    if (!ParseNumber(parser.value(dns), 255, number))
        return fail(QStringLiteral("--dns must be 0..255"));
    options.dns = static_cast<quint8>(number);
    if (!ParseAddress(parser.value(dnsServer), options.dnsServer))
        return fail(QStringLiteral("--dns-server: not an IPv4 address"));
    // The byte limits for domain, user and password are the widths of their spans in ModemMemory's
    // map: 32, 15 and 8.
    if (!ToCp1251(parser.value(domain), options.domain) || options.domain.size() > 32)
        return fail(QStringLiteral("--domain: at most 32 characters of code page 1251"));
    if (!ToCp1251(parser.value(user), options.user) || options.user.size() > 15)
        return fail(QStringLiteral("--user: at most 15 characters of code page 1251"));
    if (!ToCp1251(parser.value(password), options.password) || options.password.size() > 8)
        return fail(QStringLiteral("--password: at most 8 characters of code page 1251"));
    if (!ParseNumber(parser.value(sys), 255, number))
        return fail(QStringLiteral("--sys must be 0..255"));
    options.sysNumber = static_cast<quint8>(number);
    if (!number16(obj, options.objNumber))
        return fail(QStringLiteral("--obj must be 0..65535"));
    if (!ParseNumber(parser.value(protocol), 255, number))
        return fail(QStringLiteral("--protocol must be 0..255"));
    options.protocolCode = static_cast<quint8>(number);
    // The serial keeps the byte order in which it was typed, with no conversion.
    if (!ParseHexBytes(parser.value(serial), 4, options.serial))
        return fail(QStringLiteral("--serial: expected 8 hex digits"));
    if (!number16(test, options.testPeriod))
        return fail(QStringLiteral("--test must be 0..65535"));
    // "IMIN" may not cover a field, or the reply would report something else than the options say.
    if (!ParseNumber(parser.value(iminOffset), 1000, number)
        || !(number == 0 || (number >= 31 && number <= 42) || number >= 86))
        return fail(QStringLiteral("--imin-offset must be 0, 31..42 or 86..1000"));
    options.iminOffset = static_cast<int>(number);
    if (!ParseNumber(parser.value(repeat), 1000, number) || number < 1)
        return fail(QStringLiteral("--repeat must be 1..1000"));
    options.repeat = static_cast<int>(number);
    if (!number16(udpPort, options.udpPort))
        return fail(QStringLiteral("--udp-port must be 0..65535"));
    if (!number16(replyPort, options.replyPort))
        return fail(QStringLiteral("--reply-port must be 0..65535"));
    // Each --fault is added in the order given. FaultPlan fills in error itself, so a false result
    // is passed on with its reason.
    for (const QString &argument : parser.values(fault)) {
        if (!options.faults.Add(argument, error))
            return false;
    }
    // The chaos setting is applied after every --fault, so SetChaos sees the faults already added.
    if (parser.isSet(chaos) && !options.faults.SetChaos(parser.value(chaos), error))
        return false;
    // File options that are absent leave empty paths, and flags that are left out stay false.
    options.chaosLogPath = parser.value(chaosLog);
    options.refuseConnections = parser.isSet(refuse);
    options.keepLogin = parser.isSet(keepLogin);
    options.logPath = parser.value(log);
    options.logTimes = parser.isSet(logTimes);
    options.memoryPath = parser.value(memory);
    options.readyPath = parser.value(ready);
    return true;
}
