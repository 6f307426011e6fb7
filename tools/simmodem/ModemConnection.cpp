/*
 * Runs one TCP session. Bytes are buffered into lines, each line is decoded and mapped to a stage,
 * and the fault plan is asked once per answered line. The command is carried out unless Refuse or
 * Close stops it, and the reply goes out at once or after the summed delay. SendReply shapes the
 * reply in a fixed order: keyword edits, replacement line, line ending, merged prefix, holding,
 * noise line, then splitting into timed segments. closing_ stops late timers and remaining parts
 * once the peer is gone or Close has fired.
 */
#include "ModemConnection.h"

#include "EventLog.h"
#include "LineCodec.h"
#include "ModemCommands.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace {

QByteArray FaultNames(const StageFaults &faults)
{
    // Indexed by the enum value, so the order must follow FaultKind exactly.
    static const char *const kNames[] = {"silence", "refuse", "garbage", "overlong", "close",    "trailing", "noise",
                                         "split",   "merged", "crlf",    "delay",    "nearmiss", "hold"};
    QByteArrayList names;
    for (const Fault &fault : faults.faults)
        names << kNames[static_cast<int>(fault.kind)];
    return names.join(',');
}

} // namespace

ModemConnection::ModemConnection(QTcpSocket *socket, ModemCommands &commands, FaultPlan &faults,
                                 EventLog &log, QByteArray tag, std::function<void()> memoryChanged,
                                 QObject *parent)
    : QObject(parent), socket_(socket), commands_(commands), faults_(faults), log_(log), tag_(std::move(tag)),
      memoryChanged_(std::move(memoryChanged))
{
    // As a child, the socket is deleted with the connection.
    socket_->setParent(this);
    // Each write goes out as its own segment, so the split and merged faults shape what the
    // configurator receives.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Log("CONNECT " + socket_->peerAddress().toString().toLatin1() + ':'
               + QByteArray::number(socket_->peerPort()));
    connect(socket_, &QTcpSocket::readyRead, this, &ModemConnection::ReadLines);
    connect(socket_, &QTcpSocket::disconnected, this, &ModemConnection::Closed);
}

void ModemConnection::ReadLines()
{
    buffer_ += socket_->readAll();
    qsizetype end;
    // Once closing_ is set, lines still in the buffer are dropped unanswered.
    while (!closing_ && (end = buffer_.indexOf('\n')) >= 0) {
        const QByteArray raw = buffer_.left(end);
        buffer_.remove(0, end + 1);
        HandleLine(raw);
    }
}

void ModemConnection::HandleLine(const QByteArray &raw)
{
    QByteArray encoded = raw;
    if (encoded.endsWith('\r'))
        encoded.chop(1);
    const QByteArray line = DecodeLine(encoded);
    // RAW shows the line as received, CR included, while LINE shows the decoded bytes in hex.
    Log("RAW " + raw);
    Log("LINE " + line.toHex());

    // A login line restarts the frame numbering, so the first write frame after it is stage
    // "frame1".
    if (line.startsWith('P'))
        framesSinceLogin_ = 0;
    else if (line.startsWith('W'))
        ++framesSinceLogin_;
    const QString stage = ModemCommands::StageOf(line, framesSinceLogin_);
    if (stage.isEmpty())
        return;

    // Take runs once per answered line, so a fault's TIMES counts lines of that stage.
    const StageFaults faults = faults_.Take(stage);
    if (!faults.chaos.isEmpty())
        log_.Chaos(faults.chaos);
    else if (!faults.faults.isEmpty())
        Log("FAULT " + stage.toLatin1() + ' ' + FaultNames(faults));
    // A refusing modem or one that drops the line does not carry the command out.
    QByteArray reply;
    // Refuse wins over Close for the reply text. Either one keeps the command from running.
    if (faults.Has(FaultKind::Refuse)) {
        reply = ModemCommands::Refusal(stage);
    } else if (!faults.Has(FaultKind::Close)) {
        bool memoryChanged = false;
        // The command runs now even when the reply is delayed, so memory changes before the reply
        // goes out.
        reply = commands_.Execute(line, memoryChanged);
        if (memoryChanged && memoryChanged_)
            memoryChanged_();
    }

    if (faults.DelayMs() > 0) {
        // faults and reply are copied into the lambda. With this as context, the timer is dropped
        // if the connection is deleted first.
        QTimer::singleShot(faults.DelayMs(), this, [this, faults, reply] {
            if (!faults.chaos.isEmpty())
                log_.Chaos(faults.LateNote());
            SendReply(faults, reply);
        });
    } else {
        SendReply(faults, reply);
    }
}

void ModemConnection::SendReply(const StageFaults &faults, QByteArray reply)
{
    // Under Silence the command has still been carried out; only the reply is missing.
    if (closing_ || faults.Has(FaultKind::Silence))
        return;
    if (faults.Has(FaultKind::Close)) {
        closing_ = true;
        socket_->disconnectFromHost();
        return;
    }
    // Trailing comes before NearMiss, so the edit works on the reply with '!' appended. Because
    // the keyword is found by its start, the '!' does not shift it.
    if (faults.Has(FaultKind::Trailing))
        reply += '!';
    if (faults.Has(FaultKind::NearMiss))
        reply = faults.Get(FaultKind::NearMiss).edit.Apply(reply, 0, ModemCommands::KeywordLength(reply));

    QByteArray line;
    // Garbage and Overlong replace the whole encoded line. Chaos supplies its own line, and
    // command-line faults use fixed defaults.
    if (faults.Has(FaultKind::Garbage)) {
        line = faults.Get(FaultKind::Garbage).line;
        if (line.isEmpty())
            line = "GARBAGE-LINE-XYZ";
    } else if (faults.Has(FaultKind::Overlong)) {
        line = faults.Get(FaultKind::Overlong).line;
        if (line.isEmpty())
            line = EncodeLine(QByteArray(127, 'x')); // 2 * (127 + 1) = 256 characters
    } else {
        line = EncodeLine(reply);
    }
    // The ending is added after any replacement, so even garbage ends in LF or CR LF.
    line += faults.Has(FaultKind::Crlf) ? "\r\n" : "\n";
    if (faults.Has(FaultKind::Merged))
        line.prepend(EncodeLine("PING") + '\n');
    Log("REPLY " + reply.toHex());
    // Held lines pile up and go out ahead of the next reply that is not held. If the connection
    // ends first, they are never sent.
    if (faults.Has(FaultKind::Hold)) {
        held_ += line;
        return;
    }
    line.prepend(held_);
    held_.clear();

    // Flushed on its own so the noise line goes out as a separate segment ahead of the reply.
    if (faults.Has(FaultKind::Noise)) {
        socket_->write("GPRS link up\n");
        socket_->flush();
    }
    if (!faults.Has(FaultKind::Split)) {
        socket_->write(line);
        return;
    }
    QList<Cut> cuts = faults.Get(FaultKind::Split).cuts;
    if (cuts.isEmpty())
        cuts << Cut{};
    // Sorted so the cut positions increase. The clamp keeps each part at least one byte long, e.g.
    // for a 10-byte line, cuts at 500 and 550 give parts of 5, 1 and 4 bytes. A cut that no longer
    // fits is skipped.
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.permille < b.permille; });
    // Every part holds at least one byte, so each cut is a segment boundary.
    QByteArrayList parts;
    QList<int> pauses;
    qsizetype from = 0;
    for (const Cut &cut : std::as_const(cuts)) {
        const qsizetype to = std::clamp<qsizetype>(line.size() * cut.permille / 1000, from + 1, line.size() - 1);
        if (to <= from)
            continue;
        parts << line.mid(from, to - from);
        pauses << cut.pauseMs;
        from = to;
    }
    parts << line.mid(from);
    SendParts(parts, pauses);
}

void ModemConnection::SendParts(QByteArrayList parts, QList<int> pausesMs)
{
    // Remaining parts are dropped once the connection is closing.
    if (closing_ || parts.isEmpty())
        return;
    socket_->write(parts.takeFirst());
    // Flushing each part at once, together with LowDelayOption, keeps the parts in separate
    // segments.
    socket_->flush();
    if (parts.isEmpty())
        return;
    // The pause paired with the part just sent is waited out before the next part.
    const int pause = pausesMs.takeFirst();
    QTimer::singleShot(pause, this, [this, parts, pausesMs] { SendParts(parts, pausesMs); });
}

void ModemConnection::Log(const QByteArray &line)
{
    log_.Write(tag_ + line);
}

void ModemConnection::Closed()
{
    Log("DISCONNECT");
    // Set before deletion so any timer or part still pending does nothing. The deletion also emits
    // destroyed, which LineServer watches in chaos mode.
    closing_ = true;
    deleteLater();
}
