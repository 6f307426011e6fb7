#include "Journal.h"

#include <QAtomicInteger>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSchemaVersion = 1;
// Long enough for the window and many tolmar runs appending at once, each commit a disk sync.
constexpr int kBusyTimeoutMs = 60000;

// The journal's tables, each statement run on its own. Entries are appended, never changed or
// deleted, and an outcome is filled in once; the triggers hold any program that opens the file to it.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS writes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time TEXT NOT NULL," // UTC, ISO 8601 with milliseconds
    " front_end TEXT NOT NULL,"
    " os_user TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " mac TEXT NOT NULL,"
    " ip TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " held BLOB NOT NULL," // the settings image the modem held, login blanked
    " sent BLOB NOT NULL," // the settings image sent, login blanked
    " outcome TEXT,"       // NULL until the front end records it: unknown
    " stage TEXT,"
    " error TEXT)",
    "CREATE INDEX IF NOT EXISTS writes_by_mac ON writes (mac, id)",
    "CREATE TRIGGER IF NOT EXISTS writes_kept BEFORE DELETE ON writes"
    " BEGIN SELECT RAISE(ABORT, 'journal entries are never deleted'); END",
    "CREATE TRIGGER IF NOT EXISTS writes_unchanged"
    " BEFORE UPDATE OF id, time, front_end, os_user, host, mac, ip, port, held, sent ON writes"
    " BEGIN SELECT RAISE(ABORT, 'a journal entry is never changed'); END",
    "CREATE TRIGGER IF NOT EXISTS writes_outcome_once BEFORE UPDATE OF outcome, stage, error ON writes"
    " WHEN OLD.outcome IS NOT NULL OR NEW.outcome IS NULL"
    " BEGIN SELECT RAISE(ABORT, 'the outcome of a journal entry is filled in once'); END",
};

const char kColumns[] = "id, time, front_end, os_user, host, mac, ip, port, held, sent, outcome, stage, error";

QString OsUser()
{
    if (const passwd *entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER", QString::number(::geteuid()));
}

QString Errno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

JournalEntry EntryOf(const QSqlQuery &query)
{
    JournalEntry entry;
    entry.id = query.value(0).toLongLong();
    entry.time = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs);
    entry.frontEnd = query.value(2).toString();
    entry.osUser = query.value(3).toString();
    entry.host = query.value(4).toString();
    entry.mac = query.value(5).toString();
    entry.ip = query.value(6).toString();
    entry.port = query.value(7).toInt();
    entry.held = query.value(8).toByteArray();
    entry.sent = query.value(9).toByteArray();
    entry.outcome = query.value(10).isNull() ? WriteOutcome::kUnknown : query.value(10).toString();
    entry.stage = query.value(11).toString();
    entry.error = query.value(12).toString();
    return entry;
}

} // namespace

Journal::Journal(const QString &path) : path_(path)
{
    static QAtomicInteger<quint64> opened;
    connection_ = QStringLiteral("tolmar-journal-%1").arg(opened.fetchAndAddRelaxed(1));
    try {
        Open();
    } catch (const JournalError &) {
        Close();
        throw;
    }
}

void Journal::Open()
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // Only its owner reads what was written to the modems.
        if (!QDir().mkpath(folder))
            Raise(QStringLiteral("cannot make its folder"), QStringLiteral("mkdir %1 failed").arg(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        Raise(QStringLiteral("cannot open it"), Errno());
    ::close(fd);

    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db_.isValid())
        Raise(QStringLiteral("cannot open it"), QStringLiteral("Qt's SQLite driver is missing (libqt6sql6-sqlite)"));
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db_.open())
        Raise(QStringLiteral("cannot open it"), db_.lastError().text());
    // Several writers at once without blocking readers.
    SetWal();
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
    for (const char *statement : kSchema)
        Execute(QLatin1String(statement));
    QSqlQuery version(db_);
    if (!version.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !version.next())
        Raise(QStringLiteral("cannot read its schema version"), version.lastError().text());
    const QVariant held = version.value(0);
    version.finish();
    if (held.isNull())
        Execute(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kSchemaVersion));
    else if (held.toInt() > kSchemaVersion)
        Raise(QStringLiteral("cannot use it"),
              QStringLiteral("its schema version %1 is newer than this program's %2").arg(held.toInt()).arg(kSchemaVersion));
    Execute(QStringLiteral("COMMIT"));
}

Journal::~Journal()
{
    Close();
}

void Journal::Close()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

void Journal::Raise(const QString &what, const QString &error) const
{
    // Ends the schema's transaction, if one is open; outside one it does nothing.
    if (db_.isOpen())
        QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
    throw JournalError(QStringLiteral("the journal %1: %2: %3").arg(path_, what, error));
}

// SQLite does not wait through its busy timeout for the switch of a new file to the write-ahead
// log while another connection opens it: the switch is tried again within that timeout here.
void Journal::SetWal()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QSqlQuery query(db_);
        if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return;
        if (clock.elapsed() > kBusyTimeoutMs)
            Raise(QStringLiteral("cannot write it"), query.lastError().text());
        QThread::msleep(10);
    }
}

void Journal::Execute(const QString &statement)
{
    QSqlQuery query(db_);
    if (!query.exec(statement))
        Raise(QStringLiteral("cannot write it"), query.lastError().text());
}

qint64 Journal::Record(const WriteRecord &record)
{
    // On disk before this returns, and with it every outcome recorded since the last record.
    Execute(QStringLiteral("PRAGMA synchronous=FULL"));
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("INSERT INTO writes (time, front_end, os_user, host, mac, ip, port, held, sent) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    query.addBindValue(record.frontEnd);
    query.addBindValue(OsUser());
    query.addBindValue(QSysInfo::machineHostName());
    query.addBindValue(record.mac);
    query.addBindValue(record.ip);
    query.addBindValue(record.port);
    query.addBindValue(WithoutLogin(record.held));
    query.addBindValue(WithoutLogin(record.sent));
    if (!query.exec())
        Raise(QStringLiteral("cannot write it"), query.lastError().text());
    return query.lastInsertId().toLongLong();
}

void Journal::SetOutcome(qint64 id, const QString &outcome, const QString &stage, const QString &error)
{
    // An outcome waits for the next record's sync (or the log's checkpoint) to reach the disk: one
    // lost to a power cut leaves the entry unknown, which is what its write may have been. The
    // record itself is synced before the first frame.
    Execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("UPDATE writes SET outcome = ?, stage = ?, error = ? WHERE id = ?"));
    query.addBindValue(outcome);
    query.addBindValue(stage.isEmpty() ? QVariant() : QVariant(stage));
    query.addBindValue(error.isEmpty() ? QVariant() : QVariant(error));
    query.addBindValue(id);
    if (!query.exec())
        Raise(QStringLiteral("cannot write it"), query.lastError().text());
}

QList<JournalEntry> Journal::Entries(const QDateTime &since) const
{
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM writes WHERE time >= ? ORDER BY id").arg(QLatin1String(kColumns)));
    // The times are ISO 8601 in UTC, which sort as text; every one sorts after "".
    query.addBindValue(since.isValid() ? since.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral(""));
    if (!query.exec())
        Raise(QStringLiteral("cannot read it"), query.lastError().text());
    QList<JournalEntry> entries;
    while (query.next())
        entries << EntryOf(query);
    return entries;
}

std::optional<JournalEntry> Journal::Entry(qint64 id) const
{
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT %1 FROM writes WHERE id = ?").arg(QLatin1String(kColumns)));
    query.addBindValue(id);
    if (!query.exec())
        Raise(QStringLiteral("cannot read it"), query.lastError().text());
    if (!query.next())
        return std::nullopt;
    return EntryOf(query);
}
