/*
 * Builds a fixed-size dialog that stays on top, with one button in a bottom panel. Each widget has
 * a parent, which deletes it.
 */
#include "app/setup.h"

#include "platform/qt/fonts.h"

#include <QPushButton>
#include <QStyle>

namespace bexil {

namespace {
constexpr QSize kClientSize(295, 203);
// 170 + 33 = 203, so the panel ends at the window's bottom edge.
constexpr QRect kPanelRect(0, 170, 295, 33);
// Relative to the panel, not the window.
constexpr QRect kOkRect(112, 4, 75, 25);
constexpr QPoint kScreenPos(588, 265);
} // namespace

TfmSetup::TfmSetup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
    setObjectName("fmSetup");
    setWindowTitle("Setup");
    setFixedSize(kClientSize);
    setFont(windowFont());
    move(kScreenPos);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(kPanelRect);

    bbOK = new QPushButton("OK", Panel1);
    bbOK->setObjectName("bbOK");
    bbOK->setGeometry(kOkRect);
    bbOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // Enter presses it, which closes the dialog as accepted.
    bbOK->setDefault(true);
    connect(bbOK, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace bexil
