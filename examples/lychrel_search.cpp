// The small search that made the sample list: every n from 1 to a limit whose
// reverse-and-add steps reach no palindrome within a cap is a Lychrel candidate.
//
//   lychrel_search [limit [cap]]     defaults 100000 and 200
//
// Prints the candidates one a line, ascending.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "examples/reverse_and_add.h"

int main(int argc, char** argv) {
    std::uint64_t limit = 100000;
    std::uint64_t cap = 200;
    if (argc > 3 || (argc > 1 && !lychrel::parse(argv[1], &limit)) ||
        (argc > 2 && (!lychrel::parse(argv[2], &cap) || cap > 100000))) {
        std::fprintf(stderr, "usage: lychrel_search [limit [cap]]\n");
        return 1;
    }
    for (std::uint64_t n = 1; n <= limit; ++n) {
        if (lychrel::is_candidate(n, static_cast<unsigned>(cap))) std::printf("%" PRIu64 "\n", n);
    }
    return 0;
}
