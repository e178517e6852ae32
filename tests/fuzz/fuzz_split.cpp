// Any byte stream from the master server through the record splitter alone,
// as one read, cut into reads of the sizes given and, when short, one byte a
// read. In every read no byte is lost or taken twice, each record has the
// length of its kind, and the carry holds no terminator and stays within
// its limit. Every cut gives the same records and the same carry, up to the
// first place where the cut may matter: a version record that the end of a
// read shortens, or unterminated bytes dropped at the limit.
//
// An input is: one byte whose value modulo 16 is the number n of read sizes,
// n bytes of read sizes (0 is an empty read), one byte of the carry limit
// (with its high bit set, the low seven bits are the limit; else 1 MiB), then
// the stream.
#include "master/splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bexil::RecordSplitter;
using bexil::StreamRecord;

constexpr size_t kMaxSizes = 16, kByteByByteUpTo = 512;
constexpr size_t kVersionLength = 6, kShortLength = 3;
constexpr size_t kNone = std::string::npos;
const std::string_view kTerminator("\n\0", 2);

void check(bool ok) {
    if (!ok) std::abort();
}

struct Taken {
    size_t at; // in the stream
    char kind;
    std::string bytes;
    bool operator==(const Taken&) const = default;
};

struct Run {
    std::vector<Taken> records;
    std::string carry;
    // Where in the stream the first cut-dependent thing happened.
    size_t uneven = kNone;
};

// One record against the bytes of its read: it starts where the last ended,
// a terminator has arrived at or after its start, and its length is its kind's.
void checkRecord(std::string_view buf, const StreamRecord& r, size_t expectedOffset) {
    check(r.offset == expectedOffset && !r.bytes.empty() && r.kind == r.bytes[0]);
    check(buf.substr(r.offset, r.bytes.size()) == r.bytes);
    check(buf.find(kTerminator, r.offset) != kNone);
    const bool endsBuffer = r.offset + r.bytes.size() == buf.size();
    switch (r.kind) {
    case 'E':
    case 'K':
        check(r.bytes.size() == kShortLength);
        break;
    case 'V':
        check(r.bytes.size() == kVersionLength ||
              (endsBuffer && r.bytes.size() >= kShortLength && r.bytes.size() < kVersionLength));
        check(r.versionChars().size() >= 2);
        break;
    default:
        check(r.bytes.size() >= kTerminator.size());
        check(r.bytes.find(kTerminator) == r.bytes.size() - kTerminator.size());
        check(r.serverRecord().back() == '\n');
        break;
    }
}

void noteUneven(Run& run, size_t at) {
    run.uneven = std::min(run.uneven, at);
}

// The stream in reads of the given sizes in turn; one read when none is given.
Run split(const std::string& stream, const std::vector<size_t>& sizes, size_t limit) {
    Run run;
    size_t at = 0, k = 0;
    size_t base = 0; // where the carry starts in the stream
    const bool anyBytes = std::any_of(sizes.begin(), sizes.end(), [](size_t s) { return s; });
    do {
        size_t len = stream.size() - at;
        if (anyBytes) len = std::min(len, sizes[k++ % sizes.size()]);
        const std::string buf = run.carry + stream.substr(at, len);
        RecordSplitter splitter(run.carry, std::string_view(stream).substr(at, len), limit);
        size_t next = 0;
        while (const auto r = splitter.next()) {
            checkRecord(buf, *r, next);
            run.records.push_back({base + r->offset, r->kind, std::string(r->bytes)});
            if (r->kind == 'V' && r->bytes.size() < kVersionLength)
                noteUneven(run, base + r->offset);
            next = r->offset + r->bytes.size();
        }
        run.carry = splitter.rest();
        check(next + splitter.dropped() + run.carry.size() == buf.size());
        check(run.carry.size() <= limit && run.carry.find(kTerminator) == kNone);
        if (splitter.dropped() != 0) {
            check(run.carry.empty() && splitter.dropped() > limit);
            noteUneven(run, base + next);
        } else {
            check(std::string_view(buf).substr(next) == run.carry);
        }
        base += buf.size() - run.carry.size();
        at += len;
    } while (at < stream.size());
    return run;
}

const Taken* recordAt(const Run& run, size_t at) {
    for (const auto& r : run.records)
        if (r.at == at) return &r;
    return nullptr;
}

void checkSameSplit(const Run& a, const Run& b) {
    const size_t until = std::min(a.uneven, b.uneven);
    auto before = [&](const Run& run) {
        std::vector<Taken> out;
        for (const auto& r : run.records)
            if (r.at < until) out.push_back(r);
        return out;
    };
    check(before(a) == before(b));
    if (until == kNone) {
        check(a.carry == b.carry);
        return;
    }
    // A version record shortened by one cut is the same record, cut shorter.
    const Taken* ra = recordAt(a, until);
    const Taken* rb = recordAt(b, until);
    if (ra && rb && ra->kind == 'V' && rb->kind == 'V') {
        const size_t n = std::min(ra->bytes.size(), rb->bytes.size());
        check(ra->bytes.compare(0, n, rb->bytes, 0, n) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    auto take = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    std::vector<size_t> sizes(take() % kMaxSizes);
    for (auto& s : sizes)
        s = take();
    const uint8_t limitByte = take();
    const size_t limit = (limitByte & 0x80) ? (limitByte & 0x7F) : bexil::kCarryLimit;
    const std::string stream(reinterpret_cast<const char*>(data) + pos, size - pos);

    const Run whole = split(stream, {}, limit);
    checkSameSplit(whole, split(stream, sizes, limit));
    if (stream.size() <= kByteByByteUpTo) checkSameSplit(whole, split(stream, {1}, limit));
    return 0;
}
