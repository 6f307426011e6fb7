// tolmar history: the writes the journal holds, one row each, or one entry in full.
#include "Command.h"
#include "Output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Execute first parses this text as a full ISO date-time. When that fails it reads it as a date
// and starts from midnight.
const QCommandLineOption kSince{QStringLiteral("since"),
                                QStringLiteral("Only writes from this time on (ISO 8601: 2024-05-01 or "
                                               "2024-05-01T08:00, local time unless it says otherwise)."),
                                QStringLiteral("time")};

// The entry's time is written as ISO 8601 text. The table, the CSV and the JSON outputs all use
// this same form.
QString TimeText(const JournalEntry &entry)
{
    return entry.time.toString(Qt::ISODate);
}

// The stage is added in parentheses only when there is one and the outcome is not refused. For
// example, "interrupted" at stage "login" gives "interrupted (login)", while a refused entry shows
// only its outcome.
QString OutcomeText(const JournalEntry &entry)
{
    return entry.stage.isEmpty() || entry.outcome == WriteOutcome::kRefused
               ? entry.outcome
               : QStringLiteral("%1 (%2)").arg(entry.outcome, entry.stage);
}

// Turns the journal's changes into FieldDiffs marked as named, so that DiffText formats them the
// same way as a write's own changes.
QList<FieldDiff> Diffs(const QList<JournalChange> &changes)
{
    QList<FieldDiff> diffs;
    for (const JournalChange &change : changes)
        diffs << FieldDiff{change.row, change.before, change.after, true};
    return diffs;
}

// Builds the JSON for one entry. Its changes come from comparing the held and sent images with
// ChangedFields, each given as field, old and new.
QJsonObject EntryObject(const JournalEntry &entry)
{
    QJsonArray changes;
    for (const JournalChange &change : ChangedFields(entry.held, entry.sent))
        changes.append(QJsonObject{{QStringLiteral("field"), QLatin1String(change.row->name)},
                                   {QStringLiteral("old"), change.before},
                                   {QStringLiteral("new"), change.after}});
    // An empty stage or error becomes JSON null rather than an empty string.
    const auto text = [](const QString &value) { return value.isEmpty() ? QJsonValue() : QJsonValue(value); };
    return {{QStringLiteral("id"), entry.id},
            {QStringLiteral("time"), TimeText(entry)},
            {QStringLiteral("front-end"), entry.frontEnd},
            {QStringLiteral("user"), entry.osUser},
            {QStringLiteral("host"), entry.host},
            {QStringLiteral("mac"), entry.mac},
            {QStringLiteral("ip"), entry.ip},
            {QStringLiteral("port"), entry.port},
            {QStringLiteral("outcome"), entry.outcome},
            {QStringLiteral("stage"), text(entry.stage)},
            {QStringLiteral("error"), text(entry.error)},
            {QStringLiteral("changes"), changes}};
}

// Each field as a read prints it, from an image the journal holds (the login fields are blank there).
QJsonObject ImageObject(const QByteArray &image)
{
    QJsonObject object;
    // Each settable field is cut from the image and decoded with the Held policy, under the
    // field's name.
    for (const FieldRow *row : SettableFields())
        object.insert(QLatin1String(row->name), DecodeField(*row, FieldBytes(image, *row), CodecPolicy::Held));
    return object;
}

class History final : public Command {
    QString Describe() override
    {
        // Only --since and the journal option are offered. Searches returns false, so the command
        // never opens the network.
        AddOptions({kSince, Common().journal});
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        parser_.addPositionalArgument(QStringLiteral("target"),
                                      QStringLiteral("Only the writes to these modems (MAC or IP addresses, or @FILE); "
                                                     "or the id of one entry, shown in full."),
                                      QStringLiteral("[TARGET…|ID]"));
        return QStringLiteral("Lists the writes the journal holds, from the window and from tolmar, one row each by "
                              "MAC: id, time (UTC), front end, user, MAC, address, outcome (written, refused, "
                              "uncertain or interrupted with the stage reached, unknown when the writer never came "
                              "back to it) and the changed fields, old -> new. An id shows that entry in full: who, "
                              "where, the outcome, and every field before and after. Sends nothing.");
    }

    // The command reads only the journal, so no modem search runs before Execute.
    bool Searches() const override { return false; }

    int Execute() override
    {
        const QString format = Format();
        QDateTime since;
        if (parser_.isSet(kSince)) {
            since = QDateTime::fromString(parser_.value(kSince), Qt::ISODate);
            // Falls back to a bare date taken at 00:00. For example, "2024-05-01" then means from
            // the start of that day.
            if (!since.isValid())
                since = QDateTime(QDate::fromString(parser_.value(kSince), Qt::ISODate), QTime(0, 0));
            if (!since.isValid())
                throw UsageError(QStringLiteral("--since: '%1' is not a time (2024-05-01 or 2024-05-01T08:00)")
                                     .arg(parser_.value(kSince)));
        }
        const QStringList arguments = parser_.positionalArguments();
        // A single argument that reads wholly as an integer is an entry id, such as "42". Anything
        // else, or two or more arguments, is read as targets.
        bool isId = false;
        const qint64 id = arguments.size() == 1 ? arguments.first().toLongLong(&isId) : 0;
        // The journal is opened before the branch because both ShowEntry and the listing read from
        // it.
        const std::unique_ptr<Journal> journal = OpenJournal();
        if (isId)
            return ShowEntry(*journal, id, format);
        QList<Target> targets;
        for (const QString &text : ExpandTargetFiles(arguments))
            targets << ParseTarget(text);
        QList<JournalEntry> entries = journal->Entries(since);
        // With no targets every entry is kept. Otherwise an entry stays only if some target
        // matches it, by MAC or by IP according to how that target was given.
        entries.removeIf([&](const JournalEntry &entry) {
            return !targets.isEmpty() && std::none_of(targets.begin(), targets.end(), [&](const Target &t) {
                return (t.mac ? entry.mac : entry.ip) == t.key;
            });
        });
        // A stable sort keeps the order Entries returned within each MAC. For example, three
        // writes to one modem stay in their journal order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const JournalEntry &a, const JournalEntry &b) { return a.mac < b.mac; });
        if (format == QLatin1String("json")) {
            QJsonArray array;
            for (const JournalEntry &entry : entries)
                array.append(EntryObject(entry));
            Out(QString::fromUtf8(QJsonDocument(array).toJson()));
        } else {
            const QStringList header{QStringLiteral("id"), QStringLiteral("time"), QStringLiteral("front-end"),
                                     QStringLiteral("user"), QStringLiteral("mac"), QStringLiteral("ip"),
                                     QStringLiteral("outcome"), QStringLiteral("changes")};
            QList<QStringList> rows;
            for (const JournalEntry &entry : entries)
                rows << QStringList{QString::number(entry.id), TimeText(entry), entry.frontEnd, entry.osUser, entry.mac,
                                    entry.ip, OutcomeText(entry), DiffText(Diffs(ChangedFields(entry.held, entry.sent)))};
            Out(format == QLatin1String("csv") ? CsvText(header, rows) : TableText(header, rows));
        }
        // The summary goes out after the rows and gives how many entries were listed and the
        // journal file they came from.
        Summarise(QStringLiteral("%1 writes in %2").arg(entries.size()).arg(journal->Path()), false);
        return kExitOk;
    }

    // Shows one entry in full. An id the journal does not hold is treated as a usage error.
    int ShowEntry(const Journal &journal, qint64 id, const QString &format) const
    {
        const std::optional<JournalEntry> entry = journal.Entry(id);
        if (!entry)
            throw UsageError(QStringLiteral("%1 holds no entry %2").arg(journal.Path()).arg(id));
        // In JSON the entry also carries both images decoded field by field, under held and sent.
        if (format == QLatin1String("json")) {
            QJsonObject object = EntryObject(*entry);
            object.insert(QStringLiteral("held"), ImageObject(entry->held));
            object.insert(QStringLiteral("sent"), ImageObject(entry->sent));
            Out(QString::fromUtf8(QJsonDocument(object).toJson()));
            return kExitOk;
        }
        // For table and CSV output the entry becomes key and value rows: first who, where and how
        // the write went, then one row per settable field.
        QList<QStringList> rows{
            {QStringLiteral("id"), QString::number(entry->id)},
            {QStringLiteral("time"), TimeText(*entry)},
            {QStringLiteral("front-end"), entry->frontEnd},
            {QStringLiteral("user"), entry->osUser},
            {QStringLiteral("host"), entry->host},
            {QStringLiteral("mac"), entry->mac},
            {QStringLiteral("ip"), entry->ip},
            {QStringLiteral("port"), QString::number(entry->port)},
            {QStringLiteral("outcome"), entry->outcome},
            {QStringLiteral("stage"), entry->stage},
            {QStringLiteral("error"), entry->error},
        };
        // Both images are decoded once, and each field's text is then read back from them. An
        // equal pair is shown once; a differing pair shows as, for example, "502 -> 503".
        const QJsonObject held = ImageObject(entry->held), sent = ImageObject(entry->sent);
        for (const FieldRow *row : SettableFields()) {
            const QString name = QLatin1String(row->name);
            const QString before = held.value(name).toString(), after = sent.value(name).toString();
            rows << QStringList{name, before == after ? before : QStringLiteral("%1 -> %2").arg(before, after)};
        }
        Out(format == QLatin1String("csv") ? CsvText({QStringLiteral("key"), QStringLiteral("value")}, rows)
                                           : TableText({QStringLiteral("key"), QStringLiteral("value")}, rows));
        return kExitOk;
    }
};

} // namespace

// The factory hands out a fresh History command, kept private to this file.
std::unique_ptr<Command> HistoryCommand() { return std::make_unique<History>(); }
