#include "ImageCheck.h"

#include <algorithm>

namespace {

QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

QByteArray ModemBytes(const FieldRow &row, const recEthModem &modem)
{
    if (row.field == Field::DomainName && !modem.DomainName.isEmpty())
        return PadField(modem.DomainName.left(row.width), row.width, '\0');
    return HeldBytes(row.field, modem);
}

FieldDiff CredentialsDiff(const QString &user, const QString &newUser, bool newPassword)
{
    static const FieldRow credentials{Field::User, 0, FieldEncoding::Text, FieldShape::Text, FieldSource::Login, 0,
                                      "credentials"};
    return {&credentials, user, newPassword ? newUser + QStringLiteral(" (new password)") : newUser, true};
}

WriteImage BuildWriteImage(const recEthModem &modem, const QString &user, const QString &password,
                           const QList<FieldChange> &changes)
{
    WriteImage out;
    const SettingsValues shown = ShownSettings(modem);
    const SettingsValues asWindow = SettingsOf(modem); // a flag set: "1" for any byte but 0
    for (const FieldRow &row : kFields) {
        if (row.source == FieldSource::Login) {
            out.image += EncodedField(row, row.field == Field::User ? user : password);
            continue;
        }
        const QByteArray held = ModemBytes(row, modem);
        const auto named = std::find_if(changes.begin(), changes.end(), [&](const FieldChange &c) { return c.row == &row; });
        if (named == changes.end() || named->value == shown.Value(row.field) || named->value == asWindow.Value(row.field)) {
            out.image += held;
            continue;
        }
        const QByteArray written = EncodedField(row, named->value);
        out.image += written;
        if (written == held)
            continue;
        FieldDiff diff{&row, shown.Value(row.field), named->value, true};
        if (diff.before == diff.after) {
            diff.before += QStringLiteral(" (%1)").arg(Hex(held));
            diff.after += QStringLiteral(" (%1)").arg(Hex(written));
        }
        out.diffs << diff;
    }
    Q_ASSERT(out.image.size() == kImageLength);
    return out;
}
