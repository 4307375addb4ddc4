#include "compress/list_scan.h"

#include <cstring>

#include <zentrok/classes.h>

#include <zentrok/packed_file.h>

namespace zentrok {

namespace {

// Positions ranked in one call of the fast path: few enough to stay in the cache.
constexpr std::size_t kPlainBatch = 256;

// Keeps the text of the line that holds `run`, without its line ends, cut to
// kMixedTextChars bytes at a character's start; control bytes read as '?'.
void keep_text(const DigitRun& run, char* text) {
    std::size_t size = run.piece_size;
    while (size > 0 && run.piece[size - 1] == '\r') --size;
    std::size_t kept = size;
    if (kept > kMixedTextChars) {
        kept = kMixedTextChars;
        while (kept > 0 && (run.piece[kept] & 0xC0) == 0x80) --kept;
    }
    for (std::size_t i = 0; i < kept; ++i) {
        text[i] = run.piece[i] < 0x20 && run.piece[i] != '\t' ? '?'
                                                              : static_cast<char>(run.piece[i]);
    }
    if (kept < size) {
        std::memcpy(text + kept, "...", 3);
        kept += 3;
    }
    text[kept] = '\0';
}

// Keeps the digits of `run`, cut to kMixedTextChars with "...".
void keep_digits(const DigitRun& run, char* text) {
    const std::size_t kept = run.count > kMixedTextChars ? kMixedTextChars : run.count;
    std::memcpy(text, run.digits, kept);
    std::size_t end = kept;
    if (kept < run.count) {
        std::memcpy(text + kept, "...", 3);
        end += 3;
    }
    text[end] = '\0';
}

}  // namespace

Status scan_list(ListStream* list, PositionStore* store, ListFigures* figures,
                 const SearchRecord* record) {
    std::memset(figures, 0, sizeof *figures);
    bool beyond = false;
    std::uint64_t plain[kPlainBatch];
    // With a record: which digit counts it covers whole, so that plain lines of those
    // need no look at their digits (a class has the digit count of its members).
    bool whole[kMaxReachedDigits + 1] = {};
    for (int digits = 1; record != nullptr && digits <= kMaxRecordDigits; ++digits) {
        whole[digits] = digits_coverage(*record, digits) == ClassCoverage::every;
    }
    std::size_t one_by_one = 0;  // numbers to read through the checks below first
    for (;;) {
        // Plain lines (most of a list) need none of the checks below: each is a number
        // of a class, alone on its line, with a position that fits. A batch of them with
        // a number of a digit count that the record does not cover whole is read again
        // one number at a time, for its digits and its line.
        std::size_t count = 0;
        if (one_by_one == 0) {
            const std::size_t begin = list->begin;
            const std::uint64_t lines = list->lines;
            count = read_plain_positions(list, plain, kPlainBatch);
            for (std::size_t i = 0; record != nullptr && i < count; ++i) {
                if (whole[digits_of_position(plain[i])]) continue;
                list->begin = begin;
                list->lines = lines;
                one_by_one = count;
                count = 0;
            }
        }
        figures->numbers += count;
        for (std::size_t i = 0; i < count; ++i) {
            if (plain[i] > figures->highest_position) figures->highest_position = plain[i];
            const Status status = store->add(plain[i]);
            if (status != Status::ok) return status;
        }
        if (count == kPlainBatch) continue;
        DigitRun run;
        if (!read_digit_run(list, &run)) break;
        if (one_by_one > 0) --one_by_one;
        if (!run_stands_alone(&run) && figures->mixed_lines++ == 0) {
            figures->first_mixed_line = run.line;
            keep_text(run, figures->first_mixed_text);
        }
        std::uint64_t position = 0;
        if (position_of_digits(run.digits, run.count, &position) == 0) {
            ++figures->zero_entries;
            continue;
        }
        if (record != nullptr && !covers_number(*record, reinterpret_cast<const char*>(run.digits),
                                                run.count)) {
            keep_digits(run, figures->outside_text);
            figures->outside_line = run.line;
            return Status::outside_record;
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
    figures->skipped_lines = list->skipped_digit_lines;
    figures->first_skipped_line = list->first_skipped_line;
    if (list->failed) return Status::read_failed;
    if (beyond) {
        figures->highest_position = UINT64_MAX;
    } else if (figures->numbers > 0) {
        set_zero_seed(&figures->highest);
        advance_seed(&figures->highest, figures->highest_position);
    }
    return Status::ok;
}

// The entries asked for at a time: the store hands out as many as its window holds.
constexpr std::size_t kMeasureStep = std::size_t{1} << 16;

Status measure_gaps(PositionStore* store, ListFigures* figures) {
    figures->classes = 0;
    figures->longest_gap = 0;
    Status status = store->rewind();
    std::uint64_t previous = 0;
    while (status == Status::ok) {
        status = store->fill(kMeasureStep);
        const std::size_t count = store->available();
        if (status != Status::ok || count == 0) break;
        const std::uint64_t* positions = store->front();
        for (std::size_t i = 0; i < count; ++i) {
            if (positions[i] == previous) continue;
            const std::uint64_t gap = positions[i] - previous - 1;
            if (gap > figures->longest_gap) figures->longest_gap = gap;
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
    if (figures->highest_position == UINT64_MAX) return UINT64_MAX;
    return blocks_for(survey_seeds(figures));
}

bool walk_in_shares(const ListFigures* figures) {
    return figures->longest_gap > kMaxFiveByteGap || survey_blocks(figures) > kMaxBlockDots;
}

std::uint64_t survey_dots(const ListFigures* figures) {
    return walk_in_shares(figures) ? kDotShares : survey_blocks(figures);
}

}  // namespace zentrok
