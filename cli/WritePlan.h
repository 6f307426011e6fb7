#pragma once

#include "FieldChanges.h"
#include "ModemJob.h"
#include "Targets.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Which modems write and apply change, and how: from --set and --from files for write, from a
// profile for apply. Every value is checked as the plan is made; a mistake raises UsageError before
// anything is sent.
struct WritePlan {
    Selection selection;                        // the modems the search looks for
    QList<FieldChange> common;                  // for every modem the plan takes
    QMap<QString, QList<FieldChange>> perModem; // by MAC as MacListText writes it, over the common ones
    bool onlyListed = false;                    // only the modems under perModem take part

    bool Takes(const QString &mac) const { return !onlyListed || perModem.contains(mac); }
    QList<FieldChange> ChangesFor(const QString &mac) const;
};

// write: the --set assignments and the --from file (none when the path is empty), on the targets (or
// --all). A file of [MAC] sections gives each modem its own values and nothing to any other; its
// modems are the targets, and targets given must be among them. With a new login the changes may be none.
WritePlan PlanWrite(const QStringList &assignments, const QString &fromPath, const QStringList &targets, bool all,
                    bool newLogin = false);

// apply: the profile's defaults and per-modem values, on the modems it lists; on every modem that
// answers with its "all" or with `all`.
WritePlan PlanApply(const QString &profilePath, bool all);

// A request like `base` for each modem found that the plan takes, in the order found, with the
// modem's changes. Raises UsageError when two modems would be given the same value of a field that
// each modem must have its own of.
QList<JobRequest> PlanRequests(const WritePlan &plan, const QList<FoundModem> &found, const JobRequest &base);
