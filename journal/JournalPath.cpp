#include "JournalPath.h"

#include <QDir>

QString JournalPath(const QString &given)
{
    if (!given.isEmpty())
        return given;
    const QString chosen = qEnvironmentVariable("TOLMAR_JOURNAL");
    if (!chosen.isEmpty())
        return chosen;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as every desktop program ignores it.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tolmar/journal.sqlite");
}
