// tolmar read: logs in to each modem and prints its settings.
#include "Command.h"
#include "Output.h"

namespace {

// Runs a read job on each selected modem, prints the values of those read in the chosen format,
// and lists the unread ones after them.
class ReadSettings final : public Command {
    QString Describe() override
    {
        const Options &o = Common();
        AddOptions({o.all, o.user, o.passwordFile, o.timeout, o.interface, o.jobs, o.verbose, FailedToOption()});
        AddFormats({QStringLiteral("json"), QStringLiteral("ini"), QStringLiteral("table"), QStringLiteral("csv")});
        AddTargets();
        return QStringLiteral("Logs in to each modem and prints its settings: the modems read, each with its mac and "
                              "fields. The JSON and CSV are profiles apply (and diff) take as they are, and one "
                              "modem's output in any format is a file write --from takes: a backup to put back. "
                              "Modems that could not be read are told on stderr (and listed by --failed-to); the JSON ends "
                              "with them, as results: mac, ip, result, stage, error. Every format lists the modems by "
                              "MAC and carries no timings: two reads of an unchanged site print the same bytes.");
    }

    int Execute() override
    {
        const QString format = Format();
        JobRequest request;
        request.kind = JobKind::Read;
        const auto run = RunOnTargets(request, ParseSelection(parser_.positionalArguments(), parser_.isSet(Common().all)));
        QList<FoundModem> read;
        QList<recEthModem> values;
        // Only successful jobs count, and modem and values are appended together, so the i-th
        // modem pairs with the i-th values, as ValuesText expects.
        for (const auto &job : run->jobs)
            if (job->Result().ok) {
                read << job->Request().modem;
                values << job->Result().values;
            }
        const QList<ResultRow> rows = ResultRows(*run, request.kind);
        QList<ResultRow> unread = rows;
        // Keeps only the rows NeedsRerun accepts, so the output ends with the modems that were not
        // read.
        unread.removeIf([](const ResultRow &row) { return !NeedsRerun(row); });
        // true adds the object data; with no shared set there is no shared-address column.
        Out(ValuesText(format, read, values, true, nullptr, unread));
        Summarise(ResultsSummary(rows, nullptr), false);
        // The run's status may still become a failure if the --failed-to file cannot be written.
        return WriteFailedTo(parser_, rows, run->ExitStatus());
    }
};

} // namespace

std::unique_ptr<Command> ReadCommand() { return std::make_unique<ReadSettings>(); }
