// tolmar apply: writes a profile to the modems it lists (or to every modem), with a summary table.
#include "Command.h"
#include "Output.h"

#include <chrono>

namespace {

QString Seconds(qint64 ms)
{
    return QString::number(std::chrono::duration<double>(std::chrono::milliseconds(ms)).count(), 'f', 1);
}

class ApplyProfile final : public Command {
    const QCommandLineOption all_{QStringLiteral("all"),
                                  QStringLiteral("Every modem that answers the search, not only those the profile lists.")};

    QString Describe() override
    {
        const Options &o = Common();
        parser_.addOptions({all_, o.jobs, o.dryRun, o.user, o.passwordFile, o.timeout, o.interface, o.verbose});
        parser_.addPositionalArgument(QStringLiteral("profile"), QStringLiteral("The profile (JSON)."),
                                      QStringLiteral("PROFILE.json"));
        return QStringLiteral("Writes a profile to the modems it lists, --jobs at a time, and prints a summary. The "
                              "profile:\n"
                              "  {\"defaults\": {\"server-ip\": \"10.0.0.5\", \"server-port\": 4100},\n"
                              "   \"modems\": {\"00:1A:2B:3C:4D:5E\": {\"obj\": 17}},\n"
                              "   \"all\": false}\n"
                              "The defaults go to every modem listed under \"modems\", beneath its own values; with "
                              "\"all\": true (or --all) to every modem that answers the search. "
                              "(\"listed-only\", of older profiles, says the opposite of \"all\".)\n"
                              "Fields: %1. Exit status 0 only when every modem succeeded; Ctrl-C or SIGTERM starts no "
                              "further modem and lets those in the middle of a write commit it (130 or 143).")
            .arg(SettableFieldNames());
    }

    int Execute() override
    {
        if (parser_.positionalArguments().size() != 1)
            throw UsageError(QStringLiteral("apply takes one profile"));
        const WritePlan plan = PlanApply(parser_.positionalArguments().first(), parser_.isSet(all_));
        JobRequest request;
        request.kind = parser_.isSet(Common().dryRun) ? JobKind::DryRun : JobKind::Write;
        const auto run = Prepare(request);
        // A listed modem that does not answer is reported in the summary, not refused as bad input.
        Search(*run, plan.selection);
        run->Run(PlanRequests(plan, run->hub.Found(), request), Jobs());

        QList<QStringList> rows;
        int failed = 0;
        int interrupted = 0;
        QSet<QString> found;
        for (const FoundModem &modem : run->hub.Found())
            found.insert(modem.mac);
        for (const auto &job : run->jobs) {
            const JobResult &result = job->Result();
            failed += !result.ok && !result.interrupted ? 1 : 0;
            interrupted += result.interrupted ? 1 : 0;
            rows << QStringList{job->Request().modem.mac, job->Request().modem.ip, OutcomeText(result, request.kind),
                                result.started ? Seconds(result.elapsedMs) : QString(),
                                result.ok ? DiffText(result.diffs) : result.error};
        }
        for (const QString &mac : plan.perModem.keys()) {
            if (found.contains(mac))
                continue;
            if (run->Interrupted()) { // the signal may have cut the search short
                rows << QStringList{mac, QString(), QStringLiteral("NOT STARTED"), QString(),
                                    QStringLiteral("not started: the run was interrupted")};
                ++interrupted;
                continue;
            }
            Console::Error(QStringLiteral("%1: not found by the search").arg(mac));
            rows << QStringList{mac, QString(), QStringLiteral("FAILED"), QString(), QStringLiteral("not found by the search")};
            ++failed;
        }
        Out(TableText({QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("result"), QStringLiteral("seconds"),
                       QStringLiteral("detail")},
                      rows));
        QString totals = QStringLiteral("%1 modems, %2 succeeded, %3 failed")
                             .arg(rows.size())
                             .arg(rows.size() - failed - interrupted)
                             .arg(failed);
        if (run->Interrupted())
            totals += QStringLiteral(", %1 interrupted by %2").arg(interrupted).arg(run->interruption->SignalName());
        Out(totals + QLatin1Char('\n'));
        if (run->Interrupted())
            return run->ExitStatus();
        return failed == 0 && !rows.isEmpty() ? 0 : kExitFailed;
    }
};

} // namespace

std::unique_ptr<Command> ApplyCommand() { return std::make_unique<ApplyProfile>(); }
