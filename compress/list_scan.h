// The one pass over a list to be packed: every entry's seed position into the store,
// and the figures of the survey report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/position_store.h"
#include "compress/progress_plan.h"
#include <zentrok/status.h>
#include <zentrok/list_reader.h>
#include "seed/seed_record.h"
#include <zentrok/search_record.h>

namespace zentrok {

// The text kept of the first line that held more than a number: 40 bytes at most, and
// "..." when cut.
inline constexpr std::size_t kMixedTextChars = 40;
inline constexpr std::size_t kMixedTextRoom = kMixedTextChars + 4;

struct ListFigures {
    std::uint64_t numbers;           // entries with a seed, repeats included
    std::uint64_t zero_entries;      // entries without a non-zero digit, skipped
    std::uint64_t highest_position;  // 0 for no number; UINT64_MAX beyond 64 bits
    SeedRecord highest;              // the highest seed; 64 zero bytes for no number
    std::uint64_t classes;           // distinct positions (measure_gaps, or the packer)
    std::uint64_t longest_gap;       // most unlisted seeds before a listed one (the same)
    std::uint64_t skipped_lines;     // lines with a digit skipped whole (a leading tab, ...)
    std::uint64_t first_skipped_line;
    std::uint64_t mixed_lines;       // entries whose line held more than their number
    std::uint64_t first_mixed_line;
    char first_mixed_text[kMixedTextRoom];  // that line's text, cut, zero-terminated
    std::uint64_t outside_line;      // the line of the number outside the record, or 0
    char outside_text[kMixedTextRoom];  // that number's digits as listed, cut, zero-terminated
};

// Reads the list to its end. Positions that fit 64 bits go to `store`; a seed beyond
// them is only kept in figures->highest. With a `record`, every number must lie within
// it (covers_number): the first that does not stops the scan there.
// Returns ok; read_failed on a read error; the store's status when it fails;
// outside_record with figures->outside_line and outside_text telling that number.
Status scan_list(ListStream* list, PositionStore* store, ListFigures* figures,
                 const SearchRecord* record = nullptr);

// Reads the store once from its start (it is rewound after) and sets the classes and
// the longest gap: before the first class the seeds from position 1, between two
// classes those strictly between them.
Status measure_gaps(PositionStore* store, ListFigures* figures);

// Seeds from position 0 up to the highest seed, 0 for no number; UINT64_MAX when that
// does not fit 64 bits, and also when it is 2^64 - 1 (the highest seed at 2^64 - 2):
// highest_position UINT64_MAX tells the first. Blocks: their ceiling over kBlockSeeds,
// UINT64_MAX when the seeds do not fit.
std::uint64_t survey_seeds(const ListFigures* figures);
std::uint64_t survey_blocks(const ListFigures* figures);

// Whether the walk is told in shares: when a gap of the list takes the nine-byte code
// (measure_gaps), or the walk has more than kMaxBlockDots blocks. Such a walk runs
// beyond the blocks a console line can show; every list of up to 15 digits has fewer.
bool walk_in_shares(const ListFigures* figures);
// The dots of the survey line: one per block, or kDotShares for a walk in shares.
std::uint64_t survey_dots(const ListFigures* figures);

}  // namespace zentrok
