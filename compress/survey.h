// The first pass over a list to be packed: counts its numbers, finds the highest seed
// and reports how many seeds and blocks the encoding will pass through.
#pragma once

#include <cstdint>

#include "seed/packed_number.h"
#include "seed/seed_record.h"

struct ListSurvey {
    std::int64_t numbers;            // entries with a seed
    std::uint64_t zero_entries;      // entries without a non-zero digit, skipped
    std::uint64_t seeds;             // highest seed's position + 1; 0 for no number
    std::uint64_t blocks;            // ceil(seeds / 1,048,576)
    std::uint64_t highest_position;  // UINT64_MAX when it does not fit 64 bits
    SeedRecord highest;              // 64 zero bytes for no number
};

// Rewinds the list, reads it once and prints the survey report (count line, an extra
// line when entries without a non-zero digit were skipped, "Highest seed:" line, one
// dot per started run of 1,048,576 seeds, the seeds-and-blocks line). Returns the count
// of numbers, or -1 when the list cannot be rewound or read (nothing printed then).
std::int64_t survey_list(ListStream* input, ListSurvey* survey);
