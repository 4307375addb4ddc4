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
// in the seed order, while their mark byte is still 0, so a repeated candidate marks
// its record once. The merge ends at the window's first sentinel or its end (kBlockSeeds
// records), or at the first candidate above the block. Relies on the block being
// consecutive seeds of up to 124 digits, as fill_block leaves it (its records then
// ascend strictly, and a candidate's record lies at its distance from block[0] in the
// enumeration, so it is found without reading the records between), and on the window
// being ascending candidates followed by sentinels up to its end, as refresh_window
// leaves it (the candidates below the block are skipped by bisection). Nothing outside
// the two arrays is read. Returns the number of block records marked: the distinct
// listed seeds of the block.
std::int64_t mark_block(SeedRecord* block, const SeedRecord* window);
