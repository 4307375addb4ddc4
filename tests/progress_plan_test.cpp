#include "compress/progress_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace zentrok;

namespace {

constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;

// The plan as the slot counts define it: slot 0 counts the entries from the block's
// first seed T[0] up to and including T[1], slot k those above T[k] up to T[k+1]; from
// 8,192 on, slots are added while the total stays within 2^20; the window covers two
// fewer blocks than were added, at least one.
int plan_by_slots(const std::vector<std::uint64_t>& entries, std::uint64_t block) {
    const std::uint64_t first = block * kBlock + 1;
    std::vector<std::uint64_t> slots(255, 0);
    for (const std::uint64_t p : entries) {
        if (p < first || p >= first + 255 * kBlock) continue;
        // Below 255: p lies in the 255 blocks from `first`.
        const auto k = static_cast<std::size_t>(p == first ? 0 : (p - first - 1) / kBlock);
        ++slots[k];
    }
    std::uint64_t total = 8192;
    int fitting = 0;
    while (fitting < 252 && total + slots[static_cast<std::size_t>(fitting)] <= kBlock) {
        total += slots[static_cast<std::size_t>(fitting)];
        ++fitting;
    }
    return fitting - 2 < 2 ? 1 : fitting - 2;
}

// The plan from the sorted entries: the entry kSpanEntries places after the first one
// at or above the block's first seed.
int plan_by_lookup(std::vector<std::uint64_t> entries, std::uint64_t block) {
    std::sort(entries.begin(), entries.end());
    const auto at = std::lower_bound(entries.begin(), entries.end(), block * kBlock + 1);
    const auto index = static_cast<std::size_t>(at - entries.begin());
    const bool has_next = entries.size() - index > kSpanEntries;
    return span_blocks(block, has_next, has_next ? entries[index + kSpanEntries] : 0);
}

// `count` entries spread evenly inside each of blocks [from, to) after `block`, none on a
// block's first seed.
void spread(std::vector<std::uint64_t>* entries, std::uint64_t block, std::uint64_t from,
            std::uint64_t to, std::uint64_t count) {
    for (std::uint64_t b = block + from; b < block + to; ++b) {
        for (std::uint64_t i = 0; i < count; ++i) entries->push_back(b * kBlock + 2 + i * (kBlock - 2) / count);
    }
}

}  // namespace

TEST(ProgressPlan, BlocksCoveredFromTheSortedEntries) {
    struct Row {
        const char* what;
        std::uint64_t block;
        std::vector<std::uint64_t> entries;
        int blocks;
    };
    std::vector<Row> rows;
    {
        Row r{"10,000 entries a block", 3, {}, 102};
        spread(&r.entries, 3, 0, 300, 10000);
        rows.push_back(r);
    }
    {
        Row r{"slot 0 above 1,040,384", 0, {}, 1};
        spread(&r.entries, 0, 0, 1, 1040385);
        rows.push_back(r);
    }
    {
        Row r{"slots 0 and 1 fit, slot 2 does not", 7, {}, 1};
        spread(&r.entries, 7, 0, 2, 500000);
        spread(&r.entries, 7, 2, 3, 40385);
        rows.push_back(r);
    }
    {
        Row r{"exactly slots 0 to 3 fit", 1, {}, 2};
        spread(&r.entries, 1, 0, 4, 260096);
        spread(&r.entries, 1, 4, 5, 1);
        rows.push_back(r);
    }
    {
        // T[1] counts in slot 0, with the block before it: slot 0 alone then holds
        // 1,040,385 entries.
        Row r{"seeds on checkpoints", 2, {}, 1};
        spread(&r.entries, 2, 0, 1, 1040384);
        r.entries.push_back(3 * kBlock + 1);
        rows.push_back(r);
    }
    {
        Row r{"seed on the third checkpoint counts in slot 2", 0, {}, 1};
        spread(&r.entries, 0, 0, 2, 500000);
        spread(&r.entries, 0, 2, 3, 40384);
        r.entries.push_back(3 * kBlock + 1);
        rows.push_back(r);
    }
    {
        // The entry kSpanEntries places on lies on the fifth block's first seed: slot 3
        // takes it, and with it slots 0 to 3 hold 1,040,385.
        Row r{"seed on the fifth checkpoint counts in slot 3", 4, {}, 1};
        spread(&r.entries, 4, 0, 4, 260096);
        r.entries.push_back(8 * kBlock + 1);
        rows.push_back(r);
    }
    {
        Row r{"seed on the sixth checkpoint counts in slot 4", 0, {}, 2};
        spread(&r.entries, 0, 0, 4, 208077);
        spread(&r.entries, 0, 4, 5, 208076);
        r.entries.push_back(5 * kBlock + 1);
        rows.push_back(r);
    }
    {
        // Repeats of the block's first seed, more than kSpanEntries of them.
        Row r{"first seed listed past the plan", 6, {}, 1};
        r.entries.assign(kSpanEntries + 1, 6 * kBlock + 1);
        rows.push_back(r);
    }
    {
        Row r{"no entry in 255 blocks", 10, {}, 250};
        r.entries = {5, 10 * kBlock, 265 * kBlock + 1, 400 * kBlock};
        rows.push_back(r);
    }
    {
        Row r{"no entry at all", 0, {}, 250};
        rows.push_back(r);
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(plan_by_slots(r.entries, r.block), r.blocks);
        EXPECT_EQ(plan_by_lookup(r.entries, r.block), r.blocks);
    }
}

TEST(ProgressPlan, LookupAgreesWithTheSlotsOnRandomCrowds) {
    std::uint64_t x = 7;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::uint64_t> entries;
        const auto blocks = static_cast<std::uint64_t>(1 + round % 9);
        const std::uint64_t count = 200000 + static_cast<std::uint64_t>(round) * 30011;
        for (std::uint64_t i = 0; i < count; ++i) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            entries.push_back(1 + (x >> 11) % (blocks * kBlock));
        }
        for (const std::uint64_t block : {std::uint64_t{0}, std::uint64_t{1}, blocks / 2}) {
            SCOPED_TRACE(round);
            EXPECT_EQ(plan_by_lookup(entries, block), plan_by_slots(entries, block));
        }
    }
}

TEST(EstimateSeconds, ElapsedOverBlocksDoneTimesPlanned) {
    struct Row {
        std::int64_t elapsed;
        std::uint64_t done;
        std::uint64_t planned;
        std::int64_t estimate;
    };
    const Row rows[] = {
        {0, 1, 1, 0},
        {1, 1, 3, 3},
        {7, 2, 5, 17},     // 17.5 truncated
        {10, 3, 10, 33},   // 33.3...
        {1, 49, 49, 0},    // 1 / 49 x 49 is 0.999... in floating point
        {3, 250, 598, 7},  // 7.176
        {100, 1, 2147483647, 214748364700},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(estimate_seconds(r.elapsed, r.done, r.planned), r.estimate)
            << r.elapsed << " " << r.done << " " << r.planned;
    }
}
