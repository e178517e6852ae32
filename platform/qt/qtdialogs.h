#pragma once
#include "platform/dialogs.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <QMessageBox>

namespace bexil {

class QtDialogs : public Dialogs {
  public:
    // The error report's caption is the application title.
    explicit QtDialogs(QString appTitle);
    void messageBox(const std::string& text, const std::string& caption) override;
    void reportError(const std::string& text) override;

    // The window the boxes are centred on; none centres them on the screen.
    void setParentWidget(QWidget* parent) { parent_ = parent; }
    // The open error report, if any (tests close it through this).
    QMessageBox* openReport() const { return report_; }
    // How many errors the open report holds.
    int reportCount() const { return reportCount_; }

  private:
    QWidget* owner() const;
    void appendToReport(const QString& text);
    QString reportBody() const;

    QString title_;
    QPointer<QWidget> parent_;
    QPointer<QMessageBox> report_;
    QString reportText_;
    int reportCount_ = 0;
    int reportShown_ = 0;
    // A flood changes the box's text at most this often; relaying out the box
    // for every error would freeze the window.
    QTimer refresh_;
};

} // namespace bexil
