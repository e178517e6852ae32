/*
 * Appends the new bytes to the carried ones and walks a position through that single buffer.
 * next() hands out views into it, and rest() cuts off what was taken and moves the remainder out,
 * so it comes last.
 */
#include "master/splitter.h"

#include <algorithm>

namespace bexil {

namespace {

// The length is given because the literal would otherwise end at its NUL.
const std::string_view kTerminator("\n\0", 2);
constexpr size_t kVersionLength = 6, kShortLength = 3;

} // namespace

RecordSplitter::RecordSplitter(std::string carry, std::string_view data, size_t carryLimit)
    : buf_(std::move(carry)), searchFrom_(buf_.empty() ? 0 : buf_.size() - 1),
      carryLimit_(carryLimit) {
    buf_ += data;
}

std::optional<StreamRecord> RecordSplitter::next() {
    if (pos_ >= buf_.size()) return std::nullopt;
    // After "K\n\0" the position is 3 and the terminator found at 1 lies behind it, so a new
    // search runs; one still ahead is reused.
    if (term_ == std::string::npos || term_ < pos_)
        term_ = buf_.find(kTerminator, std::max(pos_, searchFrom_));
    if (term_ == std::string::npos) return std::nullopt;
    const size_t start = pos_;
    const char kind = buf_[start];
    switch (kind) {
    case 'E':
    case 'K':
        pos_ += kShortLength;
        break;
    case 'V':
        pos_ += kVersionLength;
        break;
    default:
        // A server record, or a kind we do not know, which goes the same way.
        pos_ = term_ + kTerminator.size();
        break;
    }
    const size_t end = std::min(pos_, buf_.size());
    return StreamRecord{kind, std::string_view(buf_).substr(start, end - start), start};
}

std::string RecordSplitter::rest() {
    if (pos_ >= buf_.size()) {
        buf_.clear();
    } else {
        buf_.erase(0, pos_);
        if (buf_.size() > carryLimit_) {
            dropped_ = buf_.size();
            buf_.clear();
        }
    }
    return std::move(buf_);
}

} // namespace bexil
