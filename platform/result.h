#pragma once

namespace bexil {

// A call into the system that the caller decides on: 0 when it worked, else
// the system's error number, kept so that the user can be told it. Which
// numbering (errno, Windows Sockets) is up to the function that returns it.
struct SysResult {
    int error = 0;
    bool ok() const { return error == 0; }
    // True when it worked, so that "if (!result)" reads as the failure.
    explicit operator bool() const { return ok(); }
};

} // namespace bexil
