#pragma once

// tolmar's exit statuses, the same for every command, besides 128 + a signal's number (interrupted).
inline constexpr int kExitOk = 0;      // every modem succeeded
inline constexpr int kExitFailed = 1;  // a modem failed
inline constexpr int kExitUsage = 2;   // bad input: nothing was sent to any modem
inline constexpr int kExitNetwork = 3; // a local network failure: no route for the search, the port taken
