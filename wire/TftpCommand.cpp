#include "TftpCommand.h"

#include <QFileInfo>

TftpCommand MakeTftpCommand(const QString &address, const QString &path)
{
#ifdef Q_OS_WIN
    // The Windows client: binary mode, the path quoted so it may hold spaces.
    return {QStringLiteral("tftp"), {QStringLiteral("-i"), address, QStringLiteral("put"), path}};
#else
    // tftp-hpa exits 0 even when an upload fails, so atftp is used: it uploads in octet mode and
    // exits non-zero on every failure. The remote name is the file's own name.
    return {QStringLiteral("atftp"),
            {QStringLiteral("--put"), QStringLiteral("--local-file"), path, QStringLiteral("--remote-file"),
             QFileInfo(path).fileName(), address}};
#endif
}
