// The window's chat area on the core: Enter from either key, the read-only
// input and Reconnect, the user list's icons, the log's bounds, and the
// focus staying in the input when a toolbar picture is pressed.
#include "platform/cp1251.h"
#include "platform/wsa.h"
#include "tests/qt/window_rig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

using namespace bexil;
using namespace bexil::test;

namespace {

class WindowChat : public ::testing::Test {
  protected:
    void SetUp() override {
        socket().acceptConnect();
        edit()->setFocus();
    }
    FakeWire& socket() { return rig.tcp.client(); }
    QLineEdit* edit() { return rig.control<QLineEdit>("TextEdit"); }
    QPlainTextEdit* memo() { return rig.control<QPlainTextEdit>("ChatMemo"); }
    QPushButton* recon() { return rig.control<QPushButton>("bRecon"); }
    // Types text one character at a time, as a keyboard does.
    void type(const QString& text) {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit(), Qt::Key_unknown, QString(ch), {});
    }
    QStringList memoLines() { return memo()->toPlainText().split('\n'); }
    WindowRig rig;
};

TEST_F(WindowChat, EitherEnterWithAnyModifiersSendsTheTypedLine) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } cases[] = {{Qt::Key_Return, {}},
                 {Qt::Key_Enter, Qt::KeypadModifier},
                 {Qt::Key_Return, Qt::ShiftModifier},
                 {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mods));
        socket().sent.clear();
        type(QString::fromUtf8("к воротам"));
        QTest::keyClick(edit(), c.key, c.mods);
        EXPECT_EQ(socket().sent,
                  std::vector<std::string>{"0[14:05:09]  User:  " + utf8ToCp1251("к воротам")});
        EXPECT_EQ(edit()->text(), "");
        EXPECT_EQ(memoLines().last(), QString::fromUtf8("[14:05:09]  User:  к воротам"));
    }
    QTest::keyClick(edit(), Qt::Key_Return);
    EXPECT_EQ(socket().sent.back(), "0[14:05:09]  User:  ") << "an empty line goes too";
}

TEST_F(WindowChat, AfterARefusalTheInputIsReadOnlyUntilAReconnectSucceeds) {
    socket().peerClose();
    rig.core.chat().bReconClick();
    socket().fail(TcpErrorKind::Connect, wsa::ConnRefused);
    EXPECT_TRUE(recon()->isVisible());
    type("lost");
    EXPECT_EQ(edit()->text(), "") << "typing has no effect";
    QTest::mouseClick(recon(), Qt::LeftButton);
    EXPECT_FALSE(recon()->isVisible());
    EXPECT_EQ(socket().connects, 3);
    socket().acceptConnect();
    edit()->setFocus();
    type("back");
    EXPECT_EQ(edit()->text(), "back");
    const QStringList lines = memoLines();
    EXPECT_TRUE(
        lines.contains(QString::fromUtf8("Ошибка: Не удалось подключиться к серверу чата.")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Сервер сейчас не доступен, повторите позже.")));
}

TEST_F(WindowChat, TheUserListShowsTheHostsIconFirst) {
    socket().arrive("2" + utf8ToCp1251("Весса") + "\x98Irvin\x98" + utf8ToCp1251("Тарна") + "\x98");
    auto* view = rig.control<QTreeWidget>("UserListView");
    ASSERT_EQ(view->topLevelItemCount(), 3);
    const QStringList names{QString::fromUtf8("Весса"), "Irvin", QString::fromUtf8("Тарна")};
    auto image = [&](int row) { return view->topLevelItem(row)->icon(0).pixmap(16, 16).toImage(); };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view->topLevelItem(i)->text(0), names[i]);
    EXPECT_NE(image(0), image(1)) << "the host's at sign";
    EXPECT_EQ(image(1), image(2));
    EXPECT_FALSE(image(1).isNull());
}

TEST_F(WindowChat, TheLogKeepsItsLastThousandLinesAndShowsTheNewest) {
    for (int i = 0; i < 1200; ++i)
        socket().arrive("0line " + std::to_string(i));
    EXPECT_EQ(memo()->blockCount(), kChatLogLines);
    EXPECT_EQ(memoLines().first(), "line 200");
    EXPECT_EQ(memoLines().last(), "line 1199");
    QScrollBar* bar = memo()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowChat, ReceivedCyrillicShowsAsTheRightLetters) {
    socket().arrive("0[10:00:00]  " + utf8ToCp1251("Ирвин:  Привет, Ёж №1"));
    EXPECT_EQ(memoLines().last(), QString::fromUtf8("[10:00:00]  Ирвин:  Привет, Ёж №1"));
    EXPECT_EQ(memoLines().first(), QString::fromUtf8("[14:05:09]  Подключение к серверу."));
}

TEST_F(WindowChat, PressingAToolbarPictureLeavesTheFocusInTheInput) {
    ASSERT_EQ(QApplication::focusWidget(), edit());
    for (const char* name : {"iRefresh", "iCopy", "iFight"}) {
        QTest::mouseClick(rig.control(name), Qt::LeftButton, {}, QPoint(36, 20));
        EXPECT_EQ(QApplication::focusWidget(), edit()) << name;
    }
}

} // namespace
