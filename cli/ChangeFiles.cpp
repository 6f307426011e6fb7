#include "ChangeFiles.h"

#include "Targets.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace {

// One value of a JSON object of fields as the text a --set would give.
FieldChange JsonChange(const QString &where, const QString &name, const QJsonValue &value)
{
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() == std::floor(value.toDouble()))
        text = QString::number(value.toDouble(), 'f', 0);
    else
        throw UsageError(QStringLiteral("%1: the value of '%2' is not a text, a whole number or true/false").arg(where, name));
    try {
        return CheckedChange(name, text);
    } catch (const UsageError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
    }
}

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
    if (error.error != QJsonParseError::NoError)
        throw UsageError(QStringLiteral("%1: not valid JSON at byte %2: %3").arg(path).arg(error.offset).arg(error.errorString()));
    return document;
}

// field=value lines, optionally in [MAC] sections.
ChangeFile IniChanges(const QString &path, const QByteArray &content)
{
    ChangeFile file;
    QString section; // the MAC of the section being read
    int lineNumber = 0;
    for (const QString &raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        ++lineNumber;
        const QString line = raw.trimmed();
        const QString where = QStringLiteral("%1:%2").arg(path).arg(lineNumber);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        try {
            if (line.startsWith(QLatin1Char('['))) {
                const Target target = ParseTarget(line.mid(1, line.endsWith(QLatin1Char(']')) ? line.size() - 2 : -1));
                if (!target.mac)
                    throw UsageError(QStringLiteral("a section is named by its modem's MAC address"));
                if (!file.changes.isEmpty())
                    throw UsageError(QStringLiteral("field lines before the first [MAC] section would go to every "
                                                    "modem; for values over a fleet, use tolmar apply with a profile"));
                if (file.sections.contains(target.key))
                    throw UsageError(QStringLiteral("a second section for %1").arg(target.key));
                section = target.key;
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
            throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
        }
    }
    for (auto it = file.sections.begin(); it != file.sections.end(); ++it)
        if (it.value().isEmpty())
            throw UsageError(QStringLiteral("%1: the section of %2 changes nothing").arg(path, it.key()));
    return file;
}

} // namespace

QList<FieldChange> JsonChanges(const QString &where, const QJsonValue &value)
{
    if (!value.isObject())
        throw UsageError(QStringLiteral("%1: not an object of fields").arg(where));
    QList<FieldChange> changes;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != QLatin1String("mac")) // as read prints it; the MAC address is not a setting
            changes << JsonChange(where, it.key(), it.value());
    return changes;
}

ChangeFile ReadChangeFile(const QString &path)
{
    const QByteArray content = FileContent(path);
    const QByteArray trimmed = content.trimmed();
    // A JSON object, or anything JSON at all (an array is refused as not an object); a section
    // header of an INI file is not JSON.
    if (trimmed.startsWith('{') || (trimmed.startsWith('[') && !QJsonDocument::fromJson(trimmed).isNull())) {
        const QJsonDocument document = Json(path, content);
        return {JsonChanges(path, document.isObject() ? QJsonValue(document.object()) : QJsonValue()), {}};
    }
    return IniChanges(path, content);
}

Profile ReadProfile(const QString &path)
{
    const QJsonDocument document = Json(path, FileContent(path));
    if (!document.isObject())
        throw UsageError(QStringLiteral("%1: a profile is a JSON object with \"defaults\" and \"modems\"").arg(path));
    const QJsonObject root = document.object();
    Profile profile;
    std::optional<bool> all;
    std::optional<bool> listedOnly;
    const auto flag = [&](const QString &key, const QJsonValue &value) {
        if (!value.isBool())
            throw UsageError(QStringLiteral("%1: \"%2\" is true or false").arg(path, key));
        return value.toBool();
    };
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
            for (auto m = modems.begin(); m != modems.end(); ++m) {
                const Target target = ParseTarget(m.key());
                if (!target.mac)
                    throw UsageError(QStringLiteral("%1: modems: '%2' is not a MAC address").arg(path, m.key()));
                profile.perModem.insert(target.key, JsonChanges(path + QStringLiteral(": ") + m.key(), m.value()));
            }
        } else {
            throw UsageError(QStringLiteral("%1: unknown key '%2' (defaults, modems, all, listed-only)").arg(path, it.key()));
        }
    }
    if (all && listedOnly && *all == *listedOnly)
        throw UsageError(QStringLiteral("%1: \"all\" and \"listed-only\" contradict each other").arg(path));
    profile.all = all.value_or(listedOnly ? !*listedOnly : false);
    if (profile.defaults.isEmpty() && profile.perModem.isEmpty())
        throw UsageError(QStringLiteral("%1: the profile changes nothing").arg(path));
    return profile;
}
