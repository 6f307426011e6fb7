#pragma once

#include "ModemRecord.h"

#include <QByteArray>

// The read reply, decoded: "RMEM", then the ten object bytes the modem keeps at addresses 167..176:
// system number, object number (little-endian), protocol code, four serial bytes, test period
// (little-endian).
inline constexpr int kReadReplyLength = 14;

// Stores the reply's fields into the modem's entry and returns true. A text without "RMEM", or one
// too short for the fields, is no read reply: nothing is stored and the result is false. The fields
// stand at fixed offsets from the first byte, as the dispatch only lets through lines that begin
// with "RMEM".
bool StoreReadReply(const QByteArray &reply, recEthModem &modem);

// Whether the text is a whole read reply, as StoreReadReply takes it.
bool IsReadReply(const QByteArray &reply);
