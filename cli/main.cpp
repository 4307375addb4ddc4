// The entry: banner, process placement, the argument check and one driver run.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "cli/drivers.h"
#include "cli/platform.h"
#include "format/chunk_digest.h"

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
    // Lent to the driver for the whole run; each driver clears it before use.
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[kWorkBufferSize]);
    if (!work) {
        std::printf("Not enough memory for the work buffer.\n");
    } else if (mode == 'd' || mode == 'D') {
        expand_list(argv[2], argv[3], work.get());
    } else {
        compress_list(argv[2], argv[3], work.get());
    }
    std::printf("\n\n");
    return 0;
}
