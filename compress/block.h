// The block array: 1,048,576 consecutive seeds of the enumeration, each with byte 62
// cleared, whose lowest bit then marks the seeds that the list holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seed/seed_record.h"

inline constexpr std::size_t kBlockSeeds = std::size_t{1} << 20;
inline constexpr std::uint8_t kMarkBit = 1;

// Fills block[0..kBlockSeeds-1] with the kBlockSeeds seeds after `cursor`, advancing
// `cursor` to the last of them; byte 62 of every record is cleared.
void fill_block(SeedRecord* cursor, SeedRecord* block);

// Merges the block with the sorted window (candidates, then sentinels) and sets the
// mark bit of every block record that equals a candidate; records are compared whole,
// in the seed order, while their mark byte is still 0. The block must ascend strictly,
// as fill_block leaves it, and the window must be ascending candidates followed by
// sentinels up to its end, as refresh_window leaves it: stretches that the merge steps
// over are then skipped by bisection without changing a mark. The merge ends at the
// block's end, the window's first sentinel or the window's end (kBlockSeeds records);
// nothing outside the two arrays is read. Returns the number of block records marked:
// the distinct listed seeds of the block.
std::int64_t mark_block(SeedRecord* block, const SeedRecord* window);
