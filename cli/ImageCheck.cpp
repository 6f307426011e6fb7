#include "ImageCheck.h"

#include <algorithm>

namespace {

QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

QList<FieldDiff> ImageDiffs(const QByteArray &image, const SettingsValues &values, const recEthModem &modem,
                           const QList<FieldChange> &changes)
{
    QList<FieldDiff> diffs;
    const SettingsValues held = SettingsOf(modem);
    for (const FieldRow &row : kFields) {
        if (row.source == FieldSource::Login)
            continue;
        const QByteArray before = HeldBytes(row.field, modem);
        const QByteArray written = image.mid(OffsetOf(row.field), row.width);
        if (before == written)
            continue;
        FieldDiff diff{&row, held.Value(row.field), values.Value(row.field), false};
        if (diff.before == diff.after) { // a flag of 2 written as 1, say
            diff.before += QStringLiteral(" (%1)").arg(Hex(before));
            diff.after += QStringLiteral(" (%1)").arg(Hex(written));
        }
        diff.named = std::any_of(changes.begin(), changes.end(), [&](const FieldChange &c) { return c.row == &row; });
        diffs << diff;
    }
    return diffs;
}
