// A server's history, the hub's side: which server, from which file, and
// what a file not made yet means.
#include "hub/scanner.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

namespace bexil {

bool Scanner::pbHistoryEnabled() const {
    return list_.SelectedServ != -1 && session_.historyOn();
}

void Scanner::pbHistoryClick() {
    const TServ* s = list_.selectedServ();
    if (!s || !pbHistoryEnabled()) return;
    const std::string& file = session_.historyFile();
    const int64_t now = historyNow ? historyNow() : int64_t(std::time(nullptr));
    history::Picture picture = history::readPicture(file, s->IP, now);
    // Nothing was recorded on this machine yet: no file, and no samples either.
    struct stat st {};
    if (picture.status == history::ReadStatus::CannotOpen && ::stat(file.c_str(), &st) != 0 &&
        errno == ENOENT) {
        picture.status = history::ReadStatus::NoSamples;
        picture.error.clear();
    }
    picture.listedName = s->HostName;
    env.window.showHistory(picture);
}

} // namespace bexil
