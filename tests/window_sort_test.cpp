// The window's sort against std::sort by compare_seeds, on the kinds of input a window
// meets and on records that differ in bytes no seed of a short number uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/window.h"
#include "tests/test_support.h"

using test_support::seed_at;

namespace {

std::vector<SeedRecord> sorted_by_compare_seeds(std::vector<SeedRecord> records) {
    std::sort(records.begin(), records.end(),
              [](const SeedRecord& a, const SeedRecord& b) { return compare_seeds(&a, &b) < 0; });
    return records;
}

// The first record where `records`, sorted by sort_seed_records, departs from the
// independent sort, or -1.
std::int64_t first_difference(std::vector<SeedRecord> records) {
    const std::vector<SeedRecord> expected = sorted_by_compare_seeds(records);
    sort_seed_records(static_cast<std::int64_t>(records.size()), records.data());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (std::memcmp(records[i].bytes, expected[i].bytes, sizeof records[i].bytes) != 0) {
            return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// Seeds of the positions from `start` on, each drawn from `spread` positions.
std::vector<SeedRecord> random_seeds(std::size_t n, std::uint64_t start, std::uint64_t spread,
                                     std::uint64_t random_seed) {
    std::mt19937_64 random(random_seed);
    std::vector<SeedRecord> records(n);
    for (SeedRecord& r : records) r = seed_at(start + random() % spread);
    return records;
}

struct Case {
    const char* name;
    std::vector<SeedRecord> records;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    // A full window's worth of random twelve-digit seeds and more, across digit counts.
    all.push_back({"random", random_seeds(200'000, 1, 500'000'000, 1)});
    // Few distinct seeds, each many times: long runs of equal records.
    all.push_back({"repeated", random_seeds(50'000, 1'000'000, 40, 2)});
    std::vector<SeedRecord> ascending = random_seeds(30'000, 1, 100'000'000'000, 3);
    ascending = sorted_by_compare_seeds(ascending);
    all.push_back({"sorted", ascending});
    all.push_back({"reversed", std::vector<SeedRecord>(ascending.rbegin(), ascending.rend())});
    all.push_back({"equal", std::vector<SeedRecord>(1000, seed_at(123'456))});
    // Consecutive seeds, as a densely listed block gives them, shuffled.
    std::vector<SeedRecord> consecutive(100'000);
    SeedRecord walk = seed_at(70'000'000);
    for (SeedRecord& r : consecutive) {
        r = walk;
        next_seed(&walk);
    }
    std::shuffle(consecutive.begin(), consecutive.end(), std::mt19937_64(4));
    all.push_back({"consecutive", consecutive});
    // Every byte random, byte 63 above 127 too: the order is of unsigned bytes from 63 down.
    std::mt19937_64 random(5);
    std::vector<SeedRecord> bytes(20'000);
    for (SeedRecord& r : bytes) {
        for (std::uint8_t& b : r.bytes) b = static_cast<std::uint8_t>(random() % 3 * 127);
    }
    all.push_back({"every byte", bytes});
    // Sizes around the point where a bucket is left to insertion.
    for (std::size_t n : {2u, 3u, 23u, 24u, 25u, 26u, 49u, 300u}) {
        all.push_back({"small", random_seeds(n, 1, 100'000, n)});
    }
    return all;
}

}  // namespace

TEST(WindowSort, GivesTheOrderOfCompareSeedsOnEveryKindOfInput) {
    for (const Case& c : cases()) {
        EXPECT_EQ(first_difference(c.records), -1)
            << c.name << " (" << c.records.size() << " records)";
    }
}
