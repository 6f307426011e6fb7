// tolmar backup against simulated modems: a file per modem, written only when its content changed,
// and the folder taken back by diff and apply.
#include "CliProcess.h"
#include "TestNetwork.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString Mac(int host) { return QStringLiteral("02:00:00:00:0%1:0%1").arg(host); }

// What tells a rewritten file from one left alone: its inode (a new file replaces it) and its time.
QMap<QString, QPair<quint64, qint64>> Stamps(const QTemporaryDir &dir)
{
    QMap<QString, QPair<quint64, qint64>> stamps;
    for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files)) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(file.filePath()).constData(), &info), 0);
        stamps.insert(file.fileName(), {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec});
    }
    return stamps;
}

} // namespace

TEST(CliBackup, WritesOnlyWhatChangedAndIsTakenBack)
{
    std::vector<std::unique_ptr<SimModem>> modems;
    for (int host = 1; host <= 3; ++host)
        modems.push_back(std::make_unique<SimModem>(
            host, QStringList{"--mac", Mac(host), "--obj", QString::number(host), "--password", kPassword}));
    QTemporaryDir dir;
    const Outcome first = Tolmar({"backup", dir.path(), "--all", "--timeout", "1"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, Mac(1) + " new\n" + Mac(2) + " new\n" + Mac(3) + " new\n"
                             "3 modems: 3 new, 0 changed, 0 unchanged, 0 missing, 0 failed\n");
    QFile two(dir.filePath(Mac(2) + ".json"));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    const QJsonObject saved = JsonArray(QString::fromUtf8(two.readAll()))[0].toObject();
    EXPECT_EQ(saved.value("mac").toString(), Mac(2));
    EXPECT_EQ(saved.value("obj").toInt(), 2);
    const auto stamps = Stamps(dir);
    ASSERT_EQ(stamps.size(), 3);

    const Outcome again = Tolmar({"backup", dir.path(), "--all", "--timeout", "1"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.endsWith("3 modems: 0 new, 0 changed, 3 unchanged, 0 missing, 0 failed\n")) << again.out.toStdString();
    EXPECT_EQ(Stamps(dir), stamps);

    ASSERT_EQ(Tolmar({"write", Mac(2), "--set", "obj=9", "--timeout", "1"}).exitCode, 0);
    const Outcome changed = Tolmar({"backup", dir.path(), "--all", "--timeout", "1"});
    EXPECT_TRUE(changed.out.contains(Mac(2) + " changed\n")) << changed.out.toStdString();
    EXPECT_TRUE(changed.out.endsWith("3 modems: 0 new, 1 changed, 2 unchanged, 0 missing, 0 failed\n"));
    auto expected = stamps;
    expected.remove(Mac(2) + ".json");
    auto now = Stamps(dir);
    EXPECT_NE(now.take(Mac(2) + ".json"), stamps.value(Mac(2) + ".json"));
    EXPECT_EQ(now, expected);

    // The folder as a profile: the modem changed since drifts, and apply puts its backup back.
    ASSERT_EQ(Tolmar({"write", Mac(2), "--set", "obj=10", "--timeout", "1"}).exitCode, 0);
    const Outcome diff = Tolmar({"diff", dir.path(), "--timeout", "1"});
    EXPECT_EQ(diff.exitCode, 1);
    EXPECT_TRUE(diff.out.contains("\n" + Mac(2) + "  obj    10     9\n")) << diff.out.toStdString();
    const Outcome apply = Tolmar({"apply", dir.path(), "--timeout", "1"});
    EXPECT_EQ(apply.exitCode, 0) << apply.err.toStdString();
    EXPECT_EQ(modems[1]->Memory().mid(143, 2), QByteArray("\x09\x00", 2));

    // A modem that no longer answers keeps its file, and is missing.
    modems[2]->Kill();
    const Outcome missing = Tolmar({"backup", dir.path(), "--all", "--timeout", "1"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.contains(Mac(3) + " missing\n")) << missing.out.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(Mac(3) + ".json")));
}
