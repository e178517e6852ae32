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
    // A null text, as opposed to an empty one, marks a row with no Unicode value to compare; such
    // a row checks just the way back to bytes.
    QString text;
};

TEST(Cp1251, BytesAndUnicodeMapBothWays) {
    // The caption's literal is split after \xB9 because a hex escape takes in all hex digits that
    // follow it: joined with the 7 it would be one escape too large for a char.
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
        // The way back starts from the decoded text and not from the expected one, so the row
        // without an expected text is tested too.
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
    // U+4E2D takes three bytes in UTF-8 but is one character, so it must give one question mark,
    // not three.
    EXPECT_EQ(toCp1251(QString::fromUtf8("a\u4e2dz")), "a?z");
    // 0x1A is a character of the code page itself, and some encoders write it for whatever they
    // cannot map. With real ones on both sides, just the middle character may turn into a question
    // mark.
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
        // A small letter outside the code page comes back as "?", and then the byte is expected to
        // stay as it is. The question mark's own byte also lands here, with the same correct
        // result: it folds to itself.
        const bool paired = lower != "?" && lower.size() == 1;
        // For example 0xC0 decodes to А, whose small letter а encodes to 0xE0, so 0xE0 is
        // expected. A byte that is already small gives itself and is not counted below.
        const auto expected = paired ? uint8_t(lower[0]) : uint8_t(b);
        // The casts to int make a failure print numbers; gtest would show uint8_t values as
        // characters.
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
    // qRgb sets alpha to 255 and the comparisons with pixel() include alpha, so a bitmap pixel has
    // to be opaque to match.
    return qRgb(c.r, c.g, c.b);
}

TEST(QImageCanvas, FillsWithExclusiveRightAndBottomEdges) {
    QImageCanvas canvas(40, 30);
    const Rgb blue{7, 157, 235};
    // The arguments are left, top, right and bottom: columns 5 to 9 and rows 6 to 11 turn blue.
    // Taken as a width and height, 10 and 12 would also colour (10, 11), which is checked to be
    // white.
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
        // This grey is neither the ink nor the background of any case. On a white canvas,
        // background spilt outside the cell would go unseen in the cases whose background is
        // white.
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
                    // ASSERT leaves the test at the first wrong pixel, where EXPECT could print up
                    // to 1800 failures for one case.
                    ASSERT_EQ(p, qRgb(200, 200, 200)) << px << "," << py;
                    continue;
                }
                // At the default ratio no blended edge pixels are allowed: a smoothed letter would
                // fail here.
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
    // The byte is measured as U+2116, the character it stands for in Windows-1251. Read as Latin-1
    // it would be a superscript one, with a width of its own.
    EXPECT_EQ(canvas.charWidth(0xB9), fm.horizontalAdvance(QChar(0x2116)));
    EXPECT_LT(canvas.charWidth('i'), canvas.charWidth('W'));
    EXPECT_TRUE(canvas.font().bold());
    EXPECT_EQ(canvas.font().pixelSize(), kPx8pt);
}

// Where a character's ink lies, in the bitmap's pixels.
struct Ink {
    // The starting values lie beyond any pixel of these bitmaps, so the first ink pixel replaces
    // all four edges. A blank image keeps them and has count 0, so check the count before trusting
    // the edges.
    int top = 1 << 20, bottom = -1, left = 1 << 20, right = -1, count = 0;
};
// Whatever differs from the background counts as ink, so the grey pixels of smoothed edges are
// included.
Ink inkOf(const QImage& img, QRgb background) {
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background) {
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ++ink.count;
            }
    return ink;
}

QImage drawnAlone(uint8_t ch, qreal ratio) {
    QImageCanvas canvas(40, 30, ratio);
    // The position is in the window's pixels at either ratio. Starting at row 8 leaves free rows
    // above the cell, where a mark that rises over the font's ascent can show.
    canvas.drawChar(10, 8, ch, kBlack, kWhite);
    return canvas.image();
}

// With the shipped Tahoma the marks of these capitals reach above the font's
// ascent: each is drawn with them, above the top of its plain letter, at
// the window's pixel ratio and at twice it.
TEST(QImageCanvas, LettersWithMarksAboveTheCapitalsAreDrawnWhole) {
    ASSERT_TRUE(loadBundledFonts()) << "Tahoma of fonts-wine is missing";
    struct Case {
        const char* name;
        uint8_t marked, plain;
    };
    const Case cases[] = {{"Yo", 0xA8, 0xC5},      {"short I", 0xC9, 0xC8}, {"Yi", 0xAF, 0xB2},
                          {"short U", 0xA1, 0xD3}, {"Gje", 0x81, 0xC3},     {"Kje", 0x8D, 0xCA}};
    for (const qreal ratio : {1.0, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ratio));
            const Ink marked = inkOf(drawnAlone(c.marked, ratio), qRgb(255, 255, 255));
            const Ink plain = inkOf(drawnAlone(c.plain, ratio), qRgb(255, 255, 255));
            // Without this check a blank plain letter would keep its top at 1 << 20, and the
            // comparison of the tops would pass for nothing.
            ASSERT_GT(plain.count, 0);
            // The mark: ink in at least one row above the plain letter's top.
            EXPECT_LT(marked.top, plain.top);
            // Equal bottoms show that the letter kept its place: one pushed down or squeezed to
            // make room for its mark would end on another row.
            EXPECT_EQ(marked.bottom, plain.bottom);
            int above = 0;
            const QImage img = drawnAlone(c.marked, ratio);
            for (int y = marked.top; y < plain.top; ++y)
                for (int x = 0; x < img.width(); ++x)
                    above += img.pixel(x, y) != qRgb(255, 255, 255);
            // One stray pixel is not accepted as a mark.
            EXPECT_GE(above, 2);
        }
    }
    // Ё's diaeresis: two dots apart on its top row, at the window's ratio.
    const QImage yo = drawnAlone(0xA8, 1);
    const int top = inkOf(yo, qRgb(255, 255, 255)).top;
    int runs = 0;
    // A run is counted at its left end, an ink pixel with background or the image's border to its
    // left. A row such as ..##.##.. gives 2, while dots merged into a bar would give 1.
    for (int x = 0; x < yo.width(); ++x)
        runs += yo.pixel(x, top) != qRgb(255, 255, 255) &&
                (x == 0 || yo.pixel(x - 1, top) == qRgb(255, 255, 255));
    EXPECT_EQ(runs, 2);
}

// At ratio 2 the bitmap has twice the pixels each way; the core still draws
// in the window's pixels and measures as at ratio 1. The letters are drawn
// at the doubled size, not doubled pixels: their edges are smoothed and do
// not fall on 2 x 2 blocks.
TEST(QImageCanvas, AtRatioTwoTheBitmapIsTwiceAsLargeAndTheTextIsDrawnAtThatSize) {
    ASSERT_TRUE(loadBundledFonts()) << "Tahoma of fonts-wine is missing";
    QImageCanvas one(60, 30), two(60, 30, 2);
    EXPECT_EQ(two.image().size(), QSize(120, 60));
    EXPECT_EQ(two.width(), 60);
    EXPECT_EQ(two.height(), 30);
    // Equal widths at both ratios keep the layout the same: a caller that adds up character widths
    // puts each letter at the same window position on either bitmap.
    for (const uint8_t ch : {uint8_t('W'), uint8_t('i'), uint8_t(0xC6)})
        EXPECT_EQ(two.charWidth(ch), one.charWidth(ch)) << int(ch);

    const Rgb blue{7, 157, 235};
    two.fillRect(5, 6, 10, 12, blue);
    two.present();
    // Columns 5 to 9 and rows 6 to 11 of the window become columns 10 to 19 and rows 12 to 23 of
    // the bitmap. The first and last of these are blue, and the next pixel each way is white.
    EXPECT_EQ(two.image().pixel(10, 12), rgb(blue));
    EXPECT_EQ(two.image().pixel(19, 23), rgb(blue));
    EXPECT_EQ(two.image().pixel(20, 23), qRgb(255, 255, 255));
    EXPECT_EQ(two.image().pixel(19, 24), qRgb(255, 255, 255));

    const char* const word = "Vashra Keep";
    // Both canvases get the same calls in window pixels. The step of the character's width plus
    // one leaves a column between neighbouring cells, so an opaque cell does not paint over the
    // one before it.
    auto drawWord = [&](QImageCanvas& c) {
        int x = 2;
        for (const char* p = word; *p; ++p) {
            c.drawChar(x, 14, uint8_t(*p), kBlack, kWhite);
            x += c.charWidth(uint8_t(*p)) + 1;
        }
        return c.image();
    };
    // Fresh canvases are needed because inkOf takes all that is not white for ink, and the blue
    // rectangle on the earlier one would be counted.
    QImageCanvas wideOne(120, 30), wideTwo(120, 30, 2);
    const QImage small = drawWord(wideOne), big = drawWord(wideTwo);
    const Ink a = inkOf(small, qRgb(255, 255, 255)), b = inkOf(big, qRgb(255, 255, 255));
    ASSERT_GT(a.count, 20);
    // The same text at the same place, twice the size.
    EXPECT_NEAR(b.left, 2 * a.left, 2);
    // Column n of the small bitmap covers columns 2n and 2n + 1 of the large one, hence the + 1
    // for right and bottom edges: a last column of 50 should end near 101. The tolerance leaves
    // room for smoothing and rounding.
    EXPECT_NEAR(b.right, 2 * a.right + 1, 3);
    EXPECT_NEAR(b.top, 2 * a.top, 2);
    EXPECT_NEAR(b.bottom, 2 * a.bottom + 1, 3);
    int smooth = 0, mixedBlocks = 0;
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x) {
            const QRgb p = big.pixel(x, y);
            // Grey pixels, neither black nor white, come from smoothing, which doubling a black
            // and white bitmap could not produce.
            smooth += p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255);
        }
    // The step of two keeps to the blocks that doubling would make, (0, 0) to (1, 1) and so on. In
    // a doubled image all four pixels of such a block are equal.
    for (int y = 0; y + 1 < big.height(); y += 2)
        for (int x = 0; x + 1 < big.width(); x += 2) {
            const QRgb p = big.pixel(x, y);
            mixedBlocks += big.pixel(x + 1, y) != p || big.pixel(x, y + 1) != p ||
                           big.pixel(x + 1, y + 1) != p;
        }
    EXPECT_GT(smooth, 20) << "smoothed edges";
    EXPECT_GT(mixedBlocks, 20) << "not doubled pixels";
}

// At 1.5 the window's pixels fall between the bitmap's: neighbouring cells
// still meet without a gap, and a resize keeps what was drawn.
TEST(QImageCanvas, AFractionalRatioAndAResizeKeepTheCellsWhole) {
    QImageCanvas canvas(61, 20, 1.5);
    // 61 * 1.5 is 91.5, rounded up to 92 so that the last half column has a place; 20 * 1.5 is
    // exactly 30.
    EXPECT_EQ(canvas.image().size(), QSize(92, 30));
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    // The strips meet at multiples of 7, so the first border falls at 10.5 in the bitmap, in the
    // middle of a pixel. The last strip is cut at 61 and ends at 91.5.
    for (int left = 0; left < 61; left += 7)
        canvas.fillRect(left, 0, std::min(left + 7, 61), 20, (left / 7) % 2 ? red : blue);
    canvas.present();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 92; ++x)
            ASSERT_NE(canvas.image().pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    canvas.resize(80, 40);
    EXPECT_EQ(canvas.width(), 80);
    EXPECT_EQ(canvas.image().size(), QSize(120, 60));
    EXPECT_EQ(canvas.image().pixel(0, 0), rgb(blue));
    // Both pixels belong to the last strip, which starts at bitmap column 84 (56 * 1.5). The
    // half-covered column 91 must have the strip's full colour, and must still have it after the
    // resize.
    EXPECT_EQ(canvas.image().pixel(91, 29), canvas.image().pixel(90, 28));
    // This pixel and the next lie right of and below the old 92 x 30 bitmap: the area gained by a
    // resize starts white.
    EXPECT_EQ(canvas.image().pixel(100, 10), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.image().pixel(10, 40), qRgb(255, 255, 255));
}

TEST(QImageCanvas, PresentTellsTheWindow) {
    QImageCanvas canvas(10, 10);
    int presents = 0;
    canvas.onPresent = [&] { ++presents; };
    canvas.fillRect(0, 0, 10, 10, kBlack);
    canvas.present();
    // One fill and one present give one call, so drawing alone does not notify the window.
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
        // The timer repeats, so later fires must not overwrite the time of the first.
        if (firstFire < 0) firstFire = clock.elapsed();
    };
    clock.start();
    timer->setEnabled(true);
    // qWait runs the event loop; a plain sleep would keep the timer from being served. Half the
    // period is long enough to tell a kept period, firing near 400 ms, from a restarted one.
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
    // The -1 marks a descriptor that was never opened, so the destructor skips it if socketpair
    // fails.
    int fd[2] = {-1, -1};
    // EXPECT is used because gtest's ASSERT returns from the function, which a constructor does
    // not allow.
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // A failed ASSERT leaves send() but not the test that called it.
    void send() { ASSERT_EQ(::write(fd[1], "x", 1), 1); }
};

TEST(QtSocketWatcher, ReportsReadAndWriteOnlyWhileEnabled) {
    SocketPair pair;
    // Declared after the pair, the watcher is destroyed first, while the descriptors are still
    // open.
    QtSocketWatcher watcher;
    int reads = 0, writes = 0;
    watcher.watch(pair.fd[0], [&](int, bool r, bool w) {
        reads += r;
        writes += w;
    });
    pair.send();
    QTest::qWait(30);
    // The byte is already waiting, so this shows that watch() alone reports nothing until setRead
    // or setWrite turns a direction on.
    EXPECT_EQ(reads + writes, 0);
    watcher.setRead(pair.fd[0], true);
    QTRY_VERIFY_WITH_TIMEOUT(reads > 0, 1000);
    watcher.setRead(pair.fd[0], false);
    // A connected socket with an empty send buffer is writable at once, so nothing has to be sent
    // for this report.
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
        // The callback goes on using its captures after this call, so the watcher must keep a
        // running callback alive until it returns, even when it has been unwatched and replaced.
        watcher.unwatch(fd);
        watcher.watch(fd, [&](int, bool, bool) {
            ++second;
            watcher.unwatch(fd);
        });
        // Reading has to be turned on again, as unwatching ended the old registration. The byte is
        // still unread, so the socket is readable at once and the second callback runs without
        // another send.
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
    // The three posts happen before the event loop gets a turn, which is what lets them share one
    // drain.
    for (uint32_t m : {MsgTcpSocket, MsgUdpSocket, MsgDebugSocket})
        queue.post({m, 0, 0});
    EXPECT_TRUE(seen.empty()) << "a post is handled later, not inside post()";
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t(3), 1000);
    // The extra wait gives a superfluous second drain time to run and be counted by onIdle.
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
    // The test never enters Qt's event loop by itself, so the zero timer can fire only from inside
    // this call.
    queue.processMessages();
    EXPECT_TRUE(qtEventRan);
    EXPECT_TRUE(queue.empty());
}

// ---- the error report

int visibleMessageBoxes() {
    int n = 0;
    // Boxes that are closed but not yet deleted may still be listed among the top-level widgets;
    // the visibility check leaves them out.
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
    // An interval of 0 fires on each pass of the event loop, so the errors arrive one by one while
    // the box is open.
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
            // Accepting the box ends its modal loop and lets the first reportError call return to
            // the test.
            box->accept();
        });
    });
    flood.start();
    // This call opens the box and returns when it is closed. The flood runs inside it, and its
    // reportError calls return at once because they add to the open report.
    dialogs.reportError("first");
    EXPECT_EQ(sent, kFlood);
    EXPECT_EQ(mostBoxes, 1);
    EXPECT_EQ(caption, "Bexil Scanner");
    EXPECT_TRUE(finalText.startsWith("first\nerror 1\nerror 2\n"));
    // With "first" there are 10001 errors, and 20 are left out of the count, so the text ends with
    // "and 9981 more".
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
    // The closing has to be scheduled beforehand, since reportError does not return until its box
    // is closed.
    closeSoon();
    dialogs.reportError("Disk full");
    closeSoon();
    dialogs.reportError("\xC7\xE0\xEF\xE8\xF1\xFC"); // Cyrillic "Запись"
    // The second text has no trace of "Disk full", and its bytes were decoded as Windows-1251.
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
        // The closers are queued before the calls they end, because each call blocks. All this
        // runs inside setup.exec(), so the setup dialog is the active modal widget when the boxes
        // open.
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
        // Reached once both boxes are closed; it ends setup.exec() below.
        setup.accept();
    });
    setup.exec();
    EXPECT_EQ(reportOwner, &setup);
    EXPECT_EQ(boxOwner, &setup);

    QTimer::singleShot(0, [&] {
        reportOwner = dialogs.openReport()->parentWidget();
        dialogs.openReport()->accept();
    });
    // The setup dialog is closed by now, so the owner falls back to the widget given to
    // setParentWidget.
    dialogs.reportError("Disk full");
    EXPECT_EQ(reportOwner, &window) << "with no modal dialog open";
}

// ---- ending signals

TEST(TermSignals, TerminateAndInterruptBecomeACallOnTheEventLoop) {
    int calls = 0;
    // It must exist before the signals are raised: by default SIGTERM and SIGINT would end the
    // test process.
    TermSignals term([&] { ++calls; });
    for (int sig : {SIGTERM, SIGINT}) {
        const int before = calls;
        ASSERT_EQ(std::raise(sig), 0);
        // raise() returns after the handler has run, so a callback called straight from the
        // handler would already be counted here.
        EXPECT_EQ(calls, before) << "nothing runs inside the signal handler";
        QTRY_COMPARE_WITH_TIMEOUT(calls, before + 1, 1000);
    }
}

// ---- the sound

QByteArray wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                const QByteArray& pcm, bool extraChunk) {
    // RIFF numbers have the low byte first: 11025, which is 0x2B11, becomes 11 2B.
    auto le16 = [](uint16_t v) {
        QByteArray b(2, '\0');
        b[0] = char(v & 0xFF);
        b[1] = char(v >> 8);
        return b;
    };
    auto le32 = [&](uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); };
    // The byte rate and the frame size follow from the other fields: 16-bit stereo at 22050 gives
    // 88200 bytes a second and 4 bytes a frame.
    QByteArray fmt = le16(format) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                     le16(uint16_t(channels * bits / 8)) + le16(bits);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(uint32_t(fmt.size())) + fmt;
    // The chunk states 3 bytes but takes up 4, as RIFF pads odd chunks to an even length without
    // counting the pad. A reader that skipped just 3 would look for the next chunk one byte early
    // and miss "data".
    if (extraChunk) body += "LIST" + le32(3) + QByteArray("abc") + QByteArray(1, '\0');
    body += "data" + le32(uint32_t(pcm.size())) + pcm;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

TEST(Wave, ReadsThePcmOfUsableFilesOnly) {
    // 1103 bytes at 11025 a second last 100.05 ms, which gives the 100 expected at the end. 0x80
    // is the middle level of unsigned 8-bit sound.
    const QByteArray pcm(1103, char(0x80));
    const QByteArray good = wave(1, 1, 11025, 8, pcm, false);
    struct Case {
        const char* name;
        QByteArray file;
        bool usable;
    };
    // Each unusable row breaks one thing. The truncated file still states 1103 data bytes but
    // holds 1093, and the first 12 bytes are just the RIFF header, with no chunk after it.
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
    // Both tests that use the sound call this themselves, so either can run alone or in any order.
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
    // The file's 7754 bytes at 11025 bytes a second keep this below 704 ms, so the limit for the
    // whole call stays under a second and a half.
    const int lengthMs = parseWave(f.readAll())->durationMs();
    QtDesktop desktop;
    QElapsedTimer clock;
    clock.start();
    // No event loop of the test is running here, so the call has to do its own waiting and end by
    // itself.
    desktop.playSoundResource("Sound01");
    EXPECT_LT(clock.elapsed(), lengthMs + 500 + 200);
    clock.restart();
    desktop.playSoundResource("NoSuchSound");
    EXPECT_LT(clock.elapsed(), 50);
}

} // namespace
