/*
 * Starts the TFTP client with forwarded output and no input. It then pump-waits in 100 ms slices
 * until the process is no longer running.
 */
#include "TftpUpload.h"

#include "PumpWait.h"
#include "TftpCommand.h"

#include <QProcess>

int RunTftpUpload(const QString &address, const QString &path)
{
    const TftpCommand command = MakeTftpCommand(address, path);
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setStandardInputFile(QProcess::nullDevice());
    client.start(command.program, command.arguments);
    if (!client.waitForStarted())
        return -1;
    while (client.state() != QProcess::NotRunning)
        PumpWait(100);
    // A crash gives -1, whatever exit code the process reported.
    if (client.exitStatus() != QProcess::NormalExit)
        return -1;
    return client.exitCode();
}
