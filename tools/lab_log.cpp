/*
 * Supplies the monotonic clock, the escaping of raw bytes and the line log that the lab's parts
 * share. A log line goes to stdout and, once openFile has run, to the file too. The text is
 * written as it is, so a caller must pass bytes from outside through escapeBytes first.
 */
#include "lab_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace bexil::lab {

int64_t monoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

std::string escapeBytes(std::string_view bytes) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // A plain char may be negative, which would give a wrong index into kHex. A CR comes out
        // as \x0D.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

LabLog::LabLog() {
    // Scripts wait for lines such as "lab: ready": each line must leave at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

LabLog::~LabLog() {
    if (file_) std::fclose(file_);
}

void LabLog::openFile(const std::string& path) {
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) throw LabError("cannot open log file " + path + ": " + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOLBF, 0);
}

void LabLog::line(std::string_view text) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min,
                  local.tm_sec, ts.tv_nsec / kNsPerMs);
    for (std::FILE* f : {stdout, file_}) {
        if (!f) continue;
        std::fputs(stamp, f);
        // The view need not end in a NUL, so its length is passed.
        std::fwrite(text.data(), 1, text.size(), f);
        std::fputc('\n', f);
    }
}

} // namespace bexil::lab
