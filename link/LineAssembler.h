#pragma once

#include "Errors.h"

#include <QByteArray>

// The modem's reply lines cut out of a TCP byte stream, however it arrives in receives: a line ends
// in LF, one CR before the LF is dropped, and at most 255 bytes may come before the LF, the CR
// counted. Knows nothing of sockets; TcpConnection feeds it what it receives.
class LineAssembler {
public:
    static constexpr qsizetype kMaxLineLength = 255;

    // Adds received bytes after those already buffered.
    void Append(const char *data, qsizetype size) { buffer_.append(data, size); }

    // Takes the next whole line out of the buffer into line, without its LF. Returns false when no
    // whole line is buffered yet. Raises "Max line length exceeded." when more than 255 bytes come
    // before an LF, or are buffered without one; the buffer is then left as it is.
    bool TakeLine(QByteArray &line)
    {
        const qsizetype lf = buffer_.indexOf('\n');
        if (lf > kMaxLineLength || (lf < 0 && buffer_.size() > kMaxLineLength))
            throw ToolError(QStringLiteral("Max line length exceeded."));
        if (lf < 0)
            return false;
        line = buffer_.left(lf);
        buffer_.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        return true;
    }

    // Bytes of a line not yet ended. When the peer closes with some, the reader returns one empty
    // line for them.
    bool HasBufferedBytes() const { return !buffer_.isEmpty(); }

private:
    QByteArray buffer_;
};
