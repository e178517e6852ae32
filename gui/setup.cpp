/*
 * Builds the tabbed settings dialog and keeps it in step with the form the core holds. A change in
 * a control goes through run(), which calls a core handler, copies the core's form back into the
 * controls with showForm() and then calls the after-event hook. The core's copy therefore wins
 * whenever a handler alters or refuses a value. Controls are found again through arrays indexed by
 * field or box, so the pages have to be built before the first run().
 */
#include "gui/setup.h"

#include "gui/controls.h"
#include "hub/scanner.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/fonts.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>

namespace bexil {

namespace {

// Grown from 295x203 for the Browse buttons and the "Other" page's rows;
// every control keeps its place on its page.
constexpr QSize kClientSize(376, 283);
constexpr QRect kPagesRect(0, 0, 376, 250);
// Starts where the pages end; 250 + 33 makes up the dialog's height of 283.
constexpr QRect kPanelRect(0, 250, 376, 33);
constexpr QRect kOkRect(150, 4, 75, 25);
constexpr QPoint kScreenPos(588, 265);
// A check box placed without a size has the common control's default.
constexpr int kBoxWidth = 97, kBoxHeight = 17;

struct LabelDef {
    const char* name;
    const char* text;
    QPoint at;
};

// The examples are paths of this system.
const LabelDef kFightLabels[] = {
    {"lZelkpath", "Zelk exe file:", {2, 13}},
    {"Label4", R"(e.g. "/usr/games/zelk")", {146, 12}},
    {"Label1", "Command Line:", {2, 58}},
    {"Label5", R"(e.g. "+game vashra")", {176, 58}},
    {"Label2", "Output log and script:", {0, 100}},
    // Both files go into the folder, which the program ends with '/' if need be.
    {"Label7", R"(a folder, e.g. "~/public_html/")", {148, 100}},
};
// Beside the game's path and the logs folder.
constexpr QRect kBrowseGameRect(291, 26, 75, 21), kBrowseLogsRect(291, 118, 75, 21);
const LabelDef kOtherLabels[] = {
    {"Label3", "Sec.", {134, 8}},
    {"lMaster", "Master server:", {3, 130}},
    {"lMasterExample", R"(e.g. "bexil.zelk.ru")", {146, 130}},
};
// Below it the page keeps room for more rows.
constexpr QRect kMasterRect(3, 146, 285, 21);
const LabelDef kChatLabels[] = {
    {"Label8", "Nick", {8, 8}},
    {"Label9", "IP adres", {8, 56}},
    {"Label10", "Port", {96, 56}},
};

struct EditDef {
    SetupField field;
    const char* name;
    QRect rect;
};
const EditDef kFightEdits[] = {
    {FieldGamePath, "edZelkPath", {2, 26, 285, 21}},
    {FieldCmdLine, "edCmdLine", {2, 72, 285, 21}},
    {FieldLogsDir, "edZelkLogs", {2, 118, 285, 21}},
};
const EditDef kChatEdits[] = {
    {FieldNick, "NikEdit", {8, 24, 129, 21}},
    {FieldHost, "HostEdit", {8, 72, 89, 21}},
    {FieldPort, "PortEdit", {96, 72, 41, 21}},
};

struct BoxDef {
    SetupBox box;
    const char* name;
    const char* caption;
    QPoint at;
};
const BoxDef kFilterBoxDefs[] = {
    {BoxDM, "cbDM", "Deathmatch", {8, 27}},         {BoxTDM, "cbTDM", "Team Deathmatch", {8, 44}},
    {BoxCTF, "cbCTF", "Capture The Flag", {8, 61}}, {BoxRail, "cbRail", "Rail Arena", {8, 78}},
    {BoxPrac, "cbPrac", "Practice", {8, 95}},       {BoxDOM, "cbDOM", "Domination", {8, 112}},
};
// The quick filters in a second column beside the game types; the limit's
// field stands under its box, where the column has room for it.
const BoxDef kQuickFilterBoxDefs[] = {
    {BoxHideFull, "cbHideFull", "Hide full", {146, 27}},
    {BoxHideEmpty, "cbHideEmpty", "Hide empty", {146, 44}},
    {BoxPingLimit, "cbPingLimit", "Ping limit", {146, 61}},
    {BoxFavouritesOnly, "cbFavouritesOnly", "Favourites only", {146, 99}},
};
// Fits between two boxes: the one above ends at 61 + 17 = 78, this field spans 79 to 98, and the
// next box starts at 99.
constexpr QRect kPingLimitRect(164, 79, 41, 19);
const LabelDef kPingLimitLabels[] = {{"lPingMs", "ms", {209, 81}}};
const BoxDef kOtherBoxDefs[] = {
    {BoxAllow, "cbAllow", "Allow Bexil Invite", {3, 33}},
    {BoxColors, "cbColors", "Coloured letters", {3, 56}},
    {BoxLogs, "cbLogs", "Save logs", {3, 80}},
    {BoxReaderOrder, "cbReaderOrder", "Sort names as read (A to Я, 2 before 10)", {3, 104}},
};
// The history's box and limits in a row below the rest of the page.
constexpr QPoint kSaveHistoryPos(3, 176);
const EditDef kHistoryEdits[] = {
    {FieldHistoryDays, "edHistoryDays", {104, 174, 37, 19}},
    {FieldHistoryMiB, "edHistoryMiB", {174, 174, 45, 19}},
};
const LabelDef kHistoryLabels[] = {{"lHistoryDays", "days", {144, 177}},
                                   {"lHistoryMiB", "MiB", {222, 177}}};
constexpr QRect kAutorefRect(3, 8, 78, 17);
constexpr QRect kSpinRect(80, 5, 49, 22);
constexpr QRect kFilterGroupRect(8, 3, 273, 134);
constexpr QPoint kFilterTextPos(8, 12);

// The array is taken by reference so that its length is deduced; a table can gain a row without a
// count to update.
template <size_t N> void addLabels(QWidget* parent, const LabelDef (&labels)[N]) {
    for (const LabelDef& l : labels) {
        auto* label = new QLabel(QString::fromLatin1(l.text), parent);
        label->setObjectName(l.name);
        label->move(l.at);
        // No layout manages these labels, so each must be sized to its text by hand.
        label->adjustSize();
    }
}

} // namespace

TfmSetup::TfmSetup(Scanner& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      core_(core) {
    setObjectName("fmSetup");
    setWindowTitle("Setup");
    setFixedSize(kClientSize);
    setFont(windowFont());
    move(kScreenPos);

    pcSetup = new QTabWidget(this);
    pcSetup->setObjectName("pcSetup");
    pcSetup->setGeometry(kPagesRect);
    createFight();
    createFilter();
    createOther();
    createChat();
    createPanel();

    // Has to follow the create calls: run() ends in showForm(), which uses seAref without a null
    // check. The after-event hook is still empty at this point, so run() skips it.
    run([](Scanner& c) { c.SetupFormCreate(); });
    pcSetup->setCurrentWidget(TabSheet1);
}

QWidget* TfmSetup::addPage(const char* name, const char* caption) {
    // Made without a parent because addTab hands the page to the tab widget, which then owns it.
    auto* page = new QWidget;
    page->setObjectName(name);
    pcSetup->addTab(page, QString::fromLatin1(caption));
    return page;
}

// Creates the field, wires it to the core and files it under its SetupField. Code that reaches for
// edits_[field] directly, such as the validators and tooltips, must come after this call.
void TfmSetup::addEdit(QWidget* page, SetupField field, const char* name, QRect rect) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(name);
    edit->setGeometry(rect);
    // textChanged fires for setText as well as for typing. The Browse buttons rely on that, and
    // showForm() has to block it. The core also gets fitsCp1251's answer for the original text,
    // since the converted bytes alone no longer show it.
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        run([&](Scanner& c) { c.setSetupText(field, toCp1251(text), fitsCp1251(text)); });
    });
    edits_[size_t(field)] = edit;
}

// An empty rect means that only the position is given: callers pass QRect(at, QSize()), and a
// default QSize is invalid, which makes the rect empty. The stored position is kept when the size
// is filled in.
QCheckBox* TfmSetup::addBox(QWidget* parent, SetupBox box, const char* name, const char* caption,
                            QRect rect) {
    // Captions are read as UTF-8, unlike the labels' Latin-1 texts, because one of them contains a
    // Cyrillic letter.
    auto* check = new QCheckBox(QString::fromUtf8(caption), parent);
    check->setObjectName(name);
    if (rect.isEmpty()) {
        // The width grows past the default 97 when the caption needs more room, so a long caption
        // is not cut off.
        rect.setSize({std::max(kBoxWidth, check->sizeHint().width()), kBoxHeight});
    }
    check->setGeometry(rect);
    connect(check, &QCheckBox::toggled, this, [this, box](bool checked) {
        run([&](Scanner& c) { c.setSetupChecked(box, checked); });
    });
    boxes_[size_t(box)] = check;
    return check;
}

void TfmSetup::createFight() {
    tsFight = addPage("tsFight", "Fight");
    addLabels(tsFight, kFightLabels);
    for (const EditDef& e : kFightEdits)
        addEdit(tsFight, e.field, e.name, e.rect);
    addBrowse(tsFight, "bBrowseGame", kBrowseGameRect, FieldGamePath, BrowseFor::Game);
    addBrowse(tsFight, "bBrowseLogs", kBrowseLogsRect, FieldLogsDir, BrowseFor::LogsFolder);
}

// The chosen path lands in the field as typed text does, with its checks.
void TfmSetup::addBrowse(QWidget* page, const char* name, QRect rect, SetupField field,
                         BrowseFor what) {
    auto* button = new QPushButton("Browse...", page);
    button->setObjectName(name);
    button->setGeometry(rect);
    // Push buttons in a QDialog are auto-default, so with the focus on this one Enter would open
    // the file dialog instead of pressing OK.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, field, what] {
        // Looked up at the click, not when the button is made, so the field has only to exist by
        // then.
        QLineEdit* edit = edits_[size_t(field)];
        const QString chosen = chooser ? chooser(what, edit->text()) : choose(what, edit->text());
        // A cancelled dialog returns an empty string; the field then keeps its text.
        if (chosen.isEmpty()) return;
        edit->setText(chosen);
        edit->setFocus();
    });
}

QString TfmSetup::choose(BrowseFor what, const QString& current) {
    if (what == BrowseFor::LogsFolder)
        return QFileDialog::getExistingDirectory(this, "Output log and script", current);
    // The file dialog wants a folder to start in, so the file name is cut off: "/usr/games/zelk"
    // starts it in "/usr/games". An empty field passes an empty start folder.
    const QString from = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    return QFileDialog::getOpenFileName(this, "Zelk exe file", from);
}

void TfmSetup::createFilter() {
    tsFilter = addPage("tsFilter", "Filter");
    gbFilter = new QGroupBox("Filter", tsFilter);
    gbFilter->setObjectName("gbFilter");
    gbFilter->setGeometry(kFilterGroupRect);
    // The caption sits on the frame's top line, as the texts inside expect:
    // the first of them starts 12 pixels from the box's top.
    gbFilter->setStyleSheet("QGroupBox { border: 1px solid palette(mid); margin-top: 6px; }"
                            "QGroupBox::title { subcontrol-origin: margin; left: 7px;"
                            " padding: 0 2px; top: -1px; }");
    auto* text = new QLabel("Do not show servers with game type:", gbFilter);
    text->setObjectName("StaticText1");
    text->move(kFilterTextPos);
    text->adjustSize();
    for (const BoxDef& b : kFilterBoxDefs)
        addBox(gbFilter, b.box, b.name, b.caption, QRect(b.at, QSize()));
    for (const BoxDef& b : kQuickFilterBoxDefs)
        addBox(gbFilter, b.box, b.name, b.caption, QRect(b.at, QSize()));
    addEdit(gbFilter, FieldPingLimit, "edPingLimit", kPingLimitRect);
    // Filled by the addEdit call just above.
    QLineEdit* limit = edits_[FieldPingLimit];
    // Only 1..9999 can be typed: no leading zero, at most four digits.
    limit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[1-9][0-9]{0,3}"), limit));
    limit->setToolTip("Hide servers whose ping is above this many milliseconds (1 to 9999)");
    // Left empty, it shows the limit that still holds.
    limit->installEventFilter(this);
    addLabels(gbFilter, kPingLimitLabels);
}

void TfmSetup::createOther() {
    tsRefresh = addPage("tsRefresh", "Other");
    addBox(tsRefresh, BoxAutoref, "cbAutoref", "Autorefresh", kAutorefRect);
    seAref = new TSpinEdit(kRefreshMin, kRefreshMax, tsRefresh);
    seAref->setObjectName("seAref");
    seAref->setGeometry(kSpinRect);
    // The spin field is no QLineEdit in edits_, so it is wired here by hand, and showForm()
    // refreshes it in a step of its own.
    seAref->onTextChanged = [this](const QString& text) {
        run([&](Scanner& c) { c.setSetupText(FieldRefreshRate, toCp1251(text)); });
    };
    addLabels(tsRefresh, kOtherLabels);
    for (const BoxDef& b : kOtherBoxDefs)
        addBox(tsRefresh, b.box, b.name, b.caption, QRect(b.at, QSize()));
    addEdit(tsRefresh, FieldMasterServers, "edMaster", kMasterRect);
    edits_[FieldMasterServers]->setToolTip(
        "One or more host names separated by blanks, tried in order; empty for the built-in one."
        " --master overrides it for one run.");
    addBox(tsRefresh, BoxSaveHistory, "cbSaveHistory", "Save history",
           QRect(kSaveHistoryPos, QSize()));
    for (const EditDef& e : kHistoryEdits) {
        addEdit(tsRefresh, e.field, e.name, e.rect);
        // The pattern bars a leading zero and a sixth digit. It does not know the upper limits
        // that the tooltips below give.
        edits_[e.field]->setValidator(new QRegularExpressionValidator(
            QRegularExpression("[1-9][0-9]{0,4}"), edits_[e.field]));
    }
    addLabels(tsRefresh, kHistoryLabels);
    edits_[FieldHistoryDays]->setToolTip("Days the servers' history is kept (1 to 3650)");
    edits_[FieldHistoryMiB]->setToolTip("Largest size of the servers' history in MiB (1 to 65536)");
}

void TfmSetup::createChat() {
    TabSheet1 = addPage("TabSheet1", "Chat");
    addLabels(TabSheet1, kChatLabels);
    for (const EditDef& e : kChatEdits)
        addEdit(TabSheet1, e.field, e.name, e.rect);
}

void TfmSetup::createPanel() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(kPanelRect);
    // Comes before the button, whose icon is loaded from the program's resources.
    initAppResources();
    bbOK = new QPushButton(QIcon(":/tick.png"), "OK", Panel1);
    bbOK->setObjectName("bbOK");
    bbOK->setGeometry(kOkRect);
    bbOK->setDefault(true);
    connect(bbOK, &QPushButton::clicked, this, [this] { bbOKClick(); });
}

// The one way from a control to the core. showForm() runs after the handler, so the controls show
// whatever the core's form now holds, and the hook comes last, when the dialog is already up to
// date.
void TfmSetup::run(const std::function<void(Scanner&)>& handler) {
    core_.guarded([&] { handler(core_); });
    showForm();
    if (afterEvent_) afterEvent_();
}

// Writes only the controls that differ from the core's form. This matters while the user types:
// run() calls it after each change, and setText on an unchanged field would throw the cursor to
// the end.
void TfmSetup::showForm() {
    const SetupForm& f = core_.setup;
    for (size_t k = 0; k < edits_.size(); ++k) {
        QLineEdit* edit = edits_[k];
        // Slots without a line edit stay null, as the refresh rate's does. The comparison is made
        // in the core's encoding, after conversion.
        if (!edit || toCp1251(edit->text()) == f.texts[k]) continue;
        // Unblocked, setText would emit textChanged, which calls run() and so this method again
        // from inside its own loop.
        const QSignalBlocker quiet(edit);
        edit->setText(fromCp1251(f.texts[k]));
    }
    if (toCp1251(seAref->text()) != f.text(FieldRefreshRate))
        seAref->setEditText(fromCp1251(f.text(FieldRefreshRate)));
    for (size_t k = 0; k < boxes_.size(); ++k) {
        QCheckBox* box = boxes_[k];
        if (!box || box->isChecked() == f.boxes[k]) continue;
        // Blocked for the same reason: toggled would send the core's own state back to it as a
        // user's change.
        const QSignalBlocker quiet(box);
        box->setChecked(f.boxes[k]);
    }
}

void TfmSetup::showGamePath() {
    pcSetup->setCurrentWidget(tsFight);
    // A hidden dialog cannot take the focus yet, so the wish is noted and showEvent() carries it
    // out. For a visible one the flag is cleared and the focus set at once.
    focusPathOnShow_ = !isVisible();
    if (isVisible()) edits_[FieldGamePath]->setFocus();
}

// The list's menu switches the quick filters while the dialog is hidden.
void TfmSetup::showEvent(QShowEvent* e) {
    showForm();
    QDialog::showEvent(e);
    if (focusPathOnShow_) {
        // Cleared after one use, so that a later ordinary opening leaves the focus alone.
        focusPathOnShow_ = false;
        edits_[FieldGamePath]->setFocus();
    }
}

bool TfmSetup::eventFilter(QObject* watched, QEvent* e) {
    QLineEdit* limit = edits_[FieldPingLimit];
    // The validator lets nothing unfit be typed, but an emptied field is not acceptable input
    // either; this catches it as the focus leaves.
    if (watched == limit && e->type() == QEvent::FocusOut && !limit->hasAcceptableInput()) {
        const int held = core_.session().finder().filters.pingLimit;
        // With a limit of 150 in force, "150" goes to the core just as typed text would, and run()
        // then refreshes the field. The event itself is not swallowed, so the field still handles
        // its loss of focus.
        run([&](Scanner& c) { c.setSetupText(FieldPingLimit, std::to_string(held)); });
    }
    return QDialog::eventFilter(watched, e);
}

// A run-time failure (the port) ends the core's handler; what it asked of
// the dialog before that still holds.
void TfmSetup::bbOKClick() {
    run([](Scanner& c) { c.bbOKClick(); });
    // The flags are read only after the handler has returned, since it is the handler that sets
    // them. The focus request is served before the close request.
    const SetupForm& f = core_.setup;
    if (f.focusGamePath) {
        pcSetup->setCurrentWidget(tsFight);
        edits_[FieldGamePath]->setFocus();
    }
    if (f.closeRequested) accept();
}

// It has no cancel button: Escape does not close it.
void TfmSetup::keyPressEvent(QKeyEvent* e) {
    // Passed on to QDialog, Escape would reject the dialog. Accepting the event also keeps it from
    // travelling to the parent. Other keys, among them Enter for the default button, go on as
    // usual.
    if (e->key() == Qt::Key_Escape || e->matches(QKeySequence::Cancel)) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace bexil
