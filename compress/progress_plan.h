// The packer's progress cadence: the spans of blocks after which it tells its progress,
// as arithmetic on the sorted positions, and the estimate of the progress line.
#pragma once

#include <cstdint>

namespace zentrok {

// Seeds a block holds: block k (from 0) holds positions k x 2^20 + 1 up to (k + 1) x 2^20.
inline constexpr std::uint64_t kBlockSeeds = std::uint64_t{1} << 20;

// The blocks that positions 1..`seeds` fill: the ceiling of seeds / kBlockSeeds.
constexpr std::uint64_t blocks_for(std::uint64_t seeds) {
    return seeds / kBlockSeeds + (seeds % kBlockSeeds != 0);
}

// Blocks one span covers at the most, and the sorted entries it may count: 2^20 less
// 8,192 kept spare.
inline constexpr int kMaxSpanBlocks = 250;
inline constexpr std::uint64_t kSpanEntries = (std::uint64_t{1} << 20) - 8192;

// The blocks (1..250) of the span that starts at block `block`.
// Gives: `has_next`, whether the sorted entries (repeats included) at or above the
// block's first position are more than kSpanEntries; `next`, then the entry
// kSpanEntries places after the first of them.
// Slot k counts the entries above the k-th block's first seed up to and including the
// next block's (slot 0 its own first seed too); the span takes two blocks fewer than
// the slots that fit, at least one.
int span_blocks(std::uint64_t block, bool has_next, std::uint64_t next);

// A walk that reaches far beyond the blocks a console shows is told in shares of its
// planned blocks: a dot for each of kDotShares, a progress line after each of
// kProgressShares.
inline constexpr std::uint64_t kDotShares = 64;
inline constexpr std::uint64_t kProgressShares = 16;
// The most blocks a walk has that is told a dot a block: the lowest seed of 16 digits
// lies in block 9,377.
inline constexpr std::uint64_t kMaxBlockDots = 16384;

// The block that ends share `share` (1..`shares`) of `planned` blocks: the ceiling of
// share x planned / shares, so the last share ends at `planned`.
constexpr std::uint64_t share_end(std::uint64_t share, std::uint64_t shares,
                                  std::uint64_t planned) {
    // In two parts, so that no product overflows.
    return planned / shares * share + (planned % shares * share + shares - 1) / shares;
}

// The progress line's estimate of the total seconds: elapsed / blocks done x planned
// blocks, in floating point, truncated toward zero.
std::int64_t estimate_seconds(std::int64_t elapsed, std::uint64_t blocks_done,
                              std::uint64_t planned_blocks);

}  // namespace zentrok
