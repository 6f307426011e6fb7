#pragma once

#include <QString>
#include <QStringList>

// How the system's TFTP client is started for one upload: the program and its arguments, each
// passed as one argument, never through a shell.
struct TftpCommand {
    QString program;
    QStringList arguments;
};

TftpCommand MakeTftpCommand(const QString &address, const QString &path);

// Uploads the file to the modem in binary mode with the system's TFTP client and returns the
// client's exit code, or -1 when it cannot be started (or did not end normally). Window events keep
// running while the client works.
int RunTftpUpload(const QString &address, const QString &path);
