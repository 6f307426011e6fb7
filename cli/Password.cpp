#include "Password.h"

#include "UsageError.h"

#include <QFile>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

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
    if (!::isatty(STDIN_FILENO) || !tty.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw UsageError(QStringLiteral("no password: use --password-file FILE or the environment variable TOLMAR_PASSWORD"));
    tty.write("Password: ");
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
    tty.write("\n");
    return QString::fromLocal8Bit(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

} // namespace

QString TakePassword(const std::optional<QString> &passwordFile)
{
    if (passwordFile) {
        QFile file(*passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("cannot read the password file %1: %2").arg(file.fileName(), file.errorString()));
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        return line;
    }
    if (qEnvironmentVariableIsSet("TOLMAR_PASSWORD"))
        return qEnvironmentVariable("TOLMAR_PASSWORD");
    return PromptPassword();
}
