#include "gui/controls.h"

#include <QWheelEvent>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtGlobal>
#include <qdrawutil.h>

#include <algorithm>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResources() {
    Q_INIT_RESOURCE(resources);
}

namespace bexil {

void initAppResources() {
    static const bool done = [] {
        registerResources();
        return true;
    }();
    (void)done;
}

QImage loadAppImage(const char* resource) {
    initAppResources();
    QImage image(resource);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

namespace {
// Panel texts start this far inside the panel's bevel.
constexpr int kPanelTextIndent = 3;
// Gap between neighbouring panels and above them, as the common control leaves it.
constexpr int kPanelGap = 2;
constexpr int kDecimalBase = 10;
} // namespace

TPanel::TPanel(QColor colour, QWidget* parent) : QWidget(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
    setAutoFillBackground(true);
    setMouseTracking(true);
}

void TPanel::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (onMouseMove) onMouseMove(pos.x(), pos.y());
}

TPicture::TPicture(QSize size, QColor background, QWidget* parent)
    : QWidget(parent), bitmap_(size, QImage::Format_RGB32) {
    bitmap_.fill(background);
    resize(size);
    setMouseTracking(true);
}

void TPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!source || sourceRatio == 1) {
        p.drawImage(0, 0, source ? source() : bitmap_);
        return;
    }
    const QImage& img = source();
    p.drawImage(QRectF(0, 0, img.width() / sourceRatio, img.height() / sourceRatio), img);
}

void TPicture::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (onMouseMove) onMouseMove(pos.x(), pos.y());
}

void TPicture::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) pressed_ = true;
    pressModifiers_ = e->modifiers();
    if (onMouseDown) onMouseDown(e->button(), pos.x(), pos.y(), e->globalPosition().toPoint());
}

// A click is a left press and release over the control.
void TPicture::mouseReleaseEvent(QMouseEvent* e) {
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton) pressed_ = false;
    if (click && onClick) onClick();
}

// The second press of a double click is a press as well.
void TPicture::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
    if (e->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
}

void TPicture::wheelEvent(QWheelEvent* e) {
    constexpr int kNotch = 120; // eighths of a degree in one notch
    wheelRest_ += e->angleDelta().y();
    const int notches = wheelRest_ / kNotch;
    wheelRest_ -= notches * kNotch;
    if (notches != 0 && onWheel) onWheel(notches);
    e->accept();
}

TStatusBar::TStatusBar(std::vector<int> panelWidths, QWidget* parent)
    : QWidget(parent), widths_(std::move(panelWidths)), texts_(widths_.size()) {
    setAutoFillBackground(true);
}

QRect TStatusBar::panelRect(int panel) const {
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += widths_[size_t(i)];
    const int w = widths_[size_t(panel)] - kPanelGap;
    return QRect(left, kPanelGap, w, height() - kPanelGap);
}

void TStatusBar::setPanelText(int panel, const QString& text) {
    if (panel < 0 || panel >= panelCount() || texts_[size_t(panel)] == text) return;
    texts_[size_t(panel)] = text;
    update(panelRect(panel));
}

QString TStatusBar::panelText(int panel) const {
    if (panel < 0 || panel >= panelCount()) return {};
    return texts_[size_t(panel)];
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    for (int i = 0; i < panelCount(); ++i) {
        const QRect r = panelRect(i);
        qDrawShadePanel(&p, r, palette(), true, 1);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r.adjusted(kPanelTextIndent, 0, -kPanelTextIndent, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, texts_[size_t(i)]);
    }
}

TIPMemo::TIPMemo(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    setTextMargins(0, 0, 0, 0);
    QPalette p = palette();
    p.setColor(QPalette::Base, parent->palette().color(QPalette::Window));
    setPalette(p);
}

void TIPMemo::keyPressEvent(QKeyEvent* e) {
    if (onKeyDown) onKeyDown(e);
    QLineEdit::keyPressEvent(e);
    // Whatever the box does not use stops here: the window has seen it already.
    e->accept();
}

TOutline::TOutline(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TOutline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TSpinEdit::TSpinEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    // Emptied and left, it shows the least value, which is what it reads.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { report(); });
    // The base class shows a clamped value with its editor's signals blocked:
    // on leaving, and on Enter unless it is kept from it.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { report(); });
}

void TSpinEdit::setEditText(const QString& text) {
    quiet_ = true;
    bool number = false;
    const int v = text.toInt(&number);
    if (number) setValue(v);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
    quiet_ = false;
}

QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const {
    if (input.isEmpty()) return QValidator::Intermediate;
    for (const QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QValidator::Invalid;
    return QValidator::Acceptable;
}

// Digits beyond what an int holds still mean a large number.
int TSpinEdit::valueFromText(const QString& text) const {
    qint64 v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        v = std::min<qint64>(v * kDecimalBase + (c.unicode() - '0'), qint64(maximum()) + 1);
    }
    return int(v);
}

void TSpinEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();
        return;
    }
    QSpinBox::keyPressEvent(e);
}

void TSpinEdit::stepBy(int steps) {
    QSpinBox::stepBy(steps);
    report();
}

void TSpinEdit::report() {
    if (!quiet_ && onTextChanged) onTextChanged(lineEdit()->text());
}

} // namespace bexil
