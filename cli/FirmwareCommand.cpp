// tolmar firmware: the boot request and the firmware upload, per modem.
#include "Command.h"
#include "Output.h"
#include "Reply.h"

#include <QFileInfo>
#include <chrono>

namespace {

// Default for --upload-timeout in seconds. Execute refuses a value of zero or less, or one above
// kMaxUploadSeconds, before any modem is searched.
constexpr int kDefaultUploadSeconds = 120;
constexpr int kMaxUploadSeconds = 3600;

// The largest firmware file a modem can plausibly take: what one TFTP transfer in 512-byte blocks
// carries before its 16-bit block number wraps (65535 blocks). A modem's loader cannot be expected
// to follow a wrapped block number, and atftp asks for no larger blocks, so a larger file would
// leave the modem in its loader after the boot request. An empty file would as well.
constexpr qint64 kTftpBlockBytes = 512;
// 65535 × 512 = 33,553,920 bytes. Execute refuses a larger file, and an empty one, with a
// UsageError before the search starts.
constexpr qint64 kMaxFirmwareBytes = 65535 * kTftpBlockBytes;

const QCommandLineOption kUploadTimeout{
    QStringLiteral("upload-timeout"),
    QStringLiteral("Stop a modem's TFTP upload that has not finished after this long (default %1, at most %2).")
        .arg(kDefaultUploadSeconds)
        .arg(kMaxUploadSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultUploadSeconds)};

// A dry run changes the job kind to a read, so each modem still goes through the search and the
// login but gets no boot request.
const QCommandLineOption kDryRun{QStringLiteral("dry-run"),
                                 QStringLiteral("Search and log in to each modem; send no boot request.")};

class UpdateFirmware final : public Command {
    QString Describe() override
    {
        const Options &o = Common();
        // These options, the formats and the targets must all be registered here, because Execute
        // reads them back from parser_.
        AddOptions({o.all, o.jobs, o.user, o.passwordFile, o.timeout, o.interface, o.verbose, kUploadTimeout,
                    FailedToOption(), kDryRun});
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        AddTargets();
        parser_.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The firmware file."), QStringLiteral("FILE"));
        return QStringLiteral("Logs in to each modem and reads it, which checks the login before anything restarts; "
                              "then sends the boot request on a new session and, when the modem answers %1, uploads "
                              "the file with atftp in binary mode, as the window does.\n"
                              "Ctrl-C or SIGTERM starts no further modem and lets those past their boot request "
                              "finish the upload; a second signal stops at once. Exit status 130 or 143 then.\n"
                              "An upload still running after --upload-timeout is stopped (the TFTP client and what "
                              "it started) and the modem reported uncertain: it waits in its loader for its "
                              "firmware. The TFTP client's own messages on stderr start with the modem's MAC.\n"
                              "An empty file, or one larger than %2 bytes (65535 TFTP blocks of 512 bytes), is "
                              "refused before anything is sent. --dry-run searches and logs in to each modem "
                              "(would-update) and sends no boot request.")
            .arg(ReplyText(ReplyKind::Rebooting))
            .arg(kMaxFirmwareBytes);
    }

    // Every check on the arguments runs before RunOnTargets, so a bad option or file stops the
    // command before any modem is contacted.
    int Execute() override
    {
        Format();
        // The firmware file is the last positional argument. takeLast removes it, so only the
        // targets are left for ParseSelection.
        QStringList targets = parser_.positionalArguments();
        if (targets.isEmpty())
            throw UsageError(QStringLiteral("no firmware file"));
        JobRequest request;
        const bool dryRun = parser_.isSet(kDryRun);
        // A dry run goes as far as a read: the search, the login and the read-back.
        request.kind = dryRun ? JobKind::Read : JobKind::Firmware;
        bool ok = false;
        const double seconds = parser_.value(kUploadTimeout).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > kMaxUploadSeconds)
            throw UsageError(QStringLiteral("--upload-timeout: '%1' is not a number of seconds (0-%2)")
                                 .arg(parser_.value(kUploadTimeout))
                                 .arg(kMaxUploadSeconds));
        // Converts seconds to whole milliseconds, truncating any fraction: 120 becomes 120000 and
        // 1.5 becomes 1500.
        request.uploadTimeoutMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)).count());
        // The path is made absolute against the current directory. Both the messages below and the
        // job then carry the full path.
        request.firmwarePath = QFileInfo(targets.takeLast()).absoluteFilePath();
        const QFileInfo file(request.firmwarePath);
        if (!file.isFile())
            throw UsageError(QStringLiteral("firmware file %1 not found").arg(request.firmwarePath));
        if (file.size() == 0)
            throw UsageError(QStringLiteral("firmware file %1 is empty").arg(request.firmwarePath));
        if (file.size() > kMaxFirmwareBytes)
            throw UsageError(QStringLiteral("firmware file %1 is %2 bytes; a modem takes at most %3 (65535 TFTP blocks "
                                            "of 512 bytes)")
                                 .arg(request.firmwarePath)
                                 .arg(file.size())
                                 .arg(kMaxFirmwareBytes));
        const auto run = RunOnTargets(request, ParseSelection(targets, parser_.isSet(Common().all)));
        // The rows are built as for a firmware run even when the jobs were reads. In a dry run
        // every row whose result reads "updated" is then renamed would-update.
        QList<ResultRow> rows = ResultRows(*run, JobKind::Firmware);
        if (dryRun)
            for (ResultRow &row : rows)
                if (row.result == QLatin1String("updated"))
                    row.result = QStringLiteral("would-update");
        return Report(*run, rows);
    }
};

} // namespace

// The factory hands out a fresh command object, kept private to this file.
std::unique_ptr<Command> FirmwareCommand() { return std::make_unique<UpdateFirmware>(); }
