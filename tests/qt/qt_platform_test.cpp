// The Qt side of the platform layer: texts, the list bitmap, timers, socket
// watching, the queue on the event loop, the error report and the sound.
#include "entry/termsignals.h"
#include "gui/controls.h"
#include "platform/cp1251.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/fonts.h"
#include "platform/qt/qimagecanvas.h"
#include "platform/qt/qtdesktop.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtwatcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace bexil;

namespace {

// ---- Windows-1251

struct Cp1251Case {
    const char* name;
    std::string bytes;
    QString text;
};

TEST(Cp1251, BytesAndUnicodeMapBothWays) {
    const Cp1251Case cases[] = {
        {"number sign", "\xB9", QString(QChar(0x2116))},
        {"caption with number",
         "Connecting... \xB9"
         "7",
         QString::fromUtf8("Connecting... №7")},
        {"Cyrillic capitals", "\xC0\xC1\xC2\xDF", QString::fromUtf8("АБВЯ")},
        {"Cyrillic small", "\xE0\xE1\xFF", QString::fromUtf8("абя")},
        {"Io and io", "\xA8\xB8", QString::fromUtf8("Ёё")},
        {"Latin stays", "Tirvane - 3 servers", QString("Tirvane - 3 servers")},
        {"chat separator byte", "\x98", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = fromCp1251(c.bytes);
        if (!c.text.isNull()) {
            EXPECT_EQ(decoded, c.text);
        }
        EXPECT_EQ(toCp1251(decoded), c.bytes);
    }
}

TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue; // the one byte Windows-1251 leaves undefined
        const std::string s(1, char(b));
        EXPECT_EQ(toCp1251(fromCp1251(s)), s) << "byte " << b;
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(toCp1251(QString::fromUtf8("a\u4e2dz")), "a?z");
    EXPECT_EQ(toCp1251(QString::fromUtf8("\x1a\u4e2d\x1a")), "\x1a?\x1a");
}

// The search's case fold against Unicode's: every capital of the code page
// whose small letter it also has folds to that byte, and nothing else moves.
TEST(Cp1251, SmallLettersAreUnicodesForEveryByte) {
    int capitals = 0;
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;
        const QString ch = fromCp1251(std::string(1, char(b)));
        const std::string lower = toCp1251(ch.toLower());
        const bool paired = lower != "?" && lower.size() == 1;
        const auto expected = paired ? uint8_t(lower[0]) : uint8_t(b);
        EXPECT_EQ(int(cp1251Lower(uint8_t(b))), int(expected)) << "byte " << b;
        if (expected != uint8_t(b)) ++capitals;
    }
    // 26 Latin, 32 Russian and 15 more Cyrillic capitals (Ё, Ў, Ї, ...).
    EXPECT_EQ(capitals, 26 + 32 + 15);
    // е and ё stay apart.
    EXPECT_NE(cp1251Lower(0xB8), cp1251Lower(0xE5));
}

// ---- the list bitmap

QRgb rgb(Rgb c) {
    return qRgb(c.r, c.g, c.b);
}

TEST(QImageCanvas, FillsWithExclusiveRightAndBottomEdges) {
    QImageCanvas canvas(40, 30);
    const Rgb blue{7, 157, 235};
    canvas.fillRect(5, 6, 10, 12, blue);
    canvas.present();
    const QImage& img = canvas.image();
    EXPECT_EQ(img.pixel(5, 6), rgb(blue));
    EXPECT_EQ(img.pixel(9, 11), rgb(blue));
    EXPECT_EQ(img.pixel(10, 11), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(9, 12), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(4, 6), qRgb(255, 255, 255));
}

// Every pixel of the character's cell is either the ink or the background,
// some are ink, and nothing outside the cell is touched.
TEST(QImageCanvas, DrawsACharacterOpaquelyInItsColours) {
    struct Case {
        const char* name;
        uint8_t ch;
        Rgb ink, background;
    };
    const Case cases[] = {
        {"Latin W red on selected", 'W', {255, 0, 0}, {135, 149, 168}},
        {"number sign", 0xB9, {36, 255, 0}, {255, 255, 255}},
        {"Cyrillic Zhe", 0xC6, {0, 0, 255}, {255, 255, 255}},
        {"caret", '^', {0, 0, 0}, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImageCanvas canvas(60, 30);
        canvas.fillRect(0, 0, 60, 30, {200, 200, 200});
        const int x = 10, y = 5;
        canvas.drawChar(x, y, c.ch, c.ink, c.background);
        const int w = canvas.charWidth(c.ch);
        const int h = canvas.fontHeight();
        ASSERT_GT(w, 0);
        const QImage& img = canvas.image();
        int ink = 0;
        for (int py = 0; py < img.height(); ++py)
            for (int px = 0; px < img.width(); ++px) {
                const QRgb p = img.pixel(px, py);
                const bool inCell = px >= x && px < x + w && py >= y && py < y + h;
                if (!inCell) {
                    ASSERT_EQ(p, qRgb(200, 200, 200)) << px << "," << py;
                    continue;
                }
                ASSERT_TRUE(p == rgb(c.ink) || p == rgb(c.background)) << px << "," << py;
                ink += p == rgb(c.ink);
            }
        EXPECT_GT(ink, 3);
    }
}

TEST(QImageCanvas, MeasuresEachCharacterAsTheFontDoes) {
    QImageCanvas canvas(kPx8pt, kPx8pt);
    const QFontMetrics fm(canvas.font());
    EXPECT_EQ(canvas.charWidth('i'), fm.horizontalAdvance(QChar('i')));
    EXPECT_EQ(canvas.charWidth('W'), fm.horizontalAdvance(QChar('W')));
    EXPECT_EQ(canvas.charWidth(0xB9), fm.horizontalAdvance(QChar(0x2116)));
    EXPECT_LT(canvas.charWidth('i'), canvas.charWidth('W'));
    EXPECT_TRUE(canvas.font().bold());
    EXPECT_EQ(canvas.font().pixelSize(), kPx8pt);
}

TEST(QImageCanvas, PresentTellsTheWindow) {
    QImageCanvas canvas(10, 10);
    int presents = 0;
    canvas.onPresent = [&] { ++presents; };
    canvas.fillRect(0, 0, 10, 10, kBlack);
    canvas.present();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(canvas.image().pixel(3, 3), qRgb(0, 0, 0));
}

// ---- timers

TEST(QtTimer, EnablingARunningTimerKeepsItsPeriod) {
    constexpr int kPeriod = 400, kHalf = 200;
    QtTimerFactory factory;
    auto timer = factory.createTimer();
    timer->setInterval(kPeriod);
    QElapsedTimer clock;
    qint64 firstFire = -1;
    timer->onTimer = [&] {
        if (firstFire < 0) firstFire = clock.elapsed();
    };
    clock.start();
    timer->setEnabled(true);
    QTest::qWait(kHalf);
    timer->setEnabled(true);
    EXPECT_TRUE(timer->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(firstFire >= 0, 3 * kPeriod);
    // A restart at the second enabling would fire no earlier than 600 ms.
    EXPECT_LT(firstFire, kPeriod + kHalf);
    timer->setEnabled(false);
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(timer->interval(), uint32_t(kPeriod));
}

// ---- socket watching

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void send() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
};

TEST(QtSocketWatcher, ReportsReadAndWriteOnlyWhileEnabled) {
    SocketPair pair;
    QtSocketWatcher watcher;
    int reads = 0, writes = 0;
    watcher.watch(pair.fd[0], [&](int, bool r, bool w) {
        reads += r;
        writes += w;
    });
    pair.send();
    QTest::qWait(30);
    EXPECT_EQ(reads + writes, 0);
    watcher.setRead(pair.fd[0], true);
    QTRY_VERIFY_WITH_TIMEOUT(reads > 0, 1000);
    watcher.setRead(pair.fd[0], false);
    watcher.setWrite(pair.fd[0], true);
    QTRY_VERIFY_WITH_TIMEOUT(writes > 0, 1000);
    watcher.unwatch(pair.fd[0]);
    const int seen = reads + writes;
    QTest::qWait(30);
    EXPECT_EQ(reads + writes, seen);
}

TEST(QtSocketWatcher, CallbackMayUnwatchAndWatchItsOwnSocketAgain) {
    SocketPair pair;
    QtSocketWatcher watcher;
    int first = 0, second = 0;
    const int fd = pair.fd[0];
    watcher.watch(fd, [&](int, bool, bool) {
        ++first;
        watcher.unwatch(fd);
        watcher.watch(fd, [&](int, bool, bool) {
            ++second;
            watcher.unwatch(fd);
        });
        watcher.setRead(fd, true);
    });
    watcher.setRead(fd, true);
    pair.send();
    QTRY_VERIFY_WITH_TIMEOUT(second == 1, 1000);
    QTest::qWait(30);
    // The byte stays unread, yet neither callback runs again once unwatched.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// ---- the queue on the event loop

TEST(QtQueue, PostsCoalesceIntoOneDrainOnTheEventLoop) {
    QObject context;
    MessageQueue queue;
    bindQueueToQt(queue, &context);
    std::vector<uint32_t> seen;
    int idles = 0;
    queue.setHook([&](const Message& m, bool& handled) {
        seen.push_back(m.msg);
        handled = true;
    });
    queue.onIdle = [&] { ++idles; };
    for (uint32_t m : {MsgTcpSocket, MsgUdpSocket, MsgDebugSocket})
        queue.post({m, 0, 0});
    EXPECT_TRUE(seen.empty()) << "a post is handled later, not inside post()";
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t(3), 1000);
    QTest::qWait(20);
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(seen, (std::vector<uint32_t>{MsgTcpSocket, MsgUdpSocket, MsgDebugSocket}));
}

TEST(QtQueue, NestedPassLetsQtDeliverItsEvents) {
    QObject context;
    MessageQueue queue;
    bindQueueToQt(queue, &context);
    bool qtEventRan = false;
    queue.setHook([](const Message&, bool&) {});
    QTimer::singleShot(0, &context, [&] { qtEventRan = true; });
    queue.post({MsgUdpSocket, 0, 0});
    queue.processMessages();
    EXPECT_TRUE(qtEventRan);
    EXPECT_TRUE(queue.empty());
}

// ---- the error report

int visibleMessageBoxes() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
    return n;
}

TEST(QtDialogs, AFloodOfErrorsFoldsIntoTheOneOpenReport) {
    constexpr int kFlood = 10000;
    QtDialogs dialogs("Bexil Scanner");
    int sent = 0, mostBoxes = 0;
    QString caption, finalText;
    QTimer flood;
    flood.setInterval(0);
    QObject::connect(&flood, &QTimer::timeout, [&] {
        if (sent < kFlood) {
            ++sent;
            dialogs.reportError("error " + std::to_string(sent));
            mostBoxes = std::max(mostBoxes, visibleMessageBoxes());
            return;
        }
        flood.stop();
        // The text follows within a moment of the last error.
        QTimer::singleShot(300, [&] {
            QMessageBox* box = dialogs.openReport();
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            finalText = box->text();
            box->accept();
        });
    });
    flood.start();
    dialogs.reportError("first");
    EXPECT_EQ(sent, kFlood);
    EXPECT_EQ(mostBoxes, 1);
    EXPECT_EQ(caption, "Bexil Scanner");
    EXPECT_TRUE(finalText.startsWith("first\nerror 1\nerror 2\n"));
    EXPECT_TRUE(finalText.endsWith(QString("and %1 more").arg(kFlood + 1 - 20)));
    EXPECT_EQ(dialogs.openReport(), nullptr);
    EXPECT_EQ(visibleMessageBoxes(), 0);
}

TEST(QtDialogs, AReportAfterTheBoxClosedStartsAfresh) {
    QtDialogs dialogs("Bexil Scanner");
    QStringList texts;
    auto closeSoon = [&] {
        QTimer::singleShot(0, [&] {
            texts << dialogs.openReport()->text();
            dialogs.openReport()->accept();
        });
    };
    closeSoon();
    dialogs.reportError("Disk full");
    closeSoon();
    dialogs.reportError("\xC7\xE0\xEF\xE8\xF1\xFC"); // Cyrillic "Запись"
    EXPECT_EQ(texts, QStringList({"Disk full", QString::fromUtf8("Запись")}));
}

TEST(QtDialogs, MessageBoxShowsCaptionAndTextUntilClosed) {
    QtDialogs dialogs("Bexil Scanner");
    QString caption, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        box->accept();
    });
    dialogs.messageBox("Error 10061", "Zelk Bexil Scanner");
    EXPECT_EQ(caption, "Zelk Bexil Scanner");
    EXPECT_EQ(text, "Error 10061");
}

TEST(QtDialogs, BoxesOpenedOverAModalDialogBelongToIt) {
    QWidget window;
    QtDialogs dialogs("Bexil Scanner");
    dialogs.setParentWidget(&window);
    QDialog setup(&window, Qt::Dialog | Qt::WindowStaysOnTopHint);
    QWidget *reportOwner = nullptr, *boxOwner = nullptr;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            reportOwner = dialogs.openReport()->parentWidget();
            dialogs.openReport()->accept();
        });
        dialogs.reportError("'77o7' is not a valid integer value");
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            boxOwner = box->parentWidget();
            box->accept();
        });
        dialogs.messageBox("Error 10061", "Bexil Scanner");
        setup.accept();
    });
    setup.exec();
    EXPECT_EQ(reportOwner, &setup);
    EXPECT_EQ(boxOwner, &setup);

    QTimer::singleShot(0, [&] {
        reportOwner = dialogs.openReport()->parentWidget();
        dialogs.openReport()->accept();
    });
    dialogs.reportError("Disk full");
    EXPECT_EQ(reportOwner, &window) << "with no modal dialog open";
}

// ---- ending signals

TEST(TermSignals, TerminateAndInterruptBecomeACallOnTheEventLoop) {
    int calls = 0;
    TermSignals term([&] { ++calls; });
    for (int sig : {SIGTERM, SIGINT}) {
        const int before = calls;
        ASSERT_EQ(std::raise(sig), 0);
        EXPECT_EQ(calls, before) << "nothing runs inside the signal handler";
        QTRY_COMPARE_WITH_TIMEOUT(calls, before + 1, 1000);
    }
}

// ---- the sound

QByteArray wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                const QByteArray& pcm, bool extraChunk) {
    auto le16 = [](uint16_t v) {
        QByteArray b(2, '\0');
        b[0] = char(v & 0xFF);
        b[1] = char(v >> 8);
        return b;
    };
    auto le32 = [&](uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); };
    QByteArray fmt = le16(format) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                     le16(uint16_t(channels * bits / 8)) + le16(bits);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(uint32_t(fmt.size())) + fmt;
    if (extraChunk) body += "LIST" + le32(3) + QByteArray("abc") + QByteArray(1, '\0');
    body += "data" + le32(uint32_t(pcm.size())) + pcm;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

TEST(Wave, ReadsThePcmOfUsableFilesOnly) {
    const QByteArray pcm(1103, char(0x80));
    const QByteArray good = wave(1, 1, 11025, 8, pcm, false);
    struct Case {
        const char* name;
        QByteArray file;
        bool usable;
    };
    const Case cases[] = {
        {"8-bit mono", good, true},
        {"odd chunk before the data", wave(1, 1, 11025, 8, pcm, true), true},
        {"16-bit stereo", wave(1, 2, 22050, 16, QByteArray(400, 0), false), true},
        {"compressed", wave(2, 1, 11025, 8, pcm, false), false},
        {"24-bit", wave(1, 1, 11025, 24, pcm, false), false},
        {"no channels", wave(1, 0, 11025, 8, pcm, false), false},
        {"truncated data", good.left(good.size() - 10), false},
        {"header only", good.left(12), false},
        {"not RIFF", QByteArray("RIFX") + good.mid(4), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = parseWave(c.file);
        EXPECT_EQ(w.has_value(), c.usable);
    }
    const auto w = parseWave(good);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pcm, pcm);
    EXPECT_EQ(w->durationMs(), 100);
}

TEST(Wave, TheProgramsSoundIsFoundWhateverTheCaseOfItsName) {
    initAppResources();
    EXPECT_EQ(soundResourcePath("Sound01"), soundResourcePath("SOUND01"));
    QFile f(soundResourcePath("Sound01"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    EXPECT_EQ(data.size(), 7754);
    const auto w = parseWave(data);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->channels, 1);
    EXPECT_EQ(w->sampleRate, 11025);
    EXPECT_EQ(w->bitsPerSample, 8);
}

// With or without a sound device the call returns within the sound's length
// and its grace time; an unknown name returns at once.
TEST(Wave, PlayingReturnsInBoundedTime) {
    initAppResources();
    QFile f(soundResourcePath("Sound01"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const int lengthMs = parseWave(f.readAll())->durationMs();
    QtDesktop desktop;
    QElapsedTimer clock;
    clock.start();
    desktop.playSoundResource("Sound01");
    EXPECT_LT(clock.elapsed(), lengthMs + 500 + 200);
    clock.restart();
    desktop.playSoundResource("NoSuchSound");
    EXPECT_LT(clock.elapsed(), 50);
}

} // namespace
