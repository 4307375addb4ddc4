// The survey report of a packing run.
#include "cli/survey_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zentrok {

namespace {

// The dots come out in runs of this many.
constexpr std::size_t kDotRun = 4096;

// Writes from one filled buffer: 10,000 dots go out as runs of 4096, 4096 and 1808, and a count of
// 0 writes nothing.
void print_dots(std::uint64_t count) {
    char dots[kDotRun];
    std::memset(dots, '.', sizeof dots);
    while (count > 0) {
        const std::size_t run = count < kDotRun ? static_cast<std::size_t>(count) : kDotRun;
        std::fwrite(dots, 1, run, stdout);
        count -= run;
    }
}

// The line is made whole first: the console is written line by line.
void print_highest_seed(const SeedRecord* highest) {
    // The label takes 15 characters, the 16 bytes three each, then come the line end and the null:
    // 65 of the 66.
    char line[16 + 16 * 3 + 2];
    int at = std::snprintf(line, sizeof line, "Highest seed:  %02X ",
                           static_cast<unsigned>(highest->bytes[kSeedCountByte]));
    for (int i = 14; i >= 0; --i) {
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X ",
                            static_cast<unsigned>(highest->bytes[i]));
    }
    std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "\n");
    std::fputs(line, stdout);
}

}  // namespace

void print_survey(const ListFigures& figures, bool packable) {
    std::printf("%" PRIu64 " Lychrels in file\n", figures.numbers);
    if (figures.zero_entries > 0) {
        std::printf("%" PRIu64 " entries without a non-zero digit skipped.\n",
                    figures.zero_entries);
    }
    print_highest_seed(&figures.highest);
    const std::uint64_t seeds = survey_seeds(&figures);
    if (packable) print_dots(survey_dots(&figures));
    // The dots carry no line end of their own, so a line-buffered console could hold them back
    // until the next one.
    std::fflush(stdout);
    // At UINT64_MAX the seed and block figures are left out, and the other wording names that same
    // limit, 2^64 - 1, as a number exceeded.
    if (figures.highest_position != UINT64_MAX) {
        std::printf("\nEncoding will take %" PRIu64 " seeds (%" PRIu64 " blocks)\n\n", seeds,
                    survey_blocks(&figures));
    } else {
        std::printf("\nEncoding will take more than 18446744073709551615 seeds\n\n");
    }
}

}  // namespace zentrok
