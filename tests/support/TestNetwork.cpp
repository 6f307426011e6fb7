/*
 * Builds a private network of Linux network namespaces for a test process and runs simulated
 * modems and TFTP servers inside its modem namespaces. SetUpForProcess first deletes stale
 * namespaces, then creates the bridge and each host by running `ip` commands one after another
 * (each spawned and waited for without threads), and finally moves the process into the tool
 * namespace. Every namespace made is recorded in g_created, so TearDownForProcess can delete them
 * in creation order even after a partial set-up. SimModem and TftpServer start their programs
 * through `ip netns exec`, make them die with the test, and poll for up to 5 s until they respond.
 * SimModem's results are read back from the log file the modem writes, filtered by line prefix.
 */
#include "TestNetwork.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so each command inherits this process's environment.
extern char **environ;

namespace {

// Directory where `ip netns` keeps one handle file per namespace; kNetnsEtc holds the
// per-namespace files that `ip netns exec` overlays on /etc.
const char kNetnsRun[] = "/run/netns";
const char kNetnsEtc[] = "/etc/netns";
const char kSubnet[] = "10.231.0.";

// The bridge comes first, since BuildNetwork adds it before any host.
QStringList g_created; // namespaces this process made, in creation order

QString Prefix()
{
    // The pid keeps names apart between test programs and lets DeleteStaleNamespaces find their
    // owner; pid 4321 gives "tlm4321-".
    return QStringLiteral("tlm%1-").arg(::getpid());
}

QString Namespace(const QString &host)
{
    return Prefix() + host;
}

// Runs a command to its end without any thread (this runs before the process enters the tool
// namespace, which must happen while it is single-threaded). Its output goes to ours.
bool Run(const QStringList &command)
{
    // storage owns the bytes; argv only points into it and is filled after storage is complete, so
    // the pointers stay valid through the spawn.
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &part : command)
        storage.push_back(part.toLocal8Bit());
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH for `ip`; with no file actions the child writes to our stdout
    // and stderr.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "test network: cannot run %s\n", argv[0]);
        return false;
    }
    int status = 0;
    // Retries a wait interrupted by a signal, so the status is always that of the finished child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit by a signal or with a non-zero status counts as failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    std::fprintf(stderr, "test network: failed: %s\n", qPrintable(command.join(QLatin1Char(' '))));
    return false;
}

bool Ip(const QString &ns, const QStringList &args)
{
    return Run(QStringList{QStringLiteral("ip"), QStringLiteral("-n"), ns} + args);
}

void DeleteNamespace(const QString &name)
{
    // `ip netns del` only runs when the handle exists; the /etc directory is removed either way,
    // since a half-made namespace may leave only that behind.
    if (QFile::exists(QLatin1String(kNetnsRun) + QLatin1Char('/') + name))
        Run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), name});
    QDir(QLatin1String(kNetnsEtc) + QLatin1Char('/') + name).removeRecursively();
}

// A process that has ended but is not yet reaped (a zombie) no longer runs.
bool IsRunning(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    // The last ')' is used because a process name may itself contain ')' or spaces; in "12 (a) b)
    // Z 1" the state is the byte two places after it, 'Z'.
    const qsizetype afterName = fields.lastIndexOf(')'); // "pid (name) state ..."
    return afterName >= 0 && fields.mid(afterName + 2, 1) != "Z";
}

// Namespaces of test processes that no longer run (a crash or a killed test leaves them behind),
// and any of our own name from an earlier process with the same pid.
void DeleteStaleNamespaces()
{
    static const QRegularExpression ours(QStringLiteral("^tlm(\\d+)-"));
    // Both places are scanned and merged, so a namespace that left only one of them behind is
    // still found.
    QStringList names = QDir(QLatin1String(kNetnsRun)).entryList(QDir::Files | QDir::System);
    names += QDir(QLatin1String(kNetnsEtc)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeDuplicates();
    for (const QString &name : names) {
        const QRegularExpressionMatch match = ours.match(name);
        if (!match.hasMatch())
            continue;
        const int pid = match.captured(1).toInt();
        // This runs before this process has made anything, so a name carrying our own pid can only
        // come from an earlier process that had the same pid.
        if (!IsRunning(pid) || pid == ::getpid())
            DeleteNamespace(name);
    }
}

bool AddNamespace(const QString &name)
{
    if (!Run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), name}))
        return false;
    // Recorded before the remaining steps, so that a later failure still gets this namespace torn
    // down.
    g_created << name;
    // ip netns exec puts this file over /etc/resolv.conf: no name server, so no lookup goes out.
    const QString etc = QLatin1String(kNetnsEtc) + QLatin1Char('/') + name;
    // Opening for writing creates the file empty.
    QFile resolv(etc + QStringLiteral("/resolv.conf"));
    if (!QDir().mkpath(etc) || !resolv.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "test network: cannot create %s/resolv.conf\n", qPrintable(etc));
        return false;
    }
    return Ip(name, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
}

// A host namespace with eth0 at 10.231.0.<hostByte>/24, plugged into the bridge.
bool AddHost(const QString &host, int hostByte)
{
    const QString name = Namespace(host);
    const QString bridge = Namespace(QStringLiteral("br"));
    const QString port = QStringLiteral("v-") + host;
    // The veth pair is made in the bridge namespace and its peer is moved into the host as eth0;
    // every host can use the name eth0 because each has its own namespace.
    return AddNamespace(name)
        && Ip(bridge, {QStringLiteral("link"), QStringLiteral("add"), port, QStringLiteral("type"),
                       QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                       QStringLiteral("eth0"), QStringLiteral("netns"), name})
        && Ip(bridge, {QStringLiteral("link"), QStringLiteral("set"), port, QStringLiteral("master"),
                       QStringLiteral("br0"), QStringLiteral("up")})
        && Ip(name, {QStringLiteral("addr"), QStringLiteral("add"),
                     QLatin1String(kSubnet) + QString::number(hostByte) + QStringLiteral("/24"),
                     QStringLiteral("dev"), QStringLiteral("eth0")})
        && Ip(name, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("eth0"), QStringLiteral("up")});
}

bool BuildNetwork()
{
    const QString bridge = Namespace(QStringLiteral("br"));
    // The bridge must exist before AddHost plugs ports into br0.
    if (!AddNamespace(bridge)
        || !Ip(bridge, {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("br0"),
                        QStringLiteral("type"), QStringLiteral("bridge")})
        || !Ip(bridge, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("br0"), QStringLiteral("up")}))
        return false;
    if (!AddHost(QStringLiteral("tool"), 1))
        return false;
    // Bytes 11..14 for m1..m4 match ModemAddress, which adds 10 to the host number.
    for (int host = 1; host <= 4; ++host) {
        if (!AddHost(QStringLiteral("m%1").arg(host), 10 + host))
            return false;
    }
    if (!AddHost(QStringLiteral("silent"), 20))
        return false;
    // Sending to 255.255.255.255 needs a route for it.
    if (!Ip(Namespace(QStringLiteral("tool")), {QStringLiteral("route"), QStringLiteral("add"),
                                                 QStringLiteral("255.255.255.255/32"), QStringLiteral("dev"),
                                                 QStringLiteral("eth0")}))
        return false;
    // The silent host takes packets in but can send nothing back to the tool: a connect hangs.
    return Ip(Namespace(QStringLiteral("silent")), {QStringLiteral("route"), QStringLiteral("add"),
                                                     QStringLiteral("blackhole"), TestNetwork::ToolAddress() +
                                                     QStringLiteral("/32")});
}

bool EnterNamespace(const QString &name)
{
    const QByteArray path = (QLatin1String(kNetnsRun) + QLatin1Char('/') + name).toLocal8Bit();
    // setns applies only to the calling thread, which is why this runs while the process has one
    // thread: every thread created later inherits the tool namespace.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        std::perror("test network: setns");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// A child of a test dies with the test, so a crash leaves no modem or server running.
void DieWithParent(QProcess &process)
{
    // The modifier runs in the child after fork and before exec; from then on the child is sent
    // SIGKILL when this process exits.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

bool TestNetwork::SetUpForProcess()
{
    DeleteStaleNamespaces();
    // A partial build is undone by TearDownForProcess, using the names recorded so far.
    if (!BuildNetwork() || !EnterNamespace(Namespace(QStringLiteral("tool")))) {
        std::fprintf(stderr, "test network: set-up failed (it needs root)\n");
        TearDownForProcess();
        return false;
    }
    return true;
}

void TestNetwork::TearDownForProcess()
{
    // Deleting the bridge namespace first takes the veth pairs down with it.
    for (const QString &name : std::as_const(g_created))
        DeleteNamespace(name);
    g_created.clear();
}

QString TestNetwork::ToolAddress()
{
    return QLatin1String(kSubnet) + QStringLiteral("1");
}

QString TestNetwork::ModemAddress(int host)
{
    return QLatin1String(kSubnet) + QString::number(10 + host);
}

QString TestNetwork::ModemNamespace(int host)
{
    return Namespace(QStringLiteral("m%1").arg(host));
}

QString TestNetwork::SilentAddress()
{
    return QLatin1String(kSubnet) + QStringLiteral("20");
}

// --- SimModem ---

SimModem::SimModem(int host, const QStringList &extraArgs) : host_(host)
{
    // The modem creates this file once it listens, and the constructor waits for it to appear.
    const QString ready = dir_.filePath(QStringLiteral("ready"));
    QStringList arguments{QStringLiteral("netns"), QStringLiteral("exec"), TestNetwork::ModemNamespace(host),
                          QStringLiteral(SIMMODEM_PATH), QStringLiteral("--ip"), Address()};
    arguments += extraArgs; // a later --ip wins
    arguments += {QStringLiteral("--log"), dir_.filePath(QStringLiteral("log")), QStringLiteral("--memory"),
                  dir_.filePath(QStringLiteral("memory")), QStringLiteral("--ready"), ready};
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    DieWithParent(process_);
    process_.start(QStringLiteral("ip"), arguments);

    const QDeadlineTimer deadline(5000);
    // Each waitForFinished(10) doubles as the poll delay and ends the wait early if the process
    // has exited.
    while (!QFile::exists(ready) && !deadline.hasExpired()) {
        if (process_.waitForFinished(10) || process_.state() == QProcess::NotRunning)
            break;
    }
    // Ready only if the file appeared and the process is still running, so a modem that wrote the
    // file and then died does not count.
    ready_ = QFile::exists(ready) && process_.state() == QProcess::Running;
    if (!ready_)
        ADD_FAILURE() << "simulated modem " << host << " did not start: " << qPrintable(arguments.join(' '));
}

SimModem::~SimModem() { Kill(); }

// Does nothing if the process has already stopped, so the destructor can call it after an explicit
// Kill.
void SimModem::Kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString SimModem::Address() const
{
    return TestNetwork::ModemAddress(host_);
}

QByteArray SimModem::LogBytes() const
{
    QFile file(dir_.filePath(QStringLiteral("log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SimModem::Log() const
{
    return QString::fromLatin1(LogBytes());
}

QList<QByteArray> SimModem::LogLines(const QByteArray &prefix) const
{
    QList<QByteArray> found;
    // A trailing newline leaves an empty last element, which matches no non-empty prefix.
    for (const QByteArray &line : LogBytes().split('\n')) {
        if (line.startsWith(prefix))
            found << line.mid(prefix.size());
    }
    return found;
}

QList<QByteArray> SimModem::ReceivedLines() const
{
    QList<QByteArray> lines;
    // Each "LINE" entry carries its payload in hex.
    for (const QByteArray &hex : LogLines("LINE "))
        lines << QByteArray::fromHex(hex);
    return lines;
}

QList<QByteArray> SimModem::ReceivedRawLines() const
{
    return LogLines("RAW ");
}

QList<QByteArray> SimModem::ReceivedDatagrams() const
{
    // "UDP <sender ip>:<port> <hex>"
    QList<QByteArray> datagrams;
    for (const QByteArray &entry : LogLines("UDP "))
        datagrams << QByteArray::fromHex(entry.mid(entry.indexOf(' ') + 1));
    return datagrams;
}

int SimModem::Connections() const
{
    return static_cast<int>(LogLines("CONNECT ").size());
}

QByteArray SimModem::Memory() const
{
    QFile file(dir_.filePath(QStringLiteral("memory")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- TftpServer ---

namespace {

// A read request for a file that is not there: a running server answers it with an error packet.
bool TftpAnswers(const QString &address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(69);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &server.sin_addr);
    // A TFTP read request: opcode 1, then the file name and the mode, each terminated by a NUL
    // byte.
    const QByteArray request = QByteArray("\0\1", 2) + "no-such-file" + '\0' + "octet" + '\0';
    ::sendto(fd, request.constData(), request.size(), 0, reinterpret_cast<const sockaddr *>(&server), sizeof server);
    pollfd entry{fd, POLLIN, 0};
    // 516 bytes holds the largest TFTP packet: a 4-byte header plus 512 bytes of data.
    char reply[516];
    // Waits 100 ms for a reply; only a packet whose opcode is 5 counts as an answer.
    const bool answered = ::poll(&entry, 1, 100) > 0 && ::recv(fd, reply, sizeof reply, MSG_DONTWAIT) >= 2
        && reply[0] == 0 && reply[1] == 5; // opcode 5: error
    ::close(fd);
    return answered;
}

} // namespace

TftpServer::TftpServer(int host, bool acceptUploads)
{
    // The server drops to the tftp user and serves the directory as its root.
    if (const passwd *user = ::getpwnam("tftp"))
        (void)::chown(dir_.path().toLocal8Bit().constData(), user->pw_uid, user->pw_gid);
    const QString address = TestNetwork::ModemAddress(host);
    QStringList arguments{QStringLiteral("netns"), QStringLiteral("exec"), TestNetwork::ModemNamespace(host),
                          QStringLiteral("in.tftpd"), QStringLiteral("--listen"), QStringLiteral("--foreground"),
                          QStringLiteral("--address"), address + QStringLiteral(":69")};
    if (acceptUploads)
        arguments << QStringLiteral("--create"); // without it, new files are refused
    arguments << QStringLiteral("--permissive") << QStringLiteral("--secure") << QStringLiteral("--user")
              << QStringLiteral("tftp") << dir_.path();
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    DieWithParent(process_);
    process_.start(QStringLiteral("ip"), arguments);

    const QDeadlineTimer deadline(5000);
    bool answers = false;
    // Each try waits up to 100 ms in TftpAnswers, which paces the loop; the loop stops early if
    // the server process ends.
    while (!answers && !deadline.hasExpired() && process_.state() != QProcess::NotRunning)
        answers = TftpAnswers(address);
    if (!answers)
        ADD_FAILURE() << "TFTP server in modem namespace " << host << " did not start";
}

TftpServer::~TftpServer()
{
    // Same teardown as SimModem::Kill: a kill, then a wait of up to 3 s for the process to end.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString TftpServer::Directory() const
{
    return dir_.path();
}
