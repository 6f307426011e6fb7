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
    // The base directory specification takes only an absolute path.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tolmar/journal.sqlite");
}
