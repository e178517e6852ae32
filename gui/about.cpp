/*
 * Builds a fixed-size box from constant rectangles, texts and colours, placed by hand without a
 * layout. The texts go through addLabel, and the two link labels also get this dialog as their
 * event filter, which opens the address through Desktop and consumes the click. A left release
 * that no link consumed reaches mouseReleaseEvent and accepts the dialog. Each show centres the
 * box again.
 */
#include "gui/about.h"

#include "gui/controls.h"
#include "platform/desktop.h"
#include "platform/qt/fonts.h"
#include "platform/qt/jpeg.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

namespace bexil {

namespace {

constexpr QSize kSize(322, 325);
const QColor kBackground(82, 95, 112);
const QColor kLight(248, 248, 244);
const QColor kHeading(221, 195, 176);
const QColor kWhite(255, 255, 255);
const QColor kFrame(0, 0, 0);
constexpr int kLabelW = 319;

constexpr QRect kPicture(0, 0, 321, 121);
constexpr QRect kTitle(0, 126, kLabelW, 23);
constexpr QRect kWebLink(8, 307, 96, 13);
constexpr QRect kMailLink(192, 307, 123, 13);

const char* const kWeb = "zelk.example.org";
const char* const kMail = "bexil@example.org";
const char* const kMailScheme = "mailto:";
const char* const kCredit = "Bexil Scanner team";

// The colour is a reference to one of the constants above, so these must be defined before the
// table and outlive it.
struct Line {
    const char* name;
    int top, height;
    const char* text;
    const QColor& colour;
};
const Line kLines[] = {
    {"Label2", 155, 19, "Programming: ", kHeading},
    {"Label3", 170, 16, kCredit, kLight},
    {"Label4", 194, 21, "Design:", kHeading},
    {"Label5", 208, 16, kCredit, kWhite},
    {"Label6", 232, 20, "Thanx to:", kHeading},
    {"Label7", 247, 17, "the Zelk players", kWhite},
    {"Label8", 260, 17, "the server admins", kWhite},
    {"Label9", 274, 17, "everyone who tested", kWhite},
};

} // namespace

const char* TfmAbout::webAddress() {
    return kWeb;
}
const char* TfmAbout::mailAddress() {
    return kMail;
}

TfmAbout::TfmAbout(Desktop& desktop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), desktop_(desktop) {
    setObjectName("fmAbout");
    setWindowTitle("About");
    setFixedSize(kSize);
    QPalette p = palette();
    p.setColor(QPalette::Window, kBackground);
    setPalette(p);
    setAutoFillBackground(true);
    setFont(tahomaFont(kPx8pt, true));

    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setGeometry(kPicture);
    // Registers the resources before the path below is opened; repeated calls do nothing more. If
    // the picture cannot be opened, its label stays empty.
    initAppResources();
    QFile jpeg(":/about.jpg");
    if (jpeg.open(QIODevice::ReadOnly))
        picture->setPixmap(QPixmap::fromImage(decodeJpeg(jpeg.readAll())));

    QLabel* title = addLabel("Label1", kTitle, "Tirvane - Bexil Scanner v1.3", kLight);
    // Overrides the font that the label inherits from the dialog.
    title->setFont(tahomaFont(kPx14pt, false));
    // Label2, for one, gets the rectangle 0, 155, 319, 19; the full label width lets addLabel's
    // centring act across the box.
    for (const Line& l : kLines)
        addLabel(l.name, QRect(0, l.top, kLabelW, l.height), l.text, l.colour);

    webLink_ = addLabel("Label10", kWebLink, kWeb, kWhite);
    mailLink_ = addLabel("Label11", kMailLink, kMail, kWhite);
    for (QLabel* link : {webLink_, mailLink_}) {
        link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    // Created last, the outline lies above the picture and the labels; it lets mouse events
    // through, so the links beneath stay clickable.
    auto* frame = new TOutline(kFrame, this);
    frame->setObjectName("Shape1");
    frame->setGeometry(rect());
}

QLabel* TfmAbout::addLabel(const char* name, QRect place, const QString& text, QColor colour) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

void TfmAbout::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) accept();
}

// The links open their address and leave the box open.
bool TfmAbout::eventFilter(QObject* watched, QEvent* e) {
    const bool link = watched == webLink_ || watched == mailLink_;
    if (!link) return QDialog::eventFilter(watched, e);
    // Presses are consumed too, so that neither the link's label nor the dialog gets them.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
        return true;
    if (e->type() != QEvent::MouseButtonRelease) return false;
    // Other buttons do nothing on a link, and their release goes no further.
    if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return true;
    if (watched == webLink_)
        desktop_.openUrl(kWeb);
    else
        desktop_.openUrl(std::string(kMailScheme) + kMail);
    return true;
}

void TfmAbout::showEvent(QShowEvent* e) {
    // On a 1920 by 1040 area at 0, 0 the centres are 959, 519 and 160, 162, so the box moves to
    // 799, 357.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(e);
}

} // namespace bexil
