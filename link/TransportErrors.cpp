/*
 * Maps Linux errno values onto the Windows Sockets error numbers and texts, and builds the "Socket
 * Error # n\r\ntext" transport errors from them. SocketErrorNumber and SocketErrorText both scan
 * one table, one by errno and one by number. SocketError chains the two and falls back to the
 * system's own text for an errno the table does not know.
 */
#include "TransportErrors.h"

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// One row: a Linux errno, the number it is reported as, and the text for that number.
struct Entry {
    int posix;
    int number;
    const char *text;
};

// Scanned from the top and the first match wins. On Linux EAGAIN has the same value as
// EWOULDBLOCK, so it also maps to 10035.
const Entry kTable[] = {
    {EINTR, 10004, "Interrupted system call."},
    {EBADF, 10009, "Bad file number."},
    {EACCES, 10013, "Access denied."},
    {EFAULT, 10014, "Bad address."},
    {EINVAL, 10022, "Invalid argument."},
    {EMFILE, 10024, "Too many open files."},
    {EWOULDBLOCK, 10035, "Operation would block. "},
    {EINPROGRESS, 10036, "Operation now in progress."},
    {EALREADY, 10037, "Operation already in progress."},
    {ENOTSOCK, 10038, "Socket operation on non-socket."},
    {EDESTADDRREQ, 10039, "Destination address required."},
    {EMSGSIZE, 10040, "Message too long."},
    {EPROTOTYPE, 10041, "Protocol wrong type for socket."},
    {ENOPROTOOPT, 10042, "Bad protocol option."},
    {EPROTONOSUPPORT, 10043, "Protocol not supported."},
    {ESOCKTNOSUPPORT, 10044, "Socket type not supported."},
    {EOPNOTSUPP, 10045, "Operation not supported on socket."},
    {EPFNOSUPPORT, 10046, "Protocol family not supported."},
    {EAFNOSUPPORT, 10047, "Address family not supported by protocol family."},
    {EADDRINUSE, 10048, "Address already in use."},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
    {ENETDOWN, 10050, "Network is down."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ENETRESET, 10052, "Net dropped connection or reset."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    {ENOBUFS, 10055, "No buffer space available."},
    {EISCONN, 10056, "Socket is already connected."},
    {ENOTCONN, 10057, "Socket is not connected."},
    {ESHUTDOWN, 10058, "Cannot send or receive after socket is closed."},
    {ETOOMANYREFS, 10059, "Too many references, cannot splice."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNREFUSED, 10061, "Connection refused."},
    {ELOOP, 10062, "Too many levels of symbolic links."},
    {ENAMETOOLONG, 10063, "File name too long."},
    {EHOSTDOWN, 10064, "Host is down."},
    {EHOSTUNREACH, 10065, "No route to host."},
    {ENOTEMPTY, 10066, "Directory not empty"},
};

} // namespace

int SocketErrorNumber(int posixErrno)
{
    // EPIPE has no row of its own, so it is checked before the scan.
    if (posixErrno == EPIPE)
        return 10058; // writing after the peer shut the connection down
    for (const Entry &e : kTable)
        if (e.posix == posixErrno)
            return e.number;
    // An unmapped errno passes through unchanged, e.g. ENOENT gives 2. SocketError tells such a
    // value apart by comparing the result with its input.
    return posixErrno;
}

QString SocketErrorText(int number)
{
    if (number == kHostNotFound)
        return QStringLiteral("Host not found.");
    for (const Entry &e : kTable)
        if (e.number == number)
            return QString::fromLatin1(e.text);
    // An unknown number gives an empty text, and SocketError relies on that to choose its
    // fallback.
    return QString();
}

TransportError SocketError(int posixErrno)
{
    const int number = SocketErrorNumber(posixErrno);
    QString text = SocketErrorText(number);
    // Every mapped number has a text, so the strerror fallback applies only to errnos that passed
    // through unmapped. For example, ENOENT becomes "Socket Error # 2\r\n" followed by the
    // system's text for it.
    if (text.isEmpty() && number == posixErrno)
        text = QString::fromLocal8Bit(std::strerror(posixErrno)); // an errno the table has no row for
    return TransportError(QStringLiteral("Socket Error # %1\r\n%2").arg(number).arg(text));
}
