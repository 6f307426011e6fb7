#pragma once

#include "Console.h"
#include "Interruption.h"
#include "Journal.h"
#include "ModemJob.h"
#include "Targets.h"
#include "UdpHub.h"

#include <QList>
#include <memory>

// One run of a command over modems: the search for them, then one job per modem, at most `parallel`
// at a time. Failures are told on stderr. Runs that change modems watch for Ctrl-C and SIGTERM: on
// the first signal no further job starts and those running wind down; on the second they stop at
// once.
class JobRunner {
public:
    UdpHub hub;
    Console console;
    std::unique_ptr<Interruption> interruption;
    std::unique_ptr<Journal> journal; // none for a run that writes nothing, or with --no-journal
    QList<std::shared_ptr<ModemJob>> jobs;

    // From here on, a signal winds the run down instead of ending the process.
    void WatchSignals() { interruption = std::make_unique<Interruption>(); }
    bool Interrupted() const { return interruption && interruption->Requested(); }

    // Opens the hub (after another tolmar has finished with the port) and searches: the search ends
    // soon after every target has answered (it runs to its timeout with `all` or `toTheEnd`).
    void Search(const Selection &selection, const SearchOptions &options, bool toTheEnd = false);
    // The modems found for the selection, each once. A target nobody answers to is bad input,
    // unless a signal cut the search short; with `all` an empty segment is told on stderr and
    // selects none (a failed run, as the status says).
    QList<FoundModem> Selected(const Selection &selection) const;

    // Runs a job for each request, in the order given.
    void Run(const QList<JobRequest> &requests, int parallel);
    // 0 all succeeded, 1 some failed or none was worked on; 128 + the signal's number after an
    // interruption.
    int ExitStatus() const;
};

// What the operator may try when the search misses modems.
extern const QString kSearchAdvice;

// The modems found that a target names: one by its MAC address, or all that announce its address.
QList<const FoundModem *> Matches(const UdpHub &hub, const Target &target);
// Whether the target names the modem: by its MAC or by its address.
bool IsTarget(const FoundModem &modem, const Target &target);
