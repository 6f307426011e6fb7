/*
 * Maps protocol codes to combo box items: an item's index is its code's position in kProtocolCodes
 * plus one.
 */
#include "FieldControls.h"

int ProtocolIndexOfCode(uint8_t code)
{
    for (std::size_t i = 0; i < kProtocolCodes.size(); ++i)
        if (kProtocolCodes[i] == code)
            return static_cast<int>(i) + 1;
    // An unknown code selects no item.
    return -1;
}

uint8_t ProtocolCodeOfIndex(int index)
{
    if (index >= 1 && index <= static_cast<int>(kProtocolCodes.size()))
        return kProtocolCodes[static_cast<std::size_t>(index - 1)];
    // Anything out of range writes the row's empty value.
    return static_cast<uint8_t>(RowOf(Field::ProtocolCode).emptyValue);
}
