#pragma once
#include <QHeaderView>

#include <functional>
#include <vector>

class QStandardItemModel;

namespace bexil {

// The list header: fixed sections the user may click and resize, each not
// below its own minimum width.
class THeaderControl : public QHeaderView {
  public:
    struct Section {
        QString caption;
        int width, minWidth;
    };
    THeaderControl(const std::vector<Section>& sections, QWidget* parent);

    // The widths as the user set them, without the stretch.
    int sectionWidth(int section) const;
    // A width set from code runs no resize handler.
    void setSectionWidth(int section, int width);
    // What the first section shows beyond its width: the window's extra width.
    void setStretch(int extra);
    int stretch() const { return stretch_; }

    std::function<void(int section)> onSectionClick;
    std::function<void(int section)> onSectionResize;

  private:
    void resized(int section, int oldSize, int newSize);

    QStandardItemModel* model_;
    std::vector<int> minWidths_;
    bool fromCode_ = false;
    int stretch_ = 0;
};

} // namespace bexil
