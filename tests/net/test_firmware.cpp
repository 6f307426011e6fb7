// Firmware update: the boot request, "REBOOT", and the real TFTP client against a real TFTP server
// in the modem's namespace.
#include "OperationsHarness.h"
#include "TestNetwork.h"
#include "TftpUpload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The result box must show this exact text after a successful update. kFailure below is the text
// for every failed one.
const QString kSuccess = "Обновление завершено успешно.";
const QString kFailure = "Обновление завершено с ошибкой!\n\rНеобходимо повторить процедуру.";
// These four bytes are compared whole against the lines the modem received, as the boot request.
const QByteArray kBootRequest("\x42\x0A\x00\xA7", 4);

// Each byte comes from i: for example, i = 1 gives 31. The 70000 bytes cover many TFTP blocks, and
// a few line-end bytes follow at the end.
QByteArray FirmwareBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(static_cast<char>((i * 31) ^ (i >> 8))); // CR, LF and NUL bytes included
    return bytes + "\r\n\n\r\0";
}

// It returns the path so a call can go straight into SetText or Update.
QString WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}


// Starts the update and waits for its result box.
void Update(OperationsHarness &h, const QString &path)
{
    h.view.SetText(Control::Edit1, path);
    h.ops.Button3Click();
    // This waits up to 60 s for the confirmation and the result box. It does not report a timeout,
    // so callers assert the message count themselves.
    WaitUntil([&] { return h.view.messages.size() >= 2; }, 60000);
}

// This is the state the window must reach after an update ends, whether it succeeded or failed.
void ExpectStartState(OperationsHarness &h)
{
    EXPECT_TRUE(h.view.IsEnabled(Control::BitBtnSearch));
    EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnID));
    EXPECT_FALSE(h.view.IsEnabled(Control::BitBtnSave));
    EXPECT_TRUE(h.view.list.isEmpty());
    EXPECT_FALSE(h.view.PagesVisible());
    EXPECT_FALSE(h.view.TimerEnabled());
    EXPECT_FALSE(h.ops.Session().Connected());
}

} // namespace

TEST(Firmware, UploadsTheFileByteForByte)
{
    QTemporaryDir local;
    const QByteArray firmware = FirmwareBytes();
    // One name has Cyrillic letters and spaces. The other has a quote, $( ) and a semicolon, so it
    // must reach the upload as plain text for no "pwned" file to appear.
    const QString names[] = {"прошивка v2 1.dat", "a\"b$(touch pwned);c.dat"};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Each name gets a fresh modem, TFTP server and harness, so the two runs do not share
        // state.
        SimModem modem(1);
        TftpServer server(1);
        OperationsHarness h;
        ASSERT_TRUE(h.SearchAndAuthorize());
        Update(h, WriteFile(local.filePath(name), firmware));
        ASSERT_EQ(h.view.messages.size(), 2);
        EXPECT_EQ(h.view.messages[0].text, "Вы действительно хотите обновить?");
        EXPECT_EQ(h.view.messages[1].text, kSuccess);
        EXPECT_EQ(h.view.messages[1].caption, "Обновление прошивки");
        EXPECT_EQ(h.view.messages[1].icon, MessageIcon::None);
        // The server must store the upload under the same name, with the same bytes.
        QFile stored(QDir(server.Directory()).filePath(name));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == firmware);
        EXPECT_TRUE(modem.ReceivedLines().contains(kBootRequest));
        ExpectStartState(h);
    }
    // Both the working folder and the temporary folder are checked.
    EXPECT_FALSE(QFile::exists("pwned"));
    EXPECT_FALSE(QFile::exists(local.filePath("pwned")));
}

// Three ways an upload can fail, each of which must end in kFailure and the start state.
TEST(Firmware, FailedUploadsAreReportedAsFailures)
{
    QTemporaryDir local;
    const QString path = WriteFile(local.filePath("fw.dat"), "firmware");
    struct Case {
        const char *what;
        bool server;
        bool acceptUploads;
        QString pathAtReboot;
    } cases[] = {
        {"server refuses the file", true, false, path},
        {"no server at all", false, false, path},
        {"file removed before the reboot", true, true, local.filePath("gone.dat")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimModem modem(1, {"--fault", "boot:delay=500"});
        std::unique_ptr<TftpServer> server;
        // With acceptUploads false, the server refuses the file. With no server at all, nothing
        // answers the upload.
        if (c.server)
            server = std::make_unique<TftpServer>(1, c.acceptUploads);
        OperationsHarness h;
        ASSERT_TRUE(h.SearchAndAuthorize());
        h.view.SetText(Control::Edit1, path);
        h.ops.Button3Click();
        // The third case points at a file that was never written.
        h.view.SetText(Control::Edit1, c.pathAtReboot); // read again when "REBOOT" arrives
        WaitUntil([&] { return h.view.messages.size() >= 2; }, 90000);
        ASSERT_EQ(h.view.messages.size(), 2);
        EXPECT_EQ(h.view.messages[1].text, kFailure);
        ExpectStartState(h);
    }
}

TEST(Firmware, NothingIsSentWithoutAFileOrConfirmation)
{
    QTemporaryDir local;
    SimModem modem(1);
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    // This count is the baseline, so the test can show that no further line reaches the modem.
    const int lines = modem.ReceivedLines().size();

    h.view.SetText(Control::Edit1, local.filePath("missing.dat"));
    h.ops.Button3Click();
    ASSERT_EQ(h.view.messages.size(), 1);
    // A missing file gets an error box and no confirmation.
    EXPECT_EQ(h.view.messages[0].text, "Файл не найден!");
    EXPECT_EQ(h.view.messages[0].caption, "Ошибка");

    // From here on, every box is answered with Cancel, which turns down the update confirmation.
    h.view.answer = [](const Message &) { return MessageResult::Cancel; };
    h.view.SetText(Control::Edit1, WriteFile(local.filePath("fw.dat"), "x"));
    h.ops.Button3Click();
    ASSERT_EQ(h.view.messages.size(), 2);
    EXPECT_EQ(h.view.messages[1].buttons, MessageButtons::OkCancel);
    // After 1.5 s the modem must still have received no new line.
    PumpWait(1500);
    EXPECT_EQ(modem.ReceivedLines().size(), lines);
    EXPECT_TRUE(h.view.PagesVisible());

    // Browse: a cancelled dialog or a name that does not exist leaves the path as it was.
    h.view.chosenFile = local.filePath("nothing-here.dat");
    // The chosen file does not exist, so Edit1 must keep the fw.dat path set earlier.
    h.ops.Button2Click();
    EXPECT_EQ(h.view.Text(Control::Edit1), local.filePath("fw.dat"));
}

TEST(Firmware, NoRebootLeavesTheSessionOpen)
{
    QTemporaryDir local;
    // The modem never answers with "REBOOT", so only the confirmation appears and the session
    // stays connected.
    SimModem modem(1, {"--fault", "boot:silence"});
    OperationsHarness h;
    ASSERT_TRUE(h.SearchAndAuthorize());
    h.view.SetText(Control::Edit1, WriteFile(local.filePath("fw.dat"), "x"));
    h.ops.Button3Click();
    PumpWait(4000);
    EXPECT_EQ(h.view.messages.size(), 1);
    EXPECT_TRUE(h.ops.Session().Connected());
    EXPECT_TRUE(h.view.PagesVisible());
    EXPECT_TRUE(modem.ReceivedLines().contains(kBootRequest));
}

TEST(Firmware, MissingClientProgramGivesTheErrorBox)
{
    const QByteArray savedPath = qgetenv("PATH");
    // With PATH pointing nowhere, the client program cannot be found. PATH is restored before the
    // check, so a failed check does not leave it changed.
    qputenv("PATH", "/nonexistent");
    const int result = RunTftpUpload("10.231.0.11", "/etc/hostname");
    qputenv("PATH", savedPath);
    EXPECT_EQ(result, -1);
}
