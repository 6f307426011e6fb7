#include "SaveJournal.h"

#include "JournalPath.h"

qint64 SaveJournal::Record(const WriteRecord &record)
{
    if (!journal_)
        journal_ = std::make_unique<Journal>(JournalPath());
    return journal_->Record(record);
}

void SaveJournal::SetOutcome(qint64 entry, const QString &outcome, const QString &stage)
{
    try {
        journal_->SetOutcome(entry, outcome, stage);
    } catch (const JournalError &) {
        // The save itself is over and was told as it went; history shows this entry as unknown.
    }
}
