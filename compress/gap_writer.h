// Turns the mark bits of each block into gap codes appended to the packed file. The
// gap counter carries across blocks for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "seed/seed_record.h"

// The gap would not fit a gap code (2^31 or more unlisted seeds in a row).
inline constexpr std::int64_t kGapTooLarge = -1;
// A write or the flush of the stream failed.
inline constexpr std::int64_t kGapWriteFailed = -2;

// With `stream` or `block` null: the reset; the gap counter becomes 0, result 0.
// Otherwise scans the mark bits of the kBlockSeeds records of `block`, appends the
// shortest gap code for every marked record, flushes the stream and returns the number
// of codes written, or kGapTooLarge / kGapWriteFailed. Reads only byte 62 of each record.
std::int64_t write_gap_codes(std::FILE* stream, const SeedRecord* block);
