/*
 * Tests fill_block, which writes the kBlockSeeds seeds that follow a cursor, and mark_block, which
 * marks the block records that also stand in a sorted window and returns how many it marked. The
 * fill is compared byte for byte with a plain walk of single next_seed steps. The marks are
 * checked against a list of positions, turned into block indices by subtracting the block's first
 * position. In the fixture, use_block has to run before expect_marks, which reads the first
 * position it leaves.
 */
#include "compress/block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/window.h"
#include "tests/test_support.h"

using test_support::seed_at;
using test_support::seed_of;
using test_support::zero_seed;

namespace {

using Records = std::unique_ptr<SeedRecord[]>;

// The records start uninitialised, so a buffer has to be filled before it is read.
Records new_records() {
    return Records(new SeedRecord[kBlockSeeds]);
}

// Drops the result of seed_position: a position beyond 64 bits would come back as UINT64_MAX. The
// starts used here have at most 14 digits.
std::uint64_t position_of(const SeedRecord& seed) {
    std::uint64_t position = 0;
    seed_position(&seed, &position);
    return position;
}

// The position of the lowest seed of `length` digits.
std::uint64_t first_position_of_length(int length) {
    // Byte 0 at 1 and the rest at 0 is the counter's lowest setting; for 9 digits this is position
    // 198910.
    return position_of(seed_of({1}, length));
}

// The block as the plain walk gives it: step, copy, clear the mark byte.
void plain_fill(SeedRecord* cursor, SeedRecord* block) {
    for (std::size_t j = 0; j < kBlockSeeds; ++j) {
        // Stepping before copying puts the block's first record one past the cursor and leaves the
        // cursor on the last one.
        next_seed(cursor);
        block[j] = *cursor;
        // Only the copy loses this byte. The cursor needs it, as part of the counter at 125
        // digits.
        block[j].bytes[kSeedMarkByte] = 0;
    }
}

TEST(FillBlock, GivesTheRecordsOfThePlainWalk) {
    // Two consecutive blocks from each start, so that digit-count transitions fall inside
    // a block, on the seam between the two, and the cursor carries across.
    SeedRecord all_zero{};
    // With F the first position of a digit count, a cursor at F - 5 puts the change at index 4 of
    // the first block. From F - kBlockSeeds - 3 the first block ends at F - 3, so the change comes
    // at index 2 of the second.
    const SeedRecord starts[] = {
        zero_seed(),
        all_zero,
        seed_at(first_position_of_length(9) - 5),
        seed_at(first_position_of_length(10) - 500'000),
        seed_at(first_position_of_length(12) - kBlockSeeds - 3),
        seed_at(first_position_of_length(14) - 17),
        seed_at(123'456'789),
    };
    Records fast = new_records();
    Records plain = new_records();
    for (const SeedRecord& start : starts) {
        SeedRecord fast_cursor = start;
        SeedRecord plain_cursor = start;
        for (int block = 0; block < 2; ++block) {
            fill_block(&fast_cursor, fast.get());
            plain_fill(&plain_cursor, plain.get());
            // Takes in all 64 bytes, so stray values in unused bytes fail too.
            ASSERT_EQ(std::memcmp(fast.get(), plain.get(), kBlockSeeds * sizeof(SeedRecord)), 0)
                << "start position " << position_of(start) << ", block " << block;
            ASSERT_EQ(std::memcmp(&fast_cursor, &plain_cursor, sizeof(SeedRecord)), 0);
        }
    }
}

TEST(FillBlock, ClearsTheMarkByteOfEveryRecord) {
    // A 125-digit seed holds its middle digit in byte 62: the copies must not carry it.
    SeedRecord cursor = seed_of({}, 125);
    // Fives stay clear of each byte's upper limit, so the carries of one block die out in the low
    // bytes and byte 62 is still 5 afterwards.
    for (int i = 0; i < 63; ++i) cursor.bytes[i] = 5;
    Records block = new_records();
    fill_block(&cursor, block.get());
    for (std::size_t j = 0; j < kBlockSeeds; ++j) {
        ASSERT_EQ(block[j].bytes[kSeedMarkByte], 0) << j;
    }
    EXPECT_EQ(cursor.bytes[kSeedMarkByte], 5);
}

// A block of the enumeration and a window built from candidate positions.
class MarkBlock : public ::testing::Test {
  protected:
    MarkBlock() : block_(new_records()), window_(new_records()) {}

    // Fills the block with the `index`-th block of the enumeration.
    void use_block(std::uint64_t index) {
        // Blocks count from 0 but positions from 1, since position 0 is the zero seed: block 1
        // starts at kBlockSeeds + 1.
        first_ = index * kBlockSeeds + 1;
        SeedRecord cursor = seed_at(first_ - 1);
        fill_block(&cursor, block_.get());
    }

    // Sorted candidates (byte 62 cleared, as the window holds them), then sentinels.
    void use_window(std::vector<std::uint64_t> positions) {
        std::sort(positions.begin(), positions.end());
        ASSERT_LE(positions.size(), kBlockSeeds);
        for (std::size_t i = 0; i < positions.size(); ++i) window_[i] = seed_at(positions[i]);
        for (std::size_t i = positions.size(); i < kBlockSeeds; ++i) set_sentinel(&window_[i]);
        positions_ = positions;
    }

    // Every record is marked exactly when its position is among the candidates.
    void expect_marks(std::int64_t result) {
        std::vector<bool> listed(kBlockSeeds);
        std::int64_t distinct = 0;
        for (std::uint64_t p : positions_) {
            if (p < first_ || p >= first_ + kBlockSeeds) continue;
            const auto index = static_cast<std::size_t>(p - first_);
            // A repeated candidate counts once: 186, 196, 196, 196, 550 in block 0 gives 3.
            if (!listed[index]) ++distinct;
            listed[index] = true;
        }
        EXPECT_EQ(result, distinct);
        for (std::size_t j = 0; j < kBlockSeeds; ++j) {
            ASSERT_EQ(block_[j].bytes[kSeedMarkByte], listed[j] ? kMarkBit : 0)
                << "record " << j << " (position " << first_ + j << ")";
        }
    }

    Records block_;
    Records window_;
    std::uint64_t first_ = 1;
    std::vector<std::uint64_t> positions_;
};

TEST_F(MarkBlock, MarksExactlyTheListedSeedsOfTheBlock) {
    const std::uint64_t n = kBlockSeeds;
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> scattered;
    // Draws from blocks 0 to 2, so for block 1 the window has candidates below, inside and beyond
    // it.
    for (int i = 0; i < 20'000; ++i) scattered.push_back(1 + random() % (3 * n));
    for (int i = 0; i < 300; ++i)
        scattered.push_back(scattered[static_cast<std::size_t>(random() % scattered.size())]);
    const struct {
        const char* name;
        std::uint64_t block;
        std::vector<std::uint64_t> positions;
    } cases[] = {
        {"empty window", 0, {}},
        {"all below the block", 1, {1, 2, 196, 689, n - 1, n}},
        {"both ends, not the next block's first", 0, {1, n, n + 1}},
        {"a seed listed three times", 0, {186, 196, 196, 196, 550}},
        {"runs of neighbours", 2, {2 * n + 1, 2 * n + 2, 2 * n + 3, 3 * n - 1, 3 * n}},
        {"scattered over three blocks, repeats", 1, scattered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use_block(c.block);
        use_window(c.positions);
        expect_marks(mark_block(block_.get(), window_.get()));
    }
}

TEST_F(MarkBlock, FullWindowWithoutSentinelMarksEveryRecord) {
    use_block(3);
    // The mark bytes are still 0 here, so the copy can serve as a window. With a candidate in
    // every slot, only the window's length can end the scan.
    std::memcpy(window_.get(), block_.get(), kBlockSeeds * sizeof(SeedRecord));
    EXPECT_EQ(mark_block(block_.get(), window_.get()), static_cast<std::int64_t>(kBlockSeeds));
    for (std::size_t j = 0; j < kBlockSeeds; ++j) {
        ASSERT_EQ(block_[j].bytes[kSeedMarkByte], kMarkBit) << j;
    }
}

TEST_F(MarkBlock, FullWindowBelowTheBlockStopsAtTheWindowEnd) {
    use_block(0);
    std::memcpy(window_.get(), block_.get(), kBlockSeeds * sizeof(SeedRecord));
    // Has to follow the copy: the window keeps block 0 while the block moves on to the seeds right
    // above it.
    use_block(1);
    EXPECT_EQ(mark_block(block_.get(), window_.get()), 0);
    for (std::size_t j = 0; j < kBlockSeeds; ++j) {
        ASSERT_EQ(block_[j].bytes[kSeedMarkByte], 0) << j;
    }
}

}  // namespace
