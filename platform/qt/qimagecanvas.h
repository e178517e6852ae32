#pragma once
#include "platform/canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <array>
#include <functional>
#include <unordered_map>

namespace bexil {

// The list bitmap. One painter stays open through a redraw and is closed when
// the drawing is presented, so the window always shows a finished bitmap.
class QImageCanvas : public Canvas {
  public:
    QImageCanvas(int width, int height);
    ~QImageCanvas() override;

    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    void fillRect(int left, int top, int right, int bottom, Rgb colour) override;
    void drawChar(int x, int y, uint8_t ch, Rgb colour, Rgb background) override;
    int charWidth(uint8_t ch) const override;
    void present() override;

    const QImage& image();
    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    int fontHeight() const { return metrics_.height(); }

    // Called after present(): the window repaints the list.
    std::function<void()> onPresent;

  private:
    QPainter& painter();
    const QImage& glyph(uint8_t ch, Rgb colour, Rgb background);
    std::unordered_map<uint64_t, QImage> glyphCache_;
    void endPainting();

    QImage image_;
    QFont font_;
    QFontMetrics metrics_;
    QPainter painter_;
    std::array<QString, 256> glyphs_;
    mutable std::array<int, 256> widths_{};
};

} // namespace bexil
