/*
 * Reads a list once to count its numbers and keep the greatest seed, then turns that seed's
 * position into seed and block totals and prints the report. survey_list fills the survey before
 * it asks survey_reachable, which judges only the finished number count and highest position. Dots
 * are printed only when the total fits 64 bits and that answer is yes, so a short list with one
 * far seed does not flood the console.
 */
#include "compress/survey.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "compress/block.h"

namespace {

// The walk would print its dots one at a time; they come out in runs of this many.
constexpr std::size_t kDotRun = 4096;

void print_dots(std::uint64_t count) {
    char dots[kDotRun];
    std::memset(dots, '.', sizeof dots);
    while (count > 0) {
        // 10,000 dots go out as runs of 4096, 4096 and 1808.
        const std::size_t run = count < kDotRun ? static_cast<std::size_t>(count) : kDotRun;
        std::fwrite(dots, 1, run, stdout);
        count -= run;
    }
}

void print_highest_seed(const SeedRecord* highest) {
    std::printf("Highest seed:  %02X ", static_cast<unsigned>(highest->bytes[kSeedCountByte]));
    for (int i = 14; i >= 0; --i) std::printf("%02X ", static_cast<unsigned>(highest->bytes[i]));
    std::printf("\n");
}

}  // namespace

int survey_reachable(const ListSurvey* survey) {
    if (survey->numbers == 0) return 1;
    if (survey->highest_position == UINT64_MAX) return 0;
    const auto codes = static_cast<std::uint64_t>(survey->numbers);
    // Above 2^33 - 1 codes the product would overflow 64 bits, and so would exceed any position
    // that fits. Below that it is exact: 3 codes reach position 6,442,450,944.
    if (codes > UINT64_MAX / kLongestCodeStep) return 1;
    return survey->highest_position <= codes * kLongestCodeStep ? 1 : 0;
}

std::int64_t survey_list(ListStream* input, ListSurvey* survey) {
    survey->numbers = 0;
    survey->zero_entries = 0;
    survey->seeds = 0;
    survey->blocks = 0;
    survey->highest_position = 0;
    std::memset(survey->highest.bytes, 0, sizeof survey->highest.bytes);
    if (list_rewind(input) != 0) return -1;

    SeedRecord seed;
    while (read_list_seed(input, &seed, &survey->zero_entries) > 0) {
        ++survey->numbers;
        if (compare_seeds(&seed, &survey->highest) > 0) survey->highest = seed;
    }
    // The loop ends the same way at the end of the list and on a failed read; only this flag tells
    // them apart.
    if (input->failed) return -1;

    bool fits = true;
    if (survey->numbers > 0) {
        std::uint64_t position = 0;
        // A position of UINT64_MAX fits, but the seed count one above it does not.
        fits = seed_position(&survey->highest, &position) != 0 && position != UINT64_MAX;
        survey->highest_position = position;
        // Positions count from 0, hence the one more: position 1,048,576 means 1,048,577 seeds and
        // 2 blocks.
        survey->seeds = fits ? position + 1 : UINT64_MAX;
        survey->blocks =
            fits ? survey->seeds / kBlockSeeds + (survey->seeds % kBlockSeeds != 0) : UINT64_MAX;
    }

    std::printf("%" PRId64 " Lychrels in file\n", survey->numbers);
    if (survey->zero_entries > 0) {
        std::printf("%" PRIu64 " entries without a non-zero digit skipped.\n",
                    survey->zero_entries);
    }
    print_highest_seed(&survey->highest);
    if (fits && survey_reachable(survey)) print_dots(survey->blocks);
    std::fflush(stdout);
    if (fits) {
        std::printf("\nEncoding will take %" PRIu64 " seeds (%" PRIu64 " blocks)\n\n",
                    survey->seeds, survey->blocks);
    } else {
        std::printf("\nEncoding will take more than 18446744073709551615 seeds\n\n");
    }
    return survey->numbers;
}
