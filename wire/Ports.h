#pragma once

#include <QtGlobal>

// The modems listen for the search and the authorization request on UDP port 1460 and answer to
// port 5001 of the sender.
inline constexpr quint16 kToolUdpPort = 5001;
inline constexpr quint16 kModemUdpPort = 1460;
