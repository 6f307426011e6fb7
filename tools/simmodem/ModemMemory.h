#pragma once

#include <QByteArray>
#include <QString>

struct ModemOptions;

// Where a setting lies in the memory (an offset from its first address) and how many bytes it takes.
struct MemorySpan {
    int offset;
    int width;
};

namespace MemoryMap {
inline constexpr MemorySpan kUser{0, 15};
inline constexpr MemorySpan kPassword{15, 8};
inline constexpr MemorySpan kServerIp{23, 15};
inline constexpr MemorySpan kServerPort{38, 5};
inline constexpr MemorySpan kIp{43, 15};
inline constexpr MemorySpan kModemPort{58, 5};
inline constexpr MemorySpan kMask{63, 15};
inline constexpr MemorySpan kGateway{78, 15};
inline constexpr MemorySpan kDhcp{93, 1};
inline constexpr MemorySpan kDns{94, 1};
inline constexpr MemorySpan kDnsServer{95, 15};
inline constexpr MemorySpan kDomain{110, 32};
inline constexpr MemorySpan kSys{142, 1};
inline constexpr MemorySpan kObj{143, 2};        // little-endian
inline constexpr MemorySpan kProtocol{145, 1};
inline constexpr MemorySpan kSerial{146, 4};
inline constexpr MemorySpan kTestPeriod{150, 2}; // little-endian
} // namespace MemoryMap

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
    QByteArray Span(MemorySpan span) const { return bytes_.mid(span.offset, span.width); }
    // A text setting: its bytes up to the first NUL.
    QByteArray Text(MemorySpan span) const;

    // Replaces the file atomically, so a reader never sees half of it.
    bool SaveTo(const QString &path) const;

private:
    static bool InRange(int address, int count);
    void Put(MemorySpan span, const QByteArray &bytes); // cut to the span's width, the rest NULs

    QByteArray bytes_;
};

static_assert(MemoryMap::kTestPeriod.offset + MemoryMap::kTestPeriod.width == ModemMemory::kSize,
              "the settings fill the memory to its last address");
