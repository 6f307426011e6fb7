#pragma once

#include <QString>

// Where the journal is: the path given (--journal), else the environment's TOLMAR_JOURNAL, else
// $XDG_STATE_HOME/tolmar/journal.sqlite ($HOME/.local/state when XDG_STATE_HOME is unset).
QString JournalPath(const QString &given = QString());
