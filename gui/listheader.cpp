/*
 * A list header whose sections have their own minimum widths and whose first section can be drawn
 * wider than its set width. Its size on screen is that width plus stretch_; sectionWidth and
 * setSectionWidth take the stretch off and put it on, so callers do not see it. While fromCode_ is
 * set, resized ignores the change, which leaves onSectionResize to the user's drags.
 */
#include "gui/listheader.h"

#include <QStandardItemModel>

#include <algorithm>

namespace bexil {

THeaderControl::THeaderControl(const std::vector<Section>& sections, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent),
      model_(new QStandardItemModel(0, int(sections.size()), this)) {
    // QHeaderView has one minimum for the whole header, so it gets the smallest; resized enforces
    // the larger ones.
    int smallest = sections.empty() ? 0 : sections.front().minWidth;
    for (size_t i = 0; i < sections.size(); ++i) {
        model_->setHeaderData(int(i), Qt::Horizontal, sections[i].caption);
        minWidths_.push_back(sections[i].minWidth);
        smallest = std::min(smallest, sections[i].minWidth);
    }
    setModel(model_);
    setMinimumSectionSize(smallest);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setCascadingSectionResizes(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFocusPolicy(Qt::NoFocus);
    fromCode_ = true;
    for (size_t i = 0; i < sections.size(); ++i)
        resizeSection(int(i), sections[i].width);
    fromCode_ = false;
    connect(this, &QHeaderView::sectionResized, this, &THeaderControl::resized);
    connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
        if (onSectionClick) onSectionClick(section);
    });
}

int THeaderControl::sectionWidth(int section) const {
    return sectionSize(section) - (section == 0 ? stretch_ : 0);
}

void THeaderControl::setSectionWidth(int section, int width) {
    fromCode_ = true;
    resizeSection(section, width + (section == 0 ? stretch_ : 0));
    fromCode_ = false;
}

void THeaderControl::setStretch(int extra) {
    if (extra == stretch_) return;
    // Read before stretch_ changes: a width of 200 with the stretch going from 0 to 100 is then
    // drawn at 300 and still reported as 200.
    const int width = sectionWidth(0);
    stretch_ = extra;
    setSectionWidth(0, width);
}

void THeaderControl::resized(int section, int, int newSize) {
    if (fromCode_) return;
    const int minimum = minWidths_[size_t(section)] + (section == 0 ? stretch_ : 0);
    if (newSize < minimum) {
        // The signal comes again for the corrected width.
        resizeSection(section, minimum);
        return;
    }
    if (onSectionResize) onSectionResize(section);
}

} // namespace bexil
