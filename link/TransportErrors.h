#pragma once

#include "Errors.h"

// The modems' tooling reports socket errors with the Windows Sockets numbers and texts; this maps
// the Linux errno values onto them.
int SocketErrorNumber(int posixErrno);
QString SocketErrorText(int socketErrorNumber);

// "Socket Error # %d\r\n%s" for the errno.
TransportError SocketError(int posixErrno);

inline constexpr int kHostNotFound = 11001;
