// The candidate window: the sorted seeds of the list entries that fall into a run of
// up to 250 consecutive blocks, rebuilt from the list when the run is used up.
#pragma once

#include <cstdint>

#include "seed/packed_number.h"
#include "seed/seed_record.h"

inline constexpr int kMaxWindowBlocks = 250;
inline constexpr int kCheckpoints = 256;
inline constexpr std::int64_t kWindowReserve = 8192;
inline constexpr std::uint32_t kSentinelWord = 0x7FFFFFFF;
// The list read differently from the remembered pass: it changed while being packed.
inline constexpr int kWindowListChanged = -2;

// Sets `record` to a sentinel: sixteen words of 0x7FFFFFFF. No seed has that first word.
void set_sentinel(SeedRecord* record);
// 1 when the first word of `record` is the sentinel word.
int is_sentinel(const SeedRecord* record);

// With any argument null: the reset; the countdown becomes 0 and the result is 0.
// Otherwise, once per block after the block array (kBlockSeeds consecutive seeds, byte
// 62 cleared) is filled: while the countdown is 2 or more it counts down and returns
// the new value, leaving the window alone; else it rebuilds the window for the run
// starting at block[0] and returns the blocks the run covers (1..250). The rebuild
// plans the run (plan_window), then reads the list once more and keeps, with byte 62
// cleared, every seed from block[0] up to and including the upper bound, sorted by
// sort_seed_records and followed by sentinels up to record kBlockSeeds - 1; a seed
// listed k times fills k neighbouring records.
// Never stores beyond the window's kBlockSeeds records: when a one-block range holds
// more entries, the window holds instead each distinct listed seed of the block once
// (the upper bound left out, as no seed of the block matches it).
// Returns -1 when the list cannot be read again (rewind or read failure), and
// kWindowListChanged when a pass read other bytes than the pass remembered with
// list_remember_pass (the survey's), or the collection found more candidates than the
// plan counted: the window is then unusable and the next call rebuilds.
int refresh_window(ListStream* input, const SeedRecord* block, SeedRecord* window);

// Counts the list's seeds per block for the 255 blocks from `first_seed` on (a seed
// equal to the first seed of a block counts with the block before it), and returns
// the most blocks a (1..250) whose entries fit the window with 8,192 records to spare,
// the one-block window excepted; writes the first seed of block a into `upper_bound`.
// Returns -1 when the list cannot be rewound or a read fails, kWindowListChanged when
// the pass read other bytes than the remembered one.
int plan_window(ListStream* input, const SeedRecord* first_seed, SeedRecord* upper_bound);

// Sorts records[0..n-1] into ascending seed order (compare_seeds), in place, with no
// memory but a few KiB of stack for each byte that tells records apart (a radix sort
// by the bytes from 63 down). Does nothing for n below 2.
void sort_seed_records(std::int64_t n, SeedRecord* records);
