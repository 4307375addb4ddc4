// The entry: banner, process placement, the argument check and one driver run.
#include <cstdio>

#include "cli/drivers.h"
#include "cli/platform.h"

using namespace zentrok;

namespace {
constexpr const char* kVersion = "v3.767b1";
constexpr const char* kUsage = "USAGE:  zentrok.exe {a,d} <file.in> <file.out>\n\n\n";
}  // namespace

int main(int argc, char** argv) {
    std::printf("\n\nZentrok utility %s\n\n", kVersion);
    place_process();
    if (argc < 4) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const char mode = argv[1][0];
    if (mode != 'a' && mode != 'A' && mode != 'd' && mode != 'D') {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (mode == 'd' || mode == 'D') {
        expand_list(argv[2], argv[3]);
    } else {
        compress_list(argv[2], argv[3]);
    }
    std::printf("\n\n");
    return 0;
}
