// The real window on real sockets against the lab's chat host: its greeting,
// its nick request and its user list as the user sees them, a typed line on
// the wire, the failure lines and Reconnect, and a host that cannot be found.
#include "hub/scanner.h"
#include "gui/mainwindow.h"
#include "lab_test_support.h"
#include "platform/cp1251.h"
#include "platform/qt/qimagecanvas.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttcp.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtwatcher.h"
#include "tests/support/fakes.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace bexil::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kLabHost{"--no-master", "--no-games", "--no-debug", "--chat-host"};

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

struct LiveChat {
    explicit LiveChat(const std::string& chatHost = "127.0.0.1") {
        bindQueueToQt(queue, &window);
        window.setCore(&core);
        window.setNickField([] { return std::string("Tarn"); });
        ini.values["User/IP"] = chatHost;
        ini.values["User/Name"] = "Tarn";
        core.net().MasterHost = "127.0.0.1";
        queue.onIdle = [this] { core.guarded([this] { core.flushDeferred(); }); };
        window.show();
        core.guarded([this] { core.FormCreate(); });
    }
    ~LiveChat() {
        queue.onIdle = nullptr;
        core.FormCloseQuery();
        window.setCore(nullptr);
    }
    QStringList log() const {
        return window.findChild<QPlainTextEdit*>("ChatMemo")->toPlainText().split('\n');
    }
    bool logged(const char* utf8) const { return log().contains(QString::fromUtf8(utf8)); }
    QTreeWidget* users() const { return window.findChild<QTreeWidget*>("UserListView"); }
    QLineEdit* input() const { return window.findChild<QLineEdit*>("TextEdit"); }
    QPushButton* reconnect() const { return window.findChild<QPushButton*>("bRecon"); }

    ManualClock clock{1000000};
    MessageQueue queue;
    QtSocketWatcher watcher;
    QtTimerFactory timers;
    MemoryIni ini;
    MemoryUserStore user;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    QImageCanvas canvas{kListWidth, kListHeight};
    TfmBScanner window{canvas};
    Journal journal;
    FakeProcesses processes{journal};
    FakeWindows windows{journal};
    QtTcpFactory tcp;
    Scanner core{Env{clock, queue, watcher, timers, ini, user, dialogs, desktop, canvas, window,
                     processes, windows, tcp, window}};
};

TEST(ChatAgainstTheLab, TheHostGreetsAsksTheNickAndShowsItsUsers) {
    labtest::Lab lab(kLabHost);
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveChat chat;
    ASSERT_TRUE(waitFor([&] { return chat.users()->topLevelItemCount() == 5; }))
        << chat.log().join('\n').toStdString();
    EXPECT_TRUE(lab.waitForLine("chat host: #1 sent: 1Tarn"));
    const QStringList names{QString::fromUtf8("Весса"), QString::fromUtf8("Ирвин"),
                            QString::fromUtf8("Тарна"), "Kesh", "Tarn"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(chat.users()->topLevelItem(i)->text(0), names[i]);
    const QImage host = chat.users()->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    const QImage client = chat.users()->topLevelItem(1)->icon(0).pixmap(16, 16).toImage();
    EXPECT_NE(host, client);
    EXPECT_TRUE(chat.logged("[14:05:09]  Подключение к серверу."));
    const QString greeting = QString::fromUtf8("]  Весса:  Добро пожаловать в чат Zelk!");
    EXPECT_TRUE(chat.log().filter(greeting).size() == 1) << chat.log().join('\n').toStdString();
    EXPECT_EQ(chat.core.Caption, "Tirvane") << "the title follows every receipt";
    EXPECT_TRUE(chat.dialogs.errors.empty());
}

TEST(ChatAgainstTheLab, ATypedLineGoesOutInWindows1251) {
    labtest::Lab lab(kLabHost);
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveChat chat;
    ASSERT_TRUE(waitFor([&] { return chat.users()->topLevelItemCount() == 5; }));
    chat.input()->setFocus();
    for (const QChar ch : QString::fromUtf8("Привет, Ёж"))
        QTest::sendKeyEvent(QTest::Click, chat.input(), Qt::Key_unknown, QString(ch), {});
    QTest::keyClick(chat.input(), Qt::Key_Return);
    EXPECT_TRUE(lab.waitForLine("chat host: #1 sent: 0[14:05:09]  Tarn:  "
                                "\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2, \\xA8\\xE6"));
    EXPECT_TRUE(chat.logged("[14:05:09]  Tarn:  Привет, Ёж"));
    // When the host goes, the list stays and Reconnect is the way back.
    lab.stop();
    ASSERT_TRUE(waitFor([&] { return chat.logged("[14:05:09]  Сервер не найден."); }));
    EXPECT_EQ(chat.users()->topLevelItemCount(), 5);
    EXPECT_TRUE(chat.reconnect()->isVisible());
    EXPECT_TRUE(chat.input()->isReadOnly());
}

TEST(ChatAgainstTheLab, ARefusedConnectionOffersReconnectWhichWritesAgain) {
    LiveChat chat;
    ASSERT_TRUE(waitFor([&] { return chat.reconnect()->isVisible(); }));
    EXPECT_TRUE(chat.logged("Ошибка: Не удалось подключиться к серверу чата."));
    EXPECT_TRUE(chat.logged("Сервер сейчас не доступен, повторите позже."));
    EXPECT_TRUE(chat.input()->isReadOnly());
    labtest::Lab lab(kLabHost);
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    QTest::mouseClick(chat.reconnect(), Qt::LeftButton);
    EXPECT_FALSE(chat.reconnect()->isVisible());
    ASSERT_TRUE(waitFor([&] { return chat.logged("[14:05:09]  Подключение к серверу."); }));
    EXPECT_FALSE(chat.input()->isReadOnly());
    EXPECT_TRUE(chat.dialogs.errors.empty());
}

TEST(ChatAgainstTheLab, AHostThatCannotBeFoundLogsTheClosedLineAndReportsIt) {
    LiveChat chat("nowhere.zelk.invalid");
    ASSERT_TRUE(waitFor([&] { return !chat.dialogs.errors.empty(); }, 15000));
    EXPECT_TRUE(chat.logged("[14:05:09]  Сервер не найден."));
    EXPECT_NE(chat.dialogs.errors[0].find("11001"), std::string::npos) << chat.dialogs.errors[0];
    EXPECT_FALSE(chat.reconnect()->isVisible());
}

} // namespace
} // namespace bexil::test
