#include "platform/qt/qimagecanvas.h"

#include "platform/qt/cp1251.h"
#include "platform/qt/fonts.h"

namespace bexil {

namespace {
constexpr int kUnmeasured = -1;

QColor toQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}
} // namespace

QImageCanvas::QImageCanvas(int width, int height)
    : image_(width, height, QImage::Format_RGB32), metrics_(QFont()) {
    image_.fill(Qt::white);
    for (int c = 0; c < 256; ++c)
        glyphs_[size_t(c)] = fromCp1251(std::string(1, char(c)));
    QFont f = tahomaFont(kPx8pt, true);
    // Without smoothing: the small bold letters stay sharp, pixel for pixel.
    f.setStyleStrategy(QFont::NoAntialias);
    setFont(f);
}

QImageCanvas::~QImageCanvas() {
    endPainting();
}

void QImageCanvas::setFont(const QFont& font) {
    endPainting();
    font_ = font;
    metrics_ = QFontMetrics(font_);
    widths_.fill(kUnmeasured);
    glyphCache_.clear();
}

QPainter& QImageCanvas::painter() {
    if (!painter_.isActive()) {
        painter_.begin(&image_);
        painter_.setFont(font_);
        painter_.setPen(Qt::NoPen);
    }
    return painter_;
}

void QImageCanvas::endPainting() {
    if (painter_.isActive()) painter_.end();
}

void QImageCanvas::fillRect(int left, int top, int right, int bottom, Rgb colour) {
    if (right <= left || bottom <= top) return;
    painter().fillRect(QRect(left, top, right - left, bottom - top), toQColor(colour));
}

// Shaping one character costs far more than copying its pixels, and the list
// uses a handful of colours: each character is drawn once per colour pair.
const QImage& QImageCanvas::glyph(uint8_t ch, Rgb colour, Rgb background) {
    const uint64_t key = uint64_t(ch) | uint64_t(colour.r) << 8 | uint64_t(colour.g) << 16 |
                         uint64_t(colour.b) << 24 | uint64_t(background.r) << 32 |
                         uint64_t(background.g) << 40 | uint64_t(background.b) << 48;
    auto it = glyphCache_.find(key);
    if (it != glyphCache_.end()) return it->second;
    QImage img(std::max(charWidth(ch), 1), metrics_.height(), QImage::Format_RGB32);
    img.fill(toQColor(background));
    {
        QPainter p(&img);
        p.setFont(font_);
        p.setPen(toQColor(colour));
        p.drawText(QPoint(0, metrics_.ascent()), glyphs_[ch]);
    }
    return glyphCache_.emplace(key, std::move(img)).first->second;
}

void QImageCanvas::drawChar(int x, int y, uint8_t ch, Rgb colour, Rgb background) {
    const QImage& g = glyph(ch, colour, background);
    painter().drawImage(QPoint(x, y), g);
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
