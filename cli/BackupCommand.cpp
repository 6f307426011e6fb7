// tolmar backup: each modem's settings in a file of its own, DIR/<MAC>.json, as read prints them.
#include "Command.h"
#include "Output.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

class Backup final : public Command {
    QString Describe() override
    {
        const Options &o = Common();
        // Unlike apply, backup picks its modems by targets or --all and has no dry-run, rotation
        // or journal options.
        AddOptions({o.all, o.user, o.passwordFile, o.timeout, o.interface, o.jobs, o.verbose, FailedToOption()});
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        parser_.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("The folder of the backups."),
                                      QStringLiteral("DIR"));
        AddTargets();
        return QStringLiteral(
            "Reads each modem and keeps its settings in DIR/<MAC>.json, in the form read --format json prints (which "
            "write --from, apply and diff take; apply DIR and diff DIR take the whole folder). A file whose content "
            "did not change is not written again, so that the folder can be kept in git. A row per modem by MAC: "
            "new, changed, unchanged, failed (not read: its file stays), or missing (a file of the folder whose modem "
            "did not answer); the summary counts each kind.");
    }

    int Execute() override
    {
        const QString format = Format();
        QStringList arguments = parser_.positionalArguments();
        if (arguments.isEmpty())
            throw UsageError(QStringLiteral("no folder: tolmar backup DIR [TARGET…|--all]"));
        const QDir folder(arguments.takeFirst());
        // A missing folder is created along with any parents; if that fails, the command stops as
        // bad input before any modem is read.
        if (!folder.exists() && !QDir().mkpath(folder.path()))
            throw UsageError(QStringLiteral("cannot make the folder %1").arg(folder.path()));
        JobRequest request;
        request.kind = JobKind::Read;
        // The folder has been taken off the front, so the remaining arguments are the targets,
        // combined with --all by ParseSelection.
        const auto run = RunOnTargets(request, ParseSelection(arguments, parser_.isSet(Common().all)));
        QList<ResultRow> rows = ResultRows(*run, request.kind);
        QSet<QString> answered;
        // Every job's MAC counts as answered, failed ones included, so a failed read is never also
        // reported as missing.
        for (const auto &job : run->jobs) {
            answered.insert(job->Request().modem.mac);
            // A failed read leaves its file untouched, and its row keeps the run's result.
            if (!job->Result().ok)
                continue;
            const QString mac = job->Request().modem.mac;
            // The content is what read --format json prints for this one modem; Keep compares it
            // byte for byte with the file already there.
            const QByteArray content =
                ValuesText(QStringLiteral("json"), {job->Request().modem}, {job->Result().values}, true).toUtf8();
            const QString state = Keep(folder.filePath(mac + QStringLiteral(".json")), content);
            // Every row with this MAC takes the file state in place of the run's result.
            for (ResultRow &row : rows)
                if (row.mac == mac)
                    row.result = state;
        }
        // Each file name is read as a MAC plus ".json", which chopped(5) strips. A file whose
        // modem did not answer becomes a missing row only under --all, so files outside a target
        // list get no row.
        for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            const QString mac = name.chopped(5);
            if (!answered.contains(mac) && parser_.isSet(Common().all))
                rows << ResultRow{mac, {}, QStringLiteral("missing"), {}, {}, QStringLiteral("no answer to the search"),
                                  std::nullopt};
        }
        rows = SortedByMac(rows);
        if (format == QLatin1String("json"))
            Out(ResultsJson(rows, false));
        else if (format == QLatin1String("csv"))
            Out(ResultsCsv(rows, false));
        else
            for (const ResultRow &row : rows)
                Out(row.mac + QLatin1Char(' ') + row.result + QLatin1Char('\n'));
        QStringList counts;
        for (const QString &kind : {QStringLiteral("new"), QStringLiteral("changed"), QStringLiteral("unchanged"),
                                    QStringLiteral("missing"), QStringLiteral("failed")})
            counts << QStringLiteral("%1 %2").arg(std::count_if(rows.begin(), rows.end(), [&](const ResultRow &row) {
                                                      return row.result == kind;
                                                  }))
                          .arg(kind);
        Summarise(QStringLiteral("%1 modems: %2").arg(rows.size()).arg(counts.join(QLatin1String(", "))),
                  format == QLatin1String("table"));
        // Any row that needs a rerun makes the status kExitFailed; otherwise the runner's status
        // stands, which may be an interruption's.
        const bool allKept = std::none_of(rows.begin(), rows.end(), [](const ResultRow &row) { return NeedsRerun(row); });
        return WriteFailedTo(parser_, rows, allKept ? run->ExitStatus() : kExitFailed);
    }

    // Writes the file unless it holds the content already; returns new, changed or unchanged.
    static QString Keep(const QString &path, const QByteArray &content)
    {
        QFile existing(path);
        // A file that cannot be opened for reading counts as absent, so writing it reports new.
        const bool exists = existing.open(QIODevice::ReadOnly);
        if (exists && existing.readAll() == content)
            return QStringLiteral("unchanged");
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the old backup in place; any failure stops the whole command.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            throw UsageError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return exists ? QStringLiteral("changed") : QStringLiteral("new");
    }
};

} // namespace

std::unique_ptr<Command> BackupCommand() { return std::make_unique<Backup>(); }
