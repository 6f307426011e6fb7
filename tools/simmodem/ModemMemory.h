#pragma once

#include <QByteArray>
#include <QString>

struct ModemOptions;

// The modem's settings memory, addresses 25..176 (152 bytes), laid out as the configurator's
// settings image: texts NUL-padded to their widths, then flags and the object data.
class ModemMemory {
public:
    static constexpr int kFirstAddress = 25;
    static constexpr int kLastAddress = 176;
    static constexpr int kSize = kLastAddress - kFirstAddress + 1;

    // Memory as a freshly configured modem holds it: its own settings from the options, with the
    // index-th counted-up address (0: the options' own).
    explicit ModemMemory(const ModemOptions &options, int index = 0);

    // Both fail (return false) for an empty range or one that leaves 25..176.
    bool Read(int address, int count, QByteArray &out) const;
    bool Write(int address, const QByteArray &data);

    const QByteArray &Bytes() const { return bytes_; }

    // Replaces the file atomically, so a reader never sees half of it.
    bool SaveTo(const QString &path) const;

private:
    static bool InRange(int address, int count);

    QByteArray bytes_;
};
