#include "SettingsFields.h"

namespace {
constexpr std::array<std::pair<int, uint8_t>, 3> kProtocols{{{1, 4}, {2, 6}, {3, 7}}};
constexpr uint8_t kDefaultProtocolCode = 6;
} // namespace

int ProtocolIndexOfCode(uint8_t code)
{
    for (const auto &[index, known] : kProtocols)
        if (known == code)
            return index;
    return -1;
}

uint8_t ProtocolCodeOfIndex(int index)
{
    for (const auto &[known, code] : kProtocols)
        if (known == index)
            return code;
    return kDefaultProtocolCode;
}

QString SerialNumberText(const std::array<uint8_t, 4> &serial)
{
    // The write reads the first two characters as the first byte, so it always gets two digits.
    QString text = QStringLiteral("%1").arg(serial[0], 2, 10, QLatin1Char('0'));
    for (int k = 1; k < 4; ++k)
        text += QStringLiteral("%1").arg(serial[k], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}
