#pragma once

#include "Journal.h"

#include <memory>

// The window's saves in the write journal. The file is opened at the first save, not at start-up,
// and again at a later save when it could not be.
class SaveJournal {
public:
    // Records the save before its first frame; returns its entry. Raises JournalError.
    qint64 Record(const WriteRecord &record);
    // The save's outcome; a journal that fails here has the entry's outcome stay unknown.
    void SetOutcome(qint64 entry, const QString &outcome, const QString &stage = QString());

private:
    std::unique_ptr<Journal> journal_;
};
