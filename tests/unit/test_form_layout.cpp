// The main window as built: its frame, and every control's name, parent, geometry, text, limit,
// tab order and initial state against one table; then the pieces the table cannot hold (the
// progress bar, the timer, the glyphs, the list and drop-down item heights) and whether the texts fit.
#include "BSprogressBar.h"
#include "FormMain.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Marks controls that take no part in the tab order; the chain builder skips them.
constexpr int NoTab = -1;
constexpr int NoLimit = 32767; // QLineEdit's own maximum

// One expected control. A null geometry (the pages, placed by the tab widget) skips the geometry
// check. maxLength is checked only for QLineEdit rows, so it is 0 for every other kind.
struct Row {
    const char *name;
    const char *kind;   // Qt class the control is made of
    const char *parent; // object name of the parent widget
    QRect geometry;
    QString text;       // text, caption or title
    int maxLength;      // edits only
    int tab;            // index among the siblings in tab order, or NoTab
    bool enabled;
};

// The pages of the page control are numbered in "tab" by their page index.
const std::vector<Row> &Layout()
{
    // Built once on first use. Rows are grouped by page; ties in tab index keep this order in
    // ExpectedChain.
    static const std::vector<Row> rows = {
        {"PanelSearch", "QFrame", "FormMain", {8, 8, 137, 201}, {}, 0, 8, true},
        {"LabelDetectedDevice", "QLabel", "PanelSearch", {11, 8, 118, 13}, "Найденные устройства", 0, NoTab, true},
        {"ListBoxMac", "QListWidget", "PanelSearch", {8, 24, 121, 169}, {}, 0, 0, true},
        {"PageControl1", "QTabWidget", "FormMain", {152, 8, 265, 281}, {}, 0, 7, true},
        {"GroupBoxSerialN", "QGroupBox", "FormMain", {8, 216, 137, 33}, "Серийный номер", 0, NoTab, true},
        {"GroupBoxVerSoft", "QGroupBox", "FormMain", {8, 256, 137, 33}, "Версия прошивки", 0, NoTab, true},
        {"GroupBoxVerBoot", "QGroupBox", "FormMain", {8, 296, 137, 33}, "Версия загрузчика", 0, NoTab, true},
        {"LabelLogin", "QLabel", "FormMain", {152, 288, 25, 13}, "Имя:", 0, NoTab, false},
        {"LabelPassword", "QLabel", "FormMain", {232, 288, 41, 13}, "Пароль:", 0, NoTab, false},
        {"EditLogin", "QLineEdit", "FormMain", {152, 304, 73, 21}, "Admin", 15, 0, false},
        {"EditPassword", "QLineEdit", "FormMain", {232, 304, 57, 21}, "1", 8, 1, false},
        {"BitBtnSearch", "QToolButton", "FormMain", {290, 290, 36, 36}, {}, 0, 12, true},
        {"BitBtnID", "QToolButton", "FormMain", {337, 290, 36, 36}, {}, 0, 11, true},
        {"BitBtnSave", "QToolButton", "FormMain", {381, 290, 36, 36}, {}, 0, 10, true},
        {"StatusBar", "QLabel", "FormMain", {8, 328, 297, 17}, "Нажмите 'Поиск устройств'", 0, NoTab, true},
        {"BSprogressBarLine", "TBSprogressBarLine", "FormMain", {304, 330, 113, 17}, {}, 0, NoTab, true},

        {"TabSheetDevSettings", "QWidget", "PageControl1", {}, {}, 0, 0, true},
        {"GroupBoxIPMethod", "QGroupBox", "TabSheetDevSettings", {8, 8, 241, 41}, "Метод выделения IP", 0, 0, true},
        {"RadioButtonStatic", "QRadioButton", "GroupBoxIPMethod", {8, 16, 89, 17}, "Статический", 0, 0, true},
        {"RadioButtonDHCP", "QRadioButton", "GroupBoxIPMethod", {160, 16, 57, 17}, "DHCP", 0, 1, true},
        {"GroupBoxDevSettings", "QGroupBox", "TabSheetDevSettings", {8, 56, 241, 185}, "Настройки модема", 0, 1, true},
        {"LabelIP", "QLabel", "GroupBoxDevSettings", {47, 32, 58, 13}, "IP прибора:", 0, NoTab, true},
        {"LabelSubNet", "QLabel", "GroupBoxDevSettings", {24, 56, 80, 13}, "Маска подсети:", 0, NoTab, true},
        {"LabelGateWay", "QLabel", "GroupBoxDevSettings", {73, 82, 32, 13}, "Шлюз:", 0, NoTab, true},
        {"LabelModemPort", "QLabel", "GroupBoxDevSettings", {77, 112, 28, 13}, "Порт:", 0, NoTab, true},
        {"LabelTest", "QLabel", "GroupBoxDevSettings", {25, 140, 81, 13}, "Период теста,с:", 0, NoTab, true},
        {"EditIP", "QLineEdit", "GroupBoxDevSettings", {115, 28, 89, 21}, "192.168.11.2", 15, 1, true},
        {"EditSubNet", "QLineEdit", "GroupBoxDevSettings", {115, 52, 89, 21}, "255.255.255.0", 15, 3, true},
        {"EditGateWay", "QLineEdit", "GroupBoxDevSettings", {115, 76, 89, 21}, "192.168.11.1", 15, 0, true},
        {"EditModemPort", "QLineEdit", "GroupBoxDevSettings", {115, 108, 41, 21}, "5000", 5, 2, true},
        {"EditTest", "QLineEdit", "GroupBoxDevSettings", {115, 136, 41, 21}, "120", 5, 4, true},

        {"TabSheetServer", "QWidget", "PageControl1", {}, {}, 0, 1, true},
        {"GroupBoxDNSorIP", "QGroupBox", "TabSheetServer", {8, 8, 241, 233}, "Адрес сервера", 0, 0, true},
        {"RadioButtonIP", "QRadioButton", "GroupBoxDNSorIP", {16, 24, 113, 17}, "Использовать IP", 0, 3, true},
        {"PanelIP", "QFrame", "GroupBoxDNSorIP", {8, 32, 225, 41}, {}, 0, 1, true},
        {"LabelServerIP", "QLabel", "PanelIP", {34, 16, 58, 13}, "IP сервера:", 0, NoTab, true},
        {"EditServerIP", "QLineEdit", "PanelIP", {96, 12, 121, 21}, "192.168.11.3", 15, 0, true},
        {"RadioButtonDNS", "QRadioButton", "GroupBoxDNSorIP", {16, 96, 121, 17}, "Использовать DNS", 0, 2, true},
        {"PanelDNS", "QFrame", "GroupBoxDNSorIP", {8, 104, 225, 73}, {}, 0, 0, true},
        {"LabelDomaneName", "QLabel", "PanelDNS", {14, 22, 79, 13}, "Доменное имя:", 0, NoTab, true},
        // 32: the modem's field for the domain name
        {"EditDomaneName", "QLineEdit", "PanelDNS", {96, 16, 121, 21}, {}, 32, 0, true},
        {"LabelDNSServerIP", "QLabel", "PanelDNS", {10, 52, 84, 13}, "IP DNS сервера:", 0, NoTab, true},
        {"EditDNSServerIP", "QLineEdit", "PanelDNS", {96, 48, 121, 21}, {}, 15, 1, true},
        {"LabelServerPort", "QLabel", "GroupBoxDNSorIP", {16, 196, 73, 13}, "Порт сервера:", 0, NoTab, true},
        {"EditServerPort", "QLineEdit", "GroupBoxDNSorIP", {104, 196, 121, 21}, "5001", 5, 4, true},

        {"TabSheetObject", "QWidget", "PageControl1", {}, {}, 0, 2, true},
        {"GroupBoxObjSettings", "QGroupBox", "TabSheetObject", {8, 4, 241, 153}, "Настройки объекта", 0, 0, true},
        {"LabelSys", "QLabel", "GroupBoxObjSettings", {16, 28, 85, 13}, "Номер системы:", 0, NoTab, true},
        {"EditSys", "QLineEdit", "GroupBoxObjSettings", {104, 24, 121, 21}, "1", 3, 0, true},
        {"LabelObj", "QLabel", "GroupBoxObjSettings", {18, 60, 82, 13}, "Номер объекта:", 0, NoTab, true},
        {"EditObj", "QLineEdit", "GroupBoxObjSettings", {104, 56, 121, 21}, "1", 4, 2, true},
        {"LabelProtocol", "QLabel", "GroupBoxObjSettings", {48, 92, 52, 13}, "Протокол:", 0, NoTab, true},
        {"ComboBoxProtocol", "QComboBox", "GroupBoxObjSettings", {104, 88, 121, 22}, {}, 0, 3, true},
        {"LabelSerNObj", "QLabel", "GroupBoxObjSettings", {12, 116, 86, 26}, "Серийный номер\nобъекта:", 0, NoTab, true},
        {"EditSerNObj", "QLineEdit", "GroupBoxObjSettings", {104, 120, 121, 21}, "00000000", 8, 1, true},

        {"TabSheet1", "QWidget", "PageControl1", {}, {}, 0, 3, true},
        {"GroupBox1", "QGroupBox", "TabSheet1", {1, 5, 254, 84}, "Путь к файлу", 0, 0, true},
        {"Edit1", "QLineEdit", "GroupBox1", {8, 15, 219, 21}, {}, NoLimit, 0, true},
        {"Button2", "QPushButton", "GroupBox1", {229, 14, 19, 21}, "...", 0, 1, true},
        {"Button3", "QPushButton", "GroupBox1", {8, 47, 75, 25}, "Обновить", 0, 2, true},
    };
    return rows;
}

QString Name(const Row &row) { return QString::fromLatin1(row.name); }

// Tried in the order label, edit, button, group box; any other kind, such as a frame, list or
// combo box, gives empty text, matching the empty text in its row.
QString TextOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    return {};
}

// A page's parent is the tab widget's internal stack; the table names the tab widget.
QString ParentName(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    if (parent && parent->objectName() == QLatin1String("qt_tabwidget_stackedwidget"))
        parent = parent->parentWidget();
    return parent ? parent->objectName() : QString();
}

// The tab order the table asks for: each container's children by their tab index, depth first.
// Containers (panels, frames, pages) pass the order on to their children; the page control takes
// the focus itself (on its tabs) and then passes it on to its pages.
void ExpectedChain(const QString &parent, QStringList &chain)
{
    // Only rows under this parent with a tab index take part, sorted by it. For FormMain the order
    // is EditLogin 0, EditPassword 1, PageControl1 7, PanelSearch 8, BitBtnSave 10, BitBtnID 11,
    // BitBtnSearch 12.
    std::vector<const Row *> children;
    for (const Row &row : Layout())
        if (QLatin1String(row.parent) == parent && row.tab != NoTab)
            children.push_back(&row);
    std::stable_sort(children.begin(), children.end(),
                     [](const Row *a, const Row *b) { return a->tab < b->tab; });
    for (const Row *row : children) {
        const QLatin1String kind(row->kind);
        // The page control is named itself and then walked into. Frames, group boxes and pages are
        // only walked into, so PanelSearch adds just ListBoxMac.
        if (kind == QLatin1String("QTabWidget"))
            chain << Name(*row);
        if (kind == QLatin1String("QFrame") || kind == QLatin1String("QGroupBox")
            || kind == QLatin1String("QWidget") || kind == QLatin1String("QTabWidget"))
            ExpectedChain(Name(*row), chain);
        else
            chain << Name(*row);
    }
}

// Unlike the behaviour fixture, the form is built but never shown; these checks read properties
// only.
class FormLayout : public testing::Test {
protected:
    TFormMain form;

    template <class W = QWidget>
    W *Find(const char *name)
    {
        W *widget = form.findChild<W *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(FormLayout, FrameIsFixedWithoutMaximizeButton)
{
    EXPECT_EQ(form.objectName(), "FormMain");
    EXPECT_EQ(form.windowTitle(), "Кофигуратор модемов Tolmar");
    // Equal minimum and maximum sizes fix the window at 421×347.
    EXPECT_EQ(form.minimumSize(), QSize(421, 347));
    EXPECT_EQ(form.maximumSize(), QSize(421, 347));
    EXPECT_TRUE(form.isWindow());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 11);
}

TEST_F(FormLayout, ControlsMatchTable)
{
    for (const Row &row : Layout()) {
        SCOPED_TRACE(row.name);
        auto *widget = form.findChild<QWidget *>(Name(row));
        ASSERT_NE(widget, nullptr);
        // inherits() compares by class name, so a subclass of the kind in the row passes.
        EXPECT_TRUE(widget->inherits(row.kind)) << widget->metaObject()->className();
        EXPECT_EQ(ParentName(widget), QLatin1String(row.parent));
        if (!row.geometry.isNull())
            EXPECT_EQ(widget->geometry(), row.geometry);
        EXPECT_EQ(TextOf(widget), row.text);
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            EXPECT_EQ(edit->maxLength(), row.maxLength);
        EXPECT_EQ(widget->isEnabled(), row.enabled);
        // Only the page control starts hidden (the pages other than the first are hidden by it).
        if (QLatin1String(row.parent) != QLatin1String("PageControl1"))
            EXPECT_EQ(widget->isHidden(), Name(row) == QLatin1String("PageControl1"));
    }
}

TEST_F(FormLayout, TabOrderFollowsTabIndicesWithinEachContainer)
{
    QStringList expected;
    ExpectedChain(QStringLiteral("FormMain"), expected);

    auto *tabs = Find<QTabWidget>("PageControl1");
    QStringList actual;
    // Walks the focus chain once round, from the form back to it. The tab widget is passed over
    // and its tab bar stands in its place. Only names in the expected chain that accept Tab focus
    // are kept, so labels and internal widgets drop out.
    for (QWidget *w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
        if (w == tabs)
            continue; // it passes the focus to its tabs
        if (w == tabs->tabBar()) {
            actual << tabs->objectName();
            continue;
        }
        if (expected.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus))
            actual << w->objectName();
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(FormLayout, InitialState)
{
    EXPECT_EQ(form.StatusText(), "Нажмите 'Поиск устройств'");
    EXPECT_EQ(form.ListCount(), 0);
    EXPECT_EQ(form.ListItemIndex(), -1);
    EXPECT_FALSE(form.PagesVisible());
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 0);
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonStatic));
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonDHCP));
    EXPECT_TRUE(form.IsChecked(Control::RadioButtonIP));
    EXPECT_FALSE(form.IsChecked(Control::RadioButtonDNS));

    // The timer is found by its object name like the controls; it has a 1000 ms interval and is
    // not running.
    auto *timer = Find<QTimer>("Timer");
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(form.TimerEnabled());

    // Masked until focused: one "*" per character.
    EXPECT_EQ(Find<QLineEdit>("EditLogin")->displayText(), "*****");
    EXPECT_EQ(Find<QLineEdit>("EditPassword")->displayText(), "*");
}

TEST_F(FormLayout, ProgressBarSettings)
{
    auto *bar = Find<TBSprogressBarLine>("BSprogressBarLine");
    EXPECT_EQ(bar->Style(), pstBlock);
    EXPECT_EQ(bar->Border(), bdEtched);
    EXPECT_EQ(bar->Color(), QColor(0, 0, 128));
    EXPECT_EQ(bar->Orientation(), pbHorizontal);
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_EQ(bar->Step(), 10);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_FALSE(bar->Smooth());
    EXPECT_FALSE(bar->AreaCaption().Show());
    EXPECT_EQ(bar->AreaCaption().CaptionType(), ptPercent);
    EXPECT_FALSE(bar->Sub().Show());
    // The drawing buffer is 4 pixels smaller than the bar's 113×17 each way.
    EXPECT_EQ(bar->Buffer().size(), QSize(109, 13));

    // The window's operations reach this bar.
    form.ProgressBar().SetMax(150);
    // With step 10, one StepIt from position 0 gives 10; the maximum of 150 is read back as set.
    form.ProgressBar().StepIt();
    EXPECT_EQ(bar->Max(), 150);
    EXPECT_EQ(bar->Position(), 10);
}

TEST_F(FormLayout, ImageButtonsShowGlyphHintAndHandCursor)
{
    const struct {
        const char *name;
        QString hint;
        QString glyph;
    } buttons[] = {
        {"BitBtnSearch", "Поиск устройств", ":/glyphs/search.png"},
        {"BitBtnID", "Авторизация", ":/glyphs/login.png"},
        {"BitBtnSave", "Записать настройки", ":/glyphs/save.png"},
    };
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.name);
        auto *button = Find<QToolButton>(b.name);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(button->toolTip(), b.hint);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        EXPECT_FALSE(button->icon().isNull());

        // Loads the glyph from the resource path itself. It must be 32×32 with alpha, with a
        // transparent bottom-left pixel and something drawn at the centre.
        const QImage glyph(b.glyph);
        ASSERT_FALSE(glyph.isNull());
        EXPECT_EQ(glyph.size(), QSize(32, 32));
        EXPECT_TRUE(glyph.hasAlphaChannel());
        EXPECT_EQ(glyph.pixelColor(0, 31).alpha(), 0); // transparent background
        EXPECT_GT(glyph.pixelColor(16, 16).alpha(), 0); // something drawn
    }
}

TEST_F(FormLayout, ListAndDropDownItems)
{
    auto *combo = Find<QComboBox>("ComboBoxProtocol");
    EXPECT_FALSE(combo->isEditable());
    ASSERT_EQ(combo->count(), 4);
    const QStringList items = {"Протокол", "1. RRD", "2. RPI", "3. RPI+"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(combo->itemText(i), items[i]);
    // The initial protocol is index 2, the third of the four items.
    EXPECT_EQ(form.ProtocolIndex(), 2);

    auto *list = Find<QListWidget>("ListBoxMac");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    form.ListAdd(QStringLiteral("00:1A:2B:3C:4D:5E"));

    // One option, taken from the list, is used for both size hints. List rows are 13 pixels high
    // and drop-down items 16.
    QStyleOptionViewItem option;
    option.initFrom(list);
    EXPECT_EQ(list->itemDelegate()->sizeHint(option, list->model()->index(0, 0)).height(), 13);
    EXPECT_EQ(combo->itemDelegate()->sizeHint(option, combo->model()->index(3, 0)).height(), 16);
}

// The layout was drawn for a narrow 11-pixel font; with a wider one, label texts are cut off and
// the page control needs scroll arrows for its tabs.
TEST_F(FormLayout, TextsFitTheirControls)
{
    // Each line of a label must fit its width; line count times font height must fit its height.
    // LabelSerNObj has two lines in 26 pixels, so each line gets 13.
    for (QLabel *label : form.findChildren<QLabel *>()) {
        for (const QString &line : label->text().split(u'\n'))
            EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width())
                << label->objectName().toStdString() << ": " << line.toStdString();
        EXPECT_LE(label->fontMetrics().height() * (label->text().count(u'\n') + 1), label->height())
            << label->objectName().toStdString();
    }
    for (QRadioButton *radio : form.findChildren<QRadioButton *>())
        EXPECT_LE(radio->sizeHint().width(), radio->width()) << radio->objectName().toStdString();

    // Adds up the width of every tab; a total above the page control's width would mean scroll
    // arrows.
    auto *tabs = Find<QTabWidget>("PageControl1");
    int tabsWidth = 0;
    for (int i = 0; i < tabs->count(); ++i)
        tabsWidth += tabs->tabBar()->tabRect(i).width();
    EXPECT_LE(tabsWidth, tabs->width());
}

} // namespace
