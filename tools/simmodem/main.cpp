// Simulated Tolmar modem for demonstrations and end-to-end tests: answers discovery and
// authorization datagrams and the TCP line protocol from a 152-byte settings memory.
#include "DiscoveryResponder.h"
#include "EventLog.h"
#include "LineServer.h"
#include "ModemOptions.h"
#include "ModemSet.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <utility>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolmar-simmodem"));

    ModemOptions options;
    QString error;
    if (!ParseModemOptions(app.arguments(), options, error)) {
        std::fprintf(stderr, "tolmar-simmodem: %s\n", qPrintable(error));
        return 2;
    }

    EventLog log;
    for (const auto &[path, open] : {std::pair{options.logPath, &EventLog::Open},
                                     std::pair{options.chaosLogPath, &EventLog::OpenChaos}}) {
        if (!(log.*open)(path)) {
            std::fprintf(stderr, "tolmar-simmodem: cannot open log %s\n", qPrintable(path));
            return 2;
        }
    }
    if (options.logTimes)
        log.StampTimes();
    ModemSet modems(options);
    modems.SaveMemory(0);

    DiscoveryResponder discovery(options, options.faults, log);
    // Restarted on a commit, a modem announces the settings its memory holds.
    modems.OnCommit([&](int index) { discovery.Reannounce(index, modems.Memory(index)); });
    LineServer lines(modems, options.faults, log);
    // Without a listener, a connection attempt is refused at once.
    if (!discovery.Start(error) || (!options.refuseConnections && !lines.Start(options.modemPort, error))) {
        std::fprintf(stderr, "tolmar-simmodem: %s\n", qPrintable(error));
        return 1;
    }

    if (!options.readyPath.isEmpty()) {
        QFile ready(options.readyPath);
        if (!ready.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "tolmar-simmodem: cannot create %s\n", qPrintable(options.readyPath));
            return 1;
        }
    }
    return app.exec();
}
