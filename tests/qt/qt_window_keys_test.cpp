// The window's shortcuts: found by the physical key, Ctrl alone decides.
#include "tests/qt/window_rig.h"

#include "gui/controls.h"
#include "gui/keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

using namespace bexil;
using namespace bexil::test;

namespace {

// Qt reports a Cyrillic letter key by the code of its capital. On the Russian layout es shares the
// key of Latin C and ka that of R. The small letters lie 0x20 higher, so es is 0x0441 in the texts
// below.
constexpr int kCyrEs = 0x0421, kCyrKa = 0x041A;

// One key press and what should come of it: key, text and mods build the event, physical is 0 for
// a key that is no shortcut, and ctrl says whether the shortcut may act.
struct KeyCase {
    const char* name;
    int key;
    QString text;
    Qt::KeyboardModifiers mods;
    char physical; // what physicalKey() finds
    bool ctrl;
};

// The order matters, as two tests take Ctrl+R by its index, 7. Rows with Key_unknown can be
// recognised only by their text, while in "Ctrl+C" the text is a control character and the key
// code has to decide.
const KeyCase kKeys[] = {
    {"Ctrl+C", Qt::Key_C, "\x03", Qt::ControlModifier, 'C', true},
    {"Ctrl+Shift+C", Qt::Key_C, "\x03", Qt::ControlModifier | Qt::ShiftModifier, 'C', true},
    {"Ctrl+Alt+C", Qt::Key_C, "", Qt::ControlModifier | Qt::AltModifier, 'C', true},
    {"C alone", Qt::Key_C, "c", Qt::NoModifier, 'C', false},
    {"Ctrl+Cyrillic es by key", kCyrEs, QString(QChar(0x0441)), Qt::ControlModifier, 'C', true},
    {"Ctrl+Cyrillic es by text", Qt::Key_unknown, QString(QChar(0x0441)), Qt::ControlModifier, 'C',
     true},
    {"Ctrl+capital Cyrillic es by text", Qt::Key_unknown, QString(QChar(kCyrEs)),
     Qt::ControlModifier, 'C', true},
    {"Ctrl+R", Qt::Key_R, "\x12", Qt::ControlModifier, 'R', true},
    {"Ctrl+Cyrillic ka", kCyrKa, QString(QChar(0x043A)), Qt::ControlModifier, 'R', true},
    {"Ctrl+Cyrillic small ka by text", Qt::Key_unknown, QString(QChar(0x043A)), Qt::ControlModifier,
     'R', true},
    {"Ctrl+X", Qt::Key_X, "\x18", Qt::ControlModifier, 0, true},
    {"Cyrillic es alone", kCyrEs, QString(QChar(0x0441)), Qt::NoModifier, 'C', false},
};

TEST(PhysicalKey, FindsTheKeyWhateverTheLayout) {
    for (const auto& c : kKeys) {
        SCOPED_TRACE(c.name);
        const QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        // Modifiers play no part in this answer: "C alone" still gives 'C', and leaving Ctrl out
        // is up to the window.
        EXPECT_EQ(physicalKey(e), c.physical);
    }
}

void press(QWidget* w, const KeyCase& c) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
    // sendEvent returns after the event has been handled, so callers can check the effects at
    // once.
    QApplication::sendEvent(w, &e);
}

// Ctrl with C copies the selected server; with R it refreshes when allowed.
void expectAction(const WindowRig& rig, const KeyCase& c, const std::string& clipboard) {
    const bool copies = c.ctrl && c.physical == 'C';
    const bool refreshes = c.ctrl && c.physical == 'R';
    // Checked for every case, so a key that should do nothing, such as Ctrl+X, fails the test if
    // it copies.
    EXPECT_EQ(rig.desktop.clipboard.empty(), !copies);
    if (copies) {
        EXPECT_EQ(rig.desktop.clipboard, clipboard);
    }
    EXPECT_EQ(rig.core.list().Servs.empty(), refreshes) << "a refresh empties the list";
}

TEST(FormKeyDown, WindowKeysCopyAndRefresh) {
    for (const auto& c : kKeys) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, because a copy fills the clipboard and a refresh empties the
        // list the next case needs.
        WindowRig rig;
        rig.listWithSelection();
        // Taken before the key press, while the selected server is still in the list.
        const std::string line = rig.core.list().copyLine();
        rig.window.setFocus();
        press(&rig.window, c);
        expectAction(rig, c, line);
    }
}

TEST(FormKeyDown, KeysTypedInTheAddressBoxReachTheWindowOnce) {
    WindowRig rig;
    rig.listWithSelection();
    auto* memo = static_cast<TIPMemo*>(rig.control("IPMemo"));
    rig.window.setIPMemoVisible(true);
    memo->setFocus();
    int copies = 0;
    // Count the copies by emptying the clipboard each time.
    for (const auto& c : kKeys) {
        if (!(c.ctrl && c.physical == 'C')) continue;
        rig.desktop.clipboard.clear();
        press(memo, c);
        copies += !rig.desktop.clipboard.empty();
    }
    // Six rows have both Ctrl and 'C': three with the Latin key (plain, Shift, Alt) and three with
    // Cyrillic es.
    EXPECT_EQ(copies, 6);
    // Refresh comes last, since it empties the list the copies are made from.
    press(memo, kKeys[7]); // Ctrl+R
    EXPECT_TRUE(rig.core.list().Servs.empty());
}

TEST(FormKeyDown, RefreshWaitsForTheCooldown) {
    WindowRig rig;
    // The same key refreshes in the test above; only the cooldown differs here, and the list must
    // stay filled.
    rig.listWithSelection(/*cooldownOver=*/false);
    rig.window.setFocus();
    press(&rig.window, kKeys[7]);
    EXPECT_FALSE(rig.core.list().Servs.empty());
}

TEST(FormKeyDown, TheChatBoxKeepsItsOwnKeys) {
    WindowRig rig;
    rig.listWithSelection();
    auto* edit = rig.control<QLineEdit>("TextEdit");
    edit->setFocus();
    // Stops the test if the box did not get the focus, because the checks below expect nothing to
    // happen and could pass for the wrong reason.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(rig.desktop.clipboard.empty());
    EXPECT_FALSE(rig.core.list().Servs.empty());
}

TEST(FormKeyDown, AClickOnTheListGivesTheWindowTheKeys) {
    WindowRig rig;
    rig.listWithSelection();
    // The focus starts in the chat box, which keeps Ctrl+C to itself, so the click on the list has
    // to take it away.
    rig.control<QLineEdit>("TextEdit")->setFocus();
    QTest::mouseClick(rig.control("imServs"), Qt::LeftButton, {}, QPoint(30, 5));
    QTest::keyClick(&rig.window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(rig.desktop.clipboard.empty());
}

} // namespace
