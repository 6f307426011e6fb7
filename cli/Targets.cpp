/*
 * Turns the operator's target arguments into the modems a command works on. ParseSelection expands
 * "@FILE" arguments with ExpandTargetFiles, then parses each text with ParseTarget. ParseTarget
 * keeps a MAC address with colons in upper case, and an IPv4 address in the form DottedAddress
 * gives it. Every rejection is a UsageError.
 */
#include "Targets.h"

#include "FieldCodec.h"
#include "UsageError.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

Target ParseTarget(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
    if (mac.match(text).hasMatch())
        return {text, true, QString(text).replace(QLatin1Char('-'), QLatin1Char(':')).toUpper()};
    const std::optional<QString> address = DottedAddress(text);
    if (!address)
        throw UsageError(QStringLiteral("'%1' is neither a MAC address nor an IPv4 address").arg(text));
    return {text, false, *address};
}

std::optional<QString> DottedAddress(const QString &text)
{
    // The address fields' own rule: an address with leading zeros is the same address.
    const FieldRow &address = RowOf(Field::IP);
    try {
        // A round trip through the IP field's codec; a FieldError from either step means the text
        // is no address.
        return DecodeField(address, EncodeField(address, text, CodecPolicy::Held), CodecPolicy::Held);
    } catch (const FieldError &) {
        return std::nullopt;
    }
}

QStringList ExpandTargetFiles(const QStringList &texts)
{
    QStringList expanded;
    for (const QString &text : texts) {
        if (!text.startsWith(QLatin1Char('@'))) {
            expanded << text;
            continue;
        }
        QFile file(text.mid(1));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw UsageError(QStringLiteral("cannot read the targets of %1: %2").arg(text, file.errorString()));
        const qsizetype before = expanded.size();
        int lineNumber = 0;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            ++lineNumber;
            // The part before any '#' counts, trimmed; lines that are blank or only a comment are
            // skipped but still counted, so reported line numbers match the file.
            const QString target = line.section(QLatin1Char('#'), 0, 0).trimmed();
            if (target.isEmpty())
                continue;
            try {
                // Parsed only to check it, so that an error names the file and line.
                ParseTarget(target);
            } catch (const UsageError &error) {
                throw UsageError(QStringLiteral("%1:%2: %3").arg(file.fileName()).arg(lineNumber).arg(error.message()));
            }
            expanded << target;
        }
        // A file of only comments and blank lines is refused.
        if (expanded.size() == before)
            throw UsageError(QStringLiteral("%1 lists no modem").arg(file.fileName()));
    }
    return expanded;
}

Selection ParseSelection(const QStringList &given, bool all)
{
    const QStringList texts = ExpandTargetFiles(given);
    // True both for --all with targets and for neither, e.g. all=false with no texts.
    if (all == !texts.isEmpty())
        throw UsageError(all ? QStringLiteral("give either targets or --all, not both")
                             : QStringLiteral("no target: give MAC or IP addresses, or --all"));
    Selection selection{{}, all};
    for (const QString &text : texts)
        selection.targets << ParseTarget(text);
    return selection;
}
