/*
 * Builds the plans of write (from --set and --from) and apply (from a profile), and then turns a
 * plan into requests. PlanWrite or PlanApply runs before the search, and the selection it fills
 * tells the search which modems to look for. PlanRequests runs after the search over the modems
 * found. It keeps those that Takes admits, gives each the merged list from ChangesFor, and checks
 * across all requests that no two modems get the same own-per-modem value. Every mistake surfaces
 * as UsageError before any request exists.
 */
#include "WritePlan.h"

#include "ChangeFiles.h"

#include <QSet>

namespace {

// No two modems may share a value of these.
constexpr Field kOwnPerModem[] = {Field::IP};

// Groups the MACs by field name and planned value, for the fields listed in kOwnPerModem only. The
// first group in map order that holds two or more MACs raises. Only the changes planned here are
// compared, not what modems already hold.
void CheckOwnValues(const QList<JobRequest> &requests)
{
    QMap<std::pair<QString, QString>, QStringList> macs; // by field name and value
    for (const JobRequest &request : requests)
        for (const FieldChange &change : request.changes)
            if (std::find(std::begin(kOwnPerModem), std::end(kOwnPerModem), change.row->field) != std::end(kOwnPerModem))
                macs[{QLatin1String(change.row->name), change.value}] << request.modem.mac;
    for (auto it = macs.begin(); it != macs.end(); ++it)
        if (it.value().size() > 1)
            throw UsageError(QStringLiteral("%1=%2 would go to %3 modems (%4): each modem needs a value of its own")
                                 .arg(it.key().first, it.key().second)
                                 .arg(it.value().size())
                                 .arg(it.value().join(QLatin1String(", "))));
}

} // namespace

// Starts from the common changes, and each per-modem change replaces the common one of the same
// row before being appended. For example, common {IP=a, port=1} with perModem {IP=b} gives
// {port=1, IP=b}. A MAC with no entry gets the common changes alone.
QList<FieldChange> WritePlan::ChangesFor(const QString &mac) const
{
    QList<FieldChange> changes = common;
    for (const FieldChange &change : perModem.value(mac)) {
        changes.removeIf([&](const FieldChange &c) { return c.row == change.row; });
        changes << change;
    }
    return changes;
}

WritePlan PlanWrite(const QStringList &assignments, const QString &fromPath, const QStringList &targets, bool all,
                    bool newLogin)
{
    WritePlan plan;
    for (const QString &assignment : assignments)
        plan.common << ParseChange(assignment);
    // Checked once on --set alone and again after the file's flat changes are added, so a field
    // given both ways is also caught.
    CheckOneChangePerField(plan.common);
    ChangeFile file;
    if (!fromPath.isEmpty())
        file = ReadChangeFile(fromPath);
    // A file without [MAC] sections (a JSON object or field=value lines) only adds changes for
    // every target.
    if (file.sections.isEmpty()) {
        plan.common << file.changes;
        CheckOneChangePerField(plan.common);
        // A new login alone is a valid write with no field changes.
        if (plan.common.isEmpty() && !newLogin)
            throw UsageError(QStringLiteral("nothing to write: give --set field=value or --from FILE (or --new-user, --new-password-file)"));
        plan.selection = ParseSelection(targets, all);
        return plan;
    }
    // Each section goes to its own modem, and only there.
    if (!plan.common.isEmpty())
        throw UsageError(QStringLiteral("--set cannot go with a file of [MAC] sections: put the values in the "
                                        "sections, or use tolmar apply for values over a fleet"));
    // With onlyListed, a modem that answers the search but has no section is skipped by Takes.
    plan.perModem = file.sections;
    plan.onlyListed = true;
    // Every target given must be a MAC whose key matches a section; a non-MAC target such as an
    // address is refused outright.
    for (const QString &text : ExpandTargetFiles(targets)) {
        const Target target = ParseTarget(text);
        if (!target.mac || !file.sections.contains(target.key))
            throw UsageError(QStringLiteral("%1: %2 has no section for it; with a file of [MAC] sections the "
                                            "targets are its modems")
                                 .arg(text, fromPath));
        plan.selection.targets << target;
    }
    // When no targets are given, every section's MAC is a target.
    if (plan.selection.targets.isEmpty())
        for (const QString &mac : file.sections.keys())
            plan.selection.targets << ParseTarget(mac);
    return plan;
}

// With "all" from the profile or the flag, the selection is every modem and each one takes the
// defaults plus its own overrides. Otherwise only the profile's MACs are targeted and taken.
WritePlan PlanApply(const QString &profilePath, bool all)
{
    const Profile profile = ReadProfile(profilePath);
    const bool everyModem = profile.all || all;
    if (!everyModem && profile.perModem.isEmpty())
        throw UsageError(QStringLiteral("%1 lists no modem: list them under \"modems\", or say \"all\": true (or "
                                        "--all) for every modem that answers")
                             .arg(profilePath));
    WritePlan plan;
    plan.selection.all = everyModem;
    if (!everyModem)
        for (const QString &mac : profile.perModem.keys())
            plan.selection.targets << ParseTarget(mac);
    plan.common = profile.defaults;
    plan.perModem = profile.perModem;
    plan.onlyListed = !everyModem;
    return plan;
}

// Keeps the order in which modems were found; the uniqueness check runs only once all requests
// exist, so a clash between any two of them is seen.
QList<JobRequest> PlanRequests(const WritePlan &plan, const QList<FoundModem> &found, const JobRequest &base)
{
    QList<JobRequest> requests;
    for (const FoundModem &modem : found) {
        if (!plan.Takes(modem.mac))
            continue;
        JobRequest request = base;
        request.modem = modem;
        request.changes = plan.ChangesFor(modem.mac);
        requests << request;
    }
    CheckOwnValues(requests);
    return requests;
}
