/*
 * Shows each modem's stage on stderr. Begin fixes the order and sets every modem to "waiting".
 * Stage records a stage and then either prints it as a plain line or redraws the whole block, and
 * End closes the block. On a terminal without --verbose, up to 20 modems keep one line each,
 * rewritten in place, and more share one progress bar. Messages outside the stages go out through
 * Print, with a "tolmar: " prefix for progress and errors.
 */
#include "Console.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kLinesInPlace = 20; // more modems than this get one bar over the fleet
constexpr int kBarWidth = 40;

void Print(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A stage ends a modem's run when it is "done" or starts with one of the final prefixes; only
// these count as finished in the bar.
bool Ended(const QString &stage)
{
    return stage == QLatin1String("done") || stage.startsWith(QLatin1String("failed")) ||
           stage.startsWith(QLatin1String("interrupted")) || stage.startsWith(QLatin1String("not started"));
}

} // namespace

bool Console::CanRedraw()
{
    const QByteArray term = qgetenv("TERM");
    return ::isatty(STDERR_FILENO) && !term.isEmpty() && term != "dumb" && qEnvironmentVariableIsEmpty("NO_COLOR");
}

void Console::Begin(const QStringList &modems)
{
    order_ = modems;
    stages_.clear();
    for (const QString &modem : modems)
        stages_.insert(modem, QStringLiteral("waiting"));
    drawn_ = false;
}

void Console::Stage(const QString &modem, const QString &stage)
{
    stages_.insert(modem, stage);
    if (quiet)
        return;
    // As plain lines, a modem's failure is told once: by the line the run ends with for it.
    if (!terminal || verbose) {
        // Plain lines print "done" and every stage still under way, and leave out "failed: ...",
        // "interrupted ..." and "not started".
        if (!Ended(stage) || stage == QLatin1String("done"))
            Print(QStringLiteral("%1  %2").arg(modem, stage));
        return;
    }
    Redraw();
}

void Console::Redraw()
{
    QString text;
    if (order_.size() <= kLinesInPlace) {
        if (drawn_)
            text += QStringLiteral("\x1b[%1A").arg(order_.size());
        for (const QString &modem : order_)
            text += QStringLiteral("\r\x1b[2K%1  %2\n").arg(modem, stages_.value(modem));
    } else {
        const auto finished = std::count_if(order_.begin(), order_.end(), [&](const QString &m) { return Ended(stages_.value(m)); });
        const auto failed = std::count_if(order_.begin(), order_.end(), [&](const QString &m) {
            return stages_.value(m).startsWith(QLatin1String("failed"));
        });
        // For example, 30 of 50 modems finished gives 40*30/50 = 24 '#' followed by 16 spaces.
        const int filled = static_cast<int>(kBarWidth * finished / order_.size());
        text = QStringLiteral("\r\x1b[2K[%1%2] %3/%4 finished, %5 failed")
                   .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char(' ')))
                   .arg(finished)
                   .arg(order_.size())
                   .arg(failed);
    }
    drawn_ = true;
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void Console::End()
{
    // The bar line has no newline of its own, so one is printed to leave the cursor on a fresh
    // line; the per-modem block already ends with one.
    if (terminal && !verbose && drawn_ && order_.size() > kLinesInPlace)
        Print(QString());
    order_.clear();
}

void Console::Exchange(const QString &modem, const QString &text) const
{
    if (verbose)
        Print(QStringLiteral("%1  %2").arg(modem, text));
}

void Console::Output(const QString &modem, const QString &text)
{
    Print(QStringLiteral("%1  %2").arg(modem, text));
}

void Console::Progress(const QString &text)
{
    if (!quiet)
        Error(text);
}

void Console::Error(const QString &text)
{
    Print(QStringLiteral("tolmar: ") + text);
}
