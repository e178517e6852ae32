// Any byte stream from the master server, cut into reads anywhere, through
// processMessage and everything it drives: records, the list, the redraw.
// No start-up runs, so no socket is opened and every send goes nowhere.
//
// An input is: one byte whose value modulo 16 is the number n of read sizes,
// n bytes of read sizes (0 is an empty read, as a failed receive gives), one
// byte of options (bit 0 colours, bit 1 the "Show message" box, the rest the
// game-type filter), then the stream. The stream is cut into reads of those
// sizes in turn; without sizes it is one read.
#include "tests/support/fakes.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxSizes = 16;
constexpr uint32_t kMsPerByte = 7;

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bexil;
    test::Rig rig;
    Scanner& core = rig.core();
    size_t pos = 0;
    auto take = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    std::vector<size_t> sizes(take() % kMaxSizes);
    bool anyBytes = false;
    for (auto& s : sizes)
        anyBytes |= (s = take()) != 0;
    const uint8_t options = take();
    core.settings().ColorsOn = options & 1;
    core.settings().ShowMessageOn = (options >> 1) & 1;
    core.settings().FilterParams = uint8_t(options >> 2);
    const std::string stream(reinterpret_cast<const char*>(data) + pos, size - pos);
    // The master answers first, as at every start-up, so that what the
    // stream and the clicks below change is drawn.
    rig.connectedWithVersion();

    size_t at = 0, k = 0;
    do {
        size_t len = stream.size() - at;
        if (!sizes.empty()) len = std::min(len, sizes[k++ % sizes.size()]);
        if (!anyBytes && k > sizes.size()) len = stream.size() - at; // only empty reads given
        rig.feed(stream.substr(at, len));
        at += len;
        rig.clock.advance(uint32_t(len) * kMsPerByte);
        core.Timer1Timer();
        core.flushDeferred();
        rig.canvas.reset(); // the recording canvas keeps every glyph otherwise
        check(core.master().RecvCarry().size() <= kCarryLimit);
    } while (at < stream.size());

    // The list as a user would then use it.
    for (int c = 0; c < kColumns; ++c)
        core.hcTopServsSectionClick(c);
    core.hcTopServsSectionClick(options % kColumns);
    core.imServsMouseDown(1, 0, options);
    core.CopyServToClb();
    core.flushDeferred();
    for (const auto& s : core.list().Servs)
        check(!s.GameType.empty() && s.Load.size() == 3);
    return 0;
}
