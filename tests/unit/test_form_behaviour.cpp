// The main window's own behaviour on the real widgets: keyboard filters, masking of the login
// fields, Enter for the default button, the update rules at idle time (and not during a busy wait
// or under a modal dialog), the window's view operations, message boxes and the default error box.
// The window's calls into the device operations are recorded instead of run, so nothing here
// touches the network.
#include "DefaultErrorBox.h"
#include "Errors.h"
#include "FormMain.h"
#include "Keyboard.h"
#include "MessageBoxes.h"
#include "PumpWait.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Handler = void (ModemOperations::*)();

// Subclass of the main window whose only change is RunHandler, so the window's own wiring
// (buttons, Enter, focus, timer, close) is exercised for real while each device-operation handler
// it asks for is just appended to calls. Tests read calls, and clear it before the step they
// check.
class RecordingForm : public TFormMain {
public:
    // Handlers in the order the window asked for them; entries are member-function pointers, so
    // equality and std::count compare which handler, not an object.
    std::vector<Handler> calls;

    // Number of times one handler was recorded; after the list is entered on first activation and
    // again after a Backtab, Count(&ModemOperations::ListBoxMacEnter) is 2.
    int Count(Handler handler) const { return int(std::count(calls.begin(), calls.end(), handler)); }

protected:
    // Records instead of invoking, so no handler body runs and nothing reaches the network.
    void RunHandler(Handler handler) override { calls.push_back(handler); }
};

// Every test types through this one wrapper around TypeText.
void Type(QWidget *widget, const QString &text) { TypeText(widget, text); }

// Lets the event loop run dry and wait, which is the window's idle time.
void Idle()
{
    // A local loop returns only when its 20 ms single-shot timer fires, so events already queued
    // and the window's idle-time work have been handled by the time Idle returns.
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// Each test gets a fresh RecordingForm, shown and active before the test body runs, so focus and
// activation checks start from the same state.
class FormBehaviour : public testing::Test {
protected:
    RecordingForm form;

    void SetUp() override
    {
        // With no hook, message boxes take the real dialog path; clearing it first keeps a hook
        // from an earlier test from capturing them.
        MessageBoxAnswerHook() = nullptr;
        form.show();
        form.activateWindow();
        // ASSERT in SetUp ends the test here, because the focus checks that follow mean nothing in
        // an inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Cleared again because a hook set inside a test may capture that test's locals by reference.
    void TearDown() override { MessageBoxAnswerHook() = nullptr; }

    // Looks the widget up by object name anywhere below the form; a missing name is reported with
    // the name itself, and the test goes on.
    template <class W = QWidget>
    W *Find(const char *name)
    {
        W *widget = form.findChild<W *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Shows the page control with the page that holds the widget, if it is on a page.
    void Reveal(QWidget *widget)
    {
        // Walks from the widget up through its parents; indexOf gives the page index only for a
        // widget that is itself a page and -1 otherwise, so the first page met decides. EditIP
        // goes up through GroupBoxDevSettings to TabSheetDevSettings, page 0; EditLogin sits on
        // the window itself, and the page control is left as it is.
        auto *tabs = Find<QTabWidget>("PageControl1");
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (const int page = tabs->indexOf(w); page >= 0) {
                form.SetPagesVisible(true);
                form.SetActivePage(page);
                return;
            }
        }
    }

    // Same as Reveal when the page index is already known.
    void ShowPage(int index)
    {
        form.SetPagesVisible(true);
        form.SetActivePage(index);
    }
};

// The first activation puts the focus on the device list and records one ListBoxMacEnter.
// Activating the window again after another window does not record a second. Moving the focus
// inside the window away from the list and back does record one.
TEST_F(FormBehaviour, FirstActivationEntersTheDeviceListButReactivationDoesNot)
{
    auto *list = Find<QListWidget>("ListBoxMac");
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(form.Count(&ModemOperations::ListBoxMacEnter), 1);

    // A second top-level window takes the activation away so the form can be activated a second
    // time.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(form.Count(&ModemOperations::ListBoxMacEnter), 1);

    // The focus moves within the same window, so coming back to the list counts as entering it.
    Find<QToolButton>("BitBtnSearch")->setFocus(Qt::TabFocusReason);
    list->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(form.Count(&ModemOperations::ListBoxMacEnter), 2);
}

// One filter case: the edit's object name, its starting text, a description for the trace, the key
// action, and the text expected afterwards.
struct KeyCase {
    const char *edit;
    QString start;
    const char *what;
    std::function<void(QLineEdit *)> keys;
    QString expected;
};

TEST_F(FormBehaviour, KeyboardFilters)
{
    // type sends a string through Type; key sends one key with optional modifiers; both return an
    // action on the edit.
    const auto type = [](const QString &text) { return [text](QLineEdit *e) { Type(e, text); }; };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QLineEdit *e) { QTest::keyClick(e, k, m); };
    };
    const std::vector<KeyCase> cases = {
        {"EditIP", "1", "letter, space, comma", type("a ,"), "1"},
        {"EditIP", "1", "digit and dot", type("1."), "11."},
        {"EditIP", "12", "backspace", key(Qt::Key_Backspace), "1"},
        {"EditIP", "123", "Home and Delete", [](QLineEdit *e) {
             // Home puts the cursor before the 1 and Delete removes it: 123 becomes 23.
             QTest::keyClick(e, Qt::Key_Home);
             QTest::keyClick(e, Qt::Key_Delete);
         }, "23"},
        {"EditIP", "123", "arrow, then a digit", [](QLineEdit *e) {
             // Left puts the cursor between 2 and 3, and the 9 goes in there: 123 becomes 1293.
             QTest::keyClick(e, Qt::Key_Left);
             Type(e, "9");
         }, "1293"},
        {"EditSubNet", "255", "Cyrillic letter", type("б"), "255"},
        {"EditModemPort", "50", "dot", type("."), "50"},
        {"EditModemPort", "50", "digit, letter", type("0x"), "500"},
        {"EditSerNObj", "", "digits among letters", type("12ab34б"), "1234"},
        {"EditLogin", "", "space refused, the rest taken", type("Ad min!б"), "Admin!б"},
        {"EditPassword", "", "space", type("p w"), "pw"},
        {"EditDomaneName", "", "unfiltered", type("my host.ru"), "my host.ru"},
        {"Edit1", "", "unfiltered", type("a b,"), "a b,"},
        // The clipboard shortcuts that type the characters 3, 22 and 24 do nothing in address and
        // number edits; those that type no character work as everywhere.
        {"EditIP", "1", "Ctrl+V", key(Qt::Key_V, Qt::ControlModifier), "1"},
        {"EditIP", "1", "Shift+Insert", key(Qt::Key_Insert, Qt::ShiftModifier), "1999"},
        {"EditModemPort", "12", "Shift+Delete on a selection", [](QLineEdit *e) {
             // The selection is removed by Shift+Delete even in a number edit, so 12 becomes
             // empty.
             e->selectAll();
             QTest::keyClick(e, Qt::Key_Delete, Qt::ShiftModifier);
         }, ""},
        {"EditObj", "7", "Ctrl+Insert, then Shift+Insert", [](QLineEdit *e) {
             // Ctrl+Insert copies the selected 7 over the 999, End drops the selection, and
             // Shift+Insert pastes it: 77.
             e->selectAll();
             QTest::keyClick(e, Qt::Key_Insert, Qt::ControlModifier);
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
         }, "77"},
        {"EditIP", "1", "Ctrl+C with no text from the platform", [](QLineEdit *e) {
             // 1 is selected, End moves to the end, and Shift+Insert pastes; 1999 means the
             // clipboard still held 999 after this Ctrl+C.
             e->selectAll();
             QTest::sendKeyEvent(QTest::Click, e, Qt::Key_C, QString(), Qt::ControlModifier);
             QTest::keyClick(e, Qt::Key_End);
             QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
         }, "1999"},
        {"EditIP", "1", "character 22", [](QLineEdit *e) {
             // The same Ctrl+V as above, but with character 22 sent explicitly as the event's
             // text.
             QTest::sendKeyEvent(QTest::Click, e, Qt::Key_V, QString(QChar(22)), Qt::ControlModifier);
         }, "1"},
        {"EditServerPort", "12", "Ctrl+X on a selection", [](QLineEdit *e) {
             // The text stays 12; the clipboard is not checked here.
             e->selectAll();
             QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
         }, "12"},
        {"EditDomaneName", "", "Ctrl+V", key(Qt::Key_V, Qt::ControlModifier), "999"},
        {"EditLogin", "", "Ctrl+V", key(Qt::Key_V, Qt::ControlModifier), "999"},
        // The context menu pastes without the filter.
        {"EditIP", "1", "paste from the menu", [](QLineEdit *e) { e->paste(); }, "1999"},
    };
    // The clipboard is reset to 999 for every case, so each paste case gets the same text whatever
    // an earlier case copied.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.edit) + ": " + c.what);
        QApplication::clipboard()->setText(QStringLiteral("999"));
        auto *edit = Find<QLineEdit>(c.edit);
        // Some edits start on a hidden page or disabled (EditLogin does), and setFocus only works
        // on a visible, enabled widget.
        Reveal(edit);
        edit->setEnabled(true);
        edit->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        edit->setText(c.start); // cursor at the end, nothing selected
        c.keys(edit);
        EXPECT_EQ(edit->text(), c.expected);
    }
}

// The login and password edits show one star per character while unfocused and their plain text
// while focused.
TEST_F(FormBehaviour, LoginFieldsAreMaskedUnlessFocused)
{
    // The labels and both edits start disabled, so they are switched on before focusing.
    for (Control c : {Control::LabelLogin, Control::LabelPassword, Control::EditLogin, Control::EditPassword})
        form.SetEnabled(c, true);
    auto *login = Find<QLineEdit>("EditLogin");
    auto *password = Find<QLineEdit>("EditPassword");
    // Admin has five characters, hence five stars.
    EXPECT_EQ(login->displayText(), "*****");

    login->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(login->displayText(), "Admin");

    // Tab moves on to the password, and the login is masked again as soon as it loses the focus.
    QTest::keyClick(login, Qt::Key_Tab);
    ASSERT_TRUE(password->hasFocus());
    EXPECT_EQ(login->displayText(), "*****");
    EXPECT_EQ(password->displayText(), "1");
    Type(password, "234"); // tabbing in selected the old text
    QTest::keyClick(password, Qt::Key_Tab);
    // The new 234 replaced the old 1, and once left it shows three stars, one per character.
    EXPECT_EQ(password->text(), "234");
    EXPECT_EQ(password->displayText(), "***");

    // Another window coming to the front does not take the focus from the field.
    login->setFocus(Qt::MouseFocusReason);
    // The form loses activation but keeps its focus widget, so the login stays unmasked through
    // the idle time.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    Idle();
    EXPECT_EQ(login->displayText(), "Admin");
}

// The IP method rule: DHCP disables the three address edits, static enables them, the static
// button is kept enabled, and neither checked becomes static.
TEST_F(FormBehaviour, IpMethodRule)
{
    auto *dhcp = Find<QRadioButton>("RadioButtonDHCP");
    auto *statik = Find<QRadioButton>("RadioButtonStatic");
    const std::vector<QLineEdit *> edits = {Find<QLineEdit>("EditIP"), Find<QLineEdit>("EditSubNet"),
                                            Find<QLineEdit>("EditGateWay")};
    const auto editsEnabled = [&](bool enabled) {
        for (QLineEdit *e : edits)
            EXPECT_EQ(e->isEnabled(), enabled) << e->objectName().toStdString();
    };

    // The rule does not run while its page is not showing.
    form.SetChecked(Control::RadioButtonDHCP, true);
    // The pages start hidden, so the rule has not run and the edits keep their enabled start-up
    // state.
    Idle();
    editsEnabled(true);

    // With page 0 showing, DHCP is checked, so the edits go off; the static button, disabled by
    // hand just before, is turned back on by the rule.
    ShowPage(0);
    statik->setEnabled(false);
    Idle();
    editsEnabled(false);
    EXPECT_TRUE(statik->isEnabled());
    // The address edits' start-up texts, kept while disabled (only texts: this test opens no socket).
    EXPECT_EQ(edits[0]->text(), "192.168.11.2");
    EXPECT_EQ(edits[2]->text(), "192.168.11.1");

    // A real click on static re-enables the edits at the next idle time.
    statik->click();
    Idle();
    editsEnabled(true);

    // Neither checked: the static address is taken.
    form.SetChecked(Control::RadioButtonStatic, false);
    ASSERT_FALSE(statik->isChecked() || dhcp->isChecked());
    Idle();
    EXPECT_TRUE(statik->isChecked());
}

// The server address rule: checking by IP enables EditServerIP and disables the two DNS edits, and
// checking by name does the reverse. IP is checked at start-up.
TEST_F(FormBehaviour, ServerAddressRule)
{
    auto *serverIp = Find<QLineEdit>("EditServerIP");
    auto *domain = Find<QLineEdit>("EditDomaneName");
    auto *dnsIp = Find<QLineEdit>("EditDNSServerIP");
    ShowPage(1);
    Idle();
    EXPECT_TRUE(serverIp->isEnabled());
    EXPECT_FALSE(domain->isEnabled());
    EXPECT_FALSE(dnsIp->isEnabled());

    Find<QRadioButton>("RadioButtonDNS")->click();
    Idle();
    EXPECT_FALSE(serverIp->isEnabled());
    EXPECT_TRUE(domain->isEnabled());
    EXPECT_TRUE(dnsIp->isEnabled());

    // Neither checked counts as by name; this rule checks no radio button.
    form.SetChecked(Control::RadioButtonDNS, false);
    Idle();
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonIP));
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonDNS));
    EXPECT_FALSE(serverIp->isEnabled());
    EXPECT_TRUE(domain->isEnabled());
}

// For each protocol index, only 3 enables the serial-number label and edit; -1 selects no item.
// The text stays 00000000 throughout, so the rule only switches the controls and does not clear
// them. The sequence starts and ends on 3, so both off-to-on and on-to-off transitions run.
TEST_F(FormBehaviour, ProtocolRule)
{
    auto *label = Find<QLabel>("LabelSerNObj");
    auto *edit = Find<QLineEdit>("EditSerNObj");
    ShowPage(2);
    for (int index : {3, 0, 1, 2, -1, 3}) {
        SCOPED_TRACE(index);
        form.SetProtocolIndex(index);
        Idle();
        EXPECT_EQ(label->isEnabled(), index == 3);
        EXPECT_EQ(edit->isEnabled(), index == 3);
        EXPECT_EQ(edit->text(), "00000000");
    }
}

// A change made while an operation busy-waits, or under a modal dialog, shows at the next idle time.
TEST_F(FormBehaviour, RulesWaitForIdleTime)
{
    // The click is queued on a zero timer and handled inside PumpWait. The radio button is checked
    // at once, but EditIP stays enabled until the following Idle.
    auto *ip = Find<QLineEdit>("EditIP");
    ShowPage(0);
    Idle();
    ASSERT_TRUE(ip->isEnabled());

    QTimer::singleShot(0, &form, [&] { Find<QRadioButton>("RadioButtonDHCP")->click(); });
    PumpWait(100);
    EXPECT_TRUE(form.IsChecked(Control::RadioButtonDHCP));
    EXPECT_TRUE(ip->isEnabled());
    Idle();
    EXPECT_FALSE(ip->isEnabled());

    // The static click runs inside the dialog's modal loop. 50 ms later EditIP is read, while the
    // dialog is still open, and it is still disabled. Only after the dialog closes does an idle
    // time enable it.
    QDialog modal(&form);
    bool enabledUnderModal = true;
    QTimer::singleShot(0, &modal, [&] {
        Find<QRadioButton>("RadioButtonStatic")->click();
        QTimer::singleShot(50, &modal, [&] {
            enabledUnderModal = ip->isEnabled();
            modal.reject();
        });
    });
    modal.exec();
    EXPECT_FALSE(enabledUnderModal);
    Idle();
    EXPECT_TRUE(ip->isEnabled());
}

// Return or Enter on a list, edit or radio button presses the search button as the default, and
// does nothing when search is disabled; a focused button takes the key itself, even BitBtnSave
// while search is off.
TEST_F(FormBehaviour, EnterActivatesTheDefaultButtonOrTheFocusedButton)
{
    const struct {
        const char *focus;
        bool searchEnabled;
        Qt::Key key;
        Handler expected; // nullptr: nothing
    } cases[] = {
        {"ListBoxMac", true, Qt::Key_Return, &ModemOperations::BitBtnSearchClick},
        {"EditIP", true, Qt::Key_Enter, &ModemOperations::BitBtnSearchClick},
        {"EditLogin", true, Qt::Key_Return, &ModemOperations::BitBtnSearchClick},
        {"RadioButtonDNS", true, Qt::Key_Return, &ModemOperations::BitBtnSearchClick},
        {"ListBoxMac", false, Qt::Key_Return, nullptr},
        {"EditIP", false, Qt::Key_Return, nullptr},
        {"BitBtnSearch", true, Qt::Key_Return, &ModemOperations::BitBtnSearchClick},
        {"BitBtnID", true, Qt::Key_Return, &ModemOperations::BitBtnIDClick},
        {"BitBtnSave", false, Qt::Key_Enter, &ModemOperations::BitBtnSaveClick},
        {"Button3", true, Qt::Key_Return, &ModemOperations::Button3Click},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.focus);
        QWidget *widget = Find(c.focus);
        Reveal(widget);
        widget->setEnabled(true);
        // Search is enabled or disabled per case before the focus moves, so the default button is
        // decided by this case alone.
        form.SetEnabled(Control::BitBtnSearch, c.searchEnabled);
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(widget->hasFocus());
        // Cleared after the focus moves, because focusing ListBoxMac records ListBoxMacEnter.
        form.calls.clear();
        QTest::keyClick(widget, c.key);
        if (c.expected)
            EXPECT_EQ(form.calls, std::vector<Handler>{c.expected});
        else
            EXPECT_TRUE(form.calls.empty());
    }
}

// Each button's click records exactly its own handler. The timer records TimerTimer once running.
// Closing records FormClose once and hides the window.
TEST_F(FormBehaviour, ControlsCallTheirHandlers)
{
    const struct {
        const char *button;
        Handler handler;
    } buttons[] = {
        {"BitBtnSearch", &ModemOperations::BitBtnSearchClick},
        {"BitBtnID", &ModemOperations::BitBtnIDClick},
        {"BitBtnSave", &ModemOperations::BitBtnSaveClick},
        {"Button2", &ModemOperations::Button2Click},
        {"Button3", &ModemOperations::Button3Click},
    };
    for (const auto &b : buttons) {
        form.calls.clear();
        Find<QAbstractButton>(b.button)->click();
        EXPECT_EQ(form.calls, std::vector<Handler>{b.handler}) << b.button;
    }

    form.calls.clear();
    // The timer's interval is 1000 ms, so waiting up to 1500 ms leaves room for one tick.
    form.SetTimerEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Count(&ModemOperations::TimerTimer) > 0; }, 1500));
    form.SetTimerEnabled(false);

    form.close();
    EXPECT_EQ(form.Count(&ModemOperations::FormClose), 1);
    EXPECT_TRUE(form.isHidden());
}

TEST_F(FormBehaviour, ViewRadioButtonsListAndFocus)
{
    // Checking one radio button unchecks the other of its group; unchecking may leave neither.
    form.SetChecked(Control::RadioButtonDNS, true);
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonIP));
    form.SetChecked(Control::RadioButtonDNS, false);
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonIP) || form.IsChecked(Control::RadioButtonDNS));

    // Focus on the list marks a current line but selects none.
    form.ListAdd(QStringLiteral("00:1A:2B:3C:4D:5E"));
    form.ListAdd(QStringLiteral("00:1A:2B:3C:4D:0A"));
    auto *list = Find<QListWidget>("ListBoxMac");
    Find<QToolButton>("BitBtnSearch")->setFocus(Qt::TabFocusReason);
    // Entering the list by Tab gives it a current line, but ListItemIndex stays -1 because nothing
    // is selected until Down is pressed.
    list->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(form.ListItemIndex(), -1);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_GE(form.ListItemIndex(), 0);
    list->setCurrentRow(1);
    EXPECT_EQ(form.ListItemIndex(), 1);
    // ListClear brings the index back to -1.
    form.ListClear();
    EXPECT_EQ(form.ListItemIndex(), -1);

    // The serial-number edit takes the focus only when it is showing and enabled.
    auto *serial = Find<QLineEdit>("EditSerNObj");
    // Only the last case focuses the edit. The others have the pages hidden, the wrong page
    // showing, or protocol 2, which leaves the edit disabled.
    const struct {
        bool pagesVisible;
        int page;
        int protocol;
        bool focused;
    } cases[] = {{false, 2, 3, false}, {true, 0, 3, false}, {true, 2, 2, false}, {true, 2, 3, true}};
    for (const auto &c : cases) {
        // The focus is put back on the list each time, so hasFocus shows only what this
        // FocusIfPossible did.
        list->setFocus(Qt::OtherFocusReason);
        form.SetPagesVisible(c.pagesVisible);
        form.SetActivePage(c.page);
        form.SetProtocolIndex(c.protocol);
        // Lets the protocol rule enable or disable the edit before FocusIfPossible checks it.
        Idle();
        form.FocusIfPossible(Control::EditSerNObj);
        EXPECT_EQ(serial->hasFocus(), c.focused) << c.page << " " << c.protocol;
    }
}

// Text set by the program arrives whole, past the typing limit; typing then cannot make it longer,
// and once it is shortened to the limit the limit holds again.
TEST_F(FormBehaviour, ProgramTextArrivesWholeButTypingStaysLimited)
{
    // In each case the text is longer than the typing limit: 65535 has five characters and
    // EditObj's limit is 4. EditSerNObj's text is one character over its limit of 8. The domain
    // and login texts are exactly at their limits.
    const struct {
        Control control;
        const char *edit;
        QString text;
        int limit;
    } cases[] = {
        {Control::EditObj, "EditObj", "65535", 4},
        {Control::EditSerNObj, "EditSerNObj", "255999999", 8},
        {Control::EditDomaneName, "EditDomaneName", QString(32, QLatin1Char('d')), 32},
        {Control::EditLogin, "EditLogin", QString(15, QLatin1Char('L')), 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edit);
        auto *edit = Find<QLineEdit>(c.edit);
        Reveal(edit);
        edit->setEnabled(true);
        edit->setFocus(Qt::OtherFocusReason);
        // SetText stores the whole text past the limit, and Text returns it whole.
        form.SetText(c.control, c.text);
        EXPECT_EQ(form.Text(c.control), c.text);
        QTest::keyClick(edit, Qt::Key_End);
        // Typing at the end of an over-long text adds nothing.
        Type(edit, "1");
        EXPECT_EQ(edit->text(), c.text);
        // Backspace shortens the text to the limit, 65535 to 6553. After that, a typed 1 is
        // refused and the size stays 4.
        while (edit->text().size() > c.limit)
            QTest::keyClick(edit, Qt::Key_Backspace);
        Type(edit, "1");
        EXPECT_EQ(edit->text().size(), c.limit);
        edit->selectAll();
        Type(edit, "2");
        EXPECT_EQ(edit->text(), "2");
        // limit+3 typed characters leave exactly limit characters.
        Type(edit, QString(c.limit + 3, QLatin1Char('3')));
        EXPECT_EQ(edit->text().size(), c.limit);
    }
}

// A handler that disables the button the operator just clicked leaves the focus with the window:
// the device list is not entered and the login field stays masked.
TEST_F(FormBehaviour, DisablingTheClickedButtonLeavesTheFocusWithTheWindow)
{
    // The login is enabled so that it could take the focus; its mask shows whether it did.
    form.SetEnabled(Control::EditLogin, true);
    for (const char *name : {"BitBtnSearch", "BitBtnID", "BitBtnSave"}) {
        SCOPED_TRACE(name);
        auto *button = Find<QToolButton>(name);
        // All three are enabled again every round, because the round before disabled them.
        form.SetEnabled(Control::BitBtnSearch, true);
        form.SetEnabled(Control::BitBtnID, true);
        form.SetEnabled(Control::BitBtnSave, true);
        const int entered = form.Count(&ModemOperations::ListBoxMacEnter);
        // The mouse click must leave the focus on the button, or disabling it would not test the
        // case at all.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), button);
        for (Control c : {Control::BitBtnSearch, Control::BitBtnID, Control::BitBtnSave})
            form.SetEnabled(c, false);
        // After the buttons are disabled and an idle time passes, the focus is the form itself.
        // The ListBoxMacEnter count has not grown, and the login still shows five stars.
        Idle();
        EXPECT_EQ(QApplication::focusWidget(), &form);
        EXPECT_EQ(QApplication::activeWindow(), &form);
        EXPECT_EQ(form.Count(&ModemOperations::ListBoxMacEnter), entered);
        EXPECT_EQ(Find<QLineEdit>("EditLogin")->displayText(), "*****");
    }
    // Enter now goes to the window, which presses its default button.
    form.SetEnabled(Control::BitBtnSearch, true);
    form.calls.clear();
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(form.calls, std::vector<Handler>{&ModemOperations::BitBtnSearchClick});
}

// Only the program empties the selection of the device list.
TEST_F(FormBehaviour, DeviceListKeepsItsSelectionUnderClicks)
{
    form.ListAdd(QStringLiteral("00:1A:2B:3C:4D:01"));
    form.ListAdd(QStringLiteral("00:1A:2B:3C:4D:02"));
    auto *list = Find<QListWidget>("ListBoxMac");
    QWidget *viewport = list->viewport();
    const auto rowCentre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
    // A point 5 pixels above the bottom of the viewport, below both rows, asserted to hold no
    // item.
    const QPoint blank(10, viewport->height() - 5);
    ASSERT_FALSE(list->itemAt(blank));

    // Clicking row 1 selects it. A click on blank space keeps it, a Ctrl-click on the selected row
    // keeps it, and a Ctrl-click on row 0 moves the selection. Ctrl+Space keeps it too, and only
    // ListClear empties it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(form.ListItemIndex(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, blank);
    EXPECT_EQ(form.ListItemIndex(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(1));
    EXPECT_EQ(form.ListItemIndex(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, rowCentre(0));
    EXPECT_EQ(form.ListItemIndex(), 0);
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(form.ListItemIndex(), 0);
    form.ListClear();
    EXPECT_EQ(form.ListItemIndex(), -1);
}

// Tab enters a radio pair at its checked button and leaves the pair from there, both ways.
TEST_F(FormBehaviour, TabEntersARadioPairAtItsCheckedButton)
{
    // Each case gives the page, a widget before the pair in tab order, the button checked, and the
    // widget expected after the pair.
    const struct {
        int page;
        const char *before, *checked, *after;
    } cases[] = {
        {0, "PageControl1", "RadioButtonStatic", "EditGateWay"},
        {0, "PageControl1", "RadioButtonDHCP", "EditModemPort"}, // the address edits are off
        {1, "EditServerIP", "RadioButtonDNS", "EditServerPort"},
        {1, "EditServerIP", "RadioButtonIP", "EditServerPort"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.checked);
        ShowPage(c.page);
        // The checked button is set before an idle time, so the IP rule has already turned off the
        // address edits before tabbing. That is why in the DHCP case Tab goes on to EditModemPort.
        Find<QRadioButton>(c.checked)->setChecked(true);
        Idle();
        QWidget *before = Find(c.before);
        before->setEnabled(true);
        before->setFocus(Qt::OtherFocusReason);
        before = QApplication::focusWidget(); // the page control's tab bar takes its focus
        // Tab goes into the pair at its checked button and then out of it. Backtab comes back to
        // the same button and then to the widget the focus came from.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Find(c.checked));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Find(c.after));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), Find(c.checked));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), before);
    }
}

// The search button wears the default button's dark outer frame; the other image buttons do not.
TEST_F(FormBehaviour, SearchIsDrawnAsTheDefaultButton)
{
    const auto leftEdge = [&](const char *name) {
        // Grabs the 36-pixel-high button and reads column 0 at row 18, the middle of its left
        // edge; the frame counts as dark when it matches the palette's WindowText colour.
        return Find<QToolButton>(name)->grab().toImage().pixelColor(0, 18);
    };
    const QColor dark = form.palette().color(QPalette::Active, QPalette::WindowText);
    EXPECT_EQ(leftEdge("BitBtnSearch"), dark);
    EXPECT_NE(leftEdge("BitBtnID"), dark);
    EXPECT_NE(leftEdge("BitBtnSave"), dark);
}

TEST(MessageBoxes, LineBreaksAsDisplayed)
{
    // \r\n, \n\r, a lone \r and a lone \n each become one \n, so a\r\nb\n\rc\rd\ne shows as five
    // lines.
    EXPECT_EQ(MessageBoxDisplayText("a\r\nb\n\rc\rd\ne"), "a\nb\nc\nd\ne");
    EXPECT_EQ(MessageBoxDisplayText("Невозможно отправить запрос. Ошибка:\rSocket Error # 10065\r\nNo route to host."),
              "Невозможно отправить запрос. Ошибка:\nSocket Error # 10065\nNo route to host.");
}

TEST(MessageBoxes, RealBoxHasCaptionTextIconAndButtons)
{
    // No hook, so ShowMessageBox runs a real modal QMessageBox.
    MessageBoxAnswerHook() = nullptr;
    const struct {
        Message message;
        Qt::Key key;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        MessageResult result;
    } cases[] = {
        {{"Обновление прошивки", "Вы действительно хотите обновить?", MessageIcon::None, MessageButtons::OkCancel},
         Qt::Key_Escape, QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel, MessageResult::Cancel},
        {{"Обновление прошивки", "Вы действительно хотите обновить?", MessageIcon::None, MessageButtons::OkCancel},
         Qt::Key_Return, QMessageBox::NoIcon, QMessageBox::Ok | QMessageBox::Cancel, MessageResult::Ok},
        {{"Tolmar", "Авторизация пройдена успешно", MessageIcon::Information, MessageButtons::Ok},
         Qt::Key_Escape, QMessageBox::Information, QMessageBox::Ok, MessageResult::Ok},
        {{"Tolmar", "Устройство не отвечает", MessageIcon::Error, MessageButtons::Ok},
         Qt::Key_Return, QMessageBox::Critical, QMessageBox::Ok, MessageResult::Ok},
        {{"Tolmar", "Записать настройки без журнала?", MessageIcon::Question, MessageButtons::YesNo},
         Qt::Key_Escape, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, MessageResult::No},
        {{"Tolmar", "Записать настройки без журнала?", MessageIcon::Question, MessageButtons::YesNo},
         Qt::Key_Return, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, MessageResult::Yes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.text.toStdString());
        // Each case gets its own shown owner, so the box has a parent window for that case alone.
        QWidget owner;
        owner.show();
        bool seen = false;
        // The zero timer fires only once the box's modal loop is running, so the active modal
        // widget is the box. The ASSERT inside the lambda ends only the lambda; seen tells the
        // test whether the lambda ran.
        QTimer::singleShot(0, &owner, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), c.message.caption);
            EXPECT_EQ(box->text(), c.message.text);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->standardButtons(), c.buttons);
            // Escape gives Cancel with Ok/Cancel, Ok with Ok alone, and No with Yes/No; Return
            // gives the default, Ok or Yes.
            QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(ShowMessageBox(&owner, c.message), c.result);
        EXPECT_TRUE(seen);
    }
}

// A full stop is added when the last character's code is above that of the full stop. '/' (0x2F)
// is above '.' (0x2E), so path/ gets one; '!' (0x21), ')' (0x29) and '-' (0x2D) are below, and '.'
// itself is not above. Letters and digits are above, and empty text stays empty.
TEST(DefaultErrorBox, TextGetsAFullStopAfterCharactersAboveIt)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {"Ошибка", "Ошибка."},
        {"Socket Error # 10061\r\nConnection refused", "Socket Error # 10061\r\nConnection refused."},
        {"Done.", "Done."},
        {"Failed!", "Failed!"},  // "!" is below "."
        {"(abc)", "(abc)"},      // so is ")"
        {"a-", "a-"},
        {"path/", "path/."},     // "/" is above "."
        {"port 0", "port 0."},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DefaultErrorText(c.text), c.shown) << c.text.toStdString();
}

TEST(DefaultErrorBox, UncaughtErrorsEndInTheBox)
{
    // The application name becomes the caption of the error box.
    QCoreApplication::setApplicationName(QStringLiteral("Tolmar Config v1.0"));
    std::vector<Message> shown;
    // The hook records each box instead of showing it and answers Ok.
    MessageBoxAnswerHook() = [&](const Message &m) {
        shown.push_back(m);
        return MessageResult::Ok;
    };
    // RunGuarded shows a box for a ToolError and for a std::runtime_error alike, and none for a
    // body that does not throw, hence two entries.
    RunGuarded([] { throw ToolError(QStringLiteral("Нет связи")); });
    RunGuarded([] { throw std::runtime_error("out of range"); });
    RunGuarded([] {});
    // Reset before the asserts, as a plain TEST has no TearDown to do it, and the hook captures
    // the local vector.
    MessageBoxAnswerHook() = nullptr;

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Tolmar Config v1.0");
    EXPECT_EQ(shown[0].text, "Нет связи.");
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(shown[1].text, "out of range.");
}

} // namespace
