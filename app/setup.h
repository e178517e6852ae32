#pragma once
#include <QDialog>

class QPushButton;
class QWidget;

namespace bexil {

// The Setup dialog, created once at program start and shown modally from the
// toolbar. For now it holds only its bottom panel with the OK button.
class TfmSetup : public QDialog {
    Q_OBJECT
  public:
    explicit TfmSetup(QWidget* parent = nullptr);
    QPushButton* okButton() const { return bbOK; }

  private:
    QWidget* Panel1 = nullptr;
    QPushButton* bbOK = nullptr;
};

} // namespace bexil
