// TcpConnection::ReadLine over any cut of the byte stream into receives. The input is split into
// segments at points the fuzzer chooses; a writer thread sends them over an AF_UNIX SOCK_SEQPACKET
// pair, which keeps every segment one receive, and then closes its end like a modem that goes
// away. The lines read must be those a plain splitter finds in the whole stream, whatever the cut:
// LF ends a line, one CR before it is dropped, more than 255 bytes before an LF (or without one)
// is an error, and a partial line left at the close gives one empty line.
#include "Errors.h"
#include "TcpClient.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QList>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kTooLong = QStringLiteral("Max line length exceeded.");
const QString kClosed = QStringLiteral("Connection Closed Gracefully.");

struct Outcome {
    QList<QByteArray> lines;
    QString error; // the error that ended the reading
};

Outcome Reference(const QByteArray &stream)
{
    Outcome out;
    qsizetype pos = 0;
    for (;;) {
        const QByteArray rest = stream.mid(pos);
        const qsizetype lf = rest.indexOf('\n');
        if (lf > 255 || (lf < 0 && rest.size() > 255)) {
            out.error = kTooLong;
            return out;
        }
        if (lf < 0) {
            if (!rest.isEmpty())
                out.lines << QByteArray(); // the partial line is not a line
            out.error = kClosed;
            return out;
        }
        QByteArray line = rest.left(lf);
        if (line.endsWith('\r'))
            line.chop(1);
        out.lines << line;
        pos += lf + 1;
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
    QList<QByteArray> segments;
    QByteArray stream;
    while (provider.remaining_bytes() > 0) {
        const size_t length = provider.ConsumeIntegralInRange<size_t>(1, 600);
        const std::string bytes = provider.ConsumeBytesAsString(length);
        if (bytes.empty())
            break;
        segments << QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        stream += segments.last();
    }

    int pair[2];
    Check(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0, "socketpair");
    std::thread modem([&] {
        for (const QByteArray &segment : segments)
            if (::send(pair[1], segment.constData(), static_cast<size_t>(segment.size()), MSG_NOSIGNAL) < 0)
                break; // the reader has given up
        ::close(pair[1]);
    });

    Outcome got;
    {
        TcpConnection connection(pair[0]); // closes pair[0]
        try {
            for (;;)
                got.lines << connection.ReadLine();
        } catch (const ToolError &error) {
            got.error = error.message();
        }
        ::shutdown(pair[0], SHUT_RDWR); // a writer still sending after an error stops now
        modem.join();
    }

    const Outcome expected = Reference(stream);
    Check(got.error == expected.error, "the reading ends with the same error");
    Check(got.lines == expected.lines, "the same lines in the same order");
    return 0;
}
