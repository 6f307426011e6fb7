/*
 * Turns read values and job results into the text the commands print or write: aligned tables,
 * CSV, INI and JSON, run totals, and the file of MACs to rerun. Read values give one row per
 * modem, ordered by MAC, over the settable fields; without object data only the fields the search
 * reports are shown. Job results become ResultRows sorted by MAC. NeedsRerun's list of finished
 * result names decides which rows count as failed, both in the summary and in the --failed-to
 * file.
 */
#include "Output.h"

#include "Console.h"
#include "ExitStatus.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

QList<const FieldRow *> ShownFields(bool objectData)
{
    QList<const FieldRow *> rows = SettableFields();
    // Without object data only fields whose source is the search remain.
    if (!objectData)
        rows.removeIf([](const FieldRow *row) { return row->source != FieldSource::Discovery; });
    return rows;
}

QJsonValue JsonValue(const FieldRow &row, const QString &text)
{
    switch (row.shape) {
    case FieldShape::Port:
    case FieldShape::Number:
    case FieldShape::Protocol:
        // The text is parsed as a number, so text that is not one becomes 0.
        return text.toLongLong();
    case FieldShape::Flag: // true or false; a byte other than 0 and 1 as its number
        // "1" gives true and "0" gives false, while "2" gives the number 2.
        return text == QLatin1String("0") || text == QLatin1String("1") ? QJsonValue(text == QLatin1String("1"))
                                                                        : QJsonValue(text.toInt());
    default:
        return text;
    }
}

// Timings differ from run to run: results that are kept or compared (read's, diff's) leave them out.
QJsonObject ResultObject(const ResultRow &row, bool timings)
{
    QJsonArray changes;
    for (const FieldDiff &diff : row.changes)
        changes.append(QJsonObject{{QStringLiteral("field"), QLatin1String(diff.row->name)},
                                   {QStringLiteral("old"), diff.before},
                                   {QStringLiteral("new"), diff.after}});
    // Empty strings become JSON null rather than "".
    const auto text = [](const QString &value) { return value.isEmpty() ? QJsonValue() : QJsonValue(value); };
    QJsonObject object{
        {QStringLiteral("mac"), row.mac},
        {QStringLiteral("ip"), text(row.ip)},
        {QStringLiteral("result"), row.result},
        {QStringLiteral("changes"), changes},
        {QStringLiteral("stage"), text(row.stage)},
        {QStringLiteral("error"), text(row.error)},
    };
    if (timings)
        object.insert(QStringLiteral("seconds"), row.elapsedMs ? QJsonValue(std::round(*row.elapsedMs / 100.0) / 10.0) : QJsonValue());
    if (!row.credentials.isEmpty())
        object.insert(QStringLiteral("credentials"), row.credentials);
    if (!row.forced.isEmpty())
        object.insert(QStringLiteral("forced"), QJsonArray::fromStringList(row.forced));
    return object;
}

// The modems' indices in the order of their MAC addresses.
QList<qsizetype> OrderByMac(const QList<FoundModem> &modems)
{
    QList<qsizetype> order;
    for (qsizetype i = 0; i < modems.size(); ++i)
        order << i;
    // Indices are sorted, not modems, so the values list is read through the same index. The sort
    // is stable, so equal MACs keep the search's order.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return modems[a].mac < modems[b].mac; });
    return order;
}

QString CsvCell(const QString &cell)
{
    // A cell is quoted only when it holds a comma, quote or newline; inner quotes are doubled, so
    // a"b becomes "a""b".
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')) && !cell.contains(QLatin1Char('\n')))
        return cell;
    return QLatin1Char('"') + QString(cell).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

QString TableText(const QStringList &header, const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    // Each column is as wide as its longest cell, header included: a header "mac" with a cell
    // "00:11" gives width 5.
    for (const QString &title : header)
        widths << title.size();
    for (const QStringList &row : rows)
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    QString out;
    const auto line = [&](const QStringList &cells) {
        QStringList padded;
        for (qsizetype i = 0; i < cells.size(); ++i)
            padded << (i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) : cells[i]);
        out += padded.join(QLatin1String("  ")) + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out;
}

QString CsvText(const QStringList &header, const QList<QStringList> &rows)
{
    QString out;
    // The header is written as the first CSV line, and each line ends with a newline.
    for (const QStringList &row : QList<QStringList>{header} + rows) {
        QStringList cells;
        for (const QString &cell : row)
            cells << CsvCell(cell);
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

QString ValuesText(const QString &format, const QList<FoundModem> &modems, const QList<recEthModem> &values,
                   bool objectData, const QSet<QString> *shared, const QList<ResultRow> &unread)
{
    const QString sharedName = QStringLiteral("shared-address");
    const QList<const FieldRow *> fields = ShownFields(objectData);
    QStringList header{QStringLiteral("mac")};
    for (const FieldRow *row : fields)
        header << QLatin1String(row->name);
    if (shared)
        header << sharedName;
    QList<QStringList> rows;
    QJsonArray array;
    QString ini;
    const QList<qsizetype> order = OrderByMac(modems);
    for (qsizetype i : order) {
        QStringList row{modems[i].mac};
        QJsonObject object{{QStringLiteral("mac"), modems[i].mac}};
        ini += QStringLiteral("[%1]\n").arg(modems[i].mac);
        const SettingsValues held = ShownSettings(values[i]);
        for (const FieldRow *field : fields) {
            const QString text = held.Value(field->field);
            row << text;
            object.insert(QLatin1String(field->name), JsonValue(*field, text));
            ini += QStringLiteral("%1=%2\n").arg(QLatin1String(field->name), text);
        }
        if (shared) {
            const bool marked = shared->contains(modems[i].mac);
            row << (marked ? QStringLiteral("1") : QStringLiteral("0"));
            object.insert(sharedName, marked);
        }
        rows << row;
        array.append(object);
        // A blank line separates INI sections, with none after the last modem.
        if (i != order.last())
            ini += QLatin1Char('\n');
    }
    if (format == QLatin1String("json")) {
        // Only JSON lists the unread modems, as result objects without timings after the value
        // objects.
        for (const ResultRow &row : SortedByMac(unread))
            array.append(ResultObject(row, false));
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (format == QLatin1String("csv"))
        return CsvText(header, rows);
    if (format == QLatin1String("ini"))
        return ini;
    // Any format not matched above gives the aligned table.
    return TableText(header, rows);
}

QString DiffText(const QList<FieldDiff> &diffs)
{
    // Each diff reads "field: old -> new", and diffs are joined by "; ".
    if (diffs.isEmpty())
        return QStringLiteral("no change");
    QStringList parts;
    for (const FieldDiff &diff : diffs)
        parts << QStringLiteral("%1: %2 -> %3").arg(QLatin1String(diff.row->name), diff.before, diff.after);
    return parts.join(QLatin1String("; "));
}

QString ResultName(const JobResult &result, JobKind kind)
{
    if (result.ok) {
        switch (kind) {
        case JobKind::Read:
            return QStringLiteral("read");
        case JobKind::Firmware:
            return QStringLiteral("updated");
        case JobKind::DryRun:
            // A successful write or dry run with no diffs is named unchanged.
            return result.diffs.isEmpty() ? QStringLiteral("unchanged") : QStringLiteral("would-change");
        case JobKind::Write:
            return result.diffs.isEmpty() ? QStringLiteral("unchanged") : QStringLiteral("written");
        }
    }
    if (result.interrupted)
        return result.started ? QStringLiteral("interrupted") : QStringLiteral("not-started");
    // A failure is named by how the job ended: interrupted or not-started if the operator stopped
    // it, uncertain if the modem may hold part of a change, failed otherwise.
    return result.uncertain ? QStringLiteral("uncertain") : QStringLiteral("failed");
}

QString ResultText(const ResultRow &row)
{
    // Dashes become spaces, and results that need a rerun are upper-cased, so not-started shows as
    // "NOT STARTED".
    const QString text = QString(row.result).replace(QLatin1Char('-'), QLatin1Char(' '));
    return (NeedsRerun(row) ? text.toUpper() : text) + (row.forced.isEmpty() ? QString() : QStringLiteral(" (--force)"));
}

QString Seconds(qint64 ms)
{
    // One decimal place, so 1234 ms gives "1.2".
    return QString::number(std::chrono::duration<double>(std::chrono::milliseconds(ms)).count(), 'f', 1);
}

QList<ResultRow> SortedByMac(QList<ResultRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const ResultRow &a, const ResultRow &b) { return a.mac < b.mac; });
    return rows;
}

QString ResultsSummary(const QList<ResultRow> &rows, const Interruption *interruption)
{
    const auto count = [&](const auto &which) { return std::count_if(rows.begin(), rows.end(), which); };
    const auto stopped = [](const ResultRow &row) {
        return row.result == QLatin1String("interrupted") || row.result == QLatin1String("not-started");
    };
    // Stopped rows count apart from failures: 10 rows, 2 needing a rerun and 1 interrupted give 7
    // succeeded and 2 failed. Stopped rows are subtracted from the successes even when no
    // interruption is reported.
    const auto failed = count([&](const ResultRow &row) { return NeedsRerun(row) && !stopped(row); });
    const auto interrupted = count(stopped);
    QString totals = QStringLiteral("%1 modems, %2 succeeded, %3 failed")
                         .arg(rows.size())
                         .arg(rows.size() - failed - interrupted)
                         .arg(failed);
    if (interruption && interruption->Requested())
        totals += QStringLiteral(", %1 interrupted by %2").arg(interrupted).arg(interruption->SignalName());
    return totals;
}

QList<ResultRow> ResultRows(const JobRunner &run, JobKind kind)
{
    QList<ResultRow> rows;
    for (const auto &job : run.jobs) {
        const JobResult &result = job->Result();
        // The error is left empty for a successful job, and the time only when the job started.
        rows << ResultRow{job->Request().modem.mac, job->Request().modem.ip, ResultName(result, kind), result.diffs,
                          result.stage, result.ok ? QString() : result.error,
                          result.started ? std::optional(result.elapsedMs) : std::nullopt, result.credentials,
                          job->Request().forced};
    }
    return SortedByMac(rows);
}

// A MAC with no job: not-started when the run was interrupted, otherwise a failure at the search.
ResultRow MissingRow(const QString &mac, bool interrupted)
{
    return interrupted ? ResultRow{mac, {}, QStringLiteral("not-started"), {}, QStringLiteral("not started"),
                                   QStringLiteral("not started: the run was interrupted"), std::nullopt}
                       : ResultRow{mac, {}, QStringLiteral("failed"), {}, QStringLiteral("searching"),
                                   QStringLiteral("not found by the search"), std::nullopt};
}

bool NeedsRerun(const ResultRow &row)
{
    static const QStringList done = {QStringLiteral("written"), QStringLiteral("unchanged"), QStringLiteral("would-change"),
                                     QStringLiteral("read"),    QStringLiteral("updated"),   QStringLiteral("would-update"),
                                     // diff's: the modem matches, or is none of the profile's
                                     QStringLiteral("match"),   QStringLiteral("not-in-profile"),
                                     // backup's: its file was written
                                     QStringLiteral("new"),     QStringLiteral("changed")};
    // Any name outside this list, an unknown one included, needs a rerun.
    return !done.contains(row.result);
}

QString ResultsJson(const QList<ResultRow> &rows, bool timings)
{
    QJsonArray array;
    for (const ResultRow &row : rows)
        array.append(ResultObject(row, timings));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString ResultsCsv(const QList<ResultRow> &rows, bool timings)
{
    QStringList header{QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("result"), QStringLiteral("changes"),
                       QStringLiteral("stage"), QStringLiteral("error")};
    if (timings)
        header << QStringLiteral("seconds");
    // The credentials column appears only when some row has a value for it.
    const bool credentials = std::any_of(rows.begin(), rows.end(), [](const ResultRow &r) { return !r.credentials.isEmpty(); });
    if (credentials)
        header << QStringLiteral("credentials");
    QList<QStringList> cells;
    for (const ResultRow &row : rows) {
        // An empty changes cell stands for no diffs, rather than DiffText's "no change".
        QStringList line{row.mac, row.ip, row.result, row.changes.isEmpty() ? QString() : DiffText(row.changes),
                         row.stage, row.error};
        if (timings)
            line << (row.elapsedMs ? Seconds(*row.elapsedMs) : QString());
        if (credentials)
            line << row.credentials;
        cells << line;
    }
    return CsvText(header, cells);
}

const QCommandLineOption &FailedToOption()
{
    static const QCommandLineOption option(
        QStringLiteral("failed-to"),
        QStringLiteral("Write the MACs of the modems that failed, may hold part of a change, were interrupted or never "
                       "started to the file, one a line; \"@FILE\" as a target reruns just those."),
        QStringLiteral("file"));
    return option;
}

int WriteFailedTo(const QCommandLineParser &parser, const QList<ResultRow> &rows, int status)
{
    // Without the option the status passes through unchanged.
    if (!parser.isSet(FailedToOption()))
        return status;
    QString text;
    for (const ResultRow &row : rows)
        if (NeedsRerun(row))
            text += row.mac + QLatin1Char('\n');
    QFile file(parser.value(FailedToOption()));
    // The file is truncated and written even when no row needs a rerun, so it may end up empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(text.toUtf8()) < 0) {
        Console::Error(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        // A write failure turns a zero status into kExitFailed and keeps any other status.
        return status == 0 ? kExitFailed : status;
    }
    return status;
}
