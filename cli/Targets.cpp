#include "Targets.h"

#include "UsageError.h"

#include <QRegularExpression>
#include <QStringList>

Target ParseTarget(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
    if (mac.match(text).hasMatch())
        return {text, true, QString(text).replace(QLatin1Char('-'), QLatin1Char(':')).toUpper()};
    const QStringList parts = text.split(QLatin1Char('.'));
    bool dotted = parts.size() == 4;
    for (const QString &part : parts) {
        bool ok = false;
        dotted = dotted && !part.isEmpty() && part.size() <= 3 && part.toUInt(&ok) <= 255 && ok;
    }
    if (!dotted)
        throw UsageError(QStringLiteral("'%1' is neither a MAC address nor an IPv4 address").arg(text));
    QStringList numbers;
    for (const QString &part : parts)
        numbers << QString::number(part.toUInt());
    return {text, false, numbers.join(QLatin1Char('.'))};
}

Selection ParseSelection(const QStringList &texts, bool all)
{
    if (all == !texts.isEmpty())
        throw UsageError(all ? QStringLiteral("give either targets or --all, not both")
                             : QStringLiteral("no target: give MAC or IP addresses, or --all"));
    Selection selection{{}, all};
    for (const QString &text : texts)
        selection.targets << ParseTarget(text);
    return selection;
}
