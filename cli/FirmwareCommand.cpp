// tolmar firmware: the boot request and the firmware upload, per modem.
#include "Command.h"
#include "Output.h"
#include "Reply.h"

#include <QFileInfo>
#include <chrono>

namespace {

constexpr int kDefaultUploadSeconds = 120;
constexpr int kMaxUploadSeconds = 3600;

const QCommandLineOption kUploadTimeout{
    QStringLiteral("upload-timeout"),
    QStringLiteral("Stop a modem's TFTP upload that has not finished after this long (default %1, at most %2).")
        .arg(kDefaultUploadSeconds)
        .arg(kMaxUploadSeconds),
    QStringLiteral("seconds"), QString::number(kDefaultUploadSeconds)};

class UpdateFirmware final : public Command {
    QString Describe() override
    {
        const Options &o = Common();
        parser_.addOptions({o.all, o.jobs, o.user, o.passwordFile, o.timeout, o.interface, o.verbose, kUploadTimeout,
                            FailedToOption()});
        AddFormats({QStringLiteral("text"), QStringLiteral("json")});
        AddTargets();
        parser_.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The firmware file."), QStringLiteral("FILE"));
        return QStringLiteral("Logs in to each modem and reads it, which checks the login before anything restarts; "
                              "then sends the boot request on a new session and, when the modem answers %1, uploads "
                              "the file with atftp in binary mode, as the window does.\n"
                              "Ctrl-C or SIGTERM starts no further modem and lets those past their boot request "
                              "finish the upload; a second signal stops at once. Exit status 130 or 143 then.\n"
                              "An upload still running after --upload-timeout is stopped (the TFTP client and what "
                              "it started) and the modem reported uncertain: it waits in its loader for its "
                              "firmware.")
            .arg(ReplyText(ReplyKind::Rebooting));
    }

    int Execute() override
    {
        const QString format = Format();
        QStringList targets = parser_.positionalArguments();
        if (targets.isEmpty())
            throw UsageError(QStringLiteral("no firmware file"));
        JobRequest request;
        request.kind = JobKind::Firmware;
        bool ok = false;
        const double seconds = parser_.value(kUploadTimeout).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > kMaxUploadSeconds)
            throw UsageError(QStringLiteral("--upload-timeout: '%1' is not a number of seconds (0-%2)")
                                 .arg(parser_.value(kUploadTimeout))
                                 .arg(kMaxUploadSeconds));
        request.uploadTimeoutMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)).count());
        request.firmwarePath = QFileInfo(targets.takeLast()).absoluteFilePath();
        if (!QFileInfo(request.firmwarePath).isFile())
            throw UsageError(QStringLiteral("firmware file %1 not found").arg(request.firmwarePath));
        const auto run = RunOnTargets(request, ParseSelection(targets, parser_.isSet(Common().all)));
        const QList<ResultRow> rows = ResultRows(*run, request.kind);
        if (format == QLatin1String("json"))
            Out(ResultsJson(rows));
        else
            for (const ResultRow &row : rows)
                if (!NeedsRerun(row))
                    Out(row.mac + QStringLiteral(" updated\n"));
        return WriteFailedTo(parser_, rows, run->ExitStatus());
    }
};

} // namespace

std::unique_ptr<Command> FirmwareCommand() { return std::make_unique<UpdateFirmware>(); }
