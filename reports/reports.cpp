// The web script a page includes to show the list, and the log of every
// server record. Values are written as the bytes the master server sent.
#include "app/core/scanner.h"
#include "platform/errors.h"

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

// Unicode of the Windows-1251 bytes 0x80 to 0xBF; from 0xC0 on the letters
// run in order from U+0410. 0x98 has no character and keeps its C1 code.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
constexpr uint8_t kFirstHigh = 0x80, kFirstLetter = 0xC0;
constexpr char16_t kLetterA = 0x0410;

void appendUtf8(std::string& out, char16_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// File names are the one edge of these reports: the folder is a
// Windows-1251 text, the file system here speaks UTF-8.
std::string fileSystemName(const std::string& cp1251) {
#ifdef _WIN32
    return cp1251;
#else
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char c : cp1251) {
        const auto b = uint8_t(c);
        if (b < kFirstHigh)
            out += c;
        else if (b < kFirstLetter)
            appendUtf8(out, kCp1251High[b - kFirstHigh]);
        else
            appendUtf8(out, char16_t(kLetterA + (b - kFirstLetter)));
    }
    return out;
#endif
}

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

// No value may end the script's string or add mark-up to the page.
std::string webSafe(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr uint8_t kFirstPrintable = 0x20, kDelete = 0x7F;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (uint8_t(c) < kFirstPrintable || uint8_t(c) == kDelete) {
                out += "\\x";
                out += kHex[uint8_t(c) >> 4];
                out += kHex[uint8_t(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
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

void Scanner::writeWebScriptRows() {
    webDirty_ = false; // a failure is reported once, the next redraw tries again
    int64_t players = 0;
    for (const TServ& s : FilteredServs)
        if (!s.Load.empty()) players += uint8_t(s.Load[0]) - kDigitZero;
    std::string out = "document.writeln('<center><b>" + std::to_string(FilteredServs.size()) +
                      " servers / " + std::to_string(players) + " players</center><hr>');" +
                      kLineEnd;
    for (const TServ& s : FilteredServs) {
        out += "document.writeln('<left><b>";
        out += webSafe(stripcodes(s.HostName));
        out += " | ";
        out += webSafe(s.Map);
        out += "</left><br>');";
        out += kLineEnd;
    }
    writeWhole(LogsDir + kWebScriptName, out);
}

void Scanner::writeWebScriptEmpty() {
    webDirty_ = false;
    writeWhole(LogsDir + kWebScriptName, std::string(kEmptyListLine) + kLineEnd);
}

// The notice must survive a redraw still waiting from the same burst.
void Scanner::writeWebScriptOffline() {
    if (LogsOn != 1) return;
    webDirty_ = false;
    writeWhole(LogsDir + kWebScriptName, std::string(kOfflineLine) + kLineEnd);
}

// Append mode creates a missing file, so opening and creating are one step;
// an existing log is never emptied.
void Scanner::appendServerLog(const TServ& s) {
    if (LogsOn != 1) return;
    const std::string line = logTimeStamp(localTime ? localTime() : systemLocalTime()) + " || " +
                             s.HostName + " | " + s.Map + " | " + s.GameType + " | " + s.Load +
                             " | " + s.IP + " ||" + kLineEnd;
    OutFile f(LogsDir + kServerLogName, true);
    if (!f.isOpen()) {
        env.dialogs.messageBox(kCreateFailedText, kAppTitle);
        return;
    }
    f.write(line);
    f.close();
}

} // namespace bexil
