/*
 * Scrambles each TCP line by XOR with a running key and writes it as upper-case hex, followed by
 * the key's random seed byte in clear; DecodeLine undoes it. The key starts from the line's byte
 * count, clear byte included, and grows by the byte's position after each byte, so both sides must
 * count the same length.
 */
#include "LineCodec.h"

#include <chrono>
#include <random>

namespace {

quint8 KeySeed(qsizetype length, quint8 randomByte)
{
    // Encoder and decoder share this seed rule, so changing the +4 or the modulo breaks every line
    // exchanged with a modem.
    return static_cast<quint8>(((length + 4) % 256) ^ randomByte);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

quint8 DrawRandomByte()
{
    // Reseeded from the high-resolution clock before every line, as the modem's tooling expects.
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::minstd_rand generator(static_cast<std::uint32_t>(ticks));
    // Values 0..254 only, the range the header gives for the clear key byte.
    return static_cast<quint8>(std::uniform_int_distribution<int>(0, 254)(generator));
}

} // namespace

QByteArray EncodeLineWithKey(const QByteArray &plain, quint8 randomByte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Length counts the clear key byte too: plain "P" with random byte 0x10 gives length 2, seed
    // 6^0x10 = 0x16, 0x50^0x16 = 0x46, so the line is "4610".
    const qsizetype length = plain.size() + 1;
    quint8 key = KeySeed(length, randomByte);
    QByteArray out;
    out.reserve(2 * length);
    for (qsizetype j = 1; j < length; ++j) {
        const quint8 b = static_cast<quint8>(plain[j - 1]) ^ key;
        out.append(kDigits[b >> 4]);
        out.append(kDigits[b & 0x0F]);
        // The step grows with the position, so the Nth byte is XORed with the seed plus
        // 1+2+...+(N-1), wrapping at 256.
        key = static_cast<quint8>(key + j);
    }
    out.append(kDigits[randomByte >> 4]);
    out.append(kDigits[randomByte & 0x0F]);
    return out;
}

QByteArray EncodeLine(const QByteArray &plain)
{
    return EncodeLineWithKey(plain, DrawRandomByte());
}

QByteArray DecodeLine(const QByteArray &encoded)
{
    // Integer division drops an odd trailing character; a line of fewer than two characters leaves
    // nothing to decode.
    const qsizetype length = encoded.size() / 2;
    if (length == 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        const int high = HexValue(encoded[2 * i]);
        const int low = HexValue(encoded[2 * i + 1]);
        // A single non-hex pair rejects the whole line rather than decoding part of it.
        if (high < 0 || low < 0)
            return QByteArray();
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    // The last byte is the clear random byte; seeding from the pair count mirrors the encoder's
    // plain size plus one.
    quint8 key = KeySeed(length, static_cast<quint8>(bytes[length - 1]));
    QByteArray plain(length - 1, Qt::Uninitialized);
    for (qsizetype j = 1; j < length; ++j) {
        plain[j - 1] = static_cast<char>(static_cast<quint8>(bytes[j - 1]) ^ key);
        key = static_cast<quint8>(key + j);
    }
    return plain;
}
