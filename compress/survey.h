// The first pass over a list to be packed: counts its numbers, finds the highest seed
// and reports how many seeds and blocks the encoding will pass through.
#pragma once

#include <cstdint>

#include "seed/packed_number.h"
#include "seed/seed_record.h"

struct ListSurvey {
    std::int64_t numbers;            // entries with a seed
    std::uint64_t zero_entries;      // entries without a non-zero digit, skipped
    std::uint64_t seeds;             // highest seed's position + 1; 0 for no number;
                                     // UINT64_MAX when that does not fit 64 bits
    std::uint64_t blocks;            // ceil(seeds / 1,048,576); UINT64_MAX as for seeds
    std::uint64_t highest_position;  // 0 for no number; UINT64_MAX when it does not fit
    SeedRecord highest;              // 64 zero bytes for no number
};

// One gap code moves the walk at most this many positions.
inline constexpr std::uint64_t kLongestCodeStep = std::uint64_t{1} << 31;

// Rewinds the list, reads it once with read_list_seed and fills `survey`. Prints the
// report: "N Lychrels in file", then "N entries without a non-zero digit skipped."
// when there were any, the "Highest seed:" line (byte 63, then bytes 14..0),
// the line of dots (one per started run of 1,048,576 seeds, flushed at once) and
// "\nEncoding will take N seeds (N blocks)\n\n". A list without any number gets
// no dot and 0 seeds (0 blocks). When the seed count does not fit 64 bits the last
// line reads "\nEncoding will take more than 18446744073709551615 seeds\n\n" instead;
// neither that list nor one that survey_reachable refuses gets any dot, since no file
// can reach its highest seed and no walk will be made.
// Returns the count of numbers, or -1 when the list cannot be rewound or a read fails
// (nothing printed then; `survey` holds what was read so far).
std::int64_t survey_list(ListStream* input, ListSurvey* survey);

// 1 when a file of survey->numbers gap codes can reach the highest seed, that is its
// position is at most numbers × kLongestCodeStep (always so for a list without any
// number); 0 otherwise, also when the position does not fit 64 bits.
int survey_reachable(const ListSurvey* survey);
