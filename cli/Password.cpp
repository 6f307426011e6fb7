/*
 * Reads the login password from a named file (or standard input), else from the TOLMAR_PASSWORD
 * environment variable, else from a terminal prompt with echo off. TakePassword removes the
 * variable before choosing a source, so it is gone even when a file is used. While echo is off, a
 * handler for interrupt, terminate, hangup and quit puts the saved terminal settings back,
 * restores the default action and raises the signal again, so the process still ends by that
 * signal. The descriptor and saved settings are file globals because the handler can reach nothing
 * else.
 */
#include "Password.h"

#include "Console.h"
#include "UsageError.h"

#include <QFile>
#include <csignal>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char kPasswordVariable[] = "TOLMAR_PASSWORD";

// The terminal's settings while the prompt has its echo off, for an interrupt to put back.
int g_promptTty = -1;
termios g_promptSaved{};

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreEchoAndDie(int signal)
{
    ::tcsetattr(g_promptTty, TCSAFLUSH, &g_promptSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

QString PromptPassword()
{
    QFile tty(QStringLiteral("/dev/tty"));
    // Both a terminal on standard input and an open /dev/tty are needed; without them no source is
    // left, and the error names the other two.
    if (!::isatty(STDIN_FILENO) || !tty.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw UsageError(QStringLiteral("no password: use --password-file FILE or the environment variable TOLMAR_PASSWORD"));
    tty.write("Password: ");
    // Set before the handlers are installed, so a signal that arrives after installation finds
    // something to restore.
    g_promptTty = tty.handle();
    ::tcgetattr(g_promptTty, &g_promptSaved);
    termios quiet = g_promptSaved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    for (int signal : kPromptSignals)
        ::signal(signal, RestoreEchoAndDie);
    ::tcsetattr(g_promptTty, TCSAFLUSH, &quiet);
    const QByteArray line = tty.readLine();
    ::tcsetattr(g_promptTty, TCSAFLUSH, &g_promptSaved);
    for (int signal : kPromptSignals)
        ::signal(signal, SIG_DFL);
    // The Enter key was not echoed, so a newline is written to keep the next output off the prompt
    // line.
    tty.write("\n");
    return QString::fromLocal8Bit(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

// The file's first line without its line end; "-" is standard input. A file that other users may
// read is still used, with a warning.
QString FirstLine(const QString &path)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
        struct stat status {};
        // Any group or other read bit warns but does not stop the read; a file of mode 0644 is
        // reported as "0644".
        if (opened && ::fstat(file.handle(), &status) == 0 && (status.st_mode & (S_IRGRP | S_IROTH)) != 0)
            Console::Error(QStringLiteral("warning: other users can read the password file %1 (mode %2); "
                                          "chmod 600 %1")
                               .arg(path)
                               .arg(status.st_mode & 0777, 4, 8, QLatin1Char('0')));
    }
    if (!opened)
        throw UsageError(QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString()));
    QString line = QString::fromUtf8(file.readLine());
    // Strips any run of trailing \n and \r, so CRLF and LF files give the same password; an empty
    // file gives an empty one.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

QString PasswordFromFile(const QString &path)
{
    return FirstLine(path);
}

QString TakePassword(const std::optional<QString> &passwordFile)
{
    // Whatever the source, the variable goes: no program this one starts inherits it.
    const std::optional<QString> fromEnvironment =
        qEnvironmentVariableIsSet(kPasswordVariable) ? std::optional(qEnvironmentVariable(kPasswordVariable)) : std::nullopt;
    qunsetenv(kPasswordVariable);
    if (passwordFile)
        return FirstLine(*passwordFile);
    if (fromEnvironment)
        return *fromEnvironment;
    return PromptPassword();
}
