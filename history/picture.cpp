/*
 * Reads one server's history up to a given moment and adds its busy hours.
 */
#include "history/picture.h"

namespace bexil::history {

Picture readPicture(const std::string& dbPath, const std::string& address, int64_t now) {
    Picture p;
    p.now = now;
    // readServer leaves out its upper bound, so now + 1 keeps a sample stamped exactly now.
    Reading r = readServer(dbPath, address, 0, now + 1);
    p.status = r.status;
    p.error = std::move(r.error);
    p.server = std::move(r.server);
    // Set again so that a failed reading still names the server asked for.
    p.server.address = address;
    p.busy = busyHours(p.server.samples);
    return p;
}

} // namespace bexil::history
