// A server's history drawn from data, offscreen: the chart holds the samples
// of the last 48 hours with the maximum dashed and the ping on its own axis,
// the heat map's cells darken with the average, the title names the server
// and the days, and a server never seen says so instead of drawing axes.
#include "gui/historyview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QDateTime>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

using namespace bexil;
using history::Picture;
using history::Sample;

namespace {

// Saturday 26 December 2026, 12:00 UTC: noon keeps the dates of the title
// the same in every time zone a machine may have.
constexpr int64_t kNow = 1798286400;
constexpr int64_t kHour = 3600;

Sample sample(int64_t at, int players, int maximum, std::optional<int> ping) {
    Sample s;
    s.bucketStart = at - at % 300;
    s.players = players;
    s.maximum = maximum;
    s.ping = ping;
    return s;
}

// A lab server through three days: every 5 minutes, quiet at night and full
// in the evening, the maximum raised once, no reply now and then, and a
// two-hour gap where the lab was down.
Picture busyLab() {
    Picture p;
    p.now = kNow;
    p.server.address = "127.0.0.1:27960";
    p.server.hostName = "^1Vashra ^7Lab \xC7\xE0\xEB"; // "Зал" in Windows-1251
    for (int64_t t = kNow - 72 * kHour; t <= kNow; t += 300) {
        if (t > kNow - 30 * kHour && t < kNow - 28 * kHour) continue;
        const int hour = int((t / kHour) % 24);
        const int players = hour >= 18 ? 12 : hour >= 8 ? 5 : 1;
        const int maximum = t < kNow - 40 * kHour ? 12 : 16;
        std::optional<int> ping = 40 + int((t / 300) % 7);
        if ((t / 300) % 11 == 0) ping.reset();
        p.server.samples.push_back(sample(t, players, maximum, ping));
    }
    p.busy.first = p.server.samples.front().bucketStart;
    p.busy.last = p.server.samples.back().bucketStart;
    return p;
}

std::vector<QLineSeries*> seriesNamed(QChart* chart, const QString& name) {
    std::vector<QLineSeries*> found;
    for (QAbstractSeries* s : chart->series())
        if (s->name() == name) found.push_back(qobject_cast<QLineSeries*>(s));
    return found;
}

std::vector<QPointF> pointsOf(const std::vector<QLineSeries*>& series) {
    std::vector<QPointF> all;
    for (QLineSeries* s : series)
        for (const QPointF& p : s->points())
            all.push_back(p);
    return all;
}

QValueAxis* valueAxisOf(QLineSeries* s, Qt::Alignment side) {
    for (QAbstractAxis* a : s->attachedAxes())
        if (a->alignment() == side) return qobject_cast<QValueAxis*>(a);
    return nullptr;
}

// The process's local time zone for one scope: the dates are local.
struct LocalZone {
    explicit LocalZone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) before = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (before)
            setenv("TZ", before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> before;
};

} // namespace

TEST(HistoryView, ChartHoldsTheLast48HoursWithTheMaximumDashedAndThePingOnItsOwnAxis) {
    const Picture lab = busyLab();
    THistoryView view;
    view.setPicture(lab);
    view.resize(kHistoryPictureSize);
    view.show(); // the legend's markers are shown only with the chart
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QChart* chart = view.chart();

    std::vector<QPointF> players, maximum, ping;
    for (const Sample& s : lab.server.samples) {
        if (s.bucketStart < kNow - 48 * kHour) continue;
        const qreal x = qreal(s.bucketStart) * 1000;
        players.emplace_back(x, s.players);
        maximum.emplace_back(x, s.maximum);
        if (s.ping) ping.emplace_back(x, *s.ping);
    }
    ASSERT_GT(players.size(), 500u);
    EXPECT_LT(players.size(), lab.server.samples.size()); // the older day is left out
    EXPECT_EQ(pointsOf(seriesNamed(chart, "Players")), players);
    EXPECT_EQ(pointsOf(seriesNamed(chart, "Maximum")), maximum);
    EXPECT_EQ(pointsOf(seriesNamed(chart, "Ping")), ping);

    // The lab's two hours down break the lines rather than bridging them, and
    // each kind of line has one entry in the legend.
    for (const char* kind : {"Players", "Maximum"}) {
        const auto runs = seriesNamed(chart, kind);
        ASSERT_EQ(runs.size(), 2u) << kind;
        int shown = 0;
        for (QLineSeries* s : runs)
            for (QLegendMarker* m : chart->legend()->markers(s))
                shown += m->isVisible();
        EXPECT_EQ(shown, 1) << kind;
    }

    for (QLineSeries* s : seriesNamed(chart, "Maximum"))
        EXPECT_EQ(s->pen().style(), Qt::DashLine);
    for (QLineSeries* s : seriesNamed(chart, "Players")) {
        EXPECT_EQ(s->pen().style(), Qt::SolidLine);
        QValueAxis* axis = valueAxisOf(s, Qt::AlignLeft);
        ASSERT_NE(axis, nullptr);
        EXPECT_GE(axis->max(), 16); // the raised maximum fits
    }
    for (QLineSeries* s : seriesNamed(chart, "Ping")) {
        EXPECT_EQ(valueAxisOf(s, Qt::AlignLeft), nullptr);
        QValueAxis* axis = valueAxisOf(s, Qt::AlignRight);
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(axis->titleText(), "Ping (ms)");
        EXPECT_GE(axis->max(), 46);
    }
    // The time runs over the 48 hours before the reading, from one round
    // 6-hour mark to another.
    const auto times = chart->axes(Qt::Horizontal);
    ASSERT_EQ(times.size(), 1);
    const QDateTime left = times[0]->property("min").toDateTime();
    const QDateTime right = times[0]->property("max").toDateTime();
    EXPECT_LE(left.toSecsSinceEpoch(), kNow - 48 * kHour);
    EXPECT_GT(left.toSecsSinceEpoch(), kNow - 54 * kHour);
    EXPECT_GE(right.toSecsSinceEpoch(), kNow);
    EXPECT_LT(right.toSecsSinceEpoch(), kNow + 6 * kHour);
    for (const QDateTime& mark : {left, right}) {
        EXPECT_EQ(mark.time().hour() % 6, 0) << mark.toString().toStdString();
        EXPECT_EQ(mark.time().minute(), 0) << mark.toString().toStdString();
    }
    EXPECT_FALSE(view.empty());
}

TEST(HistoryView, HeatMapCellsDarkenWithTheAverageAndUnseenCellsStayGrey) {
    Picture p = busyLab();
    // Distinct averages over cells spread across the week; the rest unseen.
    struct Cell {
        int day, hour;
        double average;
    };
    const Cell cells[] = {{0, 0, 0.0},  {0, 23, 0.4}, {2, 7, 1.5},   {3, 12, 3.25},
                          {4, 18, 6.0}, {5, 21, 9.5}, {6, 23, 12.0}, {6, 0, 2.0}};
    p.busy.average = {};
    p.busy.count = {};
    for (const Cell& c : cells) {
        p.busy.average[size_t(c.day)][size_t(c.hour)] = c.average;
        p.busy.count[size_t(c.day)][size_t(c.hour)] = 3;
    }
    THistoryView view;
    view.setPicture(p);
    view.resize(kHistoryPictureSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TBusyHoursMap* map = view.busyMap();
    const QImage shot = map->grab().toImage();
    auto colourAt = [&](int day, int hour) {
        return QColor(shot.pixel(map->cellRect(day, hour).center()));
    };

    std::map<double, QColor> byAverage;
    for (const Cell& c : cells) {
        const QColor drawn = colourAt(c.day, c.hour);
        EXPECT_EQ(drawn, TBusyHoursMap::cellColour(c.average, 12.0)) << c.day << " " << c.hour;
        EXPECT_NE(drawn, TBusyHoursMap::emptyCellColour());
        byAverage[c.average] = drawn;
    }
    // Each busier cell is darker than the one before it.
    int lighter = 256;
    for (const auto& [average, colour] : byAverage) {
        EXPECT_LT(colour.lightness(), lighter) << average;
        lighter = colour.lightness();
    }
    EXPECT_EQ(colourAt(1, 5), TBusyHoursMap::emptyCellColour());
    EXPECT_EQ(colourAt(6, 22), TBusyHoursMap::emptyCellColour());
    // Monday is the top row and Sunday the bottom one.
    EXPECT_LT(map->cellRect(0, 0).top(), map->cellRect(6, 0).top());
    EXPECT_LT(map->cellRect(0, 0).left(), map->cellRect(0, 23).left());
}

TEST(HistoryView, TitleNamesTheServerCleanAndTheDaysCovered) {
    struct Case {
        const char* what;
        std::string historyName, listedName;
        int64_t first, last; // 0: no samples
        QString title;
        const char* zone = "UTC";
    };
    const Case cases[] = {
        {"a week", "^1Vashra ^7Lab \xC7\xE0\xEB", "", kNow - 7 * 24 * kHour, kNow - 300,
         QString::fromUtf8("History of Vashra Lab Зал: 7 days, 19 Dec to 26 Dec")},
        {"one evening", "Ulma Gate", "", kNow - 3 * kHour, kNow,
         "History of Ulma Gate: 1 day, 26 Dec"},
        {"two days and a half", "Kesh^^Hollow", "", kNow - 60 * kHour, kNow,
         "History of KeshHollow: 3 days, 24 Dec to 26 Dec"},
        {"past midnight in Moscow", "Kesh Hollow", "", kNow - 26 * kHour, kNow - 14 * kHour,
         "History of Kesh Hollow: 1 day, 25 Dec to 26 Dec", "Europe/Moscow"},
        {"not named in the history", "", "^4Vorn Ridge", kNow - 24 * kHour, kNow - 300,
         "History of Vorn Ridge: 1 day, 25 Dec to 26 Dec"},
        {"no samples", "", "^3Ulma ^7Gate", 0, 0, "History of Ulma Gate"},
        {"no name anywhere", "", "", 0, 0, "History of 127.0.0.1:27960"},
    };
    for (const Case& c : cases) {
        const LocalZone zone(c.zone);
        Picture p;
        p.now = kNow;
        p.server.address = "127.0.0.1:27960";
        p.server.hostName = c.historyName;
        p.listedName = c.listedName;
        if (c.first) {
            for (int64_t t = c.first; t <= c.last; t += 300)
                p.server.samples.push_back(sample(t, 2, 8, 30));
            p.busy.first = p.server.samples.front().bucketStart;
            p.busy.last = p.server.samples.back().bucketStart;
        }
        EXPECT_EQ(historyTitle(p), c.title) << c.what;
        TfmHistory dialog(p);
        EXPECT_EQ(dialog.windowTitle(), c.title) << c.what;
        EXPECT_EQ(dialog.view()->findChild<QLabel*>("lTitle")->text(), c.title) << c.what;
    }
}

TEST(HistoryView, NoSamplesSaysNoHistoryYetInPlaceOfEmptyAxes) {
    Picture p;
    p.now = kNow;
    p.server.address = "127.0.0.1:27961";
    p.listedName = "Kesh Hollow";
    THistoryView view;
    view.setPicture(busyLab()); // a view shown before for another server
    view.setPicture(p);
    view.resize(kHistoryPictureSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.empty());
    auto* none = view.findChild<QLabel*>("lNoHistory");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->text(), "No history yet");
    EXPECT_FALSE(view.findChild<QWidget*>("chHistory")->isVisible());
    EXPECT_FALSE(view.busyMap()->isVisible());
    EXPECT_TRUE(view.chart()->series().isEmpty());

    // And back to a server with samples: the drawing returns.
    view.setPicture(busyLab());
    EXPECT_FALSE(view.empty());
    EXPECT_FALSE(none->isVisible());
    EXPECT_TRUE(view.busyMap()->isVisible());
    EXPECT_FALSE(view.chart()->series().isEmpty());
}
