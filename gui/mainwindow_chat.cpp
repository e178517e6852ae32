// The chat area of the main window: the user list, the log and the input,
// as the chat subsystem sees them through ChatArea.
#include "gui/controls.h"
#include "gui/mainwindow.h"
#include "hub/scanner.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/fonts.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

namespace bexil {

namespace {
// The boxes overlap by one pixel so that neighbouring frames share a line: the log is 497 wide and
// the user list starts at x = 496; the log ends at 208 + 97 = 305 and the input starts at 304.
constexpr QRect kUsersRect(496, 80, 97, 244);
constexpr QRect kChatRect(0, 208, 497, 97);
constexpr QRect kTextEditRect(0, 304, 497, 21);
constexpr int kUserColumnWidth = 90;
constexpr QSize kUserIconSize(16, 16);
} // namespace

void TfmBScanner::createChat() {
    UserListView = new QTreeWidget(this);
    UserListView->setObjectName("UserListView");
    UserListView->setGeometry(kUsersRect);
    UserListView->setFont(verdanaFont());
    UserListView->setHeaderHidden(true);
    UserListView->setColumnCount(1);
    UserListView->setColumnWidth(0, kUserColumnWidth);
    UserListView->setRootIsDecorated(false);
    UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserListView->setIconSize(kUserIconSize);
    const QImage icons = loadAppImage(":/users.png");
    // The icons stand side by side in one strip, so icon i starts at x = 16 * i; icon 1 covers
    // columns 16 to 31. The loop includes kHostIcon, which setUsers uses as an index.
    for (int i = 0; i <= kHostIcon; ++i)
        userIcons_[i] = QIcon(QPixmap::fromImage(icons.copy(
            i * kUserIconSize.width(), 0, kUserIconSize.width(), kUserIconSize.height())));

    ChatMemo = new QPlainTextEdit(this);
    ChatMemo->setObjectName("ChatMemo");
    ChatMemo->setGeometry(kChatRect);
    ChatMemo->setFont(verdanaFont());
    ChatMemo->setReadOnly(true);
    // Read-only, but its lines can be selected and copied from the keyboard.
    ChatMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ChatMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Past this many lines the widget drops the oldest ones itself, so appendLine needs no
    // trimming.
    ChatMemo->setMaximumBlockCount(kChatLogLines);

    TextEdit = new QLineEdit(this);
    TextEdit->setObjectName("TextEdit");
    TextEdit->setGeometry(kTextEditRect);
    TextEdit->setFont(verdanaFont());
    // Enter, from either key and with any modifiers, goes to the chat.
    TextEdit->installEventFilter(this);
}

// ---- ChatArea

void TfmBScanner::appendLine(const std::string& line) {
    ChatMemo->appendPlainText(fromCp1251(line));
    // The newest line is always in view.
    QScrollBar* bar = ChatMemo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Replaces the whole list each time: clear() deletes the old items, so no pointer to one may be
// kept across a call, and a selection is lost.
void TfmBScanner::setUsers(const std::vector<ChatUser>& users) {
    UserListView->clear();
    QList<QTreeWidgetItem*> items;
    for (const ChatUser& u : users) {
        auto* item = new QTreeWidgetItem(QStringList{fromCp1251(u.nick)});
        // Any icon value other than kHostIcon falls back to kClientIcon, so a value from outside
        // cannot index past the loaded icons.
        item->setIcon(0, userIcons_[u.icon == kHostIcon ? kHostIcon : kClientIcon]);
        items.append(item);
    }
    // The tree takes ownership of the items here.
    UserListView->addTopLevelItems(items);
}

void TfmBScanner::setReconnectVisible(bool visible) {
    bRecon->setVisible(visible);
}

void TfmBScanner::setInputReadOnly(bool readOnly) {
    TextEdit->setReadOnly(readOnly);
}

std::string TfmBScanner::inputText() const {
    return toCp1251(TextEdit->text());
}

void TfmBScanner::clearInput() {
    TextEdit->clear();
}

std::string TfmBScanner::nickText() const {
    // Before setNickField has supplied a source, the initial nick stands in.
    return nickField_ ? nickField_() : std::string(kInitialNick);
}

// Serves two fields: key presses in edFind go to findFieldKey, and Enter in TextEdit goes to the
// core. Returning true swallows the event; false lets the field handle it.
bool TfmBScanner::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edFind && e->type() == QEvent::KeyPress)
        return findFieldKey(*static_cast<QKeyEvent*>(e));
    // The type is tested before the cast below, which is valid for key events only.
    if (watched != TextEdit || e->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, e);
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    run([](Scanner& c) { c.TextEditKeyDown(kEnterKey); });
    // The box never takes the Enter itself.
    return !Scanner::TextEditKeyPress(kEnterKey);
}

} // namespace bexil
