/*
 * Draws one server's recorded history and writes the drawing to a PNG or SVG file. Everything
 * enters through setPicture, which sets the title, decides between the drawing and a one-line
 * message, rebuilds the chart and hands the busy hours to the heat map. The map keeps its own copy
 * and paints from that. The dialog and the file writer use the same widget, so the file shows what
 * the window shows. The writer renders whatever the view holds, so setPicture has to come first.
 */
#include "gui/historyview.h"

#include "history/store.h"
#include "platform/qt/cp1251.h"
#include "serverlist/tserv.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace bexil {

namespace {

// The samples come every refresh; a longer silence is a gap in the lines,
// not a straight line across hours nobody saw.
constexpr int64_t kGapSeconds = 30 * 60;
constexpr int64_t kDaySeconds = 24 * 3600;
// The spacing of the time axis: sixHourMark steps by it and fillChart derives the number of ticks
// from it, so the two must agree.
constexpr int kTickSeconds = 6 * 3600;


const QColor kPlayersColour(31, 104, 170);
const QColor kMaximumColour(90, 90, 90);
const QColor kPingColour(214, 110, 20);
// The heat map runs from pale (nobody on average) through orange to dark red.
const QColor kScale[] = {QColor(255, 247, 214), QColor(253, 146, 60), QColor(150, 0, 38)};
const QColor kNotSeen(222, 222, 222);

constexpr int kDayLabelW = 40, kHourLabelH = 16, kCellH = 22, kMinCellW = 14, kLegendH = 28;
constexpr int kLegendBarW = 160, kLegendBarH = 10;

// The address is the fallback after cleaning, not before, so a name that cleans to nothing gives
// the address too. Cleaning works on the raw bytes; the conversion to Unicode comes last.
QString cleanName(const history::Picture& p) {
    std::string name = p.server.hostName.empty() ? p.listedName : p.server.hostName;
    name = cleanstr(name);
    if (name.empty()) name = p.server.address;
    return fromCp1251(name);
}

// The C locale keeps the month names English whatever the system's language; the day itself is in
// local time.
QString localDate(int64_t unixSeconds) {
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(unixSeconds), "d MMM");
}

// QDateTimeAxis places its points in milliseconds since the epoch, the samples count in seconds.
qreal chartX(int64_t unixSeconds) {
    return qreal(unixSeconds) * 1000;
}

// A top for an axis of `ticks` intervals with whole-number steps of a round size.
int axisTop(double highest, int ticks, int least) {
    // With 4 ticks, a highest value of 24 needs steps of 6, which round up to 10 and give a top of
    // 40; 18 needs 4.5, so steps of 5 and a top of 20. `least` keeps the axis from collapsing when
    // there is nothing to show.
    const int step = std::max(1, int(std::ceil(std::max(highest, double(least)) / ticks)));
    static const int nice[] = {1, 2, 3, 4, 5, 10, 15, 20, 25, 50, 100, 200, 250, 500, 1000, 5000};
    for (int n : nice)
        if (n >= step) return n * ticks;
    // Steps beyond the table's last entry are used unrounded.
    return step * ticks;
}

// The local 6-hour mark at or before the moment, or at or after it.
QDateTime sixHourMark(int64_t unixSeconds, bool after) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(unixSeconds);
    const int hour = at.time().hour();
    // At 14:30 the hour becomes 14 - 2 = 12, so the mark is 12:00, or 18:00 with `after`. A moment
    // exactly on a mark is its own mark both ways.
    QDateTime mark(at.date(), QTime(hour - hour % 6, 0));
    if (after && mark < at) mark = mark.addSecs(kTickSeconds);
    return mark;
}

// The series has no owner yet; fillChart must add it to the chart, which then owns it.
QLineSeries* newSeries(const QString& name, const QPen& pen) {
    auto* s = new QLineSeries;
    s->setName(name);
    s->setPen(pen);
    return s;
}

} // namespace

// Both ends zero stand for no buckets at all. `last` is the start of the last bucket, so one
// bucket's length is added. The span is rounded to the nearest day but not below one: 30 hours
// count as 1 day, and so do 3 hours.
int daysCovered(const history::BusyHours& busy) {
    if (busy.first == 0 && busy.last == 0) return 0;
    const double span = double(busy.last + history::kBucketSeconds - busy.first);
    return std::max(1, int(std::lround(span / kDaySeconds)));
}

QString historyTitle(const history::Picture& picture) {
    const QString title = QStringLiteral("History of %1").arg(cleanName(picture));
    const int days = daysCovered(picture.busy);
    if (picture.server.samples.empty() || days == 0) return title;
    const QString first = localDate(picture.busy.first), last = localDate(picture.busy.last);
    return QStringLiteral("%1: %2 %3, %4")
        .arg(title)
        .arg(days)
        .arg(days == 1 ? "day" : "days")
        .arg(first == last ? first : QStringLiteral("%1 to %2").arg(first, last));
}

// ---- the heat map

TBusyHoursMap::TBusyHoursMap(QWidget* parent) : QWidget(parent) {
    setObjectName("imBusyHours");
    // The rows have a fixed height, so spare height in the layout goes to the chart, while spare
    // width widens the cells.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void TBusyHoursMap::setBusyHours(const history::BusyHours& busy) {
    busy_ = busy;
    update();
}

QSize TBusyHoursMap::sizeHint() const {
    return {kDayLabelW + 24 * 28, kHourLabelH + 7 * kCellH + kLegendH};
}

// Cells are whole pixels wide so that the columns stay equal; what the division leaves over stays
// blank on the right. A width of 820 gives 779 / 24 = 32 pixels a cell and a grid of 768. In a
// widget narrower than 377 pixels the minimum cell width wins and the last columns are cut off.
QRect TBusyHoursMap::gridRect() const {
    const int cellW = std::max(kMinCellW, (width() - kDayLabelW - 1) / 24);
    return {kDayLabelW, kHourLabelH, cellW * 24, kCellH * 7};
}

// Painting and the tooltip both take their cells from here, so the tip matches the cell drawn
// under the mouse.
QRect TBusyHoursMap::cellRect(int day, int hour) const {
    const QRect grid = gridRect();
    const int cellW = grid.width() / 24;
    return {grid.left() + hour * cellW, grid.top() + day * kCellH, cellW, kCellH};
}

// The busiest average among the cells that have samples, or 0 when there are none. It is the dark
// end of the colour scale, so colours compare hours of this server and not one server with
// another.
double TBusyHoursMap::top() const {
    double top = 0;
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h)
            if (busy_.count[d][h] > 0) top = std::max(top, busy_.average[d][h]);
    return top;
}

// The ratio to the top is spread over two straight blends between the three scale colours. An
// average of 15 with a top of 20 gives t = 0.75 and at = 1.5, so k = 1 and f = 0.5: halfway from
// orange to dark red, (202, 73, 49). A top of 0 gives the pale end instead of a division by zero.
QColor TBusyHoursMap::cellColour(double average, double top) {
    const double t = top > 0 ? std::clamp(average / top, 0.0, 1.0) : 0.0;
    const double at = t * 2;
    // At the very top `at` is 2; the cap keeps k + 1 inside the table and lets f reach 1, the pure
    // dark red.
    const int k = std::min(1, int(at));
    const double f = at - k;
    const QColor& a = kScale[k];
    const QColor& b = kScale[k + 1];
    auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor TBusyHoursMap::emptyCellColour() {
    return kNotSeen;
}

void TBusyHoursMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double busiest = top();
    const QRect grid = gridRect();
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(text);
    // One label for three columns, because a single cell can be narrower than its text.
    for (int h = 0; h < 24; h += 3) {
        const QRect c = cellRect(0, h);
        p.drawText(QRect(c.left(), 0, c.width() * 3, kHourLabelH), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
    }
    for (int d = 0; d < 7; ++d) {
        const QRect row = cellRect(d, 0);
        p.setPen(text);
        p.drawText(QRect(0, row.top(), kDayLabelW - 4, kCellH), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(history::kWeekdays[d]));
        // The count decides between colour and grey, not the average: an hour seen with nobody
        // playing is pale, an hour without samples is grey.
        for (int h = 0; h < 24; ++h) {
            const QColor fill =
                busy_.count[d][h] > 0 ? cellColour(busy_.average[d][h], busiest) : kNotSeen;
            // A one-pixel white seam between the cells.
            p.fillRect(cellRect(d, h).adjusted(0, 0, -1, -1), fill);
        }
    }
    // The legend: the scale from none to the busiest cell, and the grey of "not seen".
    const int y = grid.bottom() + 1 + (kLegendH - kLegendBarH) / 2;
    const QFontMetrics fm(font());
    int x = grid.left();
    p.setPen(text);
    const QString low = QStringLiteral("0");
    // A QPoint places the text's baseline, so the letters stand on the lower edge of the bar.
    p.drawText(QPoint(x, y + kLegendBarH), low);
    x += fm.horizontalAdvance(low) + 6;
    // The bar is painted column by column through cellColour, so a change of the scale reaches the
    // legend as well. Dividing by kLegendBarW - 1 makes the last column the exact dark end.
    for (int i = 0; i < kLegendBarW; ++i)
        p.fillRect(x + i, y, 1, kLegendBarH, cellColour(i, kLegendBarW - 1));
    x += kLegendBarW + 6;
    const QString high = QStringLiteral("%1 players on average").arg(busiest, 0, 'f', 1);
    p.drawText(QPoint(x, y + kLegendBarH), high);
    x += fm.horizontalAdvance(high) + 24;
    p.fillRect(x, y, kLegendBarH * 2, kLegendBarH, kNotSeen);
    p.drawText(QPoint(x + kLegendBarH * 2 + 6, y + kLegendBarH), QStringLiteral("not seen"));
}

bool TBusyHoursMap::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    // The cells touch, seams included, so moving between neighbours leaves no spot without a tip.
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 24; ++h) {
            if (!cellRect(d, h).contains(help->pos())) continue;
            const QString when = QStringLiteral("%1 %2:00-%3:00")
                                     .arg(QLatin1String(history::kWeekdays[d]))
                                     .arg(h, 2, 10, QLatin1Char('0'))
                                     .arg(h + 1, 2, 10, QLatin1Char('0'));
            const int n = busy_.count[d][h];
            QToolTip::showText(help->globalPos(),
                               n == 0 ? QStringLiteral("%1: not seen").arg(when)
                                      : QStringLiteral("%1: %2 players on average (%3 %4)")
                                            .arg(when)
                                            .arg(busy_.average[d][h], 0, 'f', 1)
                                            .arg(n)
                                            .arg(n == 1 ? "sample" : "samples"),
                               this);
            return true;
        }
    // Beside the grid, an open tip would still describe the cell the mouse has left.
    QToolTip::hideText();
    e->ignore();
    return true;
}

// ---- the whole picture

THistoryView::THistoryView(QWidget* parent) : QWidget(parent) {
    setObjectName("HistoryView");
    // The picture is written as it is shown: on white, whatever the style.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // Without this a child widget shows its parent's background and the white set above would not
    // be painted.
    setAutoFillBackground(true);

    lTitle = new QLabel(this);
    lTitle->setObjectName("lTitle");
    QFont big = lTitle->font();
    big.setBold(true);
    // The window's font is set in pixels, a plain application's in points.
    if (big.pixelSize() > 0)
        big.setPixelSize(big.pixelSize() * 5 / 4);
    else
        big.setPointSizeF(big.pointSizeF() * 1.25);
    lTitle->setFont(big);
    // The title carries the server's own name; by default a label guesses the format and could
    // read tags in that name as rich text.
    lTitle->setTextFormat(Qt::PlainText);

    // Created without a parent because the QChartView below takes ownership of it.
    chart_ = new QChart;
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(4, 0, 4, 0));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName("chHistory");
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setFrameShape(QFrame::NoFrame);

    lBusy = new QLabel(
        QStringLiteral("Busy hours: average players by weekday and hour, local time"), this);
    lBusy->setObjectName("lBusyHours");
    busyMap_ = new TBusyHoursMap(this);

    lNoHistory = new QLabel(QStringLiteral("No history yet"), this);
    lNoHistory->setObjectName("lNoHistory");
    lNoHistory->setAlignment(Qt::AlignCenter);
    lNoHistory->hide();

    // The chart and the message both stretch, but setPicture shows one and hides the other, and a
    // hidden widget takes no room in the layout.
    auto* box = new QVBoxLayout(this);
    box->addWidget(lTitle);
    box->addWidget(chartView_, 1);
    box->addWidget(lBusy);
    box->addWidget(busyMap_);
    box->addWidget(lNoHistory, 1);
}

QString THistoryView::title() const {
    return lTitle->text();
}

// isHidden() looks at the label's own flag. isVisible() would also be false while the window is
// not shown, as when the view is rendered straight to a file.
bool THistoryView::empty() const {
    return !lNoHistory->isHidden();
}

void THistoryView::setPicture(const history::Picture& picture) {
    lTitle->setText(historyTitle(picture));
    // The samples decide what is shown; the read status changes just the wording of the message.
    const bool none = picture.server.samples.empty();
    lNoHistory->setText(picture.status == history::ReadStatus::CannotOpen
                            ? QStringLiteral("The history cannot be read: %1")
                                  .arg(QString::fromLocal8Bit(picture.error.c_str()))
                            : QStringLiteral("No history yet"));
    lNoHistory->setVisible(none);
    chartView_->setVisible(!none);
    lBusy->setVisible(!none);
    busyMap_->setVisible(!none);
    // Runs without samples too, which clears the lines of the picture before.
    fillChart(picture);
    busyMap_->setBusyHours(picture.busy);
}

// Rebuilds the chart from nothing: the samples are cut into unbroken runs, the axes are sized from
// the highest values found on the way, and then the runs are attached to them.
void THistoryView::fillChart(const history::Picture& picture) {
    // The chart deletes its series itself, but removeAxis gives the axis back to the caller, so it
    // is deleted here.
    chart_->removeAllSeries();
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }
    const int64_t from = picture.now - kChartSeconds;

    QPen playersPen(kPlayersColour, 2);
    QPen maximumPen(kMaximumColour, 1.5, Qt::DashLine);
    QPen pingPen(kPingColour, 1);
    std::vector<QLineSeries*> players, maximum, ping;
    double highest = 0, slowest = 0;
    int64_t lastAt = 0, lastPingAt = 0;
    // The samples must come in rising time order, since a gap is found by comparing each one with
    // the sample kept before it.
    for (const history::Sample& s : picture.server.samples) {
        if (s.bucketStart < from || s.bucketStart > picture.now) continue;
        const qreal x = chartX(s.bucketStart);
        // A silence of exactly 30 minutes is still joined; anything longer starts a new run. Both
        // vectors grow together, so testing `players` covers `maximum` as well.
        if (players.empty() || s.bucketStart - lastAt > kGapSeconds) {
            players.push_back(newSeries(QStringLiteral("Players"), playersPen));
            maximum.push_back(newSeries(QStringLiteral("Maximum"), maximumPen));
        }
        players.back()->append(x, s.players);
        maximum.back()->append(x, s.maximum);
        highest = std::max({highest, double(s.players), double(s.maximum)});
        lastAt = s.bucketStart;
        // Ping keeps its own last time, so its line can break where the players' line goes on, and
        // short stretches without a ping are bridged.
        if (!s.ping) continue;
        if (ping.empty() || s.bucketStart - lastPingAt > kGapSeconds)
            ping.push_back(newSeries(QStringLiteral("Ping"), pingPen));
        ping.back()->append(x, *s.ping);
        slowest = std::max(slowest, double(*s.ping));
        lastPingAt = s.bucketStart;
    }

    // The 48 hours between the local 6-hour marks around them, so that
    // each tick reads as a round hour.
    auto* time = new QDateTimeAxis;
    time->setObjectName("axTime");
    time->setFormat("ddd HH:mm");
    const QDateTime left = sixHourMark(from, false), right = sixHourMark(picture.now, true);
    // One tick more than there are intervals. At 14:30 the axis runs from 12:00 two days before to
    // 18:00 today: 54 hours, 9 intervals, 10 ticks. Rounding absorbs the hour that a clock change
    // adds or takes.
    time->setTickCount(int(std::lround(left.secsTo(right) / double(kTickSeconds))) + 1);
    time->setRange(left, right);
    chart_->addAxis(time, Qt::AlignBottom);
    auto* count = new QValueAxis;
    count->setObjectName("axPlayers");
    count->setTitleText(QStringLiteral("Players"));
    count->setLabelFormat("%d");
    // Five ticks make the four intervals passed to axisTop, so the labels fall on whole numbers,
    // as "%d" needs.
    count->setTickCount(5);
    // Room above the maximum, so that its line stands clear of the frame.
    count->setRange(0, axisTop(highest + 1, 4, 4));
    chart_->addAxis(count, Qt::AlignLeft);
    auto* ms = new QValueAxis;
    ms->setObjectName("axPing");
    ms->setTitleText(QStringLiteral("Ping (ms)"));
    ms->setLabelFormat("%d");
    ms->setTickCount(5);
    // A slowest ping of 90 becomes 99 with the headroom, so steps of 25 and a top of 100. Without
    // any ping the axis ends at 20.
    ms->setRange(0, axisTop(slowest * 1.1, 4, 20));
    ms->setLinePenColor(kPingColour);
    ms->setLabelsColor(kPingColour);
    chart_->addAxis(ms, Qt::AlignRight);

    // A series must be in the chart before it can be attached to an axis, and its legend marker
    // exists from then on. A kind without runs gets no legend entry.
    auto add = [this, time](std::vector<QLineSeries*>& runs, QValueAxis* axis) {
        for (size_t k = 0; k < runs.size(); ++k) {
            QLineSeries* s = runs[k];
            // A sample alone between gaps would draw nothing as a line.
            if (s->count() == 1) s->setPointsVisible(true);
            chart_->addSeries(s);
            s->attachAxis(time);
            s->attachAxis(axis);
            // One entry in the legend for each kind of line.
            if (k > 0)
                for (QLegendMarker* m : chart_->legend()->markers(s))
                    m->setVisible(false);
        }
    };
    add(players, count);
    add(maximum, count);
    add(ping, ms);
}

// ---- the dialog

TfmHistory::TfmHistory(const history::Picture& picture, QWidget* parent) : QDialog(parent) {
    setObjectName("fmHistory");
    view_ = new THistoryView(this);
    view_->setPicture(picture);
    // The title is read back from the view, so it has to follow setPicture.
    setWindowTitle(view_->title());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 8);
    box->addWidget(view_, 1);
    box->addWidget(buttons);
    resize(kHistoryPictureSize.width(), kHistoryPictureSize.height() + 40);
}

// ---- the picture as a file

bool historyPictureKnown(const QString& file) {
    const QString ending = QFileInfo(file).suffix().toLower();
    return ending == "png" || ending == "svg";
}

// Resizes the view and leaves it at the picture's size. `error` is set just when the result is
// false. It runs the event loop, so it belongs in the GUI thread with a QApplication alive.
bool writeHistoryPicture(THistoryView& view, const QString& file, QString& error) {
    // Checked before the file is opened, so a wrong ending neither creates nor empties a file.
    if (!historyPictureKnown(file)) {
        error = QStringLiteral("%1: the file's name must end in .png or .svg").arg(file);
        return false;
    }
    view.resize(kHistoryPictureSize);
    // A view never shown is laid out here; the chart then lays itself out
    // on posted events.
    view.ensurePolished();
    if (view.layout()) view.layout()->activate();
    QApplication::sendPostedEvents();
    // Other pending events of the program run here as well, not just the chart's.
    QApplication::processEvents();

    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("%1: %2").arg(file, out.errorString());
        return false;
    }
    bool written = true;
    if (QFileInfo(file).suffix().toLower() == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(&out);
        svg.setSize(kHistoryPictureSize);
        // The size in pixels as a browser counts them.
        svg.setResolution(96);
        svg.setViewBox(QRect(QPoint(0, 0), kHistoryPictureSize));
        svg.setTitle(view.title());
        QPainter p;
        written = p.begin(&svg);
        if (written) {
            view.render(&p);
            // The generator writes its document when painting ends, so this must come before the
            // flush below.
            p.end();
        }
    } else {
        QImage image(kHistoryPictureSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            view.render(&p);
        }
        written = image.save(&out, "PNG");
    }
    // Flushing here brings out a full disk while it can still be reported. The SVG branch gets no
    // result from its writes, so the file's error state is checked too.
    if (written) written = out.flush() && out.error() == QFileDevice::NoError;
    // The message is built before close(), which clears the device's error. The half-written file
    // is then removed; an older file of that name was already emptied when it was opened.
    if (!written) {
        error = QStringLiteral("%1: %2").arg(file, out.errorString().isEmpty()
                                                       ? QStringLiteral("could not be written")
                                                       : out.errorString());
        out.close();
        out.remove();
        return false;
    }
    return true;
}

} // namespace bexil
