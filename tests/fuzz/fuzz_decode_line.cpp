// DecodeLine on any text a modem may send: malformed text decodes to nothing, well-formed text
// decodes to what re-encodes to the same digits, and encoding round-trips any bytes.
#include "LineCodec.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                    static_cast<qsizetype>(size));
    const QByteArray plain = DecodeLine(text);

    const qsizetype pairs = text.size() / 2;
    bool wellFormed = pairs > 0;
    for (qsizetype i = 0; wellFormed && i < 2 * pairs; ++i)
        wellFormed = IsHex(text[i]);
    if (!wellFormed) {
        Check(plain.isEmpty(), "malformed text decodes to the empty text");
    } else {
        Check(plain.size() == pairs - 1, "one plain byte per pair, the key pair dropped");
        const auto key = static_cast<quint8>(text.mid(2 * (pairs - 1), 2).toUInt(nullptr, 16));
        Check(EncodeLineWithKey(plain, key) == text.left(2 * pairs).toUpper(), "decoding inverts encoding");
    }

    // Any bytes, NUL and LF included, survive a round trip; the text is upper-case hex.
    const QByteArray encoded = EncodeLine(text);
    Check(encoded.size() == 2 * (text.size() + 1) && encoded == encoded.toUpper(), "encoded shape");
    Check(DecodeLine(encoded) == text, "round trip");
    return 0;
}
