#include "platform/qt/qtdialogs.h"

#include "platform/qt/cp1251.h"

#include <QApplication>
#include <QMessageBox>

namespace bexil {

namespace {
// A flood of errors folds into one box; beyond this many only the count grows,
// so the box stays readable.
constexpr int kReportLinesShown = 20;
constexpr int kRefreshMs = 100;
} // namespace

// Over a modal dialog that stays on top (Setup), a box owned by the main
// window would open beneath it, out of sight, and block it.
QWidget* QtDialogs::owner() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return parent_.data();
}

QtDialogs::QtDialogs(QString appTitle) : title_(std::move(appTitle)) {
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    QObject::connect(&refresh_, &QTimer::timeout, [this] {
        if (report_) report_->setText(reportBody());
    });
}

void QtDialogs::messageBox(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, fromCp1251(caption), fromCp1251(text), QMessageBox::Ok,
                    owner());
    box.exec();
}

void QtDialogs::reportError(const std::string& text) {
    const QString line = fromCp1251(text);
    if (report_) {
        appendToReport(line);
        return;
    }
    reportText_ = line;
    reportCount_ = 1;
    reportShown_ = 1;
    QMessageBox box(QMessageBox::Critical, title_, reportText_, QMessageBox::Ok, owner());
    report_ = &box;
    box.exec();
    report_ = nullptr;
    refresh_.stop();
    reportCount_ = 0;
}

void QtDialogs::appendToReport(const QString& text) {
    ++reportCount_;
    if (reportShown_ < kReportLinesShown) {
        reportText_ += QLatin1Char('\n') + text;
        ++reportShown_;
    }
    if (!refresh_.isActive()) refresh_.start();
}

QString QtDialogs::reportBody() const {
    const int more = reportCount_ - reportShown_;
    if (more == 0) return reportText_;
    return reportText_ + QStringLiteral("\n... and %1 more").arg(more);
}

} // namespace bexil
