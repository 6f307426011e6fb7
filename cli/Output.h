#pragma once

#include "ImageCheck.h"
#include "JobRunner.h"
#include "UdpHub.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

// The results as the operator asked to see them; each function returns the whole text.

// Rows under a header, columns padded to their widest cell.
QString TableText(const QStringList &header, const QList<QStringList> &rows);
QString CsvText(const QStringList &header, const QList<QStringList> &rows);

// "field: before -> after" for each change, or "no change".
QString DiffText(const QList<FieldDiff> &diffs);

// One modem's outcome as the results show it.
struct ResultRow {
    QString mac;
    QString ip;
    // written, unchanged, would-change (a dry run), read, updated (firmware), would-update (its dry
    // run), failed, uncertain (the modem may hold part of the change), interrupted, not-started; diff
    // has match, drift, missing and not-in-profile; backup new, changed, unchanged and missing
    QString result;
    QList<FieldDiff> changes;
    QString stage; // the last stage reached
    QString error;
    std::optional<qint64> elapsedMs; // none for a modem never started
    QString credentials;             // with a rotation: new, old or unknown
    QStringList forced;              // the rules of the modem's address settings --force overrode
};

// The result's name for a job of that kind.
QString ResultName(const JobResult &result, JobKind kind);
// A row per job of the run, by MAC.
QList<ResultRow> ResultRows(const JobRunner &run, JobKind kind);
// A modem the plan names that the search did not find (or, after a signal, never looked for).
ResultRow MissingRow(const QString &mac, bool interrupted);
// True for the results a rerun should take again: not done, or not known to be done.
bool NeedsRerun(const ResultRow &row);
// The result as the table shows it: those a rerun should take in capitals, "(--force)" after those
// written over a rule.
QString ResultText(const ResultRow &row);
// Milliseconds as seconds with one decimal, as the tables show them.
QString Seconds(qint64 ms);
// The rows in the order of their MAC addresses, as every output lists modems.
QList<ResultRow> SortedByMac(QList<ResultRow> rows);
// "5 modems, 2 succeeded, 3 failed", and after a signal how many it stopped.
QString ResultsSummary(const QList<ResultRow> &rows, const Interruption *interruption);

// Modems' values by MAC (a "mac" column first), as a table, CSV, a JSON array of objects or INI sections:
// the discovery fields, and the object data too with objectData. With `shared`, a last column
// "shared-address" marks the modems whose MAC it holds. The JSON array ends with the modems that
// could not be read, as result objects (see ResultsJson), which a profile leaves out.
QString ValuesText(const QString &format, const QList<FoundModem> &modems, const QList<recEthModem> &values,
                   bool objectData, const QSet<QString> *shared = nullptr, const QList<ResultRow> &unread = {});

// A JSON array of objects: mac, ip, result, changes (field, old, new), stage, error, seconds (with
// timings), and with a rotation credentials.
QString ResultsJson(const QList<ResultRow> &rows, bool timings = true);
// The same as CSV, the changes as DiffText.
QString ResultsCsv(const QList<ResultRow> &rows, bool timings = true);

// --failed-to FILE: the MACs of the modems a rerun should take, one a line.
const QCommandLineOption &FailedToOption();
// Writes the file when the option is set; a file that cannot be written is told on stderr and
// makes the status a failure.
int WriteFailedTo(const QCommandLineParser &parser, const QList<ResultRow> &rows, int status);
