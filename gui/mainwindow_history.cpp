// The main window's side of a server's history: the hub has read it; the
// dialog shows it, one for each time it is asked, so two servers can be
// set side by side.
#include "gui/historyview.h"
#include "gui/mainwindow.h"

namespace bexil {

void TfmBScanner::showHistory(const history::Picture& picture) {
    auto* dialog = new TfmHistory(picture, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

} // namespace bexil
