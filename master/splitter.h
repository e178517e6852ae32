#pragma once
// The master server's stream cut into records: each complete record in
// turn, and the unfinished rest carried to the next read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bexil {

// Unterminated bytes beyond this are dropped rather than carried on.
constexpr size_t kCarryLimit = 1u << 20;

// One record as it left the stream; its first byte names its kind.
struct StreamRecord {
    char kind;
    // Every byte it took off the stream. The version, end-of-list and
    // keep-alive records go by count, not by their terminator: 'V' takes 6
    // (fewer only when the bytes end sooner), 'E' and 'K' take 3. A server
    // record or an unknown kind takes everything through its terminator.
    std::string_view bytes;
    // Where it starts in the carry and the new bytes together.
    size_t offset;

    // A server record as its parser takes it: through its LF, without the NUL.
    std::string_view serverRecord() const { return bytes.substr(0, bytes.size() - 1); }
    // The version's characters, as many of the three as the bytes hold.
    std::string_view versionChars() const { return bytes.substr(1, 3); }
};

// Cuts the carry and the new bytes of one read. A record is taken only once
// a terminator has arrived at or after its start.
class RecordSplitter {
  public:
    RecordSplitter(std::string carry, std::string_view data, size_t carryLimit = kCarryLimit);

    // The next record, in stream order; its bytes stay valid until rest().
    std::optional<StreamRecord> next();
    // Once next() has given nothing: the carry for the next read. It holds no
    // terminator and never more than the limit; a longer rest is dropped.
    std::string rest();
    // How many unterminated bytes rest() dropped.
    size_t dropped() const { return dropped_; }

  private:
    std::string buf_;
    size_t pos_ = 0;
    // The carry holds no terminator, so a search can start at its last byte:
    // a peer that drips unterminated bytes costs no more than it sends.
    size_t searchFrom_;
    // The first terminator at or after pos_, once found; records cut by
    // count may leave it ahead of them.
    size_t term_ = std::string::npos;
    size_t carryLimit_;
    size_t dropped_ = 0;
};

} // namespace bexil
