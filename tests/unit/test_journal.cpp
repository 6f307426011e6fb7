// The write journal on a real SQLite file: what an entry keeps and what it never keeps, the file's
// modes, entries only appended and an outcome filled in once, and many writers at once.
#include "Journal.h"
#include "JournalPath.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A settings image with a login and every other byte set apart: the user name at 0, the password
// at 15, the server port text at 38, the object number at 143.
QByteArray Image(const QByteArray &port, char obj)
{
    // Offsets 0 to 22 hold the login; the journal is expected to store them as zeros in both
    // images it keeps.
    QByteArray image(152, '\0');
    image.replace(0, 5, "Admin");
    image.replace(15, 8, "Sekr3t-7");
    // From offset 23 on, the journal keeps the image exactly as given, so this text must come back
    // unchanged while the 23 bytes before it are blanked.
    image.replace(23, 11, "10.231.0.77");
    // The port text's length follows the argument, so "4001" and "4100" overwrite the same four
    // bytes and differ only there.
    image.replace(38, port.size(), port);
    // A raw byte: in the many-writers test, char(i) gives each entry its own value here.
    image[143] = obj;
    return image;
}

// Returns only the permission bits; the 07777 mask drops the file-type bits. A failed stat is
// reported as a test failure and yields the zero-initialised mode.
mode_t Mode(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace

TEST(Journal, KeepsTheWriteWithoutItsLoginAndItsOutcomeOnce)
{
    QTemporaryDir dir;
    // Neither "state" nor "tolmar" exists yet, so Journal must create both folders; their modes
    // are checked after the journal is closed.
    const QString path = dir.filePath("state/tolmar/journal.sqlite");
    qint64 id = 0;
    {
        Journal journal(path);
        // The first image is the one held, the second the one sent. Outside the login, only the
        // port text and the object byte differ between them.
        id = journal.Record({"tolmar", "02:00:00:00:01:01", "10.231.0.11", 5000, Image("4001", 1), Image("4100", 7)});
        const JournalEntry entry = *journal.Entry(id);
        EXPECT_EQ(entry.outcome, "unknown");
        EXPECT_EQ(entry.frontEnd, "tolmar");
        EXPECT_EQ(entry.mac, "02:00:00:00:01:01");
        EXPECT_EQ(entry.port, 5000);
        EXPECT_EQ(entry.held.left(23), QByteArray(23, '\0'));
        EXPECT_EQ(entry.sent.left(23), QByteArray(23, '\0'));
        EXPECT_EQ(entry.held.mid(23), Image("4001", 1).mid(23));
        // Both stored images have the same blanked login, so it is not reported. Changes come in
        // offset order: the port at 38 before the object at 143.
        const QList<JournalChange> changes = ChangedFields(entry.held, entry.sent);
        ASSERT_EQ(changes.size(), 2);
        EXPECT_EQ(QString(changes[0].row->name) + " " + changes[0].before + " " + changes[0].after, "server-port 4001 4100");
        EXPECT_EQ(QString(changes[1].row->name) + " " + changes[1].before + " " + changes[1].after, "obj 1 7");

        // The first outcome sticks. A second call throws JournalError and leaves "uncertain" and
        // its stage in place.
        journal.SetOutcome(id, WriteOutcome::kUncertain, "writing", "no acknowledgement of write frame 2");
        EXPECT_THROW(journal.SetOutcome(id, WriteOutcome::kWritten), JournalError);
        const JournalEntry ended = *journal.Entry(id);
        EXPECT_EQ(ended.outcome, "uncertain");
        EXPECT_EQ(ended.stage, "writing");
    }
    // The scope above has destroyed the Journal, so the file is closed before its modes and raw
    // bytes are read.
    EXPECT_EQ(Mode(dir.filePath("state/tolmar")), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file's own bytes are searched, so the login may not appear in plain text anywhere in the
    // file, not just in the columns that Entry reads.
    EXPECT_FALSE(bytes.contains("Sekr3t-7"));
    EXPECT_FALSE(bytes.contains("Admin"));

    // Another program with the file open directly can neither delete nor rewrite an entry.
    {
        // A second named connection that bypasses Journal, so these refusals come from the
        // database file itself.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "direct");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_FALSE(query.exec("DELETE FROM writes"));
        EXPECT_FALSE(query.exec("UPDATE writes SET held = x'00'"));
        EXPECT_FALSE(query.exec("UPDATE writes SET outcome = 'written'"));
        ASSERT_TRUE(query.exec("SELECT version FROM schema_version"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 1);
        // The WAL mode is stored in the file, so a fresh connection still reports it.
        ASSERT_TRUE(query.exec("PRAGMA journal_mode"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), "wal");
    }
    // The connection is removed only after the QSqlDatabase and QSqlQuery objects above have left
    // scope; otherwise Qt warns that it is still in use.
    QSqlDatabase::removeDatabase("direct");
}

TEST(Journal, ThatCannotBeWrittenNamesItsPath)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Two paths that cannot be a journal: one whose parent is a plain file, and an existing
    // directory. Both must name the path at the start of the error.
    for (const QString &path : {dir.filePath("plain/journal.sqlite"), dir.path()}) {
        try {
            Journal journal(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const JournalError &error) {
            EXPECT_TRUE(error.message().startsWith("the journal " + path + ": ")) << error.message().toStdString();
        }
    }
}

TEST(Journal, PathFromOptionEnvironmentOrStateFolder)
{
    // An explicit argument wins over TOLMAR_JOURNAL, and TOLMAR_JOURNAL wins over the state
    // folder.
    qputenv("TOLMAR_JOURNAL", "/srv/j.sqlite");
    EXPECT_EQ(JournalPath("/tmp/given.sqlite"), "/tmp/given.sqlite");
    EXPECT_EQ(JournalPath(), "/srv/j.sqlite");
    qunsetenv("TOLMAR_JOURNAL");
    qputenv("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(JournalPath(), "/var/state/tolmar/journal.sqlite");
    qputenv("HOME", "/home/op");
    // A relative XDG_STATE_HOME is ignored, so the path falls back to HOME/.local/state.
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_EQ(JournalPath(), "/home/op/.local/state/tolmar/journal.sqlite");
}

// Writers at once, each with its connection, as the window and several tolmar runs are: every
// entry is there and no writer meets a lock error.
TEST(Journal, ManyWritersAtOnceLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("journal.sqlite");
    // 6 writers of 60 entries each make 360 entries in all.
    constexpr int kWriters = 6;
    constexpr int kEach = 60;
    QList<QThread *> threads;
    QAtomicInt failures = 0;
    for (int w = 0; w < kWriters; ++w)
        threads << QThread::create([&, w] {
            try {
                Journal journal(path);
                for (int i = 0; i < kEach; ++i) {
                    // Writer and index, each as two digits, make every MAC distinct: w = 3 and i =
                    // 7 give "02:00:00:00:03:07".
                    const QString mac = QStringLiteral("02:00:00:00:%1:%2").arg(w, 2, 10, QLatin1Char('0')).arg(i, 2, 10, QLatin1Char('0'));
                    const qint64 id = journal.Record({"tolmar", mac, "10.231.0.11", 5000, Image("4001", 1), Image("4100", char(i))});
                    journal.SetOutcome(id, WriteOutcome::kWritten);
                }
            } catch (const JournalError &error) {
                ADD_FAILURE() << error.message().toStdString();
                // The counter lets the main thread check, after the joins, that no writer's
                // Journal threw.
                failures.ref();
            }
        });
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        // Each thread is waited on before it is deleted; deleting a running QThread is not
        // allowed.
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(failures.loadRelaxed(), 0);
    Journal journal(path);
    const QList<JournalEntry> entries = journal.Entries();
    ASSERT_EQ(entries.size(), kWriters * kEach);
    QSet<QString> macs;
    for (const JournalEntry &entry : entries) {
        macs.insert(entry.mac);
        EXPECT_EQ(entry.outcome, "written");
    }
    // As many distinct MACs as entries, so no entry was written twice in place of another.
    EXPECT_EQ(macs.size(), kWriters * kEach);
}
