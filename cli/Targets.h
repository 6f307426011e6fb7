#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A modem as the operator names it on the command line or in a file.
struct Target {
    QString text;
    bool mac = false;
    QString key; // "00:1A:2B:3C:4D:5E" (as MacListText writes it) or "10.0.0.5"
};

// A MAC address (colons or dashes) or a dotted IPv4 address; raises UsageError for anything else.
Target ParseTarget(const QString &text);

// Four numbers 0-255 of one to three decimal digits, joined by dots, without their leading zeros
// ("010.0.0.5" is "10.0.0.5"); nothing for any other text.
std::optional<QString> DottedAddress(const QString &text);

// The modems a command works on: those named, or every modem that answers (all).
struct Selection {
    QList<Target> targets;
    bool all = false;
};

// The targets as given, an argument "@FILE" standing for the MAC or IP addresses in the file (one
// a line, "#" starting a comment), as --failed-to writes them; raises UsageError for a file that
// cannot be read, and for a line that names no modem, by file and line.
QStringList ExpandTargetFiles(const QStringList &texts);

// The targets as given (with their files expanded), or all; raises UsageError for both or neither, and for a bad target.
Selection ParseSelection(const QStringList &texts, bool all);
