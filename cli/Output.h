#pragma once

#include "ImageCheck.h"
#include "UdpHub.h"

#include <QSet>
#include <QString>
#include <QStringList>

// The results as the operator asked to see them; each function returns the whole text.

// Rows under a header, columns padded to their widest cell.
QString TableText(const QStringList &header, const QList<QStringList> &rows);
QString CsvText(const QStringList &header, const QList<QStringList> &rows);

// Modems' values (a "mac" column first), as a table, CSV, a JSON array of objects or INI sections:
// the discovery fields, and the object data too with objectData. With `shared`, a last column
// "shared-address" marks the modems whose MAC it holds.
QString ValuesText(const QString &format, const QList<FoundModem> &modems, const QList<recEthModem> &values,
                   bool objectData, const QSet<QString> *shared = nullptr);

// "field: before -> after" for each change, or "no change".
QString DiffText(const QList<FieldDiff> &diffs);
