#include "compress/list_scan.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zentrok {

namespace {

// The dots come out in runs of this many.
constexpr std::size_t kDotRun = 4096;

void print_dots(std::uint64_t count) {
    char dots[kDotRun];
    std::memset(dots, '.', sizeof dots);
    while (count > 0) {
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

Status scan_list(ListStream* list, PositionStore* store, ListFigures* figures) {
    std::memset(figures, 0, sizeof *figures);
    bool beyond = false;
    DigitRun run;
    while (read_digit_run(list, &run) != 0) {
        std::uint64_t position = 0;
        if (position_of_digits(run.digits, run.count, &position) == 0) {
            ++figures->zero_entries;
            continue;
        }
        ++figures->numbers;
        if (position == UINT64_MAX) {
            // Only the report needs such a seed, and only the highest one.
            SeedRecord seed;
            seed_of_digits(run.digits, run.count, &seed);
            if (!beyond || compare_seeds(&seed, &figures->highest) > 0) figures->highest = seed;
            beyond = true;
            continue;
        }
        if (position > figures->highest_position) figures->highest_position = position;
        const Status status = store->add(position);
        if (status != Status::ok) return status;
    }
    if (list->failed) return Status::read_failed;
    if (beyond) {
        figures->highest_position = UINT64_MAX;
    } else if (figures->numbers > 0) {
        set_zero_seed(&figures->highest);
        advance_seed(&figures->highest, figures->highest_position);
    }
    return Status::ok;
}

Status measure_runs(PositionStore* store, ListFigures* figures) {
    figures->classes = 0;
    figures->longest_run = 0;
    Status status = store->rewind();
    std::uint64_t previous = 0;
    while (status == Status::ok) {
        status = store->fill(kStoreLookahead);
        const std::size_t count = store->available();
        if (status != Status::ok || count == 0) break;
        const std::uint64_t* positions = store->front();
        for (std::size_t i = 0; i < count; ++i) {
            if (positions[i] == previous) continue;
            const std::uint64_t run = positions[i] - previous - 1;
            if (run > figures->longest_run) figures->longest_run = run;
            previous = positions[i];
            ++figures->classes;
        }
        store->drop(count);
    }
    if (status != Status::ok) return status;
    return store->rewind();
}

std::uint64_t survey_seeds(const ListFigures* figures) {
    if (figures->numbers == 0) return 0;
    // A position of UINT64_MAX fits, but the seed count one above it does not.
    if (figures->highest_position == UINT64_MAX) return UINT64_MAX;
    return figures->highest_position + 1;
}

std::uint64_t survey_blocks(const ListFigures* figures) {
    const std::uint64_t seeds = survey_seeds(figures);
    if (seeds == UINT64_MAX) return UINT64_MAX;
    return blocks_for(seeds);
}

void print_survey(const ListFigures* figures, bool packable) {
    std::printf("%" PRIu64 " Lychrels in file\n", figures->numbers);
    if (figures->zero_entries > 0) {
        std::printf("%" PRIu64 " entries without a non-zero digit skipped.\n",
                    figures->zero_entries);
    }
    print_highest_seed(&figures->highest);
    const std::uint64_t seeds = survey_seeds(figures);
    if (packable) print_dots(survey_blocks(figures));
    std::fflush(stdout);
    if (seeds != UINT64_MAX) {
        std::printf("\nEncoding will take %" PRIu64 " seeds (%" PRIu64 " blocks)\n\n", seeds,
                    survey_blocks(figures));
    } else {
        std::printf("\nEncoding will take more than 18446744073709551615 seeds\n\n");
    }
}

}  // namespace zentrok
