#pragma once

#include "Fields.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// What a front end records before the first frame of a write goes to a modem.
struct WriteRecord {
    QString frontEnd; // "tolmar" or "window"
    QString mac;      // as MacListText writes it
    QString ip;
    int port = 0;
    QByteArray held; // the settings image the modem held, as read back
    QByteArray sent; // the settings image about to be sent
};

// How a journaled write ended; none recorded means the front end never came back to it (killed,
// or the computer lost power).
namespace WriteOutcome {
inline const QString kWritten = QStringLiteral("written");
inline const QString kRefused = QStringLiteral("refused");     // failed before the modem stored anything
inline const QString kUncertain = QStringLiteral("uncertain"); // the modem may hold part of the change
inline const QString kInterrupted = QStringLiteral("interrupted");
inline const QString kUnknown = QStringLiteral("unknown");
} // namespace WriteOutcome

// One write as the journal holds it.
struct JournalEntry {
    qint64 id = 0;
    QDateTime time; // UTC
    QString frontEnd;
    QString osUser;
    QString host;
    QString mac;
    QString ip;
    int port = 0;
    QByteArray held; // the login fields blanked
    QByteArray sent; // the login fields blanked
    QString outcome; // WriteOutcome::kUnknown while none was recorded
    QString stage;   // the last stage reached, for a write that did not end as written
    QString error;
};

// A field whose bytes the write changed, both values as a read prints them.
struct JournalChange {
    const FieldRow *row;
    QString before;
    QString after;
};

// The fields whose bytes differ between two settings images, in image order, without the login
// fields.
QList<JournalChange> ChangedFields(const QByteArray &before, const QByteArray &after);

// The field's bytes in a settings image.
QByteArray FieldBytes(const QByteArray &image, const FieldRow &row);

// The image with its user name and password bytes set to 0: no secret goes into the journal.
QByteArray WithoutLogin(QByteArray image);
