// The line assembly of TcpConnection::ReadLine over any cut of the byte stream into receives, in
// memory. The input is split into segments at points the fuzzer chooses and fed to a LineAssembler
// the way the reader feeds it: every whole line is taken before the next receive is appended, and
// when the stream ends (the modem closes) a partial line left over gives one empty line. The lines
// must be those a plain splitter finds in the whole stream, whatever the cut: LF ends a line, one
// CR before it is dropped, more than 255 bytes before an LF (or without one) is an error.
#include "Errors.h"
#include "LineAssembler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kTooLong = QStringLiteral("Max line length exceeded.");

struct Outcome {
    QList<QByteArray> lines;
    bool tooLong = false; // the reading ended in "Max line length exceeded." rather than at the close
};

Outcome Reference(const QByteArray &stream)
{
    Outcome out;
    for (qsizetype pos = 0;;) {
        const qsizetype lf = stream.indexOf('\n', pos);
        const qsizetype length = (lf < 0 ? stream.size() : lf) - pos; // before the LF, or all that is left
        if (length > 255) {
            out.tooLong = true;
            return out;
        }
        if (lf < 0) {
            if (length > 0)
                out.lines << QByteArray(); // the partial line is not a line
            return out;
        }
        QByteArray line = stream.mid(pos, length);
        if (line.endsWith('\r'))
            line.chop(1);
        out.lines << line;
        pos = lf + 1;
    }
}

void Check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    QByteArray stream;
    Outcome got;
    LineAssembler assembler;
    try {
        while (provider.remaining_bytes() > 0) {
            const size_t length = provider.ConsumeIntegralInRange<size_t>(1, 600);
            const std::string bytes = provider.ConsumeBytesAsString(length);
            if (bytes.empty())
                break;
            const auto segmentSize = static_cast<qsizetype>(bytes.size());
            stream.append(bytes.data(), segmentSize);
            assembler.Append(bytes.data(), segmentSize);
            for (QByteArray line; assembler.TakeLine(line);)
                got.lines << line;
        }
        if (assembler.HasBufferedBytes())
            got.lines << QByteArray();
    } catch (const ToolError &error) {
        Check(error.message() == kTooLong, "the only error is the line length");
        got.tooLong = true;
    }

    // After the error nothing more is fed, as the reader ends there: the stream is what was fed.
    const Outcome expected = Reference(stream);
    Check(got.tooLong == expected.tooLong, "an error exactly for a line too long");
    Check(got.lines == expected.lines, "the same lines in the same order");
    return 0;
}
