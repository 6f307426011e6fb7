/*
 * Compares and cleans settings images for the journal. A field's bytes are cut from an image at
 * its offset and width. ChangedFields compares those cuts field by field and decodes each
 * differing pair. WithoutLogin zeroes the user and password bytes.
 */
#include "JournalEntry.h"

#include "FieldCodec.h"

QByteArray FieldBytes(const QByteArray &image, const FieldRow &row)
{
    return image.mid(OffsetOf(row.field), row.width);
}

QList<JournalChange> ChangedFields(const QByteArray &before, const QByteArray &after)
{
    QList<JournalChange> changes;
    for (const FieldRow &row : kFields) {
        if (row.source == FieldSource::Login)
            continue;
        const QByteArray old = FieldBytes(before, row);
        const QByteArray now = FieldBytes(after, row);
        if (old != now)
            changes << JournalChange{&row, DecodeField(row, old, CodecPolicy::Held), DecodeField(row, now, CodecPolicy::Held)};
    }
    return changes;
}

QByteArray WithoutLogin(QByteArray image)
{
    for (const Field field : {Field::User, Field::Password}) {
        const int offset = OffsetOf(field);
        const int width = RowOf(field).width;
        // A field that does not fit in a shorter image is left as it is.
        if (image.size() >= offset + width)
            image.replace(offset, width, QByteArray(width, '\0'));
    }
    return image;
}
