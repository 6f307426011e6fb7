#pragma once

#include "Errors.h"
#include "Fields.h"

#include <QByteArray>
#include <QString>

// The one way a settings field's value goes from text to the bytes the modem keeps, and back, for
// every front end and every source of a value (the window's edits, --set, files, read's output).
// The field's row says how; the policy says which texts are taken.
enum class CodecPolicy {
    // The window's edits as the operator left them: a text is copied as typed (an address or port
    // too), a number keeps its low bytes and an empty one stands for the field's empty value, a
    // flag is set by "1" alone, and the serial number is eight decimal digits (nine when its first
    // byte is above 99).
    Window,
    // Any value a modem may hold, as a read prints it: a protocol code the modems do not use, a
    // flag byte other than 0 and 1, a serial with hex digits, an address with leading zeros (the
    // same address as without them). Such a value is compared with what the modem holds.
    Held,
    // A value that may change a modem: what the modems take. A known protocol code, a flag of 0 or
    // 1, a serial of eight decimal digits, an address written without leading zeros.
    Change,
};

// A text the policy does not take for the field. The message quotes the text and says what would
// be taken ("'65536' is not a port number 0-65535"); the caller names the field.
class FieldError : public ToolError {
public:
    using ToolError::ToolError;
};

// The object serial number cannot be converted to its four bytes (the window's own message).
class SerialNumberError : public ToolError {
public:
    using ToolError::ToolError;
};

// The field's bytes in the settings image for the text: exactly the row's width, except under the
// Window policy, which copies a text longer than a text field whole (the window refuses it before
// that matters). Raises FieldError, or SerialNumberError for the window's serial number.
QByteArray EncodeField(const FieldRow &row, const QString &text, CodecPolicy policy);

// The field's bytes as text: the window's text (Window: a flag "1" for any byte but 0), or what a
// read prints (Held, Change: a flag byte other than 0 and 1 as its number). A text field ends at
// its first NUL.
QString DecodeField(const FieldRow &row, const QByteArray &bytes, CodecPolicy policy);

// "'%s' is not a valid integer value", the window's message for a number it cannot convert.
ToolError NotAnInteger(const QString &text);
