#pragma once

#include <QString>
#include <optional>

// The password for the login: from the file's first line when a file is named ("-" for standard
// input), else from the environment variable TOLMAR_PASSWORD, else asked for on the terminal without
// echo (an interrupt while asking puts the echo back). The variable is removed from this process's
// environment either way, so that no child inherits it. Raises UsageError when there is none.
QString TakePassword(const std::optional<QString> &passwordFile);

// The password in the file's first line ("-" for standard input), as for the login.
QString PasswordFromFile(const QString &path);
