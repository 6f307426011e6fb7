#pragma once

#include "ModemJob.h"
#include "UdpHub.h"

#include <QList>
#include <QMap>
#include <QStringList>

// The checks of a write's values against the modems, after the search and before anything is
// sent: what a modem's discovery answer shows it holds, and where every modem found would end up.
// Raises UsageError, naming each modem and why, for:
// - a change of a field the search shows, to a value a change may not write;
// - an address, mask and gateway a modem could not work with (AddressProblems);
// - an ip that another modem found would also have at the end (a swap within the plan is fine),
//   that this computer has, or that answers a probe on the segment.
// With `force`, the subnet's rules give way: the modems they concern are listed in the result,
// by MAC, with what was overridden. Without `probe`, no address is probed.
QMap<QString, QStringList> CheckPlannedValues(const QList<JobRequest> &requests, const QList<FoundModem> &found,
                                              bool force, bool probe = true);

// Whether a change of the plan moves a modem to another address: the search then listens to its
// end, so that every modem on the segment is known.
bool ChangesAddress(const QList<FieldChange> &changes);
