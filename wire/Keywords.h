#pragma once

#include <QByteArray>

// The keywords of the modem protocol, each written once.
namespace Keyword {

// UDP, port 1460 and back to 5001
inline const QByteArray kSearchRequest("FIND");
inline const QByteArray kDiscoveryReply("IMIN");
inline const QByteArray kAuthorizationRequest("SETT");
inline const QByteArray kAuthorizationAnswer("SETC");

// TCP replies, decoded
inline const QByteArray kLoginAccepted("PACCGAR");
inline const QByteArray kLoginRefused("PERROR");
inline const QByteArray kReadReply("RMEM");
inline const QByteArray kStored("WSUCCES");
inline const QByteArray kWriteError("R/W_ERROR");
inline const QByteArray kCommitted("RESETOK");
inline const QByteArray kRebooting("REBOOT");
// Status lines of the modem's GPRS channel: not replies, not even decoded.
inline const QByteArray kGprsStatus("GPRS");

// TCP commands
inline constexpr char kLoginLetter = 'P';
inline constexpr char kReadLetter = 'R';
inline constexpr char kWriteLetter = 'W';
inline constexpr char kBootLetter = 'B';
inline const QByteArray kCommit("S");

} // namespace Keyword
