// The web script a page includes to show the list, and the log of every
// server record. Values are written as the bytes the master server sent.
#include "reports/reports.h"

#include "platform/cp1251.h"
#include "platform/errors.h"
#include "reports/webtext.h"

#include <cstdio>
#include <utility>

namespace bexil {

namespace {

constexpr const char* kWebScriptName = "test.js";
constexpr const char* kServerLogName = "bs_log.txt";
constexpr const char* kLineEnd = "\r\n";
// Every <b> is closed where it opened, so the rest of the page stays as it was.
constexpr const char* kEmptyListLine = "document.writeln('<br><b>No servers on Zelk Bexil</b>');";
constexpr const char* kOfflineLine = "document.writeln('<br><font color=\"red\" size=\"2\">"
                                     "Zelk Bexil is off</font><br>');";
// "Error creating the file" in Russian, Windows-1251 bytes.
constexpr const char* kCreateFailedText =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE7\xE4\xE0\xED\xE8\xFF \xF4\xE0\xE9\xEB\xE0";
const std::string kLogFieldsStart = " || ", kLogField = " | ",
                  kLogFieldsEnd = std::string(" ||") + kLineEnd;
// Row lines are shared with the writer in pieces of at least this size.
constexpr size_t kPieceBytes = 64 * 1024;

void addRowLine(std::string& out, const TServ& s) {
    out += "document.writeln('<left><b>";
    out += webSafe(stripcodes(s.HostName));
    out += " | ";
    out += webSafe(s.Map);
    out += "</b></left><br>');";
    out += kLineEnd;
}

std::tm localTimeAt(std::time_t when) {
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &when);
#else
    localtime_r(&when, &t);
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

// Thousands of records come within one second; they share its stamp.
const std::string& systemTimeStamp() {
    static std::time_t stampedAt = -1;
    static std::string stamp;
    const std::time_t now = std::time(nullptr);
    if (now != stampedAt) {
        stamp = logTimeStamp(localTimeAt(now));
        stampedAt = now;
    }
    return stamp;
}

} // namespace

std::string logsFolder(const std::string& dir) {
#ifdef _WIN32
    return dir;
#else
    // Only '/' ends a folder here; one typed the Windows way gets its own.
    if (dir.empty() || dir.back() == '/') return dir;
    if (dir.back() == '\\') return dir.substr(0, dir.size() - 1) + '/';
    return dir + '/';
#endif
}

Reports::Reports(const ServerList& list, const Settings& settings, Dialogs& dialogs, Clock& clock,
                 TimerFactory& timers, const Guard& guard)
    : WebTimer(timers.createTimer()), list_(list), settings_(settings), dialogs_(dialogs),
      clock_(clock), guard_(guard) {
    WebTimer->onTimer = [this] { guard_([this] { writeWebScriptNow(); }); };
}

void Reports::writeInBackground() {
    if (!worker_) worker_ = std::make_unique<FileWorker>();
}

void Reports::listDrawn() {
    // A rewrite still waiting from while "Save logs" was on goes out first.
    if (dirty_ && logsOnAtDraw_ && !logsOn()) writeWebScriptNow();
    dirty_ = true;
    logsOnAtDraw_ = logsOn();
    // Each redraw adds the lines of its new rows, so no write has to make
    // thousands of them at once.
    if (logsOnAtDraw_ && !list_.FilteredServs.empty()) prepareRows();
}

void Reports::flush() {
    flushServerLog();
    raiseWorkerFailure();
    if (!dirty_) return;
    const uint32_t since = clock_.now() - lastWrite_;
    if (!written_ || since >= webScriptMinGapMs) {
        writeWebScriptNow();
    } else if (!WebTimer->enabled()) {
        WebTimer->setInterval(webScriptMinGapMs - since);
        WebTimer->setEnabled(true);
    }
}

// A failure the worker met earlier is told after this write is handed over,
// so the telling never costs the newer state its write.
void Reports::writeWebScriptNow() {
    WebTimer->setEnabled(false);
    if (dirty_) {
        dirty_ = false;
        lastWrite_ = clock_.now();
        written_ = true;
        if (logsOnAtDraw_) {
            if (list_.FilteredServs.empty())
                writeWebScriptEmpty();
            else
                writeWebScriptRows();
        }
    }
    raiseWorkerFailure();
}

void Reports::finishWrites() {
    guard_([this] { flushServerLog(); });
    std::string failure;
    try {
        writeWebScriptNow();
    } catch (const RuntimeError& e) {
        failure = e.what();
    }
    if (worker_) {
        worker_->wait();
        if (auto last = worker_->takeFailure()) failure = last->error;
    }
    if (!failure.empty()) throw RuntimeError(failure);
}

// A failure of the worker's last write is reported once, like one of our own.
void Reports::raiseWorkerFailure() {
    if (!worker_) return;
    if (auto failure = worker_->takeFailure()) throw RuntimeError(failure->error);
}

void Reports::writeWebScript(FilePieces content) {
    const std::string path = logsFolder(settings_.LogsDir) + kWebScriptName;
    if (worker_) {
        worker_->replace(path, std::move(content));
        return;
    }
    const FileOutcome outcome = writeFileInOnePiece(path, content, false);
    if (!outcome.ok()) throw RuntimeError(outcome.error);
}

// Only rows the model appended since the last write need their lines; a
// rebuilt shown list (sort, filter, refresh) starts them again.
void Reports::prepareRows() {
    const auto& rows = list_.FilteredServs;
    if (!rowsValid_ || rowsEpoch_ != list_.filterEpoch() || rows.size() < rowsPrepared_) {
        rowPieces_.clear();
        openPiece_.clear();
        rowsPrepared_ = 0;
        rowsPlayers_ = 0;
        rowsEpoch_ = list_.filterEpoch();
        rowsValid_ = true;
    }
    for (; rowsPrepared_ < rows.size(); ++rowsPrepared_) {
        const TServ& s = rows[rowsPrepared_];
        rowsPlayers_ += loadPlayers(s.Load);
        addRowLine(openPiece_, s);
    }
    if (openPiece_.size() >= kPieceBytes)
        rowPieces_.push_back(std::make_shared<const std::string>(std::exchange(openPiece_, {})));
}

void Reports::writeWebScriptRows() {
    dirty_ = false; // a failure is reported once, the next redraw tries again
    prepareRows();
    FilePieces content;
    content.reserve(rowPieces_.size() + 2);
    content.push_back(std::make_shared<const std::string>(
        "document.writeln('<center><b>" + std::to_string(list_.FilteredServs.size()) +
        " servers / " + std::to_string(rowsPlayers_) + " players</b></center><hr>');" + kLineEnd));
    content.insert(content.end(), rowPieces_.begin(), rowPieces_.end());
    // The open piece is small: the writer gets a copy of it.
    if (!openPiece_.empty()) content.push_back(std::make_shared<const std::string>(openPiece_));
    writeWebScript(std::move(content));
}

void Reports::writeWebScriptEmpty() {
    dirty_ = false;
    writeWebScript({std::make_shared<const std::string>(std::string(kEmptyListLine) + kLineEnd)});
}

// The notice must survive a redraw still waiting from the same burst.
void Reports::writeWebScriptOffline() {
    if (!logsOn()) return;
    dirty_ = false;
    writeWebScript({std::make_shared<const std::string>(std::string(kOfflineLine) + kLineEnd)});
}

// Append mode creates a missing file, so opening and creating are one step;
// an existing log is never emptied.
void Reports::appendServerLog(const TServ& s) {
    if (!logsOn()) return;
    std::string line = localTime ? logTimeStamp(localTime()) : systemTimeStamp();
    for (const std::string* piece :
         {&kLogFieldsStart, &s.HostName, &kLogField, &s.Map, &kLogField, &s.GameType, &kLogField,
          &s.Load, &kLogField, &s.IP, &kLogFieldsEnd}) {
        line += *piece;
    }
    std::string path = logsFolder(settings_.LogsDir) + kServerLogName;
    if (logBatches_ == 0) {
        const size_t length = line.size();
        writeLogLines(path, std::move(line), {length});
        return;
    }
    // A new folder mid-batch: the lines so far belong to the old one.
    if (!pendingLines_.empty() && path != pendingLogPath_) flushServerLog();
    pendingLogPath_ = std::move(path);
    pendingLines_.push_back(line.size());
    pendingLog_ += line;
}

void Reports::flushServerLog() {
    if (pendingLines_.empty()) return;
    writeLogLines(pendingLogPath_, std::exchange(pendingLog_, {}),
                  std::exchange(pendingLines_, {}));
}

// A log that cannot be opened gives the box once per line it loses; after
// each box the rest is tried again, as the next record's line would be.
void Reports::writeLogLines(const std::string& path, std::string bytes, std::vector<size_t> lines) {
    size_t from = 0, line = 0;
    while (line < lines.size()) {
        const FileOutcome outcome =
            writeFileInOnePiece(path, from == 0 ? bytes : bytes.substr(from), true);
        if (outcome.status == FileOutcome::WriteFailed) throw RuntimeError(outcome.error);
        if (outcome.ok()) return;
        dialogs_.messageBox(kCreateFailedText, kAppTitle);
        from += lines[line++];
    }
}

Reports::LogBatch::~LogBatch() {
    --reports_.logBatches_;
    reports_.guard_([this] { reports_.flushServerLog(); });
}

} // namespace bexil
