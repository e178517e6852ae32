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
    // The list has always been drawn without smoothing, pixel for pixel.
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

void QImageCanvas::drawChar(int x, int y, uint8_t ch, Rgb colour, Rgb background) {
    QPainter& p = painter();
    const QRect cell(x, y, charWidth(ch), metrics_.height());
    p.fillRect(cell, toQColor(background));
    p.setPen(toQColor(colour));
    p.drawText(QPoint(x, y + metrics_.ascent()), glyphs_[ch]);
    p.setPen(Qt::NoPen);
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
