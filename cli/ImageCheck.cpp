/*
 * Builds the bytes a write sends, walking kFields in image order and appending one field at a
 * time. Login fields are encoded from the login the tool used. Fields no change names, or whose
 * change HoldsAlready finds in the modem, keep the modem's bytes. Any other named field takes the
 * change's bytes and records a FieldDiff. A refused value raises an error before anything is sent.
 */
#include "ImageCheck.h"

#include <algorithm>

namespace {

QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

FieldDiff CredentialsDiff(const QString &user, const QString &newUser, bool newPassword)
{
    // A static stand-alone row named "credentials" lets the login change be listed among the field
    // diffs.
    static const FieldRow credentials{Field::User, 0, FieldEncoding::Text, FieldShape::Text, FieldSource::Login, 0,
                                      "credentials"};
    return {&credentials, user, newPassword ? newUser + QStringLiteral(" (new password)") : newUser, true};
}

WriteImage BuildWriteImage(const recEthModem &modem, const QString &user, const QString &password,
                           const QList<FieldChange> &changes, bool refuseValues)
{
    WriteImage out;
    const SettingsValues shown = ShownSettings(modem);
    for (const FieldRow &row : kFields) {
        if (row.source == FieldSource::Login) {
            out.image += EncodeField(row, row.field == Field::User ? user : password, CodecPolicy::Change);
            continue;
        }
        const QByteArray held = ModemBytes(row, modem);
        const auto named = std::find_if(changes.begin(), changes.end(), [&](const FieldChange &c) { return c.row == &row; });
        if (named == changes.end() || HoldsAlready(*named, modem)) {
            out.image += held;
            continue;
        }
        if (refuseValues && !named->refusal.isEmpty())
            throw ToolError(QStringLiteral("%1, and the modem holds %2").arg(named->refusal, shown.Value(row.field)));
        out.image += named->bytes;
        FieldDiff diff{&row, shown.Value(row.field), named->value, true};
        // When the texts read the same but the bytes differ, both sides get their bytes in
        // uppercase hex, such as "(01)" against "(02)", so the difference stays visible.
        if (diff.before == diff.after) {
            diff.before += QStringLiteral(" (%1)").arg(Hex(held));
            diff.after += QStringLiteral(" (%1)").arg(Hex(named->bytes));
        }
        out.diffs << diff;
    }
    // The appended field widths must add up to the whole image length.
    Q_ASSERT(out.image.size() == kImageLength);
    return out;
}

bool HoldsAlready(const FieldChange &change, const recEthModem &modem)
{
    const QByteArray held = HeldBytes(change.row->field, modem);
    // A flag named on, as the window sets it, leaves any byte but 0 as the modem holds it.
    if (change.row->encoding == FieldEncoding::Flag && change.bytes == QByteArray(1, '\x01'))
        return held != QByteArray(1, '\0');
    return change.bytes == held;
}
