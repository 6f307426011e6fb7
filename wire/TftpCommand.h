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
