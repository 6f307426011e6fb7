#pragma once

#include <QString>

// Uploads the file to the modem in binary mode with the system's TFTP client and returns the
// client's exit code, or -1 when it cannot be started (or did not end normally). Window events keep
// running while the client works.
int RunTftpUpload(const QString &address, const QString &path);
