#pragma once
// The main window: its controls at their places, every event forwarded to the
// core, and what the core asks of the window shown on the controls.
#include "chat/chatarea.h"
#include "hub/window.h"

#include <QIcon>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSystemTrayIcon;
class QTreeWidget;

namespace bexil {

class QImageCanvas;
class Scanner;
class TfmAbout;
class TfmSetup;
class THeaderControl;
class TIPMemo;
class TPanel;
class TPicture;
class TStatusBar;

class TfmBScanner : public QWidget, public MainWindowPort, public ChatArea {
    Q_OBJECT
  public:
    explicit TfmBScanner(QImageCanvas& canvas, QWidget* parent = nullptr);
    ~TfmBScanner() override;

    void setCore(Scanner* core) { core_ = core; }
    // Runs after every handler of the window: the program lets the queue go
    // idle through it, so what the handler deferred gets drawn.
    void setAfterEvent(std::function<void()> f) { afterEvent_ = std::move(f); }
    void setDialogs(TfmSetup* setup, TfmAbout* about);
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // MainWindowPort
    void setCaption(const std::string& text) override;
    void setStatusPanel(int panel, const std::string& text) override;
    void createIPMemo() override;
    void destroyIPMemo() override;
    void setIPMemoText(const std::string& text) override;
    void setIPMemoVisible(bool visible) override;
    bool ipMemoVisible() const override;
    void paintBevel() override;
    void drawButtonImage(int button, int imageIndex) override;
    void repaintButtons() override;
    int sectionWidth(int section) const;
    void setSectionWidth(int section, int width) override;
    void createArrows() override;
    void placeArrows(int ascX, int descX) override;
    void setScrollBar(bool enabled, int maximum, int position) override;
    void setShowMessageChecked(bool checked) override;
    void showMainWindow() override;
    void hideMainWindow() override;
    bool mainWindowShown() const override;
    void listChanged() override;
    void openSetupAtGamePath() override;
    void setFindStrip(const FindStrip& strip) override;
    void showHistory(const history::Picture& picture) override;

    // ChatArea
    void appendLine(const std::string& line) override;
    void setUsers(const std::vector<ChatUser>& users) override;
    void setReconnectVisible(bool visible) override;
    void setInputReadOnly(bool readOnly) override;
    std::string inputText() const override;
    void clearInput() override;
    std::string nickText() const override;
    // Where the chat's nick comes from: the Setup dialog's nick field.
    void setNickField(std::function<std::string()> field) { nickField_ = std::move(field); }

    TIPMemo* ipMemo() const { return IPMemo; }
    // The size and the maximised state from the settings, before the first show.
    void restorePlacement();
    // Into the settings, which the close saves.
    void savePlacement();

  signals:
    // The close was allowed: the program ends.
    void closed();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // Every handler that reaches the core goes through its guard.
    void run(const std::function<void(Scanner&)>& handler);
    void formKeyDown(const QKeyEvent& e);
    // The list's own keys; true when the key was one of them.
    bool listKey(const QKeyEvent& e);
    // Places the controls for the window's size: the list and the chat take
    // the extra height, the host name's column the extra width.
    void layoutControls();
    // The list bitmap follows the screen's device pixel ratio.
    void syncRatio();
    void createToolbar();
    void createList();
    void createChat();
    void createStatusBar();
    void createTray();
    void showPopupMenu(const QPoint& globalPos);
    void createFindStrip();
    void createQuickFilterItems();
    // A letter or digit typed while the list has the keyboard goes to the search.
    bool searchKey(const QKeyEvent& e);
    // What the search field does with a key before the field sees it; true
    // when the key was taken.
    bool findFieldKey(const QKeyEvent& e);
    void endSearch();
    // Hides the field, emptied, and gives the keyboard back to the list.
    void closeFindField();

    QImageCanvas& canvas_;
    Scanner* core_ = nullptr;
    std::function<void()> afterEvent_;
    std::function<std::string()> nickField_;
    TfmSetup* setup_ = nullptr;
    TfmAbout* about_ = nullptr;
    QImage toolbarImages_;
    QImage arrowImages_;
    QIcon userIcons_[kHostIcon + 1];

    TPanel* pMenu = nullptr;
    std::array<TPicture*, 5> buttons_{};
    TPicture* imBevel = nullptr;
    THeaderControl* hcTopServs = nullptr;
    QLabel* imSortDesc = nullptr;
    QLabel* imSortAsc = nullptr;
    TPicture* imServs = nullptr;
    QScrollBar* sbScroll = nullptr;
    QTreeWidget* UserListView = nullptr;
    QPlainTextEdit* ChatMemo = nullptr;
    QLineEdit* TextEdit = nullptr;
    QPushButton* bRecon = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    TStatusBar* sbStatus = nullptr;
    TIPMemo* IPMemo = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* pbWatch = nullptr;
    QAction* pbFavourite = nullptr;
    QAction* pbPingLimit = nullptr;
    QAction* pbFavouritesFirst = nullptr;
    QAction* pbHistory = nullptr;
    // The items about the selected server, enabled only with one.
    std::vector<QAction*> serverItems_;
    // The quick filters' items; each one's data is the filter it switches.
    std::vector<QAction*> quickFilterItems_;
    // The strip over the bottom row of the list: the search field and the count.
    QWidget* pFind = nullptr;
    QLineEdit* edFind = nullptr;
    QLabel* lFindCount = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    bool painting_ = false;
    QTimer frameTimer_;
    std::string caption_;
    static constexpr int kFrameMs = 16;
    std::map<const QWidget*, QRect> defaultPlaces_;
    QSize normalSize_; // the size when not maximised; the default size at first
    bool screenHooked_ = false;

  public:
    // Runs after the list picture was drawn for the screen (timings).
    std::function<void()> afterListPaint;

  private:
};

} // namespace bexil
