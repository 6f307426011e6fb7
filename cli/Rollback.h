#pragma once

#include "FieldChanges.h"
#include "JournalEntry.h"
#include "ModemRecord.h"

#include <QList>

// The changes that put back what the modem held before the journal's entry: each field where the
// bytes held then differ from those the modem holds now, as they were (never the login). Raises
// ToolError naming the fields in which the modem changed since the entry, by a later write or
// outside the journal, unless forced.
QList<FieldChange> RollbackChanges(const JournalEntry &entry, const recEthModem &now, bool forced);
