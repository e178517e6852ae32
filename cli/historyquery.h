#pragma once
// --history and --busy-hours: what the servers' history holds about one
// address, printed as a table or JSON. No session, no network.

namespace bexil {

struct Options;

// 0 with the answer on standard output; 1 when the address has no samples,
// 2 when the history cannot be opened (one line on standard error).
int runHistoryQuery(const Options& options);

} // namespace bexil
