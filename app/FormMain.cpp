// The window's frame and control tree: names, positions, texts, limits and initial states.
// Coordinates are pixels at 96 dpi, relative to the parent's client area.
#include "FormMain.h"

#include "Exchanges.h"
#include "FieldControls.h"
#include "FixedItemHeight.h"
#include "TypingLimit.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// The layout was drawn for a font 11 pixels high with narrow glyphs. DejaVu Sans comes with Qt on
// Debian; condensed to this stretch its texts fit the labels and the four tabs fit the page control.
constexpr int kFontPixelSize = 11;
// QFont stretch is a percentage of normal width, so 80 draws every glyph at four fifths of its
// usual width.
constexpr int kFontStretch = 80;

// Sets the object name and geometry and hands back the same pointer, still typed as W, so each
// helper and member assignment can chain straight from the creation expression.
template <class W>
W *Place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel *MakeLabel(QWidget *parent, const char *name, int left, int top, int width, int height,
                  const QString &text)
{
    auto *label = Place(new QLabel(text, parent), name, left, top, width, height);
    // Plain text stops Qt from reading a caption that looks like markup as rich text; top-left
    // alignment puts the first line where the fixed coordinates expect it.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// An edit of the settings fields: its typing limit and its text at start-up are those of its field.
QLineEdit *MakeEdit(QWidget *parent, const char *name, int left, int top, int width, int height, Control control)
{
    auto *edit = Place(new QLineEdit(parent), name, left, top, width, height);
    const FieldControl *field = FindFieldControl(control);
    // Every Control passed here must have an entry among the field controls; the assertion checks
    // that only in debug builds.
    Q_ASSERT(field);
    SetTypingLimit(edit, field->typingLimit);
    // field->initial is UTF-16 data read up to its terminating zero.
    edit->setText(QString::fromUtf16(field->initial));
    return edit;
}

// The children of the captioned frames were placed for a caption that sits on the frame's top
// line, as Qt's "Windows" style draws it; other styles put the line below the caption, through the
// first row of children.
QStyle *CaptionOnLineStyle(QObject *owner)
{
    // One style object is shared by every group box. The QPointer turns null if its owner deletes
    // it, so the next call makes a new one.
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Windows"));
        // QStyleFactory::create returns null for an unknown style name; the boxes then keep the
        // application style. Parenting to the owner lets the window delete the style with itself.
        if (style)
            style->setParent(owner);
    }
    return style;
}

QGroupBox *MakeGroupBox(QWidget *parent, const char *name, int left, int top, int width, int height,
                        const QString &title)
{
    auto *box = Place(new QGroupBox(title, parent), name, left, top, width, height);
    // The style's owner is the top-level window, so boxes nested inside pages share the same owner
    // as those placed on the form.
    if (QStyle *style = CaptionOnLineStyle(parent->window()))
        box->setStyle(style);
    return box;
}

QRadioButton *MakeRadioButton(QWidget *parent, const char *name, int left, int top, int width,
                              int height, const QString &text)
{
    return Place(new QRadioButton(text, parent), name, left, top, width, height);
}

// Raised: the device list panel; etched (lowered outer, raised inner bevel): the server panels.
QFrame *MakePanel(QWidget *parent, const char *name, int left, int top, int width, int height,
                  int frameStyle, int lineWidth)
{
    auto *panel = Place(new QFrame(parent), name, left, top, width, height);
    panel->setFrameStyle(frameStyle);
    panel->setLineWidth(lineWidth);
    return panel;
}

// A 36 x 36 button showing a 32 x 32 glyph centred, its hint on hover and the hand cursor.
TBitBtn *MakeImageButton(QWidget *parent, const char *name, int left, int top, const QString &glyph,
                         const QString &hint)
{
    // The button is always 36 x 36, whatever the glyph's own size; the 32 x 32 icon leaves a
    // two-pixel margin on each side.
    auto *button = Place(new TBitBtn(parent), name, left, top, 36, 36);
    button->setIcon(QIcon(glyph));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(hint);
    button->setCursor(Qt::PointingHandCursor);
    // StrongFocus lets a click give the button focus as well as Tab.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// Only the title, system menu, minimise and close hints are set, so the window has no maximise
// button. Together with setFixedSize, this keeps the window at its drawn size.
TFormMain::TFormMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      BSprogressBarLine(new TBSprogressBarLine(this)),
      progressBarOps_(*BSprogressBarLine)
{
    // Registers the compiled "app" resources, so the ":/glyphs/..." paths used for the window icon
    // and the buttons resolve.
    Q_INIT_RESOURCE(app);
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Кофигуратор модемов Tolmar"));
    setWindowIcon(QIcon(QStringLiteral(":/glyphs/tolmar-config.png")));
    // The client area is fixed at the size the pixel coordinates below were laid out for: 421 x
    // 347.
    setFixedSize(421, 347);
    QFont windowFont(QStringLiteral("DejaVu Sans"));
    windowFont.setStyleHint(QFont::SansSerif);
    windowFont.setPixelSize(kFontPixelSize);
    windowFont.setStretch(kFontStretch);
    setFont(windowFont);

    // The order matters. Every control must exist before SetTabOrder links them and before
    // ConnectHandlers wires the buttons and the timer. InstallBehaviour then looks up the field
    // edits, the login edits and the list, and FormCreate runs only on the finished window.
    CreateLeftColumn();
    CreatePages();
    CreateLoginRow();
    CreateBottomRow();
    SetTabOrder();
    ConnectHandlers();
    InstallBehaviour();

    // Routed through RunHandler, so an exception from FormCreate ends in the error box instead of
    // escaping the constructor. Called from the constructor, the virtual RunHandler runs
    // TFormMain's own version, not a derived override.
    RunHandler(&ModemOperations::FormCreate);
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateLeftColumn()
{
    PanelSearch = MakePanel(this, "PanelSearch", 8, 8, 137, 201, QFrame::Panel | QFrame::Raised, 2);
    LabelDetectedDevice = MakeLabel(PanelSearch, "LabelDetectedDevice", 11, 8, 118, 13,
                                    QStringLiteral("Найденные устройства"));
    ListBoxMac = Place(new TListBox(PanelSearch), "ListBoxMac", 8, 24, 121, 169);
    ListBoxMac->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each row is 13 pixels, so the list's 169-pixel height holds thirteen rows.
    ListBoxMac->setItemDelegate(new FixedItemHeight(13, ListBoxMac));
    // With uniform sizes, the view takes one row's size hint for all rows instead of asking each
    // item.
    ListBoxMac->setUniformItemSizes(true);

    // Only their captions show; nothing is ever put inside them.
    GroupBoxSerialN = MakeGroupBox(this, "GroupBoxSerialN", 8, 216, 137, 33, QStringLiteral("Серийный номер"));
    GroupBoxVerSoft = MakeGroupBox(this, "GroupBoxVerSoft", 8, 256, 137, 33, QStringLiteral("Версия прошивки"));
    GroupBoxVerBoot = MakeGroupBox(this, "GroupBoxVerBoot", 8, 296, 137, 33, QStringLiteral("Версия загрузчика"));
}

void TFormMain::CreateLoginRow()
{
    LabelLogin = MakeLabel(this, "LabelLogin", 152, 288, 25, 13, QStringLiteral("Имя:"));
    LabelPassword = MakeLabel(this, "LabelPassword", 232, 288, 41, 13, QStringLiteral("Пароль:"));
    EditLogin = MakeEdit(this, "EditLogin", 152, 304, 73, 21, Control::EditLogin);
    EditPassword = MakeEdit(this, "EditPassword", 232, 304, 57, 21, Control::EditPassword);
    // The whole login row starts disabled, which lets InstallBehaviour give the start-up focus to
    // the device list.
    for (QWidget *w : {static_cast<QWidget *>(LabelLogin), static_cast<QWidget *>(LabelPassword),
                       static_cast<QWidget *>(EditLogin), static_cast<QWidget *>(EditPassword)})
        w->setEnabled(false);

    BitBtnSearch = MakeImageButton(this, "BitBtnSearch", 290, 290, QStringLiteral(":/glyphs/search.png"),
                                   QStringLiteral("Поиск устройств"));
    BitBtnSearch->SetDefault(true); // Enter presses it (keyPressEvent)
    BitBtnID = MakeImageButton(this, "BitBtnID", 337, 290, QStringLiteral(":/glyphs/login.png"),
                               QStringLiteral("Авторизация"));
    BitBtnSave = MakeImageButton(this, "BitBtnSave", 381, 290, QStringLiteral(":/glyphs/save.png"),
                                 QStringLiteral("Записать настройки"));
}

void TFormMain::CreateBottomRow()
{
    // The status line is a sunken label, vertically centred with a two-pixel indent, carrying the
    // start-up prompt.
    StatusBar = MakeLabel(this, "StatusBar", 8, 328, 297, 17, QStringLiteral("Нажмите 'Поиск устройств'"));
    StatusBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusBar->setIndent(2);

    // The progress bar was created in the constructor's initialiser list, because progressBarOps_
    // binds to it there; here it is only named and placed.
    Place(BSprogressBarLine, "BSprogressBarLine", 304, 330, 113, 17);
    BSprogressBarLine->SetStyle(pstBlock);
    BSprogressBarLine->SetBorder(bdEtched);
    BSprogressBarLine->SetColor(QColor(0, 0, 128));
    BSprogressBarLine->SetFont(font());
    BSprogressBarLine->SetOrientation(pbHorizontal);
    BSprogressBarLine->SetMin(0);
    // Range 0 to 100 with a step of 10: ten steps cross the whole bar.
    BSprogressBarLine->SetMax(100);
    BSprogressBarLine->SetStep(10);
    BSprogressBarLine->SetPosition(0);
    BSprogressBarLine->SetSmooth(false);
    // The caption and sub-progress objects are reached by reference and configured in place. Both
    // stay hidden (SetShow(false)).
    TareaCaption &caption = BSprogressBarLine->AreaCaption();
    caption.SetShow(false);
    caption.SetFrame(stNone);
    caption.SetFrameColor(palette().color(QPalette::Window));
    caption.SetFontColor(palette().color(QPalette::WindowText));
    caption.SetAutoSize(true);
    caption.SetLength(0);
    caption.SetCaptionType(ptPercent);
    TsubProgress &sub = BSprogressBarLine->Sub();
    sub.SetShow(false);
    sub.SetRatio(1);
    sub.SetWidthPercent(30);
    sub.SetOrientation(orOutside);
    sub.SetPosition(0);

    // The timer is created stopped. SetTimerEnabled starts it, and ConnectHandlers routes its
    // timeout to TimerTimer, so it has to exist before ConnectHandlers runs.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(kAnswerTimerIntervalMs);
}

void TFormMain::CreatePages()
{
    PageControl1 = Place(new QTabWidget(this), "PageControl1", 152, 8, 265, 281);
    // Without scroll buttons, all four tabs must fit the 265-pixel width; the condensed font is
    // what makes them fit.
    PageControl1->setUsesScrollButtons(false);
    const auto addPage = [this](const char *name, const QString &caption) {
        // Created without a parent; addTab reparents the page into the tab widget.
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(name));
        page->setAutoFillBackground(true); // one colour behind the opaque radio buttons
        PageControl1->addTab(page, caption);
        return page;
    };
    TabSheetDevSettings = addPage("TabSheetDevSettings", QStringLiteral("Модем"));
    TabSheetServer = addPage("TabSheetServer", QStringLiteral("Сервер"));
    TabSheetObject = addPage("TabSheetObject", QStringLiteral("Объект"));
    TabSheet1 = addPage("TabSheet1", QStringLiteral("Обновление"));
    CreateModemPage(TabSheetDevSettings);
    CreateServerPage(TabSheetServer);
    CreateObjectPage(TabSheetObject);
    CreateUpdatePage(TabSheet1);
    // The first page, "Модем", is current. The whole page control then stays hidden until
    // SetPagesVisible shows it.
    PageControl1->setCurrentIndex(0);
    PageControl1->hide();
}

void TFormMain::CreateModemPage(QWidget *page)
{
    GroupBoxIPMethod = MakeGroupBox(page, "GroupBoxIPMethod", 8, 8, 241, 41, QStringLiteral("Метод выделения IP"));
    // Both radio buttons share GroupBoxIPMethod as parent, so Qt's auto-exclusivity makes them one
    // group. Neither starts checked; ActionDHCPUpdate checks "Статический" whenever DHCP is not
    // checked.
    RadioButtonStatic = MakeRadioButton(GroupBoxIPMethod, "RadioButtonStatic", 8, 16, 89, 17,
                                        QStringLiteral("Статический"));
    RadioButtonDHCP = MakeRadioButton(GroupBoxIPMethod, "RadioButtonDHCP", 160, 16, 57, 17, QStringLiteral("DHCP"));

    GroupBoxDevSettings = MakeGroupBox(page, "GroupBoxDevSettings", 8, 56, 241, 185, QStringLiteral("Настройки модема"));
    QWidget *box = GroupBoxDevSettings;
    LabelIP = MakeLabel(box, "LabelIP", 47, 32, 58, 13, QStringLiteral("IP прибора:"));
    LabelSubNet = MakeLabel(box, "LabelSubNet", 24, 56, 80, 13, QStringLiteral("Маска подсети:"));
    LabelGateWay = MakeLabel(box, "LabelGateWay", 73, 82, 32, 13, QStringLiteral("Шлюз:"));
    LabelModemPort = MakeLabel(box, "LabelModemPort", 77, 112, 28, 13, QStringLiteral("Порт:"));
    LabelTest = MakeLabel(box, "LabelTest", 25, 140, 81, 13, QStringLiteral("Период теста,с:"));
    // Each edit takes its typing limit and start-up text from its field entry through MakeEdit.
    EditIP = MakeEdit(box, "EditIP", 115, 28, 89, 21, Control::EditIP);
    EditSubNet = MakeEdit(box, "EditSubNet", 115, 52, 89, 21, Control::EditSubNet);
    EditGateWay = MakeEdit(box, "EditGateWay", 115, 76, 89, 21, Control::EditGateWay);
    EditModemPort = MakeEdit(box, "EditModemPort", 115, 108, 41, 21, Control::EditModemPort);
    EditTest = MakeEdit(box, "EditTest", 115, 136, 41, 21, Control::EditTest);
}

void TFormMain::CreateServerPage(QWidget *page)
{
    GroupBoxDNSorIP = MakeGroupBox(page, "GroupBoxDNSorIP", 8, 8, 241, 233, QStringLiteral("Адрес сервера"));
    QWidget *box = GroupBoxDNSorIP;
    const int etched = QFrame::Box | QFrame::Sunken;

    PanelIP = MakePanel(box, "PanelIP", 8, 32, 225, 41, etched, 1);
    LabelServerIP = MakeLabel(PanelIP, "LabelServerIP", 34, 16, 58, 13, QStringLiteral("IP сервера:"));
    EditServerIP = MakeEdit(PanelIP, "EditServerIP", 96, 12, 121, 21, Control::EditServerIP);

    PanelDNS = MakePanel(box, "PanelDNS", 8, 104, 225, 73, etched, 1);
    LabelDomaneName = MakeLabel(PanelDNS, "LabelDomaneName", 14, 22, 79, 13, QStringLiteral("Доменное имя:"));
    EditDomaneName = MakeEdit(PanelDNS, "EditDomaneName", 96, 16, 121, 21, Control::EditDomaneName);
    LabelDNSServerIP = MakeLabel(PanelDNS, "LabelDNSServerIP", 10, 52, 84, 13, QStringLiteral("IP DNS сервера:"));
    EditDNSServerIP = MakeEdit(PanelDNS, "EditDNSServerIP", 96, 48, 121, 21, Control::EditDNSServerIP);

    // Each radio button lies across the top edge of its panel, in front of it, as the panel's
    // heading; it paints its own background so the panel's edge does not run through its text.
    RadioButtonIP = MakeRadioButton(box, "RadioButtonIP", 16, 24, 113, 17, QStringLiteral("Использовать IP"));
    RadioButtonDNS = MakeRadioButton(box, "RadioButtonDNS", 16, 96, 121, 17, QStringLiteral("Использовать DNS"));
    // raise() keeps each heading stacked above the panel it overlaps, so the panel frame is drawn
    // behind it.
    for (QRadioButton *heading : {RadioButtonIP, RadioButtonDNS}) {
        heading->setAutoFillBackground(true);
        heading->raise();
    }
    // The IP and DNS buttons share GroupBoxDNSorIP as parent, so checking IP here leaves DNS
    // unchecked. At the first idle pass, ActionIporDNSUpdate enables EditServerIP and disables the
    // two DNS edits.
    RadioButtonIP->setChecked(true);

    LabelServerPort = MakeLabel(box, "LabelServerPort", 16, 196, 73, 13, QStringLiteral("Порт сервера:"));
    EditServerPort = MakeEdit(box, "EditServerPort", 104, 196, 121, 21, Control::EditServerPort);
}

void TFormMain::CreateObjectPage(QWidget *page)
{
    GroupBoxObjSettings = MakeGroupBox(page, "GroupBoxObjSettings", 8, 4, 241, 153, QStringLiteral("Настройки объекта"));
    QWidget *box = GroupBoxObjSettings;
    LabelSys = MakeLabel(box, "LabelSys", 16, 28, 85, 13, QStringLiteral("Номер системы:"));
    EditSys = MakeEdit(box, "EditSys", 104, 24, 121, 21, Control::EditSys);
    LabelObj = MakeLabel(box, "LabelObj", 18, 60, 82, 13, QStringLiteral("Номер объекта:"));
    EditObj = MakeEdit(box, "EditObj", 104, 56, 121, 21, Control::EditObj);
    LabelProtocol = MakeLabel(box, "LabelProtocol", 48, 92, 52, 13, QStringLiteral("Протокол:"));

    // A drop-down list: one of the four items, nothing typed; every item 16 pixels high.
    ComboBoxProtocol = Place(new QComboBox(box), "ComboBoxProtocol", 104, 88, 121, 22);
    ComboBoxProtocol->setEditable(false);
    ComboBoxProtocol->setItemDelegate(new FixedItemHeight(16, ComboBoxProtocol));
    ComboBoxProtocol->addItems({QStringLiteral("Протокол"), QStringLiteral("1. RRD"), QStringLiteral("2. RPI"),
                                QStringLiteral("3. RPI+")});
    // Index 0 is the "Протокол" heading item, so index 2 starts on "2. RPI".
    // ActionProtocolChngUpdate enables the object serial number only at index 3.
    ComboBoxProtocol->setCurrentIndex(2);

    // The label is 26 pixels high so both 13-pixel lines of its two-line caption show.
    LabelSerNObj = MakeLabel(box, "LabelSerNObj", 12, 116, 86, 26, QStringLiteral("Серийный номер\nобъекта:"));
    EditSerNObj = MakeEdit(box, "EditSerNObj", 104, 120, 121, 21, Control::EditSerNObj);
}

void TFormMain::CreateUpdatePage(QWidget *page)
{
    GroupBox1 = MakeGroupBox(page, "GroupBox1", 1, 5, 254, 84, QStringLiteral("Путь к файлу"));
    // Edit1 is made without MakeEdit, so it gets no typing limit and no start-up text from a field
    // entry.
    Edit1 = Place(new QLineEdit(GroupBox1), "Edit1", 8, 15, 219, 21);
    Button2 = Place(new QPushButton(QStringLiteral("..."), GroupBox1), "Button2", 229, 14, 19, 21);
    Button3 = Place(new QPushButton(QStringLiteral("Обновить"), GroupBox1), "Button3", 8, 47, 75, 25);
}

// Tab order runs through each container's children by their tab index, depth first, so it matches
// the window's tab indices rather than the order of creation or the visual order.
void TFormMain::SetTabOrder()
{
    const QList<QWidget *> chain = {
        EditLogin, EditPassword,
        PageControl1,
        // "Модем": IP method, then the settings box (gateway, IP, port, mask, test period)
        RadioButtonStatic, RadioButtonDHCP,
        EditGateWay, EditIP, EditModemPort, EditSubNet, EditTest,
        // "Сервер": the DNS panel, the IP panel, the two radio buttons, the server port
        EditDomaneName, EditDNSServerIP, EditServerIP, RadioButtonDNS, RadioButtonIP, EditServerPort,
        // "Объект"
        EditSys, EditSerNObj, EditObj, ComboBoxProtocol,
        // "Обновление"
        Edit1, Button2, Button3,
        ListBoxMac,
        BitBtnSave, BitBtnID, BitBtnSearch,
    };
    // Each call links one neighbouring pair, so n widgets take n − 1 calls. For example, i = 1
    // links EditLogin to EditPassword, and the last call links BitBtnID to BitBtnSearch.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TFormMain::ConnectHandlers()
{
    // The lambda ignores the clicked signal's checked argument. Each click goes through the
    // virtual RunHandler, so errors end in the error box and tests can see which operation a
    // control calls.
    const auto forward = [this](QAbstractButton *button, void (ModemOperations::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] { RunHandler(handler); });
    };
    forward(BitBtnSearch, &ModemOperations::BitBtnSearchClick);
    forward(BitBtnID, &ModemOperations::BitBtnIDClick);
    forward(BitBtnSave, &ModemOperations::BitBtnSaveClick);
    forward(Button2, &ModemOperations::Button2Click);
    forward(Button3, &ModemOperations::Button3Click);
    // The timer's timeout takes the same guarded path as the button clicks.
    connect(Timer, &QTimer::timeout, this, [this] { RunHandler(&ModemOperations::TimerTimer); });
}
