// The simulated modem seen from the tool's namespace through plain sockets: what the end-to-end
// tests of the configurator rely on.
#include "LineCodec.h"
#include "TestNetwork.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds bytes from integers so byte tables can be written as numbers; the char cast keeps each
// value's low 8 bits.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Encodes text in code page 1251, the form the modem compares logins in and announces its domain
// in; "сервер.рф" becomes 9 bytes, one per letter.
QByteArray Cp1251(const QString &text)
{
    return QStringEncoder("windows-1251")(text);
}

sockaddr_in SocketAddress(const QString &ip, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
    return address;
}

// Waits until the socket can be read, at most ms.
bool Readable(int fd, qint64 ms)
{
    // A negative remaining time is clamped to 0 so poll checks once and returns; a negative poll
    // timeout would block with no limit.
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(std::max<qint64>(ms, 0))) > 0;
}

struct Datagram {
    QString from;
    QByteArray data;
};

// The tool's UDP port 5001 with the broadcast permission, as the configurator holds it.
class ToolUdp {
public:
    ToolUdp() : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const sockaddr_in local = SocketAddress(QStringLiteral("0.0.0.0"), 5001);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr *>(&local), sizeof local), 0);
    }
    ~ToolUdp() { ::close(fd_); }

    void Broadcast(const QByteArray &data) { Send(QStringLiteral("255.255.255.255"), data); }

    void Send(const QString &to, const QByteArray &data)
    {
        // Every datagram goes to UDP port 1460, the port the simulated modems take FIND and SETT
        // on.
        const sockaddr_in target = SocketAddress(to, 1460);
        EXPECT_EQ(::sendto(fd_, data.constData(), data.size(), 0, reinterpret_cast<const sockaddr *>(&target),
                           sizeof target),
                  data.size());
    }

    // Everything that arrives within the time.
    QList<Datagram> Collect(int ms)
    {
        QList<Datagram> received;
        QElapsedTimer clock;
        clock.start();
        // Each wait gets ms minus the time already spent, so the whole collection ends about ms
        // after it began, not ms after the last datagram; a failed recvfrom is skipped.
        while (Readable(fd_, ms - clock.elapsed())) {
            char buffer[9000];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
            if (n >= 0)
                received << Datagram{QString::fromLatin1(::inet_ntoa(from.sin_addr)), QByteArray(buffer, n)};
        }
        return received;
    }

private:
    int fd_;
};

// One TCP connection to a modem, speaking encoded lines.
class LineClient {
public:
    // One Arrival is one recv result, stamped with the time since the last Send, so split or
    // delayed replies can be told from whole ones.
    struct Arrival {
        QByteArray bytes;
        qint64 atMs; // since the last Send
    };

    // The socket is non-blocking so connect can be bounded by poll and recv returns EAGAIN instead
    // of blocking.
    LineClient() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {}
    ~LineClient() { ::close(fd_); }

    // Returns 0 when connected, else the error number (ETIMEDOUT when nothing answered in time).
    int Connect(const QString &address, int timeoutMs = 2000)
    {
        // The modems take TCP connections on port 5000.
        const sockaddr_in target = SocketAddress(address, 5000);
        if (::connect(fd_, reinterpret_cast<const sockaddr *>(&target), sizeof target) == 0)
            return 0;
        // A non-blocking connect normally answers EINPROGRESS; any other errno, such as
        // ECONNREFUSED, is returned at once.
        if (errno != EINPROGRESS)
            return errno;
        // Writable means the attempt has ended; SO_ERROR then gives 0 for success or the failure,
        // e.g. ECONNREFUSED.
        pollfd entry{fd_, POLLOUT, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
        return error;
    }

    void Send(const QByteArray &payload)
    {
        // Each payload goes through EncodeLine and ends with LF; MSG_NOSIGNAL turns a send to a
        // closed peer into an error return instead of SIGPIPE.
        const QByteArray line = EncodeLine(payload) + '\n';
        EXPECT_EQ(::send(fd_, line.constData(), line.size(), MSG_NOSIGNAL), line.size());
        // Restarting the clock here is what Collect's window and Arrival.atMs are measured from.
        clock_.start();
    }

    // The next line, decoded; empty when none comes within 2 s.
    QByteArray Reply()
    {
        QElapsedTimer wait;
        wait.start();
        // Reads until buffer_ holds an LF, 2 s pass, or Receive fails; bytes after the first LF
        // stay in buffer_, so two replies arriving together come out one per call.
        while (!buffer_.contains('\n') && Readable(fd_, 2000 - wait.elapsed()) && Receive(buffer_)) {
        }
        const qsizetype end = buffer_.indexOf('\n');
        if (end < 0)
            return QByteArray();
        const QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 1);
        return DecodeLine(line);
    }

    // The bytes read by read as they arrive, until ms have passed since the last Send or the modem
    // has closed the connection.
    QList<Arrival> Collect(int ms)
    {
        QList<Arrival> arrivals;
        // Reads straight from the socket, not from buffer_, so bytes a previous Reply already took
        // in are not seen here; each recv chunk becomes one Arrival.
        while (!closed_ && clock_.elapsed() < ms) {
            QByteArray bytes;
            if (Readable(fd_, ms - clock_.elapsed()) && Receive(bytes))
                arrivals << Arrival{bytes, clock_.elapsed()};
        }
        return arrivals;
    }

    bool Closed() const { return closed_; }

private:
    bool Receive(QByteArray &into)
    {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // n == 0 is an orderly close; a negative n also means closed unless errno is EAGAIN or
        // EINTR, which only mean no data yet.
        if (n <= 0) {
            closed_ = n == 0 || (errno != EAGAIN && errno != EINTR);
            return false;
        }
        into.append(buffer, n);
        return true;
    }

    int fd_;
    QByteArray buffer_;
    QElapsedTimer clock_;
    bool closed_ = false;
};

QByteArray Joined(const QList<LineClient::Arrival> &arrivals)
{
    QByteArray all;
    for (const auto &arrival : arrivals)
        all += arrival.bytes;
    return all;
}

// A write frame: 'W', the byte count, the 16-bit modem address high byte first, then the data;
// Frame(100, 25, ...) starts 0x57 0x64 0x00 0x19.
QByteArray Frame(char count, int address, const QByteArray &data)
{
    return QByteArray("W") + count + static_cast<char>(address >> 8) + static_cast<char>(address & 0xFF) + data;
}

// "P", the user length 5, the password length 1, then user "Admin" and password "1"; P33Opsn3w
// below follows the same rule.
const QByteArray kLogin = "P51Admin1";
// In frame form 'R', count 10, address 0x00A7 = 167: since address 25 is offset 0, this reads the
// 10 bytes at offset 142.
const QByteArray kReadRequest = Bytes({0x52, 0x0A, 0x00, 0xA7});

// A line the client sends and the reply the modem gives it.
struct LineAndReply {
    QByteArray line;
    QByteArray reply;
};

void ExpectReplies(LineClient &client, const QList<LineAndReply> &steps)
{
    for (const LineAndReply &step : steps) {
        client.Send(step.line);
        // Hex text makes byte differences readable; a failure is tagged with the first four bytes
        // of the line that caused it.
        EXPECT_EQ(client.Reply().toHex(' '), step.reply.toHex(' ')) << step.line.left(4).toHex().constData();
    }
}

} // namespace

TEST(SimModem, DiscoveryRepliesCarryEveryFieldAtItsFixedOffset)
{
    SimModem plain(1);
    SimModem custom(2, {"--mac", "02:00:00:00:00:0A", "--port", "5002", "--mask", "255.255.0.0", "--gateway",
                        "10.231.0.254", "--server-ip", "10.1.2.3", "--server-port", "4999", "--dhcp", "1",
                        "--dns", "1", "--dns-server", "10.9.9.9", "--domain", "сервер.рф"});
    ToolUdp tool;
    tool.Broadcast("FIND");
    QMap<QString, QByteArray> replies;
    for (const Datagram &d : tool.Collect(500))
        replies.insert(d.from, d.data);
    ASSERT_EQ(replies.size(), 2);

    // The 86-byte reply layout: "IMIN" at 0, MAC at 4, IP at 11, mask 15, gateway 19, port 23,
    // server IP 25, server port 29, DHCP flag 46, DNS flag 49, DNS server 50, domain in code page
    // 1251 from 54 to the end.
    QByteArray expected(86, '\0');
    expected.replace(0, 4, "IMIN");
    expected.replace(4, 6, Bytes({0x02, 0, 0, 0, 0, 0x0A}));
    expected.replace(11, 4, Bytes({10, 231, 0, 12}));
    expected.replace(15, 4, Bytes({255, 255, 0, 0}));
    expected.replace(19, 4, Bytes({10, 231, 0, 254}));
    expected.replace(23, 2, Bytes({0x13, 0x8A})); // 5002, high byte first
    expected.replace(25, 4, Bytes({10, 1, 2, 3}));
    expected.replace(29, 2, Bytes({0x13, 0x87})); // 4999
    expected[46] = 1;
    expected[49] = 1;
    expected.replace(50, 4, Bytes({10, 9, 9, 9}));
    expected.replace(54, 9, Cp1251("сервер.рф"));
    EXPECT_EQ(replies.value(custom.Address()).toHex(' '), expected.toHex(' '));

    const QByteArray defaults = replies.value(plain.Address());
    ASSERT_EQ(defaults.size(), 86);
    EXPECT_EQ(defaults.mid(0, 10), QByteArray("IMIN") + Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(defaults.mid(11, 14), Bytes({10, 231, 0, 11, 255, 255, 255, 0, 10, 231, 0, 1, 0x13, 0x88}));
    EXPECT_EQ(custom.ReceivedDatagrams(), QList<QByteArray>{"FIND"});

    // "SETT" + identity is answered "SETC" by that modem alone; a wrong identity by nobody.
    tool.Send(custom.Address(), "SETT" + expected.mid(4));
    // A SETT datagram carries "SETT" and the reply from byte 4 on; setting the first MAC byte to
    // 0x7F makes the identity wrong, so the plain modem records the datagram as its second but
    // never answers.
    QByteArray wrongIdentity = defaults.mid(4);
    wrongIdentity[0] = 0x7F;
    tool.Send(plain.Address(), "SETT" + wrongIdentity);
    const QList<Datagram> answers = tool.Collect(500);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].data, "SETC");
    EXPECT_EQ(answers[0].from, custom.Address());
    EXPECT_EQ(plain.ReceivedDatagrams().value(1), "SETT" + wrongIdentity);
}

TEST(SimModem, DiscoveryVariantsForLoadAndOddReplies)
{
    // One process standing for three modems, each answering twice; all replies come from
    // crowd.Address().
    SimModem crowd(1, {"--count", "3", "--ip", "10.231.7.250", "--mac", "00:00:00:00:00:FF", "--repeat", "2"});
    // find:silence:1 makes this modem ignore the first FIND; --imin-offset 31 moves "IMIN" to byte
    // 31 and puts "----" at byte 0, with the other fields at their usual offsets.
    SimModem shifted(2, {"--imin-offset", "31", "--fault", "find:silence:1"});
    ToolUdp tool;
    tool.Broadcast("FIND");
    QList<QByteArray> fromCrowd;
    for (const Datagram &d : tool.Collect(500)) {
        EXPECT_EQ(d.from, crowd.Address());
        fromCrowd << d.data;
    }
    // Three modems, each answering twice; MAC and IP count up across the byte boundaries.
    ASSERT_EQ(fromCrowd.size(), 6);
    // Bytes 0–3 are "IMIN" in each reply, so sorting orders them by MAC and puts each pair of
    // repeats side by side.
    std::sort(fromCrowd.begin(), fromCrowd.end());
    const QByteArray macs[] = {Bytes({0, 0, 0, 0, 0, 0xFF}), Bytes({0, 0, 0, 0, 1, 0}), Bytes({0, 0, 0, 0, 1, 1})};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fromCrowd[2 * i], fromCrowd[2 * i + 1]);
        EXPECT_EQ(fromCrowd[2 * i].mid(4, 6), macs[i]);
        EXPECT_EQ(fromCrowd[2 * i].mid(11, 4), Bytes({10, 231, 7, 250 + i}));
    }

    // The shifted modem ignored the first search; it answers the second with "IMIN" at byte 31.
    tool.Broadcast("FIND");
    QByteArray shiftedReply;
    for (const Datagram &d : tool.Collect(500)) {
        if (d.from == shifted.Address())
            shiftedReply = d.data;
    }
    ASSERT_EQ(shiftedReply.size(), 86);
    EXPECT_EQ(shiftedReply.indexOf("IMIN"), 31);
    EXPECT_EQ(shiftedReply.mid(0, 10), QByteArray("----") + Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(shiftedReply.mid(11, 4), Bytes({10, 231, 0, 12}));
    EXPECT_EQ(shifted.ReceivedDatagrams().size(), 2);
}

TEST(SimModem, LoginComparesCodePage1251BytesAndReadReturnsObjectData)
{
    // Login lengths count code page 1251 bytes: "Оператор" is 8 and "Пароль7" is 7, hence "P87".
    // The cases try the right password, a wrong last letter, the same text in UTF-8, a shorter
    // password, and the default Admin login the options replaced.
    SimModem modem(1, {"--user", "Оператор", "--password", "Пароль7", "--sys", "3", "--obj", "300", "--protocol",
                       "7", "--serial", "0C345678", "--test", "120"});
    const QByteArray user = Cp1251("Оператор");
    const struct {
        QByteArray line;
        QByteArray reply;
    } cases[] = {
        {"P87" + user + Cp1251("Пароль7"), "PACCGAR"},
        {"P87" + user + Cp1251("Пароль8"), "PERROR"},
        {"P" + QByteArray::number(QByteArray("Оператор").size(), 16).toUpper() + "E" + QByteArray("Оператор")
             + QByteArray("Пароль7"),
         "PERROR"}, // the same text in UTF-8
        {"P86" + user + Cp1251("Пароль"), "PERROR"},
        {kLogin, "PERROR"},
    };
    LineClient client;
    ASSERT_EQ(client.Connect(modem.Address()), 0);
    QList<QByteArray> sent;
    for (const auto &c : cases) {
        client.Send(c.line);
        sent << c.line;
        EXPECT_EQ(client.Reply(), c.reply) << c.line.toHex().constData();
    }
    client.Send(kReadRequest);
    sent << kReadRequest;
    // Reply to the read: "RMEM" and the 10 bytes at offset 142: sys 3, obj 300 as 0x2C 0x01 (low
    // byte first), protocol 7, serial 0C 34 56 78 as given, test 120 as 0x78 0x00.
    EXPECT_EQ(client.Reply().toHex(' '),
              (QByteArray("RMEM") + Bytes({0x03, 0x2C, 0x01, 0x07, 0x0C, 0x34, 0x56, 0x78, 0x78, 0x00})).toHex(' '));

    // ReceivedLines holds the decoded lines; ReceivedRawLines holds them as they came over the
    // wire without the LF.
    EXPECT_EQ(modem.ReceivedLines(), sent);
    const QList<QByteArray> raw = modem.ReceivedRawLines();
    ASSERT_EQ(raw.size(), sent.size());
    EXPECT_EQ(DecodeLine(raw.last()), kReadRequest);
    EXPECT_EQ(raw.last().size(), 10); // 2 * (4 + 1) hex digits, no LF
    EXPECT_EQ(modem.Connections(), 1);
}

TEST(SimModem, WriteFramesLandInMemoryAndOtherCommandsAnswer)
{
    SimModem modem(1);
    const QByteArray initial = modem.Memory();
    ASSERT_EQ(initial.size(), 152);
    // Default memory: user at offset 0 (15 bytes), device IP text at 43 (15), port text at 58 (5),
    // and from 142 sys 1, obj 1, protocol 4, serial 0 and test 60.
    EXPECT_EQ(initial.left(15), QByteArray("Admin") + QByteArray(10, '\0'));
    EXPECT_EQ(initial.mid(43, 15), QByteArray("10.231.0.11") + QByteArray(4, '\0'));
    EXPECT_EQ(initial.mid(58, 5), QByteArray("5000\0", 5));
    EXPECT_EQ(initial.mid(142), Bytes({1, 1, 0, 4, 0, 0, 0, 0, 0x3C, 0}));

    // Byte i holds i * 7 + 1; 7 shares no factor with 256, so all 152 values differ and a byte
    // stored at the wrong offset shows.
    QByteArray image(152, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 1);
    LineClient client;
    ASSERT_EQ(client.Connect(modem.Address()), 0);
    // Two frames cover addresses 25–176; frames past the end, with count and data disagreeing or
    // below address 25 are refused and store nothing, which the final compare confirms.
    ExpectReplies(client, {
        {Frame(100, 25, image.left(100)), "WSUCCES"},
        {Frame(52, 125, image.mid(100)), "WSUCCES"},
        {Frame(10, 170, QByteArray(10, 'x')), "R/W_ERROR"}, // runs past address 176
        {Frame(5, 30, QByteArray(4, 'x')), "R/W_ERROR"},    // count and data disagree
        {Frame(1, 24, "x"), "R/W_ERROR"},
        {kReadRequest, "RMEM" + image.mid(142)},
        {"S", "RESETOK"},
        {Bytes({0x42, 0x0A, 0x00, 0xA7}), "REBOOT"},
    });
    EXPECT_EQ(modem.Memory().toHex(' '), image.toHex(' '));
}

// A commit restarts the modem with the login its memory holds: stored frames alone change nothing.
// With --keep-login the modem goes on taking the login it was started with.
TEST(SimModem, CommitTakesTheLoginFromMemory)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-login" : "");
        SimModem modem(1, keep ? QStringList{"--keep-login"} : QStringList{});
        // User "Ops" padded to 15 bytes, password "n3w" padded to 8, then the rest of the memory
        // from offset 23 as it was.
        const QByteArray image = QByteArray("Ops") + QByteArray(12, '\0') + QByteArray("n3w") + QByteArray(5, '\0') +
                                 modem.Memory().mid(23);
        LineClient client;
        ASSERT_EQ(client.Connect(modem.Address()), 0);
        const QByteArray newLogin = "P33Opsn3w";
        // Before the commit only the old login is taken; after "S" the modem takes the stored
        // login unless --keep-login keeps the old one, and the shortened password "n3" is refused
        // either way.
        ExpectReplies(client, {
            {Frame(100, 25, image.left(100)), "WSUCCES"},
            {Frame(52, 125, image.mid(100)), "WSUCCES"},
            {newLogin, "PERROR"},
            {kLogin, "PACCGAR"},
            {"S", "RESETOK"},
            {kLogin, keep ? "PACCGAR" : "PERROR"},
            {"P32Opsn3", "PERROR"},
            {newLogin, keep ? "PERROR" : "PACCGAR"},
        });
        EXPECT_EQ(modem.Memory().toHex(' '), image.toHex(' '));
    }
}

// Restarted by the commit, the modem announces what its memory holds; a text it cannot take as an
// address leaves that field as it was.
TEST(SimModem, CommitChangesWhatTheSearchAnnounces)
{
    SimModem modem(1);
    const auto padded = [](const QByteArray &text, int width) { return text + QByteArray(width - text.size(), '\0'); };
    QByteArray image = modem.Memory();
    // Memory texts map to announced bytes: server IP text at 23 to 25, port text at 38 to 29–30,
    // DHCP byte 93 to 46, DNS server text at 95 to 50, domain at 110 to 54.
    image.replace(23, 20, padded("10.1.2.3", 15) + padded("4999", 5)); // server address and port
    image[93] = 1;                                                     // DHCP
    image.replace(95, 47, padded("10.300.0.1", 15) + padded(QByteArray("a\0b", 3), 32)); // DNS server, domain
    ToolUdp tool;
    const auto announced = [&] {
        tool.Broadcast("FIND");
        const QList<Datagram> replies = tool.Collect(500);
        // Anything but exactly one reply gives an empty array, so a missing or doubled answer
        // fails the compare.
        return replies.size() == 1 ? replies[0].data : QByteArray();
    };
    const QByteArray before = announced();
    ASSERT_EQ(before.size(), 86);

    LineClient client;
    ASSERT_EQ(client.Connect(modem.Address()), 0);
    ExpectReplies(client, {{kLogin, "PACCGAR"}, {Frame(100, 25, image.left(100)), "WSUCCES"},
                           {Frame(52, 125, image.mid(100)), "WSUCCES"}});
    EXPECT_EQ(announced(), before); // stored, not yet taken
    ExpectReplies(client, {{"S", "RESETOK"}});

    QByteArray expected = before;
    expected.replace(25, 6, Bytes({10, 1, 2, 3, 0x13, 0x87})); // 4999, high byte first
    expected[46] = 1;
    // The domain is announced as its 32 raw bytes, the NUL inside it included.
    expected.replace(54, 32, padded(QByteArray("a\0b", 3), 32));
    EXPECT_EQ(announced().toHex(' '), expected.toHex(' '));
    EXPECT_EQ(expected.mid(50, 4), Bytes({0, 0, 0, 0})); // the DNS server as before
}

TEST(SimModem, FaultsShapeTheLoginReply)
{
    using Arrivals = QList<LineClient::Arrival>;
    const struct {
        const char *fault;
        std::function<void(const Arrivals &, const LineClient &)> check;
    } cases[] = {
        {"login:refuse", [](const Arrivals &a, const LineClient &) { EXPECT_EQ(DecodeLine(Joined(a).trimmed()), "PERROR"); }},
        {"login:trailing", [](const Arrivals &a, const LineClient &) { EXPECT_EQ(DecodeLine(Joined(a).trimmed()), "PACCGAR!"); }},
        {"login:garbage",
         [](const Arrivals &a, const LineClient &) {
             // The garbage line still ends with LF but decodes to nothing.
             const QByteArray line = Joined(a);
             ASSERT_TRUE(line.endsWith('\n'));
             EXPECT_TRUE(DecodeLine(line.chopped(1)).isEmpty());
         }},
        {"login:overlong", [](const Arrivals &a, const LineClient &) { EXPECT_EQ(Joined(a).indexOf('\n'), 256); }},
        {"login:crlf",
         [](const Arrivals &a, const LineClient &) {
             const QByteArray line = Joined(a);
             ASSERT_TRUE(line.endsWith("\r\n"));
             EXPECT_EQ(DecodeLine(line.chopped(2)), "PACCGAR");
         }},
        {"login:noise",
         [](const Arrivals &a, const LineClient &) {
             // The noise fault puts a line containing "GPRS" ahead of the encoded reply.
             const QList<QByteArray> lines = Joined(a).trimmed().split('\n');
             ASSERT_EQ(lines.size(), 2);
             EXPECT_TRUE(lines[0].contains("GPRS"));
             EXPECT_EQ(DecodeLine(lines[1]), "PACCGAR");
         }},
        {"login:merged",
         [](const Arrivals &a, const LineClient &) {
             ASSERT_EQ(a.size(), 1);
             const QList<QByteArray> lines = a[0].bytes.trimmed().split('\n');
             ASSERT_EQ(lines.size(), 2);
             EXPECT_EQ(DecodeLine(lines[1]), "PACCGAR");
         }},
        {"login:split",
         [](const Arrivals &a, const LineClient &) {
             // A split reply comes as two reads at least 250 ms apart, the first without the LF.
             ASSERT_EQ(a.size(), 2);
             EXPECT_FALSE(a[0].bytes.contains('\n'));
             EXPECT_GE(a[1].atMs - a[0].atMs, 250);
             EXPECT_EQ(DecodeLine(Joined(a).trimmed()), "PACCGAR");
         }},
        {"login:delay=400",
         [](const Arrivals &a, const LineClient &) {
             ASSERT_FALSE(a.isEmpty());
             // 380 ms rather than 400 allows for timer slack.
             EXPECT_GE(a[0].atMs, 380);
             EXPECT_EQ(DecodeLine(Joined(a).trimmed()), "PACCGAR");
         }},
        {"login:silence",
         [](const Arrivals &a, const LineClient &client) {
             EXPECT_TRUE(a.isEmpty());
             EXPECT_FALSE(client.Closed());
         }},
        {"login:close",
         [](const Arrivals &a, const LineClient &client) {
             EXPECT_TRUE(a.isEmpty());
             EXPECT_TRUE(client.Closed());
         }},
    };
    // Each fault gets a fresh modem and connection; Collect waits 800 ms from the Send.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        SimModem modem(1, {"--fault", c.fault});
        LineClient client;
        ASSERT_EQ(client.Connect(modem.Address()), 0);
        client.Send(kLogin);
        const Arrivals arrivals = client.Collect(800);
        c.check(arrivals, client);
    }
}

TEST(SimModem, FrameFaultsCountFramesPerConnectionAndLogin)
{
    SimModem modem(1, {"--fault", "frame2:refuse"});
    // One-byte frames at addresses 25 and 26, i.e. memory offsets 0 and 1.
    const QByteArray first = Frame(1, 25, "a");
    const QByteArray second = Frame(1, 26, "b");
    LineClient a;
    ASSERT_EQ(a.Connect(modem.Address()), 0);
    a.Send(first);
    EXPECT_EQ(a.Reply(), "WSUCCES");
    a.Send(second);
    EXPECT_EQ(a.Reply(), "R/W_ERROR");
    // Offset 0 took 'a' from the first frame; offset 1 keeps 'd', the second letter of the default
    // user "Admin", because the refused frame stored nothing.
    EXPECT_EQ(modem.Memory().left(2), QByteArray("ad")); // the refused frame was not stored
    a.Send(second); // the third frame of this connection
    EXPECT_EQ(a.Reply(), "WSUCCES");
    // A login restarts the frame count, so the fault hits again on the second frame after it.
    a.Send(kLogin);
    EXPECT_EQ(a.Reply(), "PACCGAR");
    a.Send(second); // frame 1 after the login
    EXPECT_EQ(a.Reply(), "WSUCCES");
    a.Send(second);
    EXPECT_EQ(a.Reply(), "R/W_ERROR");

    LineClient b;
    ASSERT_EQ(b.Connect(modem.Address()), 0);
    // A new connection starts its own count.
    b.Send(second);
    EXPECT_EQ(b.Reply(), "WSUCCES");
    b.Send(second);
    EXPECT_EQ(b.Reply(), "R/W_ERROR");
    EXPECT_EQ(modem.Connections(), 2);
}

TEST(SimModem, RefusedAndSilentConnections)
{
    SimModem refusing(1, {"--refuse-connections"});
    // The refusing modem answers with an immediate refusal; the silent host makes the poll in
    // Connect time out after 1500 ms.
    EXPECT_EQ(LineClient().Connect(refusing.Address()), ECONNREFUSED);
    // The silent host takes the connection attempt and never answers it.
    EXPECT_EQ(LineClient().Connect(TestNetwork::SilentAddress(), 1500), ETIMEDOUT);
}

TEST(SimModem, TftpServerTakesUploadsOnlyWhenAllowed)
{
    QTemporaryDir local;
    const QString firmware = local.filePath(QStringLiteral("fw.dat"));
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 3000 bytes is more than one 512-byte TFTP block, so the upload takes several blocks.
    file.write(QByteArray(3000, '\x5A'));
    file.close();

    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepting" : "refusing");
        TftpServer server(2, accept);
        QProcess client;
        // atftp puts the local file under the name fw.dat with a 1 s timeout; the accepting server
        // must store it unchanged, the refusing one must make the client exit non-zero and store
        // nothing.
        client.start(QStringLiteral("atftp"), {QStringLiteral("--tftp-timeout"), QStringLiteral("1"), QStringLiteral("-p"),
                                               QStringLiteral("-l"), firmware, QStringLiteral("-r"),
                                               QStringLiteral("fw.dat"), TestNetwork::ModemAddress(2)});
        ASSERT_TRUE(client.waitForFinished(20000));
        EXPECT_EQ(client.exitCode() == 0, accept);
        QFile uploaded(server.Directory() + QStringLiteral("/fw.dat"));
        EXPECT_EQ(uploaded.open(QIODevice::ReadOnly) ? uploaded.readAll() : QByteArray(),
                  accept ? QByteArray(3000, '\x5A') : QByteArray());
    }
}

namespace {

// Whether b is a with exactly one byte added, removed or changed.
bool OneEditApart(const QByteArray &a, const QByteArray &b)
{
    // Equal arrays, or sizes that differ by more than one, are not one edit apart.
    if (a == b || std::abs(a.size() - b.size()) > 1)
        return false;
    qsizetype i = 0;
    // i is the first differing index; past it an equal size needs the rest to match after one
    // changed byte, a longer b an inserted byte and a shorter b a removed one. E.g. "PACCGAR" and
    // "PACCGAR!": i = 7, and a.mid(7) and b.mid(8) are both empty, so true.
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (a.size() == b.size())
        return a.mid(i + 1) == b.mid(i + 1);
    return a.size() < b.size() ? a.mid(i) == b.mid(i + 1) : a.mid(i + 1) == b.mid(i);
}

// The kinds of the chaos decisions the modem logged for the stage, in order.
QList<QByteArray> ChaosKinds(const SimModem &modem, const QByteArray &stage)
{
    QList<QByteArray> kinds;
    for (const QByteArray &line : modem.Log().toLatin1().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // A chaos log line is "CHAOS", the stage, a third word and the kind, so the kind is the
        // fourth word.
        if (words.size() >= 4 && words[0] == "CHAOS" && words[1] == stage)
            kinds << words[3];
    }
    return kinds;
}

// Sends the login line count times, opening a new connection whenever the modem has closed one.
void SendLogins(const SimModem &modem, int count, const std::function<void(LineClient &, const QByteArray &)> &check)
{
    // A unique_ptr lets the client be replaced once the modem has closed the connection.
    auto client = std::make_unique<LineClient>();
    ASSERT_EQ(client->Connect(modem.Address()), 0);
    for (int i = 1; i <= count; ++i) {
        if (client->Closed()) {
            client = std::make_unique<LineClient>();
            ASSERT_EQ(client->Connect(modem.Address()), 0);
        }
        client->Send(kLogin);
        QList<QByteArray> kinds;
        // Waits up to 2 s until the modem has logged i login decisions, so the check gets the kind
        // applied to this very line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (kinds = ChaosKinds(modem, "login")).size() == i; }, 2000));
        check(*client, kinds.last());
    }
}

} // namespace

TEST(SimModem, ChaosDoesWhatItLogsAndTheSeedReplaysIt)
{
    // Every login line is disturbed; seed 35 brings every kind within 18 lines.
    const QStringList chaos = {"--chaos", "35:1:login"};
    SimModem modem(1, chaos);
    // A merged reply is held back and sent in front of the next one; silence sends nothing, and
    // close drops what was held since the connection ends.
    int held = 0; // right replies held back, to go out in front of the next reply
    QSet<QByteArray> seen;
    SendLogins(modem, 18, [&](LineClient &client, const QByteArray &kind) {
        SCOPED_TRACE(kind.constData());
        seen << kind;
        // Longer windows for delay, which holds the reply at least 3 s, and split, whose parts
        // come apart.
        const int window = kind == "delay" ? 5000 : kind == "split" ? 1500 : 600;
        const QList<LineClient::Arrival> arrivals = client.Collect(window);
        const QByteArray text = Joined(arrivals);
        if (kind == "silence" || kind == "merged" || kind == "close") {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(client.Closed(), kind == "close");
            held = kind == "close" ? 0 : held + (kind == "merged");
            return;
        }
        QList<QByteArray> lines = text.split('\n');
        // Text must end with an LF, so splitting leaves an empty last element.
        ASSERT_TRUE(lines.size() >= 2 && lines.takeLast().isEmpty()) << text.constData();
        if (kind == "gprs") // a segment of its own, ahead of the reply and whatever was held
            EXPECT_TRUE(lines.takeFirst().contains("GPRS"));
        // Held replies come before this line's own reply, after any GPRS segment.
        for (; held > 0; --held)
            EXPECT_EQ(DecodeLine(lines.takeFirst()), "PACCGAR");
        ASSERT_EQ(lines.size(), 1);
        const QByteArray line = lines[0];
        if (kind == "nearmiss") {
            EXPECT_TRUE(OneEditApart("PACCGAR", DecodeLine(line))) << DecodeLine(line).constData();
        } else if (kind == "garbage") {
            EXPECT_LE(line.size(), 100);
            EXPECT_TRUE(std::all_of(line.begin(), line.end(),
                                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }));
            EXPECT_NE(DecodeLine(line), "PACCGAR");
        } else if (kind == "overlong") {
            EXPECT_GT(line.size(), 255);
        } else if (kind == "refuse") {
            EXPECT_EQ(DecodeLine(line), "PERROR");
        } else {
            EXPECT_EQ(DecodeLine(line), "PACCGAR");
            // A gprs reply may come in several reads, so only the other kinds check that split
            // alone gives more than one arrival.
            if (kind != "gprs")
                EXPECT_EQ(arrivals.size() > 1, kind == "split");
            if (kind == "delay")
                EXPECT_GE(arrivals[0].atMs, 3000);
        }
    });
    // All ten kinds the checks above name must turn up within the 18 lines.
    EXPECT_EQ(seen.size(), 10);

    // The same exchange with the same seed brings the same decisions; another seed others.
    SimModem again(2, chaos);
    SimModem other(3, {"--chaos", "36:1:login"});
    for (SimModem *m : {&again, &other})
        SendLogins(*m, 18, [](LineClient &client, const QByteArray &) { client.Collect(50); });
    // The same seed on another host gives the same decisions; seed 36 must give a different
    // sequence.
    EXPECT_EQ(ChaosKinds(again, "login"), ChaosKinds(modem, "login"));
    EXPECT_NE(ChaosKinds(other, "login"), ChaosKinds(modem, "login"));
}
