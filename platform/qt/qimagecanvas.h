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
// The core draws in the window's pixels; the bitmap holds the screen's, at
// its device pixel ratio, with the font drawn at that size.
class QImageCanvas : public Canvas {
  public:
    QImageCanvas(int width, int height, qreal ratio = 1);
    ~QImageCanvas() override;

    int width() const override { return width_; }
    int height() const override { return height_; }
    void fillRect(int left, int top, int right, int bottom, Rgb colour) override;
    void drawChar(int x, int y, uint8_t ch, Rgb colour, Rgb background) override;
    int charWidth(uint8_t ch) const override;
    void present() override;

    // The bitmap in the screen's pixels: the size times the ratio.
    const QImage& image();
    qreal ratio() const { return ratio_; }
    // What was drawn stays at its place; new room is white.
    void resize(int width, int height);
    // What was drawn is scaled until the next drawing.
    void setRatio(qreal ratio);
    void setFont(const QFont& font);
    const QFont& font() const { return font_; }
    int fontHeight() const { return metrics_.height(); }

    // Called after present(): the window repaints the list.
    std::function<void()> onPresent;

  private:
    struct Glyph {
        QImage image;
        int top; // in window pixels from the text's top; negative for marks above the ascent
    };
    QPainter& painter();
    const Glyph& glyph(uint8_t ch, Rgb colour, Rgb background);
    void endPainting();
    int px(int v) const;
    void remake(int width, int height, qreal ratio);

    int width_, height_;
    qreal ratio_;
    QImage image_;
    QFont font_;
    QFontMetrics metrics_;
    QPainter painter_;
    std::array<QString, 256> glyphs_;
    mutable std::array<int, 256> widths_{};
    std::unordered_map<uint64_t, Glyph> glyphCache_;
};

} // namespace bexil
