#pragma once
// Small controls of the main window that Qt has no exact counterpart for:
// a coloured panel, a picture with a retained bitmap, the status bar with
// fixed panels, and the address box inside it.
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <vector>

namespace bexil {

// The pictures and the sound live in this library's resources; a static
// library must register them by hand. Safe to call more than once.
void initAppResources();
// A picture of the resources in 32-bit ARGB; a null image when it is missing.
QImage loadAppImage(const char* resource);

// A plain panel in one colour; reports pointer moves in its own coordinates.
class TPanel : public QWidget {
  public:
    TPanel(QColor colour, QWidget* parent);
    std::function<void(int x, int y)> onMouseMove;

  protected:
    void mouseMoveEvent(QMouseEvent* e) override;
};

// A picture control: shows its bitmap at (0, 0), the bitmap as large as the control.
class TPicture : public QWidget {
  public:
    TPicture(QSize size, QColor background, QWidget* parent);
    QImage& bitmap() { return bitmap_; }
    const QImage& bitmap() const { return bitmap_; }
    // When set, the picture shows this bitmap instead of its own; a bitmap in
    // the screen's pixels gives their ratio to the window's.
    std::function<const QImage&()> source;
    qreal sourceRatio = 1;

    std::function<void(int x, int y)> onMouseMove;
    std::function<void(Qt::MouseButton button, int x, int y, QPoint globalPos)> onMouseDown;
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    // Whole notches of the wheel, positive away from the user (up).
    std::function<void(int notches)> onWheel;
    // The modifier keys held at the last press.
    Qt::KeyboardModifiers pressModifiers() const { return pressModifiers_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    QImage bitmap_;
    bool pressed_ = false;
    Qt::KeyboardModifiers pressModifiers_;
    int wheelRest_ = 0; // a fine-grained wheel's turn short of a notch
};

// A status bar of fixed-width panels with sunken bevels, without a size grip.
class TStatusBar : public QWidget {
  public:
    TStatusBar(std::vector<int> panelWidths, QWidget* parent);
    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;
    QRect panelRect(int panel) const;
    int panelCount() const { return int(widths_.size()); }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    std::vector<int> widths_;
    std::vector<QString> texts_;
};

// The address box: read-only and borderless, but it takes the focus so the
// address can be selected and copied. Its keys also go to the window's handler.
class TIPMemo : public QLineEdit {
  public:
    explicit TIPMemo(QWidget* parent);
    std::function<void(QKeyEvent* e)> onKeyDown;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// A spin box that takes any digits as typed and brings them into its range
// only when it loses the focus or steps; Enter leaves the typed text alone
// for the dialog's default button. Every change of its text is reported.
class TSpinEdit : public QSpinBox {
  public:
    TSpinEdit(int minimum, int maximum, QWidget* parent);
    // From code: shown without being reported.
    void setEditText(const QString& text);
    std::function<void(const QString& text)> onTextChanged;

  protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void keyPressEvent(QKeyEvent* e) override;
    void stepBy(int steps) override;

  private:
    void report();
    bool quiet_ = false;
};

// A 1-pixel outline drawn over its siblings; clicks pass through it.
class TOutline : public QWidget {
  public:
    TOutline(QColor colour, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QColor colour_;
};

} // namespace bexil
