#pragma once
// One server's history drawn: its last 48 hours as a chart of players, their
// maximum and the ping, and its busy hours as a 7 x 24 heat map. The window's
// dialog shows this widget; --plot writes the same widget to a file.
#include "history/picture.h"

#include <QDialog>
#include <QWidget>

#include <string>

class QChart;
class QChartView;
class QLabel;

namespace bexil {

constexpr int64_t kChartSeconds = 48 * 3600;
// The picture --plot writes, and the dialog's first size around it.
constexpr QSize kHistoryPictureSize(820, 600);

// "History of NAME: 7 days, 19 Dec to 26 Dec"; the name without colour codes.
QString historyTitle(const history::Picture& picture);
// The days the busy hours cover, counted from the first bucket to the end of the last.
int daysCovered(const history::BusyHours& busy);

// The heat map: weekdays down (Monday first), hours across, darker for more
// players on average; cells nothing was seen in stay grey.
class TBusyHoursMap : public QWidget {
    Q_OBJECT
  public:
    explicit TBusyHoursMap(QWidget* parent = nullptr);
    void setBusyHours(const history::BusyHours& busy);
    // Where the cell of a weekday (0 = Monday) and hour lies in the widget.
    QRect cellRect(int day, int hour) const;
    // The fill of a cell with this average when the busiest cell has `top`.
    static QColor cellColour(double average, double top);
    static QColor emptyCellColour();
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override; // the tooltip of the cell under the mouse

  private:
    QRect gridRect() const;
    double top() const;

    history::BusyHours busy_;
};

class THistoryView : public QWidget {
    Q_OBJECT
  public:
    explicit THistoryView(QWidget* parent = nullptr);
    void setPicture(const history::Picture& picture);

    QChart* chart() const { return chart_; }
    TBusyHoursMap* busyMap() const { return busyMap_; }
    QString title() const;
    // True when the server has no samples (or they could not be read): one
    // line in place of the drawing.
    bool empty() const;

  private:
    void fillChart(const history::Picture& picture);

    QLabel* lTitle = nullptr;
    QLabel* lNoHistory = nullptr;
    QLabel* lBusy = nullptr;
    QChartView* chartView_ = nullptr;
    QChart* chart_ = nullptr;
    TBusyHoursMap* busyMap_ = nullptr;
};

// The window's dialog around the view, with a Close button.
class TfmHistory : public QDialog {
    Q_OBJECT
  public:
    explicit TfmHistory(const history::Picture& picture, QWidget* parent = nullptr);
    THistoryView* view() const { return view_; }

  private:
    THistoryView* view_ = nullptr;
};

// Writes the view at kHistoryPictureSize as PNG or SVG by the file's ending;
// false with the reason otherwise.
bool writeHistoryPicture(THistoryView& view, const QString& file, QString& error);
// Whether the file's ending names a picture writeHistoryPicture can write.
bool historyPictureKnown(const QString& file);

} // namespace bexil
