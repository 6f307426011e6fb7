/*
 * Runs one command over modems in three steps. Search opens the hub and discovers modems, Selected
 * maps the targets onto the answers, and Run makes one ModemJob per request and drives them
 * through RunJobs. RunJobs runs its own event loop, keeping at most `parallel` jobs going. The
 * optional Interruption feeds signals into that loop and into the final report and exit status.
 */
#include "JobRunner.h"

#include "ExitStatus.h"
#include "UsageError.h"

#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace {

// Runs the jobs, at most `parallel` at a time, until all have finished. On the interruption's first
// signal no further job starts and those running wind down; on its second they stop at once.
void RunJobs(const QList<ModemJob *> &jobs, int parallel, Interruption *interruption)
{
    // With no jobs the function returns at once, so no loop runs and no job is marked.
    if (jobs.isEmpty())
        return;
    QEventLoop loop;
    qsizetype next = 0;
    qsizetype done = 0;
    bool stopping = interruption && interruption->Requested();
    // The run is over when every started job has finished and either all have started or stopping
    // is set. For example, with 5 jobs and parallel 2, next 2 and done 2 is not over unless
    // stopping.
    const auto over = [&] { return done == next && (next == jobs.size() || stopping); };
    std::function<void()> startNext = [&] {
        while (!stopping && next < jobs.size() && next - done < parallel)
            jobs[next++]->Start();
        if (over())
            loop.quit();
    };
    for (ModemJob *job : jobs)
        QObject::connect(job, &ModemJob::Finished, &loop, [&] {
            ++done;
            if (over())
                loop.quit();
            else
                QTimer::singleShot(0, &loop, [&] { startNext(); });
        });
    if (interruption)
        QObject::connect(interruption, &Interruption::Raised, &loop, [&](int count) {
            // After a signal, no new job starts. Every job started so far is interrupted, and a
            // count above 1 asks it to stop at once.
            stopping = true;
            for (qsizetype i = 0; i < next; ++i)
                jobs[i]->Interrupt(count > 1);
            if (over())
                loop.quit();
        });
    startNext();
    // A job may end within its start (a request that cannot be sent); then the loop has nothing to wait for.
    if (!over())
        loop.exec();
    // Jobs never started are marked as such, so the report can count them as not started.
    for (qsizetype i = next; i < jobs.size(); ++i)
        jobs[i]->MarkNotStarted();
}

} // namespace

const QString kSearchAdvice = QStringLiteral(
    "check the modems' power and cabling, or try a longer --timeout, --interface NAME for the modems' network, or "
    "--broadcast ADDRESS for a routed subnet");

bool IsTarget(const FoundModem &modem, const Target &target)
{
    return (target.mac ? modem.mac : modem.ip) == target.key;
}

QList<const FoundModem *> Matches(const UdpHub &hub, const Target &target)
{
    QList<const FoundModem *> found;
    for (const FoundModem &modem : hub.Found())
        if (IsTarget(modem, target))
            found << &modem;
    return found;
}

void JobRunner::Search(const Selection &selection, const SearchOptions &options, bool toTheEnd)
{
    // Opening may wait on the port. If a signal arrives meanwhile, discovery is skipped.
    hub.Open(options.waitSeconds, interruption.get());
    if (Interrupted())
        return;
    const auto allAnswered = [&] {
        return std::all_of(selection.targets.begin(), selection.targets.end(),
                           [&](const Target &t) { return !Matches(hub, t).isEmpty(); });
    };
    // With `all` or `toTheEnd` there is no early stop, so the search runs to its timeout.
    // Otherwise it stops once every target has a match.
    Discover(hub, options, selection.all || toTheEnd ? std::function<bool()>() : allAnswered, interruption.get());
}

QList<FoundModem> JobRunner::Selected(const Selection &selection) const
{
    if (selection.all) {
        if (hub.Found().isEmpty() && !Interrupted())
            Console::Error(QStringLiteral("no modem answered the search: ") + kSearchAdvice);
        return hub.Found();
    }
    QList<FoundModem> modems;
    // Modems are tracked by MAC, so a modem named by both its MAC and its IP is taken only once.
    QSet<QString> taken;
    for (const Target &target : selection.targets) {
        const QList<const FoundModem *> found = Matches(hub, target);
        if (found.isEmpty() && !Interrupted())
            throw UsageError(QStringLiteral("%1: not found by the search; %2").arg(target.text, kSearchAdvice));
        // Several modems at one IP address are all taken: each then fails, naming the others.
        for (const FoundModem *modem : found)
            if (!taken.contains(modem->mac)) {
                modems << *modem;
                taken.insert(modem->mac);
            }
    }
    return modems;
}

void JobRunner::Run(const QList<JobRequest> &requests, int parallel)
{
    QList<ModemJob *> started;
    QStringList names;
    for (const JobRequest &request : requests) {
        jobs << std::make_shared<ModemJob>(hub, console, request);
        started << jobs.last().get();
        names << request.modem.mac;
    }
    if (interruption)
        QObject::connect(interruption.get(), &Interruption::Raised, interruption.get(), [this](int count) {
            const auto midway = std::count_if(jobs.begin(), jobs.end(), [](const auto &job) { return job->Midway(); });
            if (count == 1 && midway > 0)
                Console::Error(QStringLiteral("%1: no further modem is started; the %2 in the middle of a write or a "
                                              "firmware update finish it (a second signal stops them at once)")
                                   .arg(interruption->SignalName())
                                   .arg(midway));
            else if (count == 1)
                Console::Error(QStringLiteral("%1: no further modem is started").arg(interruption->SignalName()));
            else
                Console::Error(QStringLiteral("second signal: stopping at once"));
        });
    console.Begin(names);
    RunJobs(started, parallel, interruption.get());
    console.End();
    // Failed jobs are listed in MAC order, whatever order they finished in.
    QList<const ModemJob *> failed;
    for (const auto &job : jobs)
        if (!job->Result().ok)
            failed << job.get();
    std::sort(failed.begin(), failed.end(), [](const ModemJob *a, const ModemJob *b) {
        return a->Request().modem.mac < b->Request().modem.mac;
    });
    for (const ModemJob *job : failed)
        Console::Error(QStringLiteral("%1 (%2): %3").arg(job->Request().modem.mac, job->Request().modem.ip, job->Result().error));
    if (Interrupted()) {
        const auto count = [&](const std::function<bool(const JobResult &)> &which) {
            return std::count_if(jobs.begin(), jobs.end(), [&](const auto &job) { return which(job->Result()); });
        };
        // Stopped and not-started jobs are told apart by whether the job had started.
        Console::Error(QStringLiteral("interrupted by %1: %2 modems, %3 succeeded, %4 failed, %5 stopped, %6 not started")
                           .arg(interruption->SignalName())
                           .arg(jobs.size())
                           .arg(count([](const JobResult &r) { return r.ok; }))
                           .arg(count([](const JobResult &r) { return !r.ok && !r.interrupted; }))
                           .arg(count([](const JobResult &r) { return r.interrupted && r.started; }))
                           .arg(count([](const JobResult &r) { return r.interrupted && !r.started; })));
    }
}

int JobRunner::ExitStatus() const
{
    if (Interrupted())
        return interruption->ExitStatus();
    // A run with no jobs counts as failed, as does any failed job.
    return jobs.isEmpty() || std::any_of(jobs.begin(), jobs.end(), [](const auto &job) { return !job->Result().ok; })
               ? kExitFailed
               : kExitOk;
}
