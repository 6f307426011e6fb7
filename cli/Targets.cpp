#include "Targets.h"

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
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList numbers;
    for (int i = 1; i <= 4; ++i) {
        const uint number = match.captured(i).toUInt();
        if (number > 255)
            return std::nullopt;
        numbers << QString::number(number);
    }
    return numbers.join(QLatin1Char('.'));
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
            const QString target = line.section(QLatin1Char('#'), 0, 0).trimmed();
            if (target.isEmpty())
                continue;
            try {
                ParseTarget(target);
            } catch (const UsageError &error) {
                throw UsageError(QStringLiteral("%1:%2: %3").arg(file.fileName()).arg(lineNumber).arg(error.message()));
            }
            expanded << target;
        }
        if (expanded.size() == before)
            throw UsageError(QStringLiteral("%1 lists no modem").arg(file.fileName()));
    }
    return expanded;
}

Selection ParseSelection(const QStringList &given, bool all)
{
    const QStringList texts = ExpandTargetFiles(given);
    if (all == !texts.isEmpty())
        throw UsageError(all ? QStringLiteral("give either targets or --all, not both")
                             : QStringLiteral("no target: give MAC or IP addresses, or --all"));
    Selection selection{{}, all};
    for (const QString &text : texts)
        selection.targets << ParseTarget(text);
    return selection;
}
