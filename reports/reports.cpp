// The web script a page includes to show the list, and the log of every
// server record. Values are written as the bytes the master server sent.
#include "reports/reports.h"

#include "platform/cp1251.h"
#include "platform/errors.h"
#include "reports/webtext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bexil {

namespace {

constexpr const char* kWebScriptName = "test.js";
constexpr const char* kServerLogName = "bs_log.txt";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kEmptyListLine = "document.writeln('<br><b>No servers on Zelk Bexil');";
constexpr const char* kOfflineLine = "document.writeln('<br><font color=\"red\" size=\"2\">"
                                     "Zelk Bexil is off</font><br>');";
// "Error creating the file" in Russian, Windows-1251 bytes.
constexpr const char* kCreateFailedText =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF \xF4\xE0\xE9\xEB\xE0";
constexpr int kDigitZero = '0';

std::string systemErrorText() {
    return std::strerror(errno ? errno : EIO);
}

// Closes on every path; a failed write or close is the caller's error. Plain
// system calls: the log is opened and closed once per record, and a buffered
// stream only adds an allocation and a copy to each.
class OutFile {
  public:
    OutFile(const std::string& path, bool append)
        : fd_(::open(fileSystemName(path).c_str(),
                     O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666)) {}
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    void write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            errno = 0;
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw RuntimeError(systemErrorText());
            done += size_t(n);
        }
    }
    void close() {
        errno = 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) throw RuntimeError(systemErrorText());
    }

  private:
    int fd_;
};

void writeWhole(const std::string& path, const std::string& content) {
    errno = 0;
    OutFile f(path, false);
    if (!f.isOpen()) throw RuntimeError(systemErrorText());
    f.write(content);
    f.close();
}

std::tm systemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return t;
}

std::string logTimeStamp(const std::tm& t) {
    constexpr int kCentury = 100;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year % kCentury, t.tm_hour, t.tm_min);
    return buf;
}

} // namespace

Reports::Reports(const ServerList& list, const Settings& settings, Dialogs& dialogs, Clock& clock,
                 TimerFactory& timers, const Guard& guard)
    : WebTimer(timers.createTimer()), list_(list), settings_(settings), dialogs_(dialogs),
      clock_(clock) {
    WebTimer->onTimer = [this, &guard] { guard([this] { writeWebScriptNow(); }); };
}

void Reports::listDrawn() {
    // A rewrite still waiting from while "Save logs" was on goes out first.
    if (dirty_ && logsOnAtDraw_ && !logsOn()) writeWebScriptNow();
    dirty_ = true;
    logsOnAtDraw_ = logsOn();
}

void Reports::flush() {
    if (!dirty_) return;
    const uint32_t since = clock_.now() - lastWrite_;
    if (!written_ || since >= webScriptMinGapMs) {
        writeWebScriptNow();
    } else if (!WebTimer->enabled()) {
        WebTimer->setInterval(webScriptMinGapMs - since);
        WebTimer->setEnabled(true);
    }
}

void Reports::writeWebScriptNow() {
    WebTimer->setEnabled(false);
    if (!dirty_) return;
    dirty_ = false;
    lastWrite_ = clock_.now();
    written_ = true;
    if (!logsOnAtDraw_) return;
    if (list_.FilteredServs.empty())
        writeWebScriptEmpty();
    else
        writeWebScriptRows();
}

void Reports::writeWebScriptRows() {
    dirty_ = false; // a failure is reported once, the next redraw tries again
    int64_t players = 0;
    const auto& rows = list_.FilteredServs;
    for (const TServ& s : rows)
        if (!s.Load.empty()) players += uint8_t(s.Load[0]) - kDigitZero;
    std::string out = "document.writeln('<center><b>" + std::to_string(rows.size()) +
                      " servers / " + std::to_string(players) + " players</center><hr>');" +
                      kLineEnd;
    for (const TServ& s : rows) {
        out += "document.writeln('<left><b>";
        out += webSafe(stripcodes(s.HostName));
        out += " | ";
        out += webSafe(s.Map);
        out += "</left><br>');";
        out += kLineEnd;
    }
    writeWhole(settings_.LogsDir + kWebScriptName, out);
}

void Reports::writeWebScriptEmpty() {
    dirty_ = false;
    writeWhole(settings_.LogsDir + kWebScriptName, std::string(kEmptyListLine) + kLineEnd);
}

// The notice must survive a redraw still waiting from the same burst.
void Reports::writeWebScriptOffline() {
    if (!logsOn()) return;
    dirty_ = false;
    writeWhole(settings_.LogsDir + kWebScriptName, std::string(kOfflineLine) + kLineEnd);
}

// Append mode creates a missing file, so opening and creating are one step;
// an existing log is never emptied.
void Reports::appendServerLog(const TServ& s) {
    if (!logsOn()) return;
    const std::string line = logTimeStamp(localTime ? localTime() : systemLocalTime()) + " || " +
                             s.HostName + " | " + s.Map + " | " + s.GameType + " | " + s.Load +
                             " | " + s.IP + " ||" + kLineEnd;
    OutFile f(settings_.LogsDir + kServerLogName, true);
    if (!f.isOpen()) {
        dialogs_.messageBox(kCreateFailedText, kAppTitle);
        return;
    }
    f.write(line);
    f.close();
}

} // namespace bexil
