#pragma once

#include "ExitStatus.h"
#include "JobRunner.h"
#include "Output.h"
#include "WritePlan.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <memory>

// One of tolmar's commands: its options, its run and its output. A command adds the options it
// takes and describes itself; the base parses, answers --help and checks what the commands share.
class Command {
public:
    virtual ~Command() = default;
    // Parses the arguments (the first is the program and the command, "tolmar read") and runs the
    // command; returns the exit status. Raises UsageError for bad input.
    int Run(const QStringList &arguments);

protected:
    // Adds the command's options and positional arguments to parser_; returns its description.
    virtual QString Describe() = 0;
    // Whether the command searches for modems: it then takes --repeat, --broadcast and --wait.
    virtual bool Searches() const { return true; }
    virtual int Execute() = 0;

    static void Out(const QString &text); // to stdout

    // Adds options to parser_, their names kept for the hint on a mistyped option.
    void AddOptions(const QList<QCommandLineOption> &options);
    // --format with these, the first the default; Format() is the one chosen, checked ("text" is
    // "table").
    void AddFormats(const QStringList &formats);
    QString Format() const;
    // The run's summary line: under a table it ends the results on stdout; otherwise it goes to
    // stderr as progress, so that the JSON, CSV and INI stay data.
    void Summarise(const QString &line, bool onStdout) const;
    int TimeoutMs() const;
    int Jobs() const;
    // Where, how often and how long the search goes, checked (--interface, --broadcast, --repeat,
    // --timeout, --wait).
    SearchOptions Searching() const;

    // The operator's input a run needs, checked before the search (--jobs, --timeout, the login
    // into `base`), and the runner with its console; it watches for signals unless only reading.
    std::unique_ptr<JobRunner> Prepare(JobRequest &base) const;
    // The search for the selection on the runner's hub; to its end when the plan moves a modem to
    // another address, so that every modem on the segment is known.
    void Search(JobRunner &run, const Selection &selection, const WritePlan &plan = {}) const;
    // The requests for the modems found that the plan takes, their values checked against every
    // modem found (CheckPlannedValues, with --force where the command takes it).
    QList<JobRequest> CheckedRequests(const JobRunner &run, const WritePlan &plan, const QList<FoundModem> &modems,
                                      const JobRequest &base) const;
    // The course of read, write and firmware: Prepare, Search, then one job per modem selected, as
    // the plan says (none: the same request for each).
    std::unique_ptr<JobRunner> RunOnTargets(JobRequest base, const Selection &selection, const WritePlan &plan = {}) const;

    struct Options {
        QCommandLineOption timeout;
        QCommandLineOption interface;
        QCommandLineOption all;
        QCommandLineOption user;
        QCommandLineOption passwordFile;
        QCommandLineOption jobs;
        QCommandLineOption verbose;
        QCommandLineOption dryRun;
        QCommandLineOption repeat;
        QCommandLineOption broadcast;
        QCommandLineOption wait;
        QCommandLineOption quiet;
        QCommandLineOption newUser;
        QCommandLineOption newPasswordFile;
        QCommandLineOption force;
        QCommandLineOption journal;
        QCommandLineOption noJournal;
    };
    static const Options &Common();
    // The positional MAC or IP addresses of the modems worked on.
    void AddTargets();
    // --new-user and --new-password-file: the write puts a new login into the modems (write, apply).
    void AddRotation();
    // --force: the subnet's rules of a modem's address settings give way (write, apply).
    void AddForce();
    // --journal and --no-journal: a write is recorded in the journal before its first frame (write,
    // apply, rollback).
    void AddJournal();
    // The journal --journal, TOLMAR_JOURNAL or the default names; raises UsageError naming its path
    // and the error when it cannot be opened and written.
    std::unique_ptr<Journal> OpenJournal() const;
    // The run's results, as --format asks (the table without the modems a rerun should take, which
    // stderr told), with their summary; returns the status.
    int Report(const JobRunner &run, const QList<ResultRow> &rows) const;
    // With a rotation in `base`, refuses the changes that would move the modem away from where the
    // login after the commit looks for it.
    static void CheckRotation(const JobRequest &base, const WritePlan &plan);

    QCommandLineParser parser_;

private:
    bool rotation_ = false;
    bool force_ = false;
    bool journal_ = false;
    QStringList optionNames_;
    std::unique_ptr<QCommandLineOption> format_;
    QStringList formats_;
};

std::unique_ptr<Command> DiscoverCommand();
std::unique_ptr<Command> ReadCommand();
std::unique_ptr<Command> WriteCommand();
std::unique_ptr<Command> ApplyCommand();
std::unique_ptr<Command> FirmwareCommand();
std::unique_ptr<Command> DiffCommand();
std::unique_ptr<Command> HistoryCommand();
std::unique_ptr<Command> BackupCommand();
std::unique_ptr<Command> RollbackCommand();

// The command of that name, or none.
std::unique_ptr<Command> MakeCommand(const QString &name);
QStringList CommandNames();
