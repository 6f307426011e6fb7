#pragma once

#include "Errors.h"
#include "JournalEntry.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The journal cannot be opened or written; the message names its path and the reason.
class JournalError : public ToolError {
public:
    using ToolError::ToolError;
};

// The write journal, one SQLite file shared by the window and any number of tolmar runs at once
// (write-ahead log, a busy timeout instead of a lock error). Entries are only appended, and each
// outcome is filled in once: the file's triggers refuse anything else. Every record is on disk
// before Record returns. One object per thread.
class Journal {
public:
    // Opens the file at the path, creating its folder (mode 0700) and the file (mode 0600) when
    // missing. Raises JournalError.
    explicit Journal(const QString &path);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    const QString &Path() const { return path_; }

    // Appends the write, with the time, the OS user and the host, the login fields of both images
    // blanked; returns its id. Raises JournalError.
    qint64 Record(const WriteRecord &record);
    // The write's outcome, with its last stage and error when it did not end as written. Raises
    // JournalError, also for an entry whose outcome is known already.
    void SetOutcome(qint64 id, const QString &outcome, const QString &stage = QString(), const QString &error = QString());

    // The entries in the order they were appended, from `since` on when it is valid.
    QList<JournalEntry> Entries(const QDateTime &since = QDateTime()) const;
    std::optional<JournalEntry> Entry(qint64 id) const;

private:
    void Open();
    void Close();
    void SetWal();
    [[noreturn]] void Raise(const QString &what, const QString &error) const;
    void Execute(const QString &statement);

    QString path_;
    QString connection_;
    QSqlDatabase db_;
};
