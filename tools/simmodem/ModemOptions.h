#pragma once

#include "FaultPlan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Everything the simulated modem is told on its command line.
struct ModemOptions {
    // Identity reported in the discovery reply (4-byte addresses, 6-byte MAC, as sent).
    QByteArray mac;
    QByteArray ip;
    QByteArray mask;
    QByteArray gateway;
    quint16 modemPort = 5000;
    QByteArray serverIp;
    quint16 serverPort = 4001;
    quint8 dhcp = 0; // 0 static, any other value DHCP
    quint8 dns = 0;  // 0 server by address, any other value by domain name
    QByteArray dnsServer;
    QByteArray domain; // code page 1251 bytes, at most 32

    // Login credentials, code page 1251 bytes.
    QByteArray user;
    QByteArray password;

    // Object data at memory addresses 167..176.
    quint8 sysNumber = 1;
    quint16 objNumber = 1;
    quint8 protocolCode = 4;
    QByteArray serial; // 4 raw bytes
    quint16 testPeriod = 60;

    // Behaviour.
    int count = 1;
    int iminOffset = 0;
    int repeat = 1;
    quint16 udpPort = 1460;
    quint16 replyPort = 5001;
    bool refuseConnections = false;
    bool keepLogin = false; // the login stays the options' after a commit
    FaultPlan faults;

    // Files for the tests.
    QString logPath;
    bool logTimes = false;
    QString chaosLogPath;
    QString memoryPath;
    QString readyPath;

    // The index-th simulated modem's MAC and IP address: the options' own counted up by index
    // (0 is the modem the options describe).
    QByteArray MacOf(int index) const;
    QByteArray IpOf(int index) const;
};

// Parses the arguments (argv[0] first). Prints --help and exits itself; on a bad argument returns
// false with the reason.
bool ParseModemOptions(const QStringList &arguments, ModemOptions &options, QString &error);
