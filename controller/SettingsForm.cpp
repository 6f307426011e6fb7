/*
 * Moves settings between the window and SettingsValues along the kFieldControls table. Both
 * directions handle three cases: the protocol combo box goes through its code, flag fields through
 * radio buttons, and every other field as edit text.
 */
#include "SettingsForm.h"

#include "FieldControls.h"

SettingsValues ReadSettingsForm(const ModemView &view)
{
    SettingsValues values;
    for (const FieldControl &entry : kFieldControls) {
        QString value;
        if (entry.field == Field::ProtocolCode)
            value = QString::number(ProtocolCodeOfIndex(view.ProtocolIndex()));
        else if (RowOf(entry.field).encoding == FieldEncoding::Flag)
            value = view.IsChecked(entry.control) ? QStringLiteral("1") : QStringLiteral("0");
        else
            value = view.Text(entry.control);
        values.Set(entry.field, value);
    }
    return values;
}

void ShowSettingsForm(ModemView &view, const SettingsValues &values)
{
    for (const FieldControl &entry : kFieldControls) {
        if (!values.Has(entry.field))
            continue;
        const QString value = values.Value(entry.field);
        if (entry.field == Field::ProtocolCode)
            view.SetProtocolIndex(ProtocolIndexOfCode(static_cast<uint8_t>(value.toUInt())));
        else if (RowOf(entry.field).encoding == FieldEncoding::Flag)
            view.SetChecked(value == QLatin1String("1") ? entry.control : FlagOffButton(entry.control), true);
        else
            view.SetText(entry.control, value);
    }
}
