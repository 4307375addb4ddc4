#include "compress/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/block.h"
#include "compress/survey.h"
#include "tests/test_support.h"

using test_support::ListFile;
using test_support::seed_at;
using test_support::seed_of;
using test_support::seed_of_digits;
using test_support::smallest_of;

namespace {

constexpr std::uint64_t kBlock = kBlockSeeds;

bool same(const SeedRecord& a, const SeedRecord& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

SeedRecord after(SeedRecord seed, std::uint64_t steps) {
    advance_seed(&seed, steps);
    return seed;
}

// The line that lists `seed`: the smallest number of its class.
std::string line_of(const SeedRecord& seed) {
    return smallest_of(seed) + "\n";
}

std::string repeated(const std::string& line, std::size_t times) {
    std::string text;
    text.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += line;
    return text;
}

// The block and window arrays of a packing run, shared by the tests of this file.
class WindowTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        block_.reset(new SeedRecord[kBlockSeeds]);
        window_.reset(new SeedRecord[kBlockSeeds]);
    }
    static void TearDownTestSuite() {
        block_.reset();
        window_.reset();
    }
    void SetUp() override { refresh_window(nullptr, nullptr, nullptr); }

    // The block of the seeds from `first` on, as the driver fills it.
    static void fill_from(const SeedRecord& first) {
        SeedRecord cursor = first;
        for (std::size_t j = 0; j < kBlockSeeds; ++j) {
            block_[j] = cursor;
            block_[j].bytes[kSeedMarkByte] = 0;
            next_seed(&cursor);
        }
    }

    // Candidates before the first sentinel.
    static std::size_t candidates() {
        std::size_t n = 0;
        while (n < kBlockSeeds && !is_sentinel(&window_[n])) ++n;
        return n;
    }

    static bool only_sentinels_from(std::size_t n) {
        SeedRecord sentinel;
        set_sentinel(&sentinel);
        for (std::size_t i = n; i < kBlockSeeds; ++i) {
            if (!same(window_[i], sentinel)) return false;
        }
        return true;
    }

    static std::unique_ptr<SeedRecord[]> block_;
    static std::unique_ptr<SeedRecord[]> window_;
};

std::unique_ptr<SeedRecord[]> WindowTest::block_;
std::unique_ptr<SeedRecord[]> WindowTest::window_;

}  // namespace

TEST(SortSeedRecords, MatchesAnIndependentSortOfTheSameRecords) {
    std::mt19937_64 random(11);
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 100u, 1000u, 4097u}) {
        std::vector<SeedRecord> records(n);
        for (SeedRecord& r : records) {
            // Few distinct values, so that ties are met; some differ only in byte 62.
            r = seed_at(random() % (n / 2 + 3) * 1'000'003 % 50'000'000'000);
            if (random() % 5 == 0) r.bytes[kSeedMarkByte] = 1;
        }
        std::vector<SeedRecord> expected = records;
        std::sort(expected.begin(), expected.end(), [](const SeedRecord& a, const SeedRecord& b) {
            return compare_seeds(&a, &b) < 0;
        });
        sort_seed_records(static_cast<std::int64_t>(n), records.data());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(same(records[i], expected[i])) << "n = " << n << ", record " << i;
        }
    }
}

TEST(SortSeedRecords, FewerThanTwoRecordsStayAsTheyAre) {
    SeedRecord records[2] = {seed_of({7, 9}, 3), seed_of({1}, 1)};
    sort_seed_records(0, records);
    sort_seed_records(1, records);
    EXPECT_TRUE(same(records[0], seed_of({7, 9}, 3)));
    EXPECT_TRUE(same(records[1], seed_of({1}, 1)));
}

TEST(Sentinel, IsKnownByItsFirstWord) {
    SeedRecord sentinel;
    set_sentinel(&sentinel);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(sentinel.bytes[k], k % 4 == 3 ? 0x7F : 0xFF) << k;
    EXPECT_EQ(is_sentinel(&sentinel), 1);
    SeedRecord highest_byte_0 = seed_of({18, 18, 18, 18}, 8);
    EXPECT_EQ(is_sentinel(&highest_byte_0), 0);
    std::memcpy(highest_byte_0.bytes, sentinel.bytes, 4);
    EXPECT_EQ(is_sentinel(&highest_byte_0), 1);
}

TEST_F(WindowTest, PlanCountsEachSeedInTheSlotOfItsBlock) {
    // T[k] is the first seed of the k-th block from the current one, at block 5 of a run.
    const SeedRecord first = seed_at(5 * kBlock + 1);
    const auto t = [&](std::uint64_t k) { return after(first, k * kBlock); };
    const std::size_t crowd = 1'040'385;  // alone above the 1,040,384 that fit with the reserve
    struct Case {
        const char* what;
        std::string list;
        int blocks;
    };
    const Case cases[] = {
        {"nothing listed", "", 250},
        {"all before T[0] or from T[255] on",
         "196\n" + repeated(line_of(seed_at(5 * kBlock)), crowd) +
             repeated(line_of(t(255)), crowd) + line_of(after(t(255), 7)),
         250},
        {"T[0] crowds slot 0", repeated(line_of(t(0)), crowd), 1},
        {"T[1] crowds slot 0", repeated(line_of(t(1)), crowd), 1},
        // A checkpoint counts with the block before it: T[5] in slot 4, so 4 slots fit.
        {"T[5] crowds slot 4", repeated(line_of(t(5)), crowd), 2},
        {"the seed after T[5] crowds slot 5", repeated(line_of(after(t(5), 1)), crowd), 3},
        {"T[252] crowds slot 251", repeated(line_of(t(252)), crowd), 249},
        {"slot 252 is never added", repeated(line_of(after(t(252), 1)), crowd), 250},
        {"slot 0 fills the window exactly", repeated(line_of(t(0)), crowd - 1), 250},
        {"slots 0 and 1 fit, slot 2 does not",
         repeated(line_of(after(t(0), 3)), 500'000) + repeated(line_of(after(t(1), 3)), 500'000) +
             repeated(line_of(after(t(2), 3)), 40'385),
         1},
        {"slots 0 to 3 fit, slot 4 does not",
         repeated(line_of(after(t(0), 9)), 250'000) + repeated(line_of(after(t(1), 9)), 250'000) +
             repeated(line_of(after(t(2), 9)), 250'000) +
             repeated(line_of(after(t(3), 9)), 290'384) + line_of(after(t(4), 9)),
         2},
    };
    for (const Case& c : cases) {
        ListFile list(c.list);
        SeedRecord upper_bound;
        EXPECT_EQ(plan_window(list.stream(), &first, &upper_bound), c.blocks) << c.what;
        EXPECT_TRUE(same(upper_bound, t(static_cast<std::uint64_t>(c.blocks)))) << c.what;
    }
}

TEST_F(WindowTest, TenThousandSeedsInEveryBlockGiveAWindowOf102Blocks) {
    // 10,000 seeds right after each checkpoint, none on one: 104 slots fit
    // (8,192 + 1,040,000 = 1,048,192), the 105th does not.
    const SeedRecord first = seed_at(1);
    std::string text;
    for (std::uint64_t k = 0; k < 106; ++k) {
        SeedRecord seed = after(first, k * kBlock);
        for (int i = 0; i < 10'000; ++i) {
            next_seed(&seed);
            text += line_of(seed);
        }
    }
    ListFile list(text);
    fill_from(first);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 102);
    ASSERT_EQ(candidates(), 1'020'000u);
    EXPECT_TRUE(only_sentinels_from(1'020'000));
    std::size_t n = 0;
    for (std::uint64_t k = 0; k < 102; ++k) {
        SeedRecord seed = after(first, k * kBlock);
        for (int i = 0; i < 10'000; ++i, ++n) {
            next_seed(&seed);
            ASSERT_TRUE(same(window_[n], seed)) << "block " << k << ", seed " << i;
        }
    }
}

TEST_F(WindowTest, BothEndsOfTheRangeAreCollectedSortedAndRepeated) {
    const SeedRecord first = seed_at(3 * kBlock + 1);
    const SeedRecord upper = after(first, 250 * kBlock);
    const SeedRecord inside = after(first, 77 * kBlock + 12'345);
    // Listed out of order: the seed after the upper bound and the one before the first
    // seed stay out; a seed listed three times (three numbers of its class) fills three
    // records.
    const std::string text = line_of(after(upper, 1)) + line_of(upper) + line_of(inside) +
                             line_of(seed_at(3 * kBlock)) + line_of(first) + line_of(inside) +
                             line_of(inside);
    ListFile list(text);
    fill_from(first);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 250);
    ASSERT_EQ(candidates(), 5u);
    EXPECT_TRUE(same(window_[0], first));
    EXPECT_TRUE(same(window_[1], inside));
    EXPECT_TRUE(same(window_[2], inside));
    EXPECT_TRUE(same(window_[3], inside));
    EXPECT_TRUE(same(window_[4], upper));
    EXPECT_TRUE(only_sentinels_from(5));
}

TEST_F(WindowTest, NumbersOfOneClassFillNeighbouringRecords) {
    fill_from(seed_at(1));
    ListFile list("196\n689\n295\n10\n790\n887\n");
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 250);
    ASSERT_EQ(candidates(), 6u);
    const SeedRecord expected[] = {seed_of({1}, 2),    seed_of({15, 8}, 3), seed_of({15, 8}, 3),
                                   seed_of({7, 9}, 3), seed_of({7, 9}, 3),  seed_of({7, 9}, 3)};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(same(window_[i], expected[i])) << i;
}

TEST_F(WindowTest, CandidatesAreStoredWithByte62Cleared) {
    // A 125-digit number keeps its middle digit in byte 62; the window stores the seed
    // without it, as the block holds it.
    SeedRecord lowest{};
    lowest.bytes[0] = 1;
    lowest.bytes[63] = 125;
    const std::string number = "1" + std::string(61, '0') + "5" + std::string(62, '0');
    ASSERT_EQ(seed_of_digits(number).bytes[62], 5);
    fill_from(lowest);
    ListFile list(number + "\n");
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 250);
    ASSERT_EQ(candidates(), 1u);
    EXPECT_TRUE(same(window_[0], lowest));
}

TEST_F(WindowTest, CountsDownThenRebuilds) {
    // The seed after T[5], listed beyond what fits, in slot 5: five slots fit, a = 3.
    const SeedRecord first = seed_at(1);
    const SeedRecord crowded = after(first, 5 * kBlock + 1);
    ListFile list(line_of(after(first, 2 * kBlock)) + repeated(line_of(crowded), 1'040'385));
    fill_from(first);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 3);
    ASSERT_EQ(candidates(), 1u);
    EXPECT_TRUE(same(window_[0], after(first, 2 * kBlock)));
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 2);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 1);
    // The fourth call rebuilds, here for the same block again.
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 3);
}

#ifndef _WIN32
// Pipes are POSIX here.
TEST_F(WindowTest, ListOutsideEveryCheckpointServes250BlocksWithoutReadingAgain) {
    const SeedRecord first = seed_at(10 * kBlock + 1);
    ListFile list("196\n" + line_of(seed_at(10 * kBlock)) + line_of(after(first, 255 * kBlock)));
    fill_from(first);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 250);
    EXPECT_TRUE(only_sentinels_from(0));

    // From now on the list cannot be read again: the countdown must not try.
    test_support::PipeList unreadable("");
    for (int expected = 249; expected >= 1; --expected) {
        ASSERT_EQ(refresh_window(unreadable.stream(), block_.get(), window_.get()), expected);
    }
    EXPECT_EQ(refresh_window(unreadable.stream(), block_.get(), window_.get()), -1);
    // The failed rebuild leaves nothing to count down: the next call tries again.
    EXPECT_EQ(refresh_window(unreadable.stream(), block_.get(), window_.get()), -1);
}
#endif

TEST_F(WindowTest, ResetForcesTheNextCallToRebuild) {
    fill_from(seed_at(1));
    ListFile first_list("196\n");
    EXPECT_EQ(refresh_window(first_list.stream(), block_.get(), window_.get()), 250);
    EXPECT_EQ(refresh_window(nullptr, block_.get(), window_.get()), 0);
    ListFile second_list("10\n");
    EXPECT_EQ(refresh_window(second_list.stream(), block_.get(), window_.get()), 250);
    ASSERT_EQ(candidates(), 1u);
    EXPECT_TRUE(same(window_[0], seed_of({1}, 2)));
}

TEST_F(WindowTest, OneBlockRangeListedTwiceKeepsEverySeedOfTheBlockOnce) {
    // Every seed of block 0 twice and the next block's first seed: 2,097,153 entries in
    // a range of 1,048,577 seeds.
    const SeedRecord first = seed_at(1);
    fill_from(first);
    std::string once;
    for (std::size_t j = 0; j < kBlockSeeds; ++j) once += line_of(block_[j]);
    ListFile list(once + line_of(after(first, kBlock)) + once);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 1);
    for (std::size_t j = 0; j < kBlockSeeds; ++j) {
        ASSERT_TRUE(same(window_[j], block_[j])) << j;
    }
}

TEST_F(WindowTest, OneBlockRangeOverflowingWithRepeatsKeepsEachListedSeedOnce) {
    // Every second seed of block 7, each listed three times in a row, and the upper bound.
    const SeedRecord first = seed_at(7 * kBlock + 1);
    fill_from(first);
    std::string text = line_of(after(first, kBlock));
    for (std::size_t j = 0; j < kBlockSeeds; j += 2) text += repeated(line_of(block_[j]), 3);
    ListFile list(text);
    EXPECT_EQ(refresh_window(list.stream(), block_.get(), window_.get()), 1);
    ASSERT_EQ(candidates(), kBlockSeeds / 2);
    for (std::size_t i = 0; i < kBlockSeeds / 2; ++i) {
        ASSERT_TRUE(same(window_[i], block_[2 * i])) << i;
    }
    EXPECT_TRUE(only_sentinels_from(kBlockSeeds / 2));
}

#ifndef _WIN32
// Pipes are POSIX here.
TEST(PlanWindow, UnrewindableListFails) {
    test_support::PipeList list("196\n");
    const SeedRecord first = seed_at(1);
    SeedRecord upper_bound;
    EXPECT_EQ(plan_window(list.stream(), &first, &upper_bound), -1);
}
#endif

TEST_F(WindowTest, ListChangedSinceTheSurveyIsTold) {
    test_support::TempDir dir;
    const std::string path = dir.file("list.txt");
    test_support::write_file(path, "196\n295\n10000\n");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    auto buffer = std::make_unique<unsigned char[]>(kListBufferMin);
    ListStream list;
    list_attach(&list, file, buffer.get(), kListBufferMin);
    ListSurvey survey;
    testing::internal::CaptureStdout();
    ASSERT_EQ(survey_list(&list, &survey), 3);
    testing::internal::GetCapturedStdout();
    list_remember_pass(&list);

    fill_from(seed_at(1));
    EXPECT_EQ(refresh_window(&list, block_.get(), window_.get()), kMaxWindowBlocks);

    test_support::write_file(path, "196\n295\n10001\n");
    refresh_window(nullptr, nullptr, nullptr);
    EXPECT_EQ(refresh_window(&list, block_.get(), window_.get()), kWindowListChanged);
    std::fclose(file);
}
