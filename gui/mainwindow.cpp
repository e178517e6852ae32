#include "gui/mainwindow.h"

#include "gui/about.h"
#include "gui/controls.h"
#include "gui/keys.h"
#include "gui/listheader.h"
#include "gui/setup.h"
#include "hub/scanner.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/fonts.h"
#include "platform/qt/qimagecanvas.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <map>

namespace bexil {

namespace {

constexpr QSize kClientSize(593, 347);
const QColor kToolbarColour(81, 95, 113);

constexpr QRect kMenuRect(0, 0, 593, 63);
constexpr QRect kBevelRect(330, 10, 15, 45);
constexpr QRect kHeaderRect(0, 63, 593, 17);
constexpr QPoint kListPos(-1, 81);
constexpr QRect kScrollRect(482, 80, 16, 129);
constexpr QRect kReconRect(512, 328, 75, 17);
constexpr QRect kCheckRect(300, 329, 97, 17);
constexpr QRect kStatusRect(0, 324, 593, 23);
constexpr QRect kIPMemoRect(60, 6, 185, 15);
const std::vector<int> kStatusPanels{400, 100};

constexpr int kInitialScrollMax = 3;

// The find strip: one row of the list high, the field on its left and the
// count right-aligned in the rest.
constexpr int kFindStripHeight = 20, kFindFieldWidth = 240, kFindCountIndent = 4;

// The toolbar strip holds ten 72 x 72 images side by side.
constexpr int kToolbarImageSide = 72;
// The separator: a dotted line one pixel in from the left.
constexpr QRect kBevelFill(0, 0, 15, 50);
constexpr int kBevelDotX = 1, kBevelDots = 21, kBevelDotStep = 3;
// Sort arrows: the top four rows of an 8 x 8 glyph, at y = 7 on the header.
constexpr int kArrowGlyph = 8, kArrowW = 8, kArrowH = 4, kArrowTop = 7, kArrowParked = -9;
constexpr int kGlyphAsc = 0, kGlyphDesc = 1;

// Mouse buttons as the core counts them: left 0, right 1, middle 2.
int coreButton(Qt::MouseButton b) {
    if (b == Qt::RightButton) return 1;
    if (b == Qt::MiddleButton) return 2;
    return 0;
}

} // namespace

TfmBScanner::TfmBScanner(QImageCanvas& canvas, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      canvas_(canvas), toolbarImages_(loadAppImage(":/toolbar.png")),
      arrowImages_(loadAppImage(":/arrows.png")), normalSize_(kClientSize) {
    setObjectName("fmBScanner");
    setWindowTitle(QString::fromLatin1(kFirstCaption));
    setWindowIcon(QIcon(":/app.png"));
    setMinimumSize(kClientSize);
    resize(kClientSize);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    setFont(windowFont());
    // The window takes the keys when no control holds the focus, and only a
    // click on the list gives it the focus: a press on a toolbar picture or
    // on bare window leaves it where it was, in the chat's input for one.
    setFocusPolicy(Qt::NoFocus);

    createToolbar();
    createList();
    createChat();
    createStatusBar();
    createTray();
    // The places at the default size; a larger window moves and stretches them.
    for (QWidget* w :
         std::initializer_list<QWidget*>{pMenu, hcTopServs, imServs, sbScroll, UserListView,
                                         ChatMemo, TextEdit, sbStatus, bRecon, CheckBox1})
        defaultPlaces_[w] = w->geometry();
    syncRatio();
}

TfmBScanner::~TfmBScanner() = default;

void TfmBScanner::layoutControls() {
    const int dw = std::max(0, width() - kClientSize.width());
    const int dh = std::max(0, height() - kClientSize.height());
    // The list takes two thirds of the extra height, the chat the rest.
    const int listDh = dh * 2 / 3, chatDh = dh - listDh;
    struct Move {
        QWidget* w;
        int dx, growW, dy, growH;
    };
    const Move moves[] = {
        {pMenu, 0, dw, 0, 0},         {hcTopServs, 0, dw, 0, 0},
        {imServs, 0, dw, 0, listDh},  {sbScroll, dw, 0, 0, listDh},
        {UserListView, dw, 0, 0, dh}, {ChatMemo, 0, dw, listDh, chatDh},
        {TextEdit, 0, dw, dh, 0},     {sbStatus, 0, dw, dh, 0},
        {bRecon, dw, 0, dh, 0},       {CheckBox1, dw, 0, dh, 0},
    };
    for (const Move& m : moves) {
        const QRect base = defaultPlaces_.at(m.w);
        m.w->setGeometry(base.x() + m.dx, base.y() + m.dy, base.width() + m.growW,
                         base.height() + m.growH);
    }
    hcTopServs->setStretch(dw);
    const int pFindTop = imServs->height() - kFindStripHeight;
    pFind->setGeometry(1, pFindTop, imServs->width() - 1, kFindStripHeight);
    lFindCount->setGeometry(kFindFieldWidth, 0, pFind->width() - kFindFieldWidth - kFindCountIndent,
                            kFindStripHeight);
    if (canvas_.width() == imServs->width() && canvas_.height() == imServs->height()) return;
    canvas_.resize(imServs->width(), imServs->height());
    run([](Scanner& c) { c.listAreaChanged(); });
}

void TfmBScanner::syncRatio() {
    const qreal ratio = devicePixelRatioF();
    imServs->sourceRatio = canvas_.ratio();
    if (ratio == canvas_.ratio()) return;
    canvas_.setRatio(ratio);
    imServs->sourceRatio = ratio;
    run([](Scanner& c) { c.listAreaChanged(); });
    imServs->update();
}

void TfmBScanner::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) normalSize_ = size();
    layoutControls();
}

void TfmBScanner::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (windowHandle() && !screenHooked_) {
        screenHooked_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { syncRatio(); });
    }
    syncRatio();
}

void TfmBScanner::restorePlacement() {
    if (!core_) return;
    const Settings& s = core_->session().settings();
    if (s.WindowWidth > 0 && s.WindowHeight > 0) {
        normalSize_ = QSize(std::max(int(s.WindowWidth), kClientSize.width()),
                            std::max(int(s.WindowHeight), kClientSize.height()));
        resize(normalSize_);
    }
    if (s.WindowMaximized == 1) setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmBScanner::savePlacement() {
    if (!core_) return;
    Settings& s = core_->session().settings();
    const bool maximised = windowState() & Qt::WindowMaximized;
    // The size the window comes back to from maximised.
    const QSize normal = maximised ? normalSize_ : size();
    s.WindowWidth = normal.width();
    s.WindowHeight = normal.height();
    s.WindowMaximized = maximised ? 1 : 0;
}

void TfmBScanner::run(const std::function<void(Scanner&)>& handler) {
    if (!core_) return;
    Scanner& core = *core_;
    core.guarded([&] { handler(core); });
    if (afterEvent_) afterEvent_();
}

void TfmBScanner::setDialogs(TfmSetup* setup, TfmAbout* about) {
    setup_ = setup;
    about_ = about;
}

// Queued: the join that asks for it finishes first, and a modal Setup
// never runs inside the core's handler.
void TfmBScanner::openSetupAtGamePath() {
    QTimer::singleShot(0, this, [this] {
        if (!setup_) return;
        setup_->showGamePath();
        if (!setup_->isVisible()) setup_->exec();
    });
}

void TfmBScanner::createToolbar() {
    pMenu = new TPanel(kToolbarColour, this);
    pMenu->setObjectName("pMenu");
    pMenu->setGeometry(kMenuRect);
    pMenu->onMouseMove = [this](int x, int y) { run([&](Scanner& c) { c.UpdateButtons(x, y); }); };
    static const char* const names[] = {"iFight", "iRefresh", "iCopy", "iSetup", "iAbout"};
    static const char* const tips[] = {"Join the selected server (Shift: as spectator)",
                                       "Refresh the list", "Copy the selected server", "Setup",
                                       "About"};
    for (size_t b = 0; b < buttons_.size(); ++b) {
        const ButtonDef& d = kButtons[b];
        auto* pic = new TPicture(QSize(kButtonW, kButtonH), kToolbarColour, pMenu);
        pic->setObjectName(names[b]);
        pic->setToolTip(QString::fromLatin1(tips[b]));
        pic->move(d.left, d.top);
        pic->onMouseMove = [this, d](int x, int y) {
            run([&](Scanner& c) { c.UpdateButtons(x + d.left, y + d.top); });
        };
        buttons_[b] = pic;
    }
    // Any button joins; Shift held at the press joins as a spectator.
    buttons_[BtnFight - 1]->onMouseDown = [this](Qt::MouseButton, int, int, QPoint) {
        const bool shift = buttons_[BtnFight - 1]->pressModifiers() & Qt::ShiftModifier;
        run([&](Scanner& c) { c.iFightMouseDown(shift); });
    };
    buttons_[BtnRefresh - 1]->onClick = [this] { run([](Scanner& c) { c.iRefreshClick(); }); };
    buttons_[BtnCopy - 1]->onClick = [this] { run([](Scanner& c) { c.CopyServToClb(); }); };
    buttons_[BtnSetup - 1]->onClick = [this] {
        if (setup_) setup_->exec();
    };
    buttons_[BtnAbout - 1]->onClick = [this] {
        if (about_) about_->exec();
    };
    // Without a tray the tray's menu is on the About picture's right button.
    buttons_[BtnAbout - 1]->onMouseDown = [this](Qt::MouseButton button, int, int, QPoint at) {
        if (button == Qt::RightButton && !QSystemTrayIcon::isSystemTrayAvailable())
            trayMenu_->popup(at);
    };
    imBevel = new TPicture(kBevelRect.size(), kToolbarColour, pMenu);
    imBevel->setObjectName("imBevel");
    imBevel->move(kBevelRect.topLeft());
    // The separator has no handler: moves over it reach neither it nor the panel.
}

void TfmBScanner::createList() {
    std::vector<THeaderControl::Section> sections;
    for (const SectionDef& s : kSections)
        sections.push_back({QString::fromLatin1(s.caption), s.width, s.minWidth});
    hcTopServs = new THeaderControl(sections, this);
    hcTopServs->setObjectName("hcTopServs");
    hcTopServs->setGeometry(kHeaderRect);
    hcTopServs->onSectionClick = [this](int s) {
        run([&](Scanner& c) { c.hcTopServsSectionClick(s); });
    };
    hcTopServs->onSectionResize = [this](int s) {
        run([&](Scanner& c) { c.hcTopServsSectionResize(s, hcTopServs->sectionWidth(s)); });
    };

    imServs = new TPicture(QSize(canvas_.width(), canvas_.height()), Qt::white, this);
    imServs->setObjectName("imServs");
    imServs->move(kListPos);
    // The list is drawn when it is about to be shown, once per paint however
    // many records and replies came in since the last one.
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, imServs, qOverload<>(&QWidget::update));
    imServs->source = [this]() -> const QImage& {
        if (core_) {
            painting_ = true;
            core_->guarded([this] { core_->renderPending(); });
            painting_ = false;
        }
        if (afterListPaint) afterListPaint();
        return canvas_.image();
    };
    imServs->onMouseDown = [this](Qt::MouseButton b, int x, int y, QPoint global) {
        setFocus();
        run([&](Scanner& c) { c.imServsMouseDown(coreButton(b), x, y); });
        if (b == Qt::RightButton) showPopupMenu(global);
    };
    imServs->onDoubleClick = [this] { run([](Scanner& c) { c.imServsDblClick(); }); };
    // As the scroll bar would move, so its position and the list stay one.
    imServs->onWheel = [this](int notches) {
        if (!sbScroll->isEnabled()) return;
        sbScroll->setValue(sbScroll->value() - notches * QApplication::wheelScrollLines());
    };

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    QAction* connectItem = PopupMenu1->addAction("Connect");
    connectItem->setObjectName("pbConnect");
    connect(connectItem, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.pbConnectClick(); }); });
    QAction* spectItem = PopupMenu1->addAction("Connect as spect");
    spectItem->setObjectName("pbConnectSpect");
    connect(spectItem, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.pbConnectSpectClick(); }); });
    QAction* copy = PopupMenu1->addAction("Copy");
    copy->setObjectName("pbCopy");
    connect(copy, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.CopyServToClb(); }); });
    pbWatch = PopupMenu1->addAction("Watch");
    pbWatch->setObjectName("pbWatch");
    pbWatch->setCheckable(true);
    // The core decides; the tick is set again from it each time the menu opens.
    connect(pbWatch, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.pbWatchClick(); }); });
    PopupMenu1->addSeparator();
    // Its text says what a click does; it is set each time the menu opens.
    pbFavourite = PopupMenu1->addAction("Add to favourites");
    pbFavourite->setObjectName("pbFavourite");
    connect(pbFavourite, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.pbFavouriteClick(); }); });
    QAction* pingAgain = PopupMenu1->addAction("Ping again");
    pingAgain->setObjectName("pbPingAgain");
    connect(pingAgain, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.pbPingAgainClick(); }); });
    serverItems_ = {connectItem, spectItem, copy, pbWatch, pbFavourite, pingAgain};
    // Enabled by the hub's own rule: it needs the history kept, too.
    pbHistory = PopupMenu1->addAction("History...");
    pbHistory->setObjectName("pbHistory");
    connect(pbHistory, &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.pbHistoryClick(); }); });
    PopupMenu1->addSeparator();
    createQuickFilterItems();

    sbScroll = new QScrollBar(Qt::Vertical, this);
    sbScroll->setObjectName("sbScroll");
    sbScroll->setGeometry(kScrollRect);
    sbScroll->setRange(0, kInitialScrollMax);
    sbScroll->setSingleStep(1);
    sbScroll->setPageStep(1);
    sbScroll->setEnabled(false);
    sbScroll->setFocusPolicy(Qt::NoFocus);
    connect(sbScroll, &QScrollBar::valueChanged, this,
            [this](int pos) { run([&](Scanner& c) { c.sbScrollChange(pos); }); });
    createFindStrip();
}

void TfmBScanner::createQuickFilterItems() {
    using Filter = Scanner::QuickFilter;
    struct Item {
        Filter filter;
        const char* name;
        const char* text;
    };
    static const Item items[] = {
        {Filter::HideFull, "pbHideFull", "Hide full"},
        {Filter::HideEmpty, "pbHideEmpty", "Hide empty"},
        {Filter::PingLimit, "pbPingLimit", "Ping limit"},
        {Filter::FavouritesOnly, "pbFavouritesOnly", "Favourites only"},
    };
    for (const Item& item : items) {
        QAction* a = PopupMenu1->addAction(QString::fromLatin1(item.text));
        a->setObjectName(item.name);
        a->setCheckable(true);
        a->setData(int(item.filter));
        const Filter filter = item.filter;
        connect(a, &QAction::triggered, this, [this, filter](bool on) {
            run([&](Scanner& c) { c.setQuickFilter(filter, on); });
        });
        quickFilterItems_.push_back(a);
        if (filter == Filter::PingLimit) pbPingLimit = a;
    }
    pbFavouritesFirst = PopupMenu1->addAction("Favourites first");
    pbFavouritesFirst->setObjectName("pbFavouritesFirst");
    pbFavouritesFirst->setCheckable(true);
    // The core's item toggles: it runs only when the tick really changes.
    connect(pbFavouritesFirst, &QAction::triggered, this, [this](bool on) {
        run([&](Scanner& c) {
            if (c.favouritesFirst() != on) c.pbFavouritesFirstClick();
        });
    });
}

void TfmBScanner::createFindStrip() {
    // Over the list's bottom row, inside the list so it moves with it; the
    // list's left pixel lies outside the window, so the strip starts one in.
    pFind = new QWidget(imServs);
    pFind->setObjectName("pFind");
    pFind->setGeometry(1, imServs->height() - kFindStripHeight, imServs->width() - 1,
                       kFindStripHeight);
    pFind->setAutoFillBackground(true);
    pFind->hide();

    edFind = new QLineEdit(pFind);
    edFind->setObjectName("edFind");
    edFind->setGeometry(0, 0, kFindFieldWidth, kFindStripHeight);
    edFind->hide();
    edFind->installEventFilter(this);
    connect(edFind, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool fits = fitsCp1251(text);
        edFind->setToolTip(fits ? QString()
                                : QStringLiteral("No server name can hold these letters"));
        run([&](Scanner& c) { c.searchChanged(toCp1251(text), fits); });
    });

    lFindCount = new QLabel(pFind);
    lFindCount->setObjectName("lFindCount");
    lFindCount->setGeometry(kFindFieldWidth, 0, pFind->width() - kFindFieldWidth - kFindCountIndent,
                            kFindStripHeight);
    lFindCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void TfmBScanner::createStatusBar() {
    sbStatus = new TStatusBar(kStatusPanels, this);
    sbStatus->setObjectName("sbStatus");
    sbStatus->setGeometry(kStatusRect);

    // These two lie over the status bar, so they come after it.
    bRecon = new QPushButton("Reconnect", this);
    bRecon->setObjectName("bRecon");
    bRecon->setGeometry(kReconRect);
    bRecon->hide();
    connect(bRecon, &QPushButton::clicked, this,
            [this] { run([](Scanner& c) { c.bReconClick(); }); });

    CheckBox1 = new QCheckBox("Show message", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(kCheckRect);
    CheckBox1->setToolTip(QStringLiteral(
        "Play a sound and show a tray message when servers appear in an empty list"));
    connect(CheckBox1, &QCheckBox::toggled, this,
            [this](bool checked) { run([&](Scanner& c) { c.CheckBox1Click(checked); }); });
}

void TfmBScanner::createTray() {
    tray_ = new QSystemTrayIcon(QIcon(":/tray.png"), this);
    tray_->setToolTip(QString::fromLatin1(kAppTitle));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The right button opens the menu and nothing else.
                if (reason == QSystemTrayIcon::Context) return;
                run([](Scanner& c) { c.TrayIconMouseDown(); });
            });
    // Where the desktop passes no click to the program, the menu is the way back.
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("TrayMenu");
    connect(trayMenu_->addAction("Show"), &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.trayShow(); }); });
    connect(trayMenu_->addAction("Refresh"), &QAction::triggered, this,
            [this] { run([](Scanner& c) { c.iRefreshClick(); }); });
    connect(trayMenu_->addAction("Quit"), &QAction::triggered, this, [this] { close(); });
    tray_->setContextMenu(trayMenu_);
    // Without a tray host the program goes on without the icon.
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

void TfmBScanner::showPopupMenu(const QPoint& globalPos) {
    bool enabled = false, watched = false, favourite = false, first = false, history = false;
    int pingLimit = 0;
    std::vector<bool> filters;
    run([&](Scanner& c) {
        enabled = c.PopupMenu1Popup();
        watched = c.pbWatchChecked();
        favourite = c.pbFavouriteChecked();
        first = c.favouritesFirst();
        history = c.pbHistoryEnabled();
        pingLimit = c.session().finder().filters.pingLimit;
        for (const QAction* a : quickFilterItems_)
            filters.push_back(c.quickFilterOn(Scanner::QuickFilter(a->data().toInt())));
    });
    for (QAction* a : serverItems_)
        a->setEnabled(enabled);
    pbHistory->setEnabled(history);
    pbWatch->setChecked(watched);
    pbFavourite->setText(favourite ? "Remove from favourites" : "Add to favourites");
    // Without a core the ticks stay as they were.
    for (size_t k = 0; k < filters.size(); ++k)
        quickFilterItems_[k]->setChecked(filters[k]);
    if (core_) pbFavouritesFirst->setChecked(first);
    if (pingLimit > 0) pbPingLimit->setText(QStringLiteral("Ping limit (%1 ms)").arg(pingLimit));
    PopupMenu1->exec(globalPos);
}

// ---- MainWindowPort

void TfmBScanner::setCaption(const std::string& text) {
    if (text == caption_) return;
    caption_ = text;
    setWindowTitle(fromCp1251(text));
    // The counts of the title, also while the window is in the tray.
    tray_->setToolTip(windowTitle());
}

void TfmBScanner::setStatusPanel(int panel, const std::string& text) {
    sbStatus->setPanelText(panel, fromCp1251(text));
}

void TfmBScanner::createIPMemo() {
    if (IPMemo) return;
    IPMemo = new TIPMemo(sbStatus);
    IPMemo->setObjectName("IPMemo");
    IPMemo->setGeometry(kIPMemoRect);
    IPMemo->setFont(tahomaFont(kPx8pt, false));
    IPMemo->onKeyDown = [this](QKeyEvent* e) { formKeyDown(*e); };
    IPMemo->hide();
}

void TfmBScanner::destroyIPMemo() {
    if (!IPMemo) return;
    // It may be the control whose event is running; let the loop delete it.
    IPMemo->hide();
    IPMemo->deleteLater();
    IPMemo = nullptr;
}

void TfmBScanner::setIPMemoText(const std::string& text) {
    if (IPMemo) IPMemo->setText(fromCp1251(text));
}

void TfmBScanner::setIPMemoVisible(bool visible) {
    if (IPMemo) IPMemo->setVisible(visible);
}

bool TfmBScanner::ipMemoVisible() const {
    return IPMemo && !IPMemo->isHidden();
}

void TfmBScanner::paintBevel() {
    QImage& bmp = imBevel->bitmap();
    QPainter p(&bmp);
    p.fillRect(kBevelFill, kToolbarColour);
    p.end();
    for (int i = 0; i < kBevelDots; ++i) {
        const int y = i * kBevelDotStep;
        if (bmp.valid(kBevelDotX, y)) bmp.setPixel(kBevelDotX, y, qRgb(0, 0, 0));
    }
    imBevel->update();
}

void TfmBScanner::drawButtonImage(int button, int imageIndex) {
    if (button < 1 || button > int(buttons_.size())) return;
    QPainter p(&buttons_[size_t(button - 1)]->bitmap());
    p.drawImage(QPoint(0, 0), toolbarImages_,
                QRect(imageIndex * kToolbarImageSide, 0, kToolbarImageSide, kToolbarImageSide));
}

void TfmBScanner::repaintButtons() {
    for (TPicture* b : buttons_)
        b->update();
}

int TfmBScanner::sectionWidth(int section) const {
    return hcTopServs->sectionWidth(section);
}

void TfmBScanner::setSectionWidth(int section, int width) {
    hcTopServs->setSectionWidth(section, width);
}

void TfmBScanner::createArrows() {
    if (imSortDesc) return;
    auto arrow = [this](int glyph, const char* name) {
        auto* label = new QLabel(hcTopServs);
        label->setObjectName(name);
        label->setPixmap(
            QPixmap::fromImage(arrowImages_.copy(glyph * kArrowGlyph, 0, kArrowW, kArrowH)));
        label->setGeometry(kArrowParked, kArrowTop, kArrowW, kArrowH);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->show();
        label->raise();
        return label;
    };
    imSortDesc = arrow(kGlyphDesc, "imSortDesc");
    imSortAsc = arrow(kGlyphAsc, "imSortAsc");
}

void TfmBScanner::placeArrows(int ascX, int descX) {
    if (imSortAsc) imSortAsc->move(ascX, kArrowTop);
    if (imSortDesc) imSortDesc->move(descX, kArrowTop);
}

void TfmBScanner::setScrollBar(bool enabled, int maximum, int position) {
    const QSignalBlocker block(sbScroll);
    sbScroll->setEnabled(enabled);
    sbScroll->setRange(0, maximum);
    sbScroll->setValue(position);
}

void TfmBScanner::setShowMessageChecked(bool checked) {
    CheckBox1->setChecked(checked);
}

void TfmBScanner::showMainWindow() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfmBScanner::hideMainWindow() {
    hide();
}

bool TfmBScanner::mainWindowShown() const {
    return isVisible() && !isMinimized();
}

void TfmBScanner::setFindStrip(const FindStrip& strip) {
    lFindCount->setText(fromCp1251(strip.count));
    if (strip.searchOpen)
        edFind->show();
    else
        closeFindField();
    pFind->setVisible(strip.visible);
}

void TfmBScanner::listChanged() {
    // Thousands of replies a second each change the list; the screen shows
    // at most one picture a frame, so the repaint waits for the next frame.
    if (painting_ || frameTimer_.isActive()) return;
    frameTimer_.start();
}

// ---- events

void TfmBScanner::formKeyDown(const QKeyEvent& e) {
    const char key = physicalKey(e);
    const bool ctrl = e.modifiers().testFlag(Qt::ControlModifier);
    run([&](Scanner& c) { c.FormKeyDown(key, ctrl); });
}

bool TfmBScanner::listKey(const QKeyEvent& e) {
    using Move = Scanner::ListMove;
    static const std::map<int, Move> moves{
        {Qt::Key_Up, Move::Up},         {Qt::Key_Down, Move::Down},
        {Qt::Key_PageUp, Move::PageUp}, {Qt::Key_PageDown, Move::PageDown},
        {Qt::Key_Home, Move::Home},     {Qt::Key_End, Move::End}};
    if (const auto it = moves.find(e.key()); it != moves.end()) {
        run([&](Scanner& c) { c.moveSelection(it->second); });
        return true;
    }
    if (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) {
        run([](Scanner& c) { c.imServsDblClick(); });
        return true;
    }
    if (e.key() == Qt::Key_Menu) {
        int row = -1, top = 0;
        run([&](Scanner& c) {
            row = c.list().SelectedServ;
            top = c.view().ScrollTop;
        });
        const int y =
            std::clamp((row - top) * kRowHeight + kRowHeight / 2, 0, imServs->height() - 1);
        showPopupMenu(imServs->mapToGlobal(QPoint(kRowHeight, y)));
        return true;
    }
    return false;
}

bool TfmBScanner::searchKey(const QKeyEvent& e) {
    const QList<uint> typed = e.text().toUcs4();
    if (typed.size() != 1 || !QChar::isLetterOrNumber(char32_t(typed.front()))) return false;
    // A search already open goes on with the letter.
    edFind->end(false);
    edFind->insert(e.text());
    if (!edFind->isHidden())
        edFind->setFocus();
    else
        closeFindField(); // no core took it
    return true;
}

bool TfmBScanner::findFieldKey(const QKeyEvent& e) {
    const bool plain = !(e.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && e.key() == Qt::Key_Escape) {
        endSearch();
        return true;
    }
    if (plain && listKey(e)) return true;
    // Copy and refresh are the window's, not the field's.
    const bool ctrl = e.modifiers().testFlag(Qt::ControlModifier);
    if (ctrl && physicalKey(e) != 0) {
        formKeyDown(e);
        return true;
    }
    return false;
}

void TfmBScanner::endSearch() {
    run([](Scanner& c) { c.searchEnded(); });
    closeFindField();
}

void TfmBScanner::closeFindField() {
    if (focusWidget() == edFind) setFocus();
    edFind->hide();
    edFind->setToolTip(QString());
    if (edFind->text().isEmpty()) return;
    const QSignalBlocker quiet(edFind);
    edFind->clear();
}

void TfmBScanner::keyPressEvent(QKeyEvent* e) {
    // Keys that a focused control passed on stay that control's; the window
    // itself has the keyboard after a click on the list.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus == this) {
        const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (plain && listKey(*e)) return;
        if (plain && searchKey(*e)) return;
        // The search stays open while the list has the keys, until Escape.
        if (plain && e->key() == Qt::Key_Escape && !edFind->isHidden()) return endSearch();
        formKeyDown(*e);
    }
    QWidget::keyPressEvent(e);
}

void TfmBScanner::closeEvent(QCloseEvent* e) {
    savePlacement();
    bool allowed = core_ == nullptr;
    run([&](Scanner& c) { allowed = c.FormCloseQuery(); });
    if (!allowed) {
        e->ignore();
        return;
    }
    e->accept();
    emit closed();
}

void TfmBScanner::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !isMinimized()) return;
    // Minimize to tray, but only when there is a tray to come back from.
    if (tray_->isVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
}

} // namespace bexil
