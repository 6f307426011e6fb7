#pragma once

#include <QString>

class QLineEdit;

// The length limit of a classic edit: it stops typing and pasting past the limit, yet text that the
// program sets arrives whole (Qt's maxLength would cut it, and a save would then write the cut
// value back to the modem). An over-long text can only be shortened until it fits again.
void SetTypingLimit(QLineEdit *edit, int limit);

// Sets the edit's text whole, however long it is.
void SetTextWhole(QLineEdit *edit, const QString &text);
