// tolmar's manners that need no modem: the version, help for a command, a hint for a mistyped
// command, and where the password comes from.
#include "Password.h"
#include "Suggest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

Outcome Tolmar(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess tolmar;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("TOLMAR_PASSWORD");
    tolmar.setProcessEnvironment(environment);
    tolmar.start(TOLMAR_CLI_PATH, arguments);
    tolmar.write(input);
    tolmar.closeWriteChannel();
    EXPECT_TRUE(tolmar.waitForFinished(10000));
    return {tolmar.exitCode(), QString::fromUtf8(tolmar.readAllStandardOutput()),
            QString::fromUtf8(tolmar.readAllStandardError())};
}

} // namespace

TEST(CliConventions, ClosestMatch)
{
    const QStringList commands = {"discover", "read", "write", "apply", "firmware"};
    const struct {
        const char *typed;
        const char *expected;
    } cases[] = {
        {"raed", "read"}, {"firmwre", "firmware"}, {"Write", "write"}, {"aply", "apply"},
        {"disc", "discover"}, // the start of one command only
        {"x", ""},            // nothing that close
        {"delete", ""},       {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClosestMatch(c.typed, commands), QString(c.expected)) << c.typed;
}

TEST(CliConventions, VersionHelpAndHints)
{
    const Outcome version = Tolmar({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "tolmar 1.0\n");

    const Outcome help = Tolmar({"help", "write"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: tolmar write")) << help.out.toStdString();

    const Outcome typo = Tolmar({"raed", "--all"});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_TRUE(typo.err.contains("unknown command 'raed' (did you mean 'read'?)")) << typo.err.toStdString();

    // A mistyped field is refused before any search, with the field it most likely means.
    const Outcome field = Tolmar({"write", "--all", "--set", "test-perod=60"}, "1\n");
    EXPECT_EQ(field.exitCode, 2);
    EXPECT_TRUE(field.err.contains("unknown field 'test-perod' (did you mean 'test-period'?)")) << field.err.toStdString();
}

// Mistakes in the command line itself are refused with status 2 before any search, each saying
// what would work. A case whose message is the missing password got past every check before it.
TEST(CliConventions, CommandLineMistakes)
{
    QTemporaryDir dir;
    const auto file = [&](const QString &name, const QByteArray &content, qint64 size = -1) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        if (size >= 0)
            f.resize(size);
        return f.fileName();
    };
    const QString noPassword = "no password";
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"read", "--all", "--frmat", "json"}, "unknown option '--frmat' (did you mean '--format'?); tolmar read --help lists them"},
        {{"apply", "p.json", "--dryrun"}, "unknown option '--dryrun' (did you mean '--dry-run'?)"},
        {{"discover", "-timout", "1"}, "unknown option '--timout' (did you mean '--timeout'?)"},
        {{"write", "--all", "--set", "obj=1", "--colour"}, "unknown option '--colour'; tolmar write --help lists them"},
        // Gone: it would describe Qt's options, and it never runs the command.
        {{"read", "--all", "--help-all"}, "unknown option '--help-all'"},
        {{"read", "@" + file("targets", "02:00:00:00:01:01\n# spare\n\n02:00:00:00:01 # the old one\n")},
         dir.filePath("targets") + ":4: '02:00:00:00:01' is neither a MAC address nor an IPv4 address"},
        {{"firmware", "--all", file("empty.fw", "")}, "empty.fw is empty"},
        {{"firmware", "--all", file("big.fw", "x", 65535 * 512 + 1)},
         "big.fw is 33553921 bytes; a modem takes at most 33553920 (65535 TFTP blocks of 512 bytes)"},
        {{"firmware", "--all", file("largest.fw", "x", 65535 * 512)}, noPassword},
        {{"write", "--all", "--set", "obj=1", "--format", "xml"}, "unknown format 'xml' (table|json|csv)"},
        {{"write", "--all", "--set", "obj=1", "--format", "text"}, noPassword}, // text is table
        {{"firmware", "--all", file("fw", "x"), "--format", "text"}, noPassword},
        {{"diff", "p.json", "--format", "ini"}, "unknown format 'ini' (table|json|csv)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = Tolmar(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, "");
    }
    for (const char *command : {"discover", "read", "write", "apply", "diff", "firmware"}) {
        const Outcome help = Tolmar({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_FALSE(help.out.contains("help-all")) << command;
        EXPECT_TRUE(help.out.contains("--format")) << command;
    }
}

// "-" reads the password from standard input: a password one byte too long for the modem is
// refused before anything is sent, which shows it was read.
TEST(CliConventions, PasswordFromStandardInput)
{
    const Outcome tooLong = Tolmar({"read", "--all", "--password-file", "-"}, "123456789\n");
    EXPECT_EQ(tooLong.exitCode, 2);
    EXPECT_TRUE(tooLong.err.contains("the password is too long: at most 8 bytes")) << tooLong.err.toStdString();
    EXPECT_FALSE(tooLong.err.contains("123456789"));
}

// The password file's first line; the variable leaves the environment either way, so no program
// tolmar starts (the TFTP client) inherits it.
TEST(CliConventions, PasswordSources)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("from-file\r\nsecond line\n");
    file.close();
    qputenv("TOLMAR_PASSWORD", "from-env");
    EXPECT_EQ(TakePassword(file.fileName()), "from-file");
    EXPECT_FALSE(qEnvironmentVariableIsSet("TOLMAR_PASSWORD"));
    qputenv("TOLMAR_PASSWORD", "from-env");
    EXPECT_EQ(TakePassword(std::nullopt), "from-env");
    EXPECT_FALSE(qEnvironmentVariableIsSet("TOLMAR_PASSWORD"));
}
