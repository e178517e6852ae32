#include "platform/qt/qimagecanvas.h"

#include "platform/qt/cp1251.h"
#include "platform/qt/fonts.h"

#include <cmath>

namespace bexil {

namespace {
constexpr int kUnmeasured = -1;

QColor toQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QImage blank(int width, int height, qreal ratio) {
    QImage img(std::max(1, int(std::lround(width * ratio))),
               std::max(1, int(std::lround(height * ratio))), QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}
} // namespace

QImageCanvas::QImageCanvas(int width, int height, qreal ratio)
    : width_(width), height_(height), ratio_(ratio), image_(blank(width, height, ratio)),
      metrics_(QFont()) {
    for (int c = 0; c < 256; ++c)
        glyphs_[size_t(c)] = fromCp1251(std::string(1, char(c)));
    setFont(tahomaFont(kPx8pt, true));
}

QImageCanvas::~QImageCanvas() {
    endPainting();
}

void QImageCanvas::setFont(const QFont& font) {
    endPainting();
    font_ = font;
    // At the window's own size without smoothing: the small bold letters stay
    // sharp, pixel for pixel. Scaled, smoothing makes them as crisp as the chat's.
    font_.setStyleStrategy(ratio_ == 1 ? QFont::NoAntialias : QFont::PreferAntialias);
    metrics_ = QFontMetrics(font_);
    widths_.fill(kUnmeasured);
    glyphCache_.clear();
}

void QImageCanvas::remake(int width, int height, qreal ratio) {
    endPainting();
    QImage old = std::move(image_);
    const qreal oldRatio = ratio_;
    width_ = width;
    height_ = height;
    ratio_ = ratio;
    image_ = blank(width, height, ratio);
    QPainter p(&image_);
    if (ratio != oldRatio) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, old.width() * ratio / oldRatio, old.height() * ratio / oldRatio),
                    old);
    } else {
        p.drawImage(0, 0, old);
    }
}

void QImageCanvas::resize(int width, int height) {
    if (width == width_ && height == height_) return;
    remake(width, height, ratio_);
}

void QImageCanvas::setRatio(qreal ratio) {
    if (ratio <= 0 || ratio == ratio_) return;
    remake(width_, height_, ratio);
    setFont(font_);
}

int QImageCanvas::px(int v) const {
    return ratio_ == 1 ? v : int(std::lround(v * ratio_));
}

QPainter& QImageCanvas::painter() {
    if (!painter_.isActive()) {
        painter_.begin(&image_);
        painter_.setPen(Qt::NoPen);
    }
    return painter_;
}

void QImageCanvas::endPainting() {
    if (painter_.isActive()) painter_.end();
}

void QImageCanvas::fillRect(int left, int top, int right, int bottom, Rgb colour) {
    if (right <= left || bottom <= top) return;
    const QRect r(QPoint(px(left), px(top)), QPoint(px(right) - 1, px(bottom) - 1));
    painter().fillRect(r, toQColor(colour));
}

// Shaping one character costs far more than copying its pixels, and the list
// uses a handful of colours: each character is drawn once per colour pair.
// The image is as tall as the font, and taller where the letter's marks
// reach above the ascent or below the descent (Ё, Й), so they are not cut.
const QImageCanvas::Glyph& QImageCanvas::glyph(uint8_t ch, Rgb colour, Rgb background) {
    const uint64_t key = uint64_t(ch) | uint64_t(colour.r) << 8 | uint64_t(colour.g) << 16 |
                         uint64_t(colour.b) << 24 | uint64_t(background.r) << 32 |
                         uint64_t(background.g) << 40 | uint64_t(background.b) << 48;
    auto it = glyphCache_.find(key);
    if (it != glyphCache_.end()) return it->second;
    const QRect box = metrics_.boundingRect(glyphs_[ch].at(0));
    // Scaled drawing may reach a little further than the window's pixels say.
    const int slack = ratio_ == 1 ? 0 : 1;
    const int top = std::min(0, metrics_.ascent() + box.top() - slack);
    const int bottom = std::max(metrics_.height(), metrics_.ascent() + box.bottom() + 1 + slack);
    const int w = std::max(charWidth(ch), 1);
    QImage img(ratio_ == 1 ? w : int(std::ceil(w * ratio_)) + 1,
               int(std::ceil((bottom - top) * ratio_)), QImage::Format_RGB32);
    img.fill(toQColor(background));
    {
        QPainter p(&img);
        if (ratio_ != 1) p.scale(ratio_, ratio_);
        p.setFont(font_);
        p.setPen(toQColor(colour));
        p.drawText(QPoint(0, metrics_.ascent() - top), glyphs_[ch]);
    }
    return glyphCache_.emplace(key, Glyph{std::move(img), top}).first->second;
}

void QImageCanvas::drawChar(int x, int y, uint8_t ch, Rgb colour, Rgb background) {
    const Glyph& g = glyph(ch, colour, background);
    painter().drawImage(QPoint(px(x), px(y + g.top)), g.image);
}

int QImageCanvas::charWidth(uint8_t ch) const {
    int& w = widths_[ch];
    if (w == kUnmeasured) w = metrics_.horizontalAdvance(glyphs_[ch]);
    return w;
}

void QImageCanvas::present() {
    endPainting();
    if (onPresent) onPresent();
}

const QImage& QImageCanvas::image() {
    endPainting();
    return image_;
}

} // namespace bexil
