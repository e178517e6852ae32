#pragma once
// The drawn list: the rows of the model on the list area's canvas, with the
// scroll position and the column edges it was laid out with.
#include "platform/canvas.h"
#include "serverlist/model.h"
#include "settings/settings.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace bexil {

constexpr int kRowHeight = 20;
// The list area at the window's default size; a larger window gives the
// host-name column the extra width and shows more rows.
constexpr int kListWidth = 482, kListHeight = 128;

class ServerView {
  public:
    ServerView(const ServerList& list, const Settings& settings, Canvas& canvas);

    int ScrollTop = 0;
    bool scrollEnabled = false;
    int scrollMax = 3;
    // Set by an empty list: the next non-empty one is announced.
    bool NotifyArmed = false;

    // Takes the column edges from the settings' widths for the next drawing;
    // the host name's column takes what the area has beyond its default width.
    void layoutColumns();
    int left(int column) const { return lefts_[size_t(column)]; }
    int hostStretch() const;
    // Scroll bar state for n rows; true when the bar is needed.
    bool layoutScroll(int n);
    // Moves ScrollTop the least that shows the row whole.
    void scrollIntoView(int row);
    // Rows shown whole at the area's height (six at the default), one fewer
    // while the strip at the bottom covers the last. The page keys move by as many.
    int fullRows() const;
    void setStripShown(bool shown) { stripShown_ = shown; }
    // Every text in this one colour (a list kept from a master that is gone).
    std::optional<Rgb> greyed;
    // Rows of these addresses get a mark in the host name's left margin.
    std::function<bool(const std::string& ip)> marked;

    // The rows wait to be drawn until render().
    void markDirty() { dirty_ = true; }
    // Another picture stands in for the rows; nothing is owed.
    void markClean() { dirty_ = false; }
    bool dirty() const { return dirty_; }
    // Draws the rows (or "No servers") and presents the canvas.
    void render();
    void ServsClear();
    void ServsCell(int left, int p);
    // A text on top of the list as it stands; a pending drawing goes first.
    void ServsTextOut(int x, int y, const std::string& text, bool selected);
    // Where the two sort arrows go for the model's marks (parked off the
    // header when no column has that mark).
    std::pair<int, int> arrowPositions() const;

  private:
    void drawRows();
    void drawMark(int leftX, int top, bool selected);
    // More rows than this need the scroll bar.
    int scrollRows() const;

    const ServerList& list_;
    const Settings& settings_;
    Canvas& canvas_;
    std::array<int, kColumns> lefts_{};
    bool dirty_ = false;
    bool stripShown_ = false;
};

} // namespace bexil
