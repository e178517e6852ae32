#pragma once
// The Setup dialog, created once at program start and shown modally from the
// toolbar. Its controls forward every change to the core, which runs the
// handlers, and show the state the core holds for them.
#include "hub/setup.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace bexil {

class Scanner;
class TSpinEdit;

class TfmSetup : public QDialog {
    Q_OBJECT
  public:
    // Fills the controls from the core's settings (the dialog's FormCreate).
    explicit TfmSetup(Scanner& core, QWidget* parent = nullptr);
    // Runs after every handler: the program lets the queue go idle through
    // it, so the list redrawn by a filter box gets shown.
    void setAfterEvent(std::function<void()> f) { afterEvent_ = std::move(f); }
    QPushButton* okButton() const { return bbOK; }
    // The "Fight" page in front and the focus in the game's path, now or
    // when the dialog next shows.
    void showGamePath();
    // What a Browse button asks for, starting from the field's text; an
    // empty answer changes nothing. The native dialogs unless a test sets it.
    enum class BrowseFor { Game, LogsFolder };
    std::function<QString(BrowseFor what, const QString& current)> chooser;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void run(const std::function<void(Scanner&)>& handler);
    // The controls as the core holds them, without running their handlers.
    void showForm();
    void bbOKClick();
    QWidget* addPage(const char* name, const char* caption);
    void addEdit(QWidget* page, SetupField field, const char* name, QRect rect);
    void addBrowse(QWidget* page, const char* name, QRect rect, SetupField field, BrowseFor what);
    QString choose(BrowseFor what, const QString& current);
    QCheckBox* addBox(QWidget* parent, SetupBox box, const char* name, const char* caption,
                      QRect rect);
    void createFight();
    void createFilter();
    void createOther();
    void createChat();
    void createPanel();

    Scanner& core_;
    std::function<void()> afterEvent_;
    QTabWidget* pcSetup = nullptr;
    QWidget* tsFight = nullptr;
    QWidget* tsFilter = nullptr;
    QWidget* tsRefresh = nullptr;
    QWidget* TabSheet1 = nullptr;
    QGroupBox* gbFilter = nullptr;
    TSpinEdit* seAref = nullptr;
    std::array<QLineEdit*, kSetupFields> edits_{};
    std::array<QCheckBox*, kSetupBoxes> boxes_{};
    QWidget* Panel1 = nullptr;
    QPushButton* bbOK = nullptr;
    bool focusPathOnShow_ = false;
};

} // namespace bexil
