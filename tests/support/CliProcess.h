#pragma once

// tolmar as the network tests run it: the built program (TOLMAR_CLI_PATH, defined for each test
// that runs it) with the password in its environment, its output and status, and the checks every
// run gets: no password in what it printed.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("Sekr3t-7");

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts tolmar with the arguments; the password goes through the environment unless told otherwise.
inline void StartTolmar(QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra = {},
                        bool withPassword = true)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TOLMAR_PASSWORD"));
    if (withPassword)
        environment.insert(QStringLiteral("TOLMAR_PASSWORD"), kPassword);
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TOLMAR_CLI_PATH), arguments);
}

// Waits for the end of a tolmar started with StartTolmar.
inline Outcome Finish(QProcess &process)
{
    EXPECT_TRUE(process.waitForFinished(60000)) << process.arguments().join(' ').toStdString();
    Outcome outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                    QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    EXPECT_FALSE(outcome.out.contains(kPassword));
    EXPECT_FALSE(outcome.err.contains(kPassword));
    return outcome;
}

inline Outcome Tolmar(const QStringList &arguments, const QProcessEnvironment &extra = {}, bool withPassword = true)
{
    QProcess process;
    StartTolmar(process, arguments, extra, withPassword);
    return Finish(process);
}

inline QString WrittenFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

inline QJsonArray JsonArray(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    EXPECT_TRUE(document.isArray()) << text.toStdString();
    return document.array();
}

inline QJsonObject ByMac(const QJsonArray &modems, const QString &mac)
{
    for (const QJsonValue &modem : modems)
        if (modem.toObject().value("mac").toString() == mac)
            return modem.toObject();
    ADD_FAILURE() << "no entry for " << mac.toStdString();
    return {};
}

struct Patch {
    int offset; // in the memory from modem address 25
    QByteArray bytes;
};

inline QByteArray Patched(QByteArray memory, const QList<Patch> &patches)
{
    for (const Patch &patch : patches)
        memory.replace(patch.offset, patch.bytes.size(), patch.bytes);
    return memory;
}

} // namespace
