#pragma once

#include "ModemCommands.h"
#include "ModemMemory.h"

#include <QByteArray>
#include <QHostAddress>
#include <functional>
#include <memory>
#include <vector>

struct ModemOptions;

// The modems this process simulates: one, or with --count one per counted-up address, each with
// its own memory and login check behind the one TCP port.
class ModemSet {
public:
    explicit ModemSet(const ModemOptions &options);

    // The modem a connection reaches: the one whose address it was made to; the first for any
    // other address of the host.
    int IndexOf(const QHostAddress &local) const;
    ModemCommands &Commands(int index) { return *commands_[static_cast<size_t>(index)]; }
    const ModemMemory &Memory(int index) const { return *memories_[static_cast<size_t>(index)]; }
    // Runs after a modem's commit, with its index.
    void OnCommit(const std::function<void(int index)> &handler);

    // Writes the modem's memory to the --memory file (the first modem) or to the file name
    // followed by ".<index>" (the others); reports a failure on standard error.
    void SaveMemory(int index) const;

    // What the log lines of a modem's connections start with: nothing for the first, so that a
    // single modem's log reads as always, and "@<index> " for the others.
    static QByteArray LogTag(int index);

private:
    const ModemOptions &options_;
    std::vector<std::unique_ptr<ModemMemory>> memories_;
    std::vector<std::unique_ptr<ModemCommands>> commands_;
};
