/*
 * Turns the operator's change files and profiles into field changes: either one list for every
 * target, or lists keyed by each modem's normalised MAC. ReadChangeFile and ReadProfile read the
 * whole file, pick JSON, INI or CSV by extension or content (KindOf), and hand the bytes to a
 * parser. Every value passes through CheckedChange, and every error is rethrown as a UsageError
 * prefixed with the path plus a line, row, item or MAC. ListedModems is shared by the CSV,
 * JSON-array and profile "modems" paths to refuse a MAC listed twice. FolderModems merges one JSON
 * array per file and also refuses a MAC that appears in two files.
 */
#include "ChangeFiles.h"

#include "Console.h"

#include "Targets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace {

// One value of a JSON object of fields as the text a --set would give. true and false are flags,
// never numbers.
FieldChange JsonChange(const QString &where, const QString &name, const QJsonValue &value)
{
    // row is null for an unknown name. A bool is then still turned into 1 or 0, so the
    // unknown-field error comes from CheckedChange rather than the flags-only message below.
    const FieldRow *row = FindField(name);
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool() && (!row || row->shape == FieldShape::Flag))
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() == std::floor(value.toDouble()))
        text = QString::number(value.toDouble(), 'f', 0);
    else if (value.isBool())
        throw UsageError(QStringLiteral("%1: %2: %3 is not a value of this field; true and false are only for the "
                                        "flags (dhcp, dns)")
                             .arg(where, name, value.toBool() ? QStringLiteral("true") : QStringLiteral("false")));
    else
        throw UsageError(QStringLiteral("%1: the value of '%2' is not a text, a whole number or true/false").arg(where, name));
    // The message is rethrown with `where` in front, so it names the file and item, not just the
    // field.
    try {
        return CheckedChange(name, text);
    } catch (const UsageError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
    }
}

// Reads the whole file into memory. If it cannot be opened, the result is a UsageError carrying
// the path and the system's error text.
QByteArray FileContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

QJsonDocument Json(const QString &path, const QByteArray &content)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    // error.offset counts bytes into the content, so the message points at the byte where parsing
    // stopped.
    if (error.error != QJsonParseError::NoError)
        throw UsageError(QStringLiteral("%1: not valid JSON at byte %2: %3").arg(path).arg(error.offset).arg(error.errorString()));
    return document;
}

// field=value lines, optionally in [MAC] sections.
ChangeFile IniChanges(const QString &path, const QByteArray &content)
{
    // A file is either plain field=value lines for every target or a set of [MAC] sections, never
    // both. Field lines seen before a header make that header an error. Field lines after a header
    // go to the latest section, because nothing resets `section`.
    ChangeFile file;
    QString section; // the MAC of the section being read
    // Used only to quote the first header of a modem in the message about a second section.
    QMap<QString, QString> headers; // each section's header line, by MAC
    int lineNumber = 0;
    // Splits on '\n' only. trimmed() then removes the '\r' of CRLF line ends along with other
    // surrounding blanks.
    for (const QString &raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        ++lineNumber;
        const QString line = raw.trimmed();
        const QString where = QStringLiteral("%1:%2").arg(path).arg(lineNumber);
        // Only whole lines are comments. A '#' after a value stays part of that value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        try {
            if (line.startsWith(QLatin1Char('['))) {
                // Takes the text between the brackets. When there is no closing ']', mid(1, -1)
                // takes everything after '['. For example, "[00:11:22:33:44:55]" yields its 17
                // inner characters.
                const Target target = ParseTarget(line.mid(1, line.endsWith(QLatin1Char(']')) ? line.size() - 2 : -1));
                // ParseTarget may accept a target that has no MAC; such a target cannot head a
                // section.
                if (!target.mac)
                    throw UsageError(QStringLiteral("a section is named by its modem's MAC address"));
                if (!file.changes.isEmpty())
                    throw UsageError(QStringLiteral("field lines before the first [MAC] section would go to every "
                                                    "modem; for values over a fleet, use tolmar apply with a profile"));
                // Keys are normalised, so two spellings of one MAC collide here.
                if (file.sections.contains(target.key))
                    throw UsageError(QStringLiteral("a second section for %1: %2 and %3 name the same modem")
                                         .arg(target.key, headers.value(target.key), line));
                headers.insert(target.key, QStringLiteral("%1 (line %2)").arg(line).arg(lineNumber));
                section = target.key;
                // The section is stored empty at once, so a header with no field lines is caught
                // after the loop.
                file.sections.insert(section, {});
            } else if (line.startsWith(QLatin1String("mac="))) {
                // As read prints it; the MAC address is not a setting.
                if (!section.isEmpty() && ParseTarget(line.mid(4).trimmed()).key != section)
                    throw UsageError(QStringLiteral("'%1' in the section of %2").arg(line, section));
            } else if (section.isEmpty()) {
                file.changes << ParseChange(line);
            } else {
                file.sections[section] << ParseChange(line);
            }
        } catch (const UsageError &error) {
            // Every error raised while reading a line, including those from ParseTarget and
            // ParseChange, gets the "path:line: " prefix.
            throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
        }
    }
    try {
        // Duplicate fields are checked only once all lines are read, so this message carries the
        // path but no line number.
        CheckOneChangePerField(file.changes);
    } catch (const UsageError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(path, error.message()));
    }
    // Each section must change something and may set each field at most once. Its errors name the
    // section's MAC key.
    for (auto it = file.sections.begin(); it != file.sections.end(); ++it) {
        if (it.value().isEmpty())
            throw UsageError(QStringLiteral("%1: the section of %2 changes nothing").arg(path, it.key()));
        try {
            CheckOneChangePerField(it.value());
        } catch (const UsageError &error) {
            throw UsageError(QStringLiteral("%1: [%2]: %3").arg(path, it.key(), error.message()));
        }
    }
    return file;
}

// The cells of CSV rows: commas between cells, a cell in double quotes may hold commas, quotes
// (doubled) and line ends.
QList<QStringList> CsvRows(const QString &text)
{
    // A character-by-character state machine. `quoted` is true inside a quoted cell, where commas
    // and line ends are ordinary characters.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Set by a quote, a comma or any character. A line with no characters is dropped, while a line
    // of just "," or "" still makes a row.
    bool any = false; // the row has a character
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside quotes adds one quote and skips the second, so "a""b" gives
            // a"b.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                cell += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                cell += c;
        } else if (c == QLatin1Char('"')) {
            // A quote opens quoting even in the middle of a cell. For example, x"y,z" gives the
            // single cell xy,z.
            quoted = any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == QLatin1Char('\n')) {
            if (any || !cell.isEmpty())
                rows << (row << (cell.endsWith(QLatin1Char('\r')) ? cell.chopped(1) : cell));
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // If the text ends while a quote is still open, the cells read so far are discarded by the
    // throw.
    if (quoted)
        throw UsageError(QStringLiteral("a quoted cell has no end"));
    // This keeps the final row when the text does not end with a line end.
    if (any || !cell.isEmpty())
        rows << (row << cell);
    return rows;
}

// The key of a MAC address as a file spells it; raises UsageError naming `where` for anything else.
QString MacKey(const QString &where, const QString &mac)
{
    // ParseTarget's own message is swallowed. Text that is not a target, and a target without a
    // MAC, both get this one message naming `where` and the text as written.
    std::optional<Target> target;
    try {
        target = ParseTarget(mac);
    } catch (const UsageError &) {
    }
    if (!target || !target->mac)
        throw UsageError(QStringLiteral("%1: '%2' is not a MAC address").arg(where, mac));
    return target->key;
}

// The modems a file lists by MAC, each once: one MAC under two spellings is refused, naming both.
class ListedModems {
public:
    // The MAC is normalised first, so a duplicate is reported before any duplicate field in the
    // same entry. Nothing is stored when either check fails.
    void Add(const QString &where, const QString &mac, const QList<FieldChange> &changes)
    {
        const QString key = MacKey(where, mac);
        if (modems.contains(key))
            throw UsageError(QStringLiteral("%1: a second entry for %2: '%3' and '%4' name the same modem")
                                 .arg(where, key, spellings_.value(key), mac));
        try {
            CheckOneChangePerField(changes);
        } catch (const UsageError &error) {
            throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
        }
        spellings_.insert(key, mac);
        modems.insert(key, changes);
    }

    // The result the callers return, one list of changes per normalised MAC.
    QMap<QString, QList<FieldChange>> modems; // by MAC as MacListText writes it

private:
    // The first spelling seen for each key, kept only to quote it beside a later duplicate.
    QMap<QString, QString> spellings_;
};

// A header "mac" and field names, then a row per modem, as read --format csv prints them. An empty
// cell leaves its field alone, but empties a text field (the domain name).
QMap<QString, QList<FieldChange>> CsvModems(const QString &path, const QByteArray &content)
{
    QList<QStringList> rows;
    try {
        rows = CsvRows(QString::fromUtf8(content));
    } catch (const UsageError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(path, error.message()));
    }
    // The header is the first non-blank CSV row. Its first cell, trimmed, must be exactly "mac".
    if (rows.isEmpty() || rows.first().value(0).trimmed() != QLatin1String("mac"))
        throw UsageError(QStringLiteral("%1: a CSV profile starts with a header \"mac\" and field names").arg(path));
    const QStringList header = rows.takeFirst();
    ListedModems listed;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Rows are counted as CSV records, not file lines: the header is row 1 and r is
        // zero-based, so r = 0 is "row 2". Blank lines are not counted, and a quoted cell that
        // spans lines still counts as one row.
        const QString where = QStringLiteral("%1: row %2").arg(path).arg(r + 2);
        const QStringList &row = rows[r];
        // Every row must have exactly as many cells as the header, even where trailing cells are
        // empty.
        if (row.size() != header.size())
            throw UsageError(QStringLiteral("%1: %2 cells under a header of %3").arg(where).arg(row.size()).arg(header.size()));
        QList<FieldChange> changes;
        // Column 0 is the MAC, so fields start at 1. Header names are trimmed, but cell values are
        // passed as they are.
        for (qsizetype i = 1; i < header.size(); ++i) {
            const QString name = header[i].trimmed();
            const FieldRow *field = FindField(name);
            // An empty cell in a column with an unknown name is skipped too. Such a column raises
            // an error only in rows that give it a value.
            if (row[i].isEmpty() && !(field && field->shape == FieldShape::Text))
                continue;
            try {
                changes << CheckedChange(name, row[i]);
            } catch (const UsageError &error) {
                throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
            }
        }
        // A row whose cells are all empty still lists its modem, with no changes.
        listed.Add(where, row[0].trimmed(), changes);
    }
    if (listed.modems.isEmpty())
        throw UsageError(QStringLiteral("%1 lists no modem").arg(path));
    return listed.modems;
}

// A JSON array of modems, each an object with its "mac" and fields, as read --format json prints them.
QMap<QString, QList<FieldChange>> JsonModems(const QString &path, const QJsonArray &array)
{
    ListedModems listed;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isObject())
            throw UsageError(QStringLiteral("%1: not an object of fields (item %2)").arg(path).arg(i + 1));
        const QString mac = array[i].toObject().value(QStringLiteral("mac")).toString();
        // The item is named by its "mac" when it has one, otherwise by its 1-based position, for
        // example "item 3".
        const QString where = QStringLiteral("%1: %2").arg(path, mac.isEmpty() ? QStringLiteral("item %1").arg(i + 1) : mac);
        if (mac.isEmpty())
            throw UsageError(QStringLiteral("%1: no \"mac\"").arg(where));
        // A write's or rollback's result lists each change with its old value: those go back.
        const QJsonValue result = array[i].toObject().value(QStringLiteral("result"));
        const QJsonArray changes = array[i].toObject().value(QStringLiteral("changes")).toArray();
        // An item with "result" and a non-empty "changes" array is read as a write or rollback
        // result. Each change's "old" value, keyed by its "field", becomes the value to put back.
        // A field named twice keeps its later old value.
        if (!result.isUndefined() && !changes.isEmpty()) {
            QJsonObject old;
            for (const QJsonValue &change : changes)
                // A new login is never put back: the tool logs in with the one the modem holds.
                if (change[QStringLiteral("field")].toString() != QLatin1String("credentials"))
                    old.insert(change[QStringLiteral("field")].toString(), change[QStringLiteral("old")]);
            // The old values go through the same JsonChanges check as a plain object of fields.
            listed.Add(where, mac, JsonChanges(where, old));
            continue;
        }
        // A modem read could not read is listed with its result, and no settings to put back.
        if (!result.isUndefined()) {
            Console::Error(QStringLiteral("warning: %1 is left out: it was not read (%2)")
                               .arg(where, array[i].toObject().value(QStringLiteral("error")).toString(result.toString())));
            continue;
        }
        // A plain read item: all of its keys except "mac" become changes.
        listed.Add(where, mac, JsonChanges(where, array[i]));
    }
    if (listed.modems.isEmpty())
        throw UsageError(QStringLiteral("%1 lists no modem").arg(path));
    return listed.modems;
}

enum class FileKind { Json, Ini, Csv };

// By the name's extension, else by the content.
FileKind KindOf(const QString &path, const QByteArray &content)
{
    // The extension wins over the content and is compared case-insensitively, so .JSON counts as
    // JSON.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("json"))
        return FileKind::Json;
    if (suffix == QLatin1String("ini"))
        return FileKind::Ini;
    if (suffix == QLatin1String("csv"))
        return FileKind::Csv;
    const QByteArray trimmed = content.trimmed();
    // Only a header with no space after "mac" is recognised here. "mac ,ip" falls through to the
    // checks below.
    if (trimmed.startsWith("mac,"))
        return FileKind::Csv;
    // A section header of an INI file is not JSON.
    if (trimmed.startsWith('{') || (trimmed.startsWith('[') && !QJsonDocument::fromJson(trimmed).isNull()))
        return FileKind::Json;
    return FileKind::Ini;
}

} // namespace

QList<FieldChange> JsonChanges(const QString &where, const QJsonValue &value)
{
    // Any value that is not an object, including the undefined value ReadChangeFile passes for a
    // non-object document, is refused with `where` in the message.
    if (!value.isObject())
        throw UsageError(QStringLiteral("%1: not an object of fields").arg(where));
    QList<FieldChange> changes;
    const QJsonObject object = value.toObject();
    // QJsonObject iterates its keys in sorted order, so the changes come out ordered by field
    // name.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != QLatin1String("mac")) // as read prints it; the MAC address is not a setting
            changes << JsonChange(where, it.key(), it.value());
    return changes;
}

ChangeFile ReadChangeFile(const QString &path)
{
    const QByteArray content = FileContent(path);
    switch (KindOf(path, content)) {
    case FileKind::Csv:
        // A CSV file only ever gives per-modem sections, never changes for every target.
        return {{}, CsvModems(path, content)};
    case FileKind::Ini:
        return IniChanges(path, content);
    case FileKind::Json:
        break;
    }
    const QJsonDocument document = Json(path, content);
    if (document.isArray())
        return {{}, JsonModems(path, document.array())};
    // Anything that is not an array is passed on as an object, or as an undefined value so
    // JsonChanges raises the "not an object" error with the path.
    return {JsonChanges(path, document.isObject() ? QJsonValue(document.object()) : QJsonValue()), {}};
}

// A folder tolmar backup fills: a file DIR/<MAC>.json per modem, as read prints it.
QMap<QString, QList<FieldChange>> FolderModems(const QString &path)
{
    QMap<QString, QList<FieldChange>> modems;
    const QDir folder(path);
    // Reads only *.json files directly in the folder, sorted by name, with no subfolders. Each
    // must hold a JSON array.
    for (const QString &name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QString file = folder.filePath(name);
        const QJsonDocument document = Json(file, FileContent(file));
        if (!document.isArray())
            throw UsageError(QStringLiteral("%1: not a modem's settings as read prints them").arg(file));
        const QMap<QString, QList<FieldChange>> own = JsonModems(file, document.array());
        for (auto it = own.begin(); it != own.end(); ++it) {
            // A MAC found in two files is refused, naming the later file in name order.
            if (modems.contains(it.key()))
                throw UsageError(QStringLiteral("%1: %2 is in another file of %3 too").arg(file, it.key(), path));
            modems.insert(it.key(), it.value());
        }
    }
    if (modems.isEmpty())
        throw UsageError(QStringLiteral("%1 holds no modem's file (MAC.json, as tolmar backup writes them)").arg(path));
    return modems;
}

Profile ReadProfile(const QString &path)
{
    Profile profile;
    // Anything that is neither a folder nor CSV is parsed as JSON, so an INI file fails with a
    // JSON parse error.
    if (QFileInfo(path).isDir()) {
        profile.perModem = FolderModems(path);
        return profile;
    }
    const QByteArray content = FileContent(path);
    if (KindOf(path, content) == FileKind::Csv) {
        profile.perModem = CsvModems(path, content);
        return profile;
    }
    const QJsonDocument document = Json(path, content);
    // Array, CSV and folder profiles return with all = false and no defaults.
    if (document.isArray()) { // as read --format json prints a site
        profile.perModem = JsonModems(path, document.array());
        return profile;
    }
    if (!document.isObject())
        throw UsageError(QStringLiteral("%1: a profile is a JSON object with \"defaults\" and \"modems\", an array "
                                        "of modems as read prints them, or CSV").arg(path));
    const QJsonObject root = document.object();
    // These are optional so that a key left out can be told apart from one given as false.
    std::optional<bool> all;
    std::optional<bool> listedOnly;
    const auto flag = [&](const QString &key, const QJsonValue &value) {
        if (!value.isBool())
            throw UsageError(QStringLiteral("%1: \"%2\" is true or false").arg(path, key));
        return value.toBool();
    };
    // Keys are handled in sorted order. Any key other than the four listed is an error.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() == QLatin1String("defaults")) {
            profile.defaults = JsonChanges(path + QStringLiteral(": defaults"), it.value());
        } else if (it.key() == QLatin1String("all")) {
            all = flag(it.key(), it.value());
        } else if (it.key() == QLatin1String("listed-only")) {
            listedOnly = flag(it.key(), it.value());
        } else if (it.key() == QLatin1String("modems")) {
            if (!it.value().isObject())
                throw UsageError(QStringLiteral("%1: \"modems\" is an object of MAC addresses").arg(path));
            const QJsonObject modems = it.value().toObject();
            ListedModems listed;
            for (auto m = modems.begin(); m != modems.end(); ++m)
                listed.Add(path + QStringLiteral(": modems"), m.key(), JsonChanges(path + QStringLiteral(": ") + m.key(), m.value()));
            profile.perModem = listed.modems;
        } else {
            throw UsageError(QStringLiteral("%1: unknown key '%2' (defaults, modems, all, listed-only)").arg(path, it.key()));
        }
    }
    // The two keys agree only when they differ. {"all": true, "listed-only": true} and {"all":
    // false, "listed-only": false} both contradict.
    if (all && listedOnly && *all == *listedOnly)
        throw UsageError(QStringLiteral("%1: \"all\" and \"listed-only\" contradict each other").arg(path));
    // Uses "all" if given, else the opposite of "listed-only", else false. For example,
    // {"listed-only": false} alone gives all = true.
    profile.all = all.value_or(listedOnly ? !*listedOnly : false);
    if (profile.defaults.isEmpty() && profile.perModem.isEmpty())
        throw UsageError(QStringLiteral("%1: the profile changes nothing").arg(path));
    return profile;
}
