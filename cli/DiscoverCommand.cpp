// tolmar discover: every modem that answers one search, with the modems that share an address marked.
#include "Command.h"
#include "JobRunner.h"
#include "Output.h"
#include "Reply.h"

namespace {

// The discover command takes no targets and no login, and sends nothing beyond the search.
class DiscoverModems final : public Command {
    QString Describe() override
    {
        AddOptions({Common().timeout, Common().interface});
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        return QStringLiteral("Lists every modem that answers the search: \"%1\" broadcast through every network "
                              "interface (or those named), repeated over the first half of the timeout, then the "
                              "answers until the timeout, each modem once. Modems that announce the same address "
                              "(modems fresh from the factory do) are marked shared-address: the other commands send "
                              "them nothing until each has an address of its own. Exit status 1 when no modem "
                              "answers.")
            .arg(QString::fromLatin1(SearchRequest()));
    }

    int Execute() override
    {
        // Any positional argument is a usage error.
        if (!parser_.positionalArguments().isEmpty())
            throw UsageError(QStringLiteral("discover takes no arguments"));
        const QString format = Format();
        const SearchOptions search = Searching();
        UdpHub hub;
        hub.Open(search.waitSeconds);
        Discover(hub, search, {});
        QList<recEthModem> values;
        QSet<QString> shared;
        QStringList sharedAddresses;
        // A modem counts as shared when the hub holds more than one MAC at its IP. For example,
        // two modems that both announce one address put both MACs into `shared` and the address
        // once into sharedAddresses.
        for (const FoundModem &modem : hub.Found()) {
            values << modem.values;
            if (hub.MacsAt(modem.ip).size() > 1) {
                shared.insert(modem.mac);
                if (!sharedAddresses.contains(modem.ip))
                    sharedAddresses << modem.ip;
            }
        }
        // The results go to stdout first, even when none were found; the warnings and the
        // no-answer error follow on stderr.
        Out(ValuesText(format, hub.Found(), values, false, &shared));
        for (const QString &ip : sharedAddresses)
            Console::Error(QStringLiteral("warning: %1 is announced by %2 modems (%3); tolmar sends them nothing until "
                                          "each has an address of its own: connect them one at a time")
                               .arg(ip)
                               .arg(hub.MacsAt(ip).size())
                               .arg(hub.MacsAt(ip).join(QLatin1String(", "))));
        // When nothing answered, the status is the exit status 1 the description names.
        if (hub.Found().isEmpty()) {
            Console::Error(QStringLiteral("no modem answered the search: ") + kSearchAdvice);
            return kExitFailed;
        }
        // The summary always goes to stderr as progress, whatever the format.
        Summarise(QStringLiteral("%1 modems answered the search, %2 of them sharing an address")
                      .arg(hub.Found().size())
                      .arg(shared.size()),
                  false);
        return kExitOk;
    }
};

} // namespace

// Factory used by MakeCommand-style lookup to create the discover command.
std::unique_ptr<Command> DiscoverCommand() { return std::make_unique<DiscoverModems>(); }
