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
// shortest gap code for every marked record (the unlisted seeds since the previous
// marked record, in this block or an earlier one of the run), flushes the stream and
// returns the number of codes written. Reads only byte 62 of each record. On
// kGapTooLarge or kGapWriteFailed the call stops at once: codes of this block not yet
// handed to the stream are dropped, and the run is spoilt until the next reset.
std::int64_t write_gap_codes(std::FILE* stream, const SeedRecord* block);
