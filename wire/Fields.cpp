/*
 * Linear scans of the field table by command-line name, and of the known protocol codes for one
 * code.
 */
#include "Fields.h"

const FieldRow *FindField(const QString &name)
{
    for (const FieldRow &row : kFields)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

bool KnownProtocolCode(uint8_t code)
{
    for (uint8_t known : kProtocolCodes)
        if (known == code)
            return true;
    return false;
}
