#pragma once

#include <QByteArray>

// Every TCP line between the tool and a modem is scrambled and written as upper-case hex text.
// The last byte of an encoded line is a random key byte (0..254) in clear.

// Encodes the plain bytes; the generator is reseeded from the clock before every line.
QByteArray EncodeLine(const QByteArray &plain);

// Encodes with a given random byte; EncodeLine draws it.
QByteArray EncodeLineWithKey(const QByteArray &plain, quint8 randomByte);

// Decodes hex text (either letter case; an odd last character is ignored). Malformed input (a pair
// that is not two hex digits, or fewer than two characters) gives the empty text.
QByteArray DecodeLine(const QByteArray &encoded);
