#include "TypingLimit.h"

#include <QLineEdit>

void SetTypingLimit(QLineEdit *edit, int limit)
{
    edit->setMaxLength(limit);
    // Once an over-long text fits again, the limit is back in force.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString &text) {
        if (text.size() <= limit && edit->maxLength() != limit)
            edit->setMaxLength(limit);
    });
}

void SetTextWhole(QLineEdit *edit, const QString &text)
{
    // The edit refuses to grow past the length of the text: typing in an over-long text is refused.
    if (text.size() > edit->maxLength())
        edit->setMaxLength(text.size());
    edit->setText(text);
}
