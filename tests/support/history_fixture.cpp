// Writes a busy lab server's simulated history into a database file, for the
// screenshots and for trying the dialog and --plot by hand:
//   bexil-history-fixture FILE [ADDRESS [DAYS]]
#include "tests/support/history_week.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s FILE [ADDRESS [DAYS]]\n", argv[0]);
        return 2;
    }
    bexil::test::LabHistory lab;
    if (argc > 2) lab.address = argv[2];
    if (argc > 3) lab.days = std::atoi(argv[3]);
    if (lab.days < 1) lab.days = 1;
    lab.end = int64_t(std::time(nullptr));
    std::string error;
    if (!bexil::test::recordLabHistory(argv[1], lab, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
