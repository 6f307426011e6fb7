#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What the operator sees of the work on stderr: each modem's stage and, with --verbose, every
// exchange decoded. On a terminal the stages stay in place, one line per modem (a bar over the
// fleet when there are many); elsewhere, and with --verbose, they are plain lines, without the
// failures, which the run tells once at its end.
class Console {
public:
    bool verbose = false;
    bool terminal = false;
    // --quiet: no stages and no other progress, only errors, warnings and the results.
    static inline bool quiet = false;
    void Begin(const QStringList &modems);
    void Stage(const QString &modem, const QString &stage);
    void Exchange(const QString &modem, const QString &text) const;
    // A line a program started for the modem wrote (the TFTP client's messages), even when quiet.
    static void Output(const QString &modem, const QString &text);
    void End();
    static void Error(const QString &text);
    // A line of progress outside a modem's stages; none when quiet.
    static void Progress(const QString &text);
    // Whether stderr is a terminal that may have its lines redrawn in place: not with TERM=dumb,
    // nor when NO_COLOR asks for plain output.
    static bool CanRedraw();

private:
    void Redraw();

    QStringList order_;
    QHash<QString, QString> stages_;
    bool drawn_ = false;
};
