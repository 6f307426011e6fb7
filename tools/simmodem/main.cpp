// Simulated Tolmar modem for demonstrations and end-to-end tests: answers discovery and
// authorization datagrams and the TCP line protocol from a 152-byte settings memory.
#include "DiscoveryResponder.h"
#include "EventLog.h"
#include "LineServer.h"
#include "ModemCommands.h"
#include "ModemMemory.h"
#include "ModemOptions.h"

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
    ModemMemory memory(options);
    const auto saveMemory = [&memory, &options] {
        if (!options.memoryPath.isEmpty() && !memory.SaveTo(options.memoryPath))
            std::fprintf(stderr, "tolmar-simmodem: cannot write %s\n", qPrintable(options.memoryPath));
    };
    saveMemory();

    ModemCommands commands(options.user, options.password, memory);
    DiscoveryResponder discovery(options, options.faults, log);
    LineServer lines(commands, options.faults, log, saveMemory);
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
