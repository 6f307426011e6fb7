// tolmar: the command-line companion of the configurator, for many modems at once.
#include "Command.h"
#include "Suggest.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Printed for no command (exit status kExitUsage) or for --help, -h or a bare "help" (status 0).
const char kGeneralHelp[] = R"(Usage: tolmar COMMAND [options]
The command-line companion of tolmar-config: finds, reads, writes and updates Tolmar modems,
many at once.

Commands:
  discover   list the modems that answer the search
  read       log in to modems and print their settings
  write      change settings of modems
  apply      write a profile of settings to a fleet
  diff       show where modems differ from a profile
  firmware   upload firmware to modems
  history    list the writes the journal holds
  rollback   put back what modems held before a journaled write
  backup     keep each modem's settings in a file of its own

The password is taken from --password-file FILE, the environment variable TOLMAR_PASSWORD, or
asked for without echo on a terminal; never from the command line.
Every write is recorded in a journal first ($XDG_STATE_HOME/tolmar/journal.sqlite, TOLMAR_JOURNAL
or --journal PATH), without the login.
"tolmar help COMMAND" (or "tolmar COMMAND --help") describes each command; "tolmar --version"
prints the version.
)";

// Each modem worked on holds a socket of its own: take as many open files as the system allows.
void RaiseOpenFileLimit()
{
    // If getrlimit fails or the soft limit already equals the hard one, nothing changes; the soft
    // limit can rise to the hard limit without privilege.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Runs before any command creates sockets, so every modem's socket counts against the raised
    // limit.
    RaiseOpenFileLimit();
    QCoreApplication::setApplicationName(QStringLiteral("tolmar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLMAR_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    QString name = arguments.value(1);
    // Only the first argument is checked; in "tolmar read --version" the option is left to the
    // command's parser.
    if (name == QLatin1String("--version") || name == QLatin1String("-V") || name == QLatin1String("version")) {
        std::printf("tolmar %s\n", TOLMAR_VERSION);
        return 0;
    }
    // "tolmar help COMMAND" is "tolmar COMMAND --help".
    if (name == QLatin1String("help") && arguments.size() > 2) {
        // For example, "tolmar help write" becomes {program, "write", "--help"}. "tolmar help"
        // alone has no third argument and falls through to the general help.
        name = arguments[2];
        arguments = {arguments[0], name, QStringLiteral("--help")};
    }
    if (name.isEmpty() || name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        std::fputs(kGeneralHelp, stdout);
        return name.isEmpty() ? kExitUsage : 0;
    }
    // The command's parser sees the program and the command as its first argument.
    const QStringList rest = QStringList{arguments[0] + QLatin1Char(' ') + name} + arguments.mid(2);
    try {
        // Checked before the command is looked up, so --password is refused even with an unknown
        // command. "--password-file" passes because only the bare option and the "=" form match.
        for (const QString &argument : rest)
            if (argument == QLatin1String("--password") || argument.startsWith(QLatin1String("--password=")))
                throw UsageError(QStringLiteral("the password is never taken from the command line: use "
                                                "--password-file FILE or the environment variable TOLMAR_PASSWORD"));
        const std::unique_ptr<Command> command = MakeCommand(name);
        if (!command)
            throw UsageError(QStringLiteral("unknown command '%1'%2; tolmar --help lists them")
                                 .arg(name, DidYouMean(name, CommandNames())));
        return command->Run(rest);
    } catch (const UsageError &error) {
        Console::Error(error.message());
        return kExitUsage;
    }
}
