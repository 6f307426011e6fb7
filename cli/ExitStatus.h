#pragma once

// tolmar's exit statuses besides 0 (every modem succeeded) and 128 + a signal's number (interrupted).
inline constexpr int kExitFailed = 1; // a modem failed
inline constexpr int kExitUsage = 2;  // bad input: nothing was sent to any modem
