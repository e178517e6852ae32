#pragma once
#include "history/picture.h"

#include <string>

namespace bexil {

// What the core asks of the main window's controls. Texts are Windows-1251
// bytes; the window converts them at its edge.
class MainWindowPort {
  public:
    virtual ~MainWindowPort() = default;

    virtual void setCaption(const std::string& text) = 0;
    virtual void setStatusPanel(int panel, const std::string& text) = 0;

    // The address box inside the status bar.
    virtual void createIPMemo() = 0;
    virtual void destroyIPMemo() = 0;
    virtual void setIPMemoText(const std::string& text) = 0;
    virtual void setIPMemoVisible(bool visible) = 0;
    virtual bool ipMemoVisible() const = 0;

    // Toolbar: the separator and the five picture buttons (1 Fight .. 5 About).
    virtual void paintBevel() = 0;
    virtual void drawButtonImage(int button, int imageIndex) = 0;
    virtual void repaintButtons() = 0;

    // List header: section widths (set from the settings; a drag reports its
    // width to the core) and the two arrow images.
    virtual void setSectionWidth(int section, int width) = 0;
    virtual void createArrows() = 0;
    virtual void placeArrows(int ascX, int descX) = 0;

    // Sets the scroll bar without running its change handler.
    virtual void setScrollBar(bool enabled, int maximum, int position) = 0;

    // Ticks or clears "Show message"; a change runs its click handler.
    virtual void setShowMessageChecked(bool checked) = 0;

    // Tray: show (restore, make visible, bring to front) and hide the window.
    virtual void showMainWindow() = 0;
    virtual void hideMainWindow() = 0;
    // Whether the window is on the screen (neither hidden nor minimised).
    virtual bool mainWindowShown() const = 0;

    // Opens Setup (once the running event is done) on its "Fight" page
    // with the focus in the game's path.
    virtual void openSetupAtGamePath() = 0;

    // The list bitmap has been redrawn.
    virtual void listChanged() = 0;

    // The strip at the bottom of the list area: hidden, or showing the
    // search field (open or not) and the count of rows shown.
    struct FindStrip {
        bool visible = false;
        bool searchOpen = false;
        std::string count; // "N of M shown"
        bool operator==(const FindStrip&) const = default;
    };
    virtual void setFindStrip(const FindStrip& strip) = 0;

    // A server's history in a dialog of its own.
    virtual void showHistory(const history::Picture& picture) = 0;
};

} // namespace bexil
