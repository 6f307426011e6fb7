/*
 * Carries out decoded TCP command lines against a ModemMemory and returns the reply keyword, with
 * the data for a read. The first byte picks the command, and StageOf uses the same letters, so the
 * fault stage and the executed command agree. Login compares against the credentials held by the
 * object. A commit replaces them with those stored in memory, unless keepLogin was given. The
 * static helpers let the connection build refusals and find the reply keyword for near-miss edits.
 */
#include "ModemCommands.h"

#include "ModemMemory.h"

namespace {

const QByteArray kAccepted = "PACCGAR";
const QByteArray kRefused = "PERROR";
const QByteArray kMemoryError = "R/W_ERROR";
const QByteArray kReadReply = "RMEM";
const QByteArray kStored = "WSUCCES";
const QByteArray kCommitted = "RESETOK";
const QByteArray kRebooting = "REBOOT";

// One hex digit of a length in the login line, or -1.
int HexDigit(char c)
{
    bool ok = false;
    // Accepts 0-9, a-f and A-F, so each length in the login line is 0 to 15.
    const int value = QByteArray(1, c).toInt(&ok, 16);
    return ok ? value : -1;
}

// Command header: letter, count byte, 16-bit address with the high byte first.
int HeaderCount(const QByteArray &line)
{
    // Callers must have checked that the line holds at least four bytes. Example: 'R', 0x10, 0x01,
    // 0x20 gives count 16 and address 0x0120 (288).
    return static_cast<quint8>(line[1]);
}

int HeaderAddress(const QByteArray &line)
{
    return static_cast<quint8>(line[2]) * 256 + static_cast<quint8>(line[3]);
}

} // namespace

ModemCommands::ModemCommands(const QByteArray &user, const QByteArray &password, ModemMemory &memory, bool keepLogin)
    : user_(user), password_(password), memory_(memory), keepLogin_(keepLogin)
{
}

QString ModemCommands::StageOf(const QByteArray &line, int frameNumber)
{
    if (line.isEmpty())
        return QString();
    switch (line[0]) {
    case 'P':
        return QStringLiteral("login");
    case 'R':
        return QStringLiteral("read");
    case 'W':
        return QStringLiteral("frame%1").arg(frameNumber);
    case 'S':
        return QStringLiteral("commit");
    case 'B':
        return QStringLiteral("boot");
    default:
        return QString();
    }
}

QByteArray ModemCommands::Refusal(const QString &stage)
{
    // Only login answers "PERROR"; every memory stage answers "R/W_ERROR".
    return stage == QLatin1String("login") ? kRefused : kMemoryError;
}

qsizetype ModemCommands::KeywordLength(const QByteArray &reply)
{
    // No keyword is a prefix of another, so the order does not matter. An empty reply gives length
    // 0, which KeywordEdit::Apply leaves unchanged.
    for (const QByteArray &keyword : {kAccepted, kRefused, kMemoryError, kReadReply, kStored, kCommitted, kRebooting}) {
        if (reply.startsWith(keyword))
            return keyword.size();
    }
    return reply.size();
}

QByteArray ModemCommands::Execute(const QByteArray &line, bool &memoryChanged)
{
    // Reset first so a caller never sees a stale true from an earlier line.
    memoryChanged = false;
    if (line.isEmpty())
        return QByteArray();
    switch (line[0]) {
    case 'P':
        return Login(line);
    case 'R':
        return Read(line);
    case 'W':
        return Write(line, memoryChanged);
    case 'S':
        // The stored login is adopted before onCommit runs, from whatever the earlier write frames
        // left in memory.
        AdoptStoredLogin();
        if (onCommit)
            onCommit();
        return kCommitted;
    case 'B':
        return kRebooting;
    default:
        // HandleLine gives such lines no stage and never executes them.
        return QByteArray();
    }
}

// "P", one hex digit for each length, the name, the password.
QByteArray ModemCommands::Login(const QByteArray &line) const
{
    // Example: "P34bobpass" holds name "bob" and password "pass", and must be exactly 3 + 3 + 4
    // bytes long; any extra or missing byte refuses.
    if (line.size() < 3)
        return kRefused;
    const int userLength = HexDigit(line[1]);
    const int passwordLength = HexDigit(line[2]);
    if (userLength < 0 || passwordLength < 0 || line.size() != 3 + userLength + passwordLength)
        return kRefused;
    const bool match = line.mid(3, userLength) == user_ && line.mid(3 + userLength) == password_;
    return match ? kAccepted : kRefused;
}

void ModemCommands::AdoptStoredLogin()
{
    if (keepLogin_)
        return;
    // Text stops at the first NUL, so a name shorter than its span still compares equal.
    user_ = memory_.Text(MemoryMap::kUser);
    password_ = memory_.Text(MemoryMap::kPassword);
}

QByteArray ModemCommands::Read(const QByteArray &line) const
{
    QByteArray data;
    // The read line is exactly the four-byte header. ModemMemory::Read rejects a count of 0 and
    // ranges past the last address.
    if (line.size() != 4 || !memory_.Read(HeaderAddress(line), HeaderCount(line), data))
        return kMemoryError;
    return kReadReply + data;
}

QByteArray ModemCommands::Write(const QByteArray &line, bool &memoryChanged)
{
    if (line.size() < 4)
        return kMemoryError;
    const QByteArray data = line.mid(4);
    // The data must be exactly as long as the count byte, so one frame carries at most 255 bytes.
    // memoryChanged is set only after a successful store.
    if (data.size() != HeaderCount(line) || !memory_.Write(HeaderAddress(line), data))
        return kMemoryError;
    memoryChanged = true;
    return kStored;
}
