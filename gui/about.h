#pragma once
#include <QDialog>

class QLabel;

namespace bexil {

class Desktop;

// The About box: borderless, the picture on top, credits below, two links.
// A click anywhere but on a link closes it.
class TfmAbout : public QDialog {
    Q_OBJECT
  public:
    TfmAbout(Desktop& desktop, QWidget* parent = nullptr);

    static const char* webAddress();
    static const char* mailAddress();

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Only a click closes it (with OK); Escape does nothing.
    void reject() override {}

  private:
    QLabel* addLabel(const char* name, QRect place, const QString& text, QColor colour);

    Desktop& desktop_;
    QLabel* webLink_ = nullptr;
    QLabel* mailLink_ = nullptr;
};

} // namespace bexil
