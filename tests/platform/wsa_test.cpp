// The Windows Sockets numbers the program reports and the words a user reads
// beside them.
#include "platform/wsa.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

using namespace bexil;

namespace {

TEST(WsaErrors, EachNumberIsDescribedWithItsMeaning) {
    const std::pair<uint16_t, const char*> cases[] = {
        {11001, "error 11001: host not found"},
        {10060, "error 10060: timed out"},
        {10061, "error 10061: connection refused"},
        {10065, "error 10065: no route to host"},
        {10013, "error 10013: permission denied"},
        {10048, "error 10048: address in use"},
        {10049, "error 10049: address not available"},
        {10050, "error 10050: network is down"},
        {10051, "error 10051: network unreachable"},
        {10053, "error 10053: connection aborted"},
        {10054, "error 10054: connection reset by the peer"},
        {10064, "error 10064: host is down"},
        {10107, "error 10107: system call failed"},
        // Not one of ours: the number alone, never a guessed meaning.
        {10071, "error 10071"},
        {12345, "error 12345"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(wsa::describe(code), text) << code;
}

TEST(WsaErrors, SystemCodesBecomeNumbersThatHaveAMeaning) {
    // Linux numbers these otherwise than the BSD codes behind the Windows
    // numbers; 10000 + errno gave 10100 for ENETDOWN and 10071 (another
    // meaning) for EPROTO.
    const std::pair<int, uint16_t> cases[] = {
        {0, 0},
        {EACCES, 10013},
        {EPERM, 10013},
        {EINVAL, 10022},
        {EAGAIN, 10035},
        {EALREADY, 10037},
        {EAFNOSUPPORT, 10047},
        {ENETDOWN, 10050},
        {ENETRESET, 10052},
        {ENOBUFS, 10055},
        {ENOMEM, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {EPIPE, 10058},
        {EHOSTDOWN, 10064},
        {EPROTO, 10107},
        {EIO, 10107},
    };
    for (const auto& [err, code] : cases)
        EXPECT_EQ(wsa::fromErrno(err), code) << err;
}

TEST(WsaErrors, EveryNumberTheSocketLayerCanGiveHasAMeaning) {
    std::set<uint16_t> given;
    for (int err = 1; err < 200; ++err)
        given.insert(wsa::fromErrno(err));
    for (const uint16_t code : given)
        EXPECT_NE(wsa::meaning(code), nullptr) << code;
    std::set<uint16_t> listed;
    for (const auto& e : wsa::errors()) {
        EXPECT_TRUE(listed.insert(e.code).second) << "twice: " << e.code;
        EXPECT_NE(e.meaning, nullptr);
        EXPECT_EQ(wsa::meaning(e.code), e.meaning) << e.code;
    }
    EXPECT_TRUE(listed.count(wsa::HostNotFound));
}

} // namespace
