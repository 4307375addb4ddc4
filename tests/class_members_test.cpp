/*
 * Tests the arithmetic on classes of up to 29 digits: 128-bit counts, the mapping between a
 * position and a digit count with an offset, class sizes, and the ordered walk that writes the
 * members of chosen classes up to a bound. For up to 6 digits the expected values come from a
 * table of all numbers grouped by class. For longer ones the results are checked against each
 * other: each line written must belong to a chosen class, and the number of lines must equal the
 * separately computed count. The walk hands out its text through a sink, which Collector gathers
 * into one string.
 */
#include "seed/class_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace zentrok;

void PrintTo(const Count128& count, std::ostream* out) {
    *out << count.decimal();
}

namespace {

// Tied to the literal 1000000 below, which is 10 to this power: the table is complete for each
// digit count up to this one only if both change together.
constexpr int kBruteDigits = 6;

std::uint64_t position_of(const std::string& digits) {
    std::uint64_t position = 0;
    position_of_digits(reinterpret_cast<const unsigned char*>(digits.data()), digits.size(),
                       &position);
    return position;
}

// A count of 0 gives an empty string, which the walk test uses as a bound when the length is 1.
std::string nines(int count) {
    return std::string(static_cast<std::size_t>(count), '9');
}

// Built from a pointer into `digits`, so keep that string alive while the bound is in use. An
// empty string gives a bound of zero length that is expected to admit no number, whereas a default
// MemberBound{} admits them all.
MemberBound bound_of(const std::string& digits) {
    return {reinterpret_cast<const unsigned char*>(digits.data()), digits.size()};
}

// The first digit is drawn from 1..9, so the number has exactly `length` digits and the digit
// count of its seed is known beforehand.
std::string random_number(std::mt19937_64& random, int length) {
    std::string digits(static_cast<std::size_t>(length), '0');
    for (char& d : digits) d = static_cast<char>('0' + random() % 10);
    digits[0] = static_cast<char>('1' + random() % 9);
    return digits;
}

// Every number of 1..6 digits grouped by the seed that the packer computes for it:
// members[L][offset] lists the class's numbers in increasing order.
class BruteForce : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Built once and shared by the tests of the suite, which only read it through members().
        // Index 0 stays empty, so that the digit count can be the index.
        members_ = new std::vector<std::vector<std::uint32_t>>[kBruteDigits + 1];
        for (int length = 1; length <= kBruteDigits; ++length) {
            members_[length].resize(static_cast<std::size_t>(seeds_of_length(length)));
        }
        for (std::uint32_t n = 1; n < 1000000; ++n) {
            std::uint64_t offset = 0;
            // For 196 the position is 196; three digits start at 28, so it goes to
            // members_[3][168], together with 295, 394, 493, 592, 691 and 790. Counting n upwards
            // is what keeps each list sorted.
            const int length = length_of_position(position_of(std::to_string(n)), &offset);
            members_[length][static_cast<std::size_t>(offset)].push_back(n);
        }
    }
    static void TearDownTestSuite() { delete[] members_; }

    static const std::vector<std::uint32_t>& members(int length, std::uint64_t offset) {
        return members_[length][static_cast<std::size_t>(offset)];
    }

  private:
    static std::vector<std::vector<std::uint32_t>>* members_;
};
std::vector<std::vector<std::uint32_t>>* BruteForce::members_ = nullptr;

// Collects what the walk flushes; `flushes_allowed` flushes succeed, the next one fails.
struct Collector {
    std::string text;
    int flushes_allowed = 1 << 30;

    // A static function with a context pointer, as the sink takes it. With flushes_allowed at 2
    // the first two calls succeed and the third returns false, its bytes left out of `text`.
    static bool flush(void* context, const char* bytes, std::size_t count) {
        auto* self = static_cast<Collector*>(context);
        if (self->flushes_allowed-- == 0) return false;
        self->text.append(bytes, count);
        return true;
    }
};

struct WalkOutput {
    MemberWalk result;
    std::string text;
    std::uint64_t lines;
};

// The walk into a buffer of `capacity` bytes followed by guard bytes, which must stay
// as they were.
WalkOutput walk(int length, const std::vector<std::uint64_t>& offsets, MemberBound bound,
                std::size_t capacity, int flushes_allowed = 1 << 30) {
    constexpr std::size_t kGuard = 64;
    std::vector<char> buffer(capacity + kGuard, '#');
    Collector collector;
    collector.flushes_allowed = flushes_allowed;
    // `used` starts at 0, and the sink is told only of `capacity` bytes, not of the guard behind
    // them.
    MemberSink sink{buffer.data(), capacity, 0, &Collector::flush, &collector};
    WalkOutput output{};
    output.result = write_members(length, offsets.data(), offsets.size(), bound, &sink,
                                  &output.lines);
    // A finished walk leaves its last lines in the buffer without flushing them, so they are added
    // here. After a stopped walk the buffer is ignored and `text` holds just what was flushed.
    if (output.result == MemberWalk::written) collector.text.append(buffer.data(), sink.used);
    output.text = collector.text;
    EXPECT_EQ(std::string(buffer.data() + capacity, kGuard), std::string(kGuard, '#'));
    return output;
}

}  // namespace

TEST(Count128, DecimalTextOfHandWorkedValues) {
    // The two-argument form takes the high word first, so (1, 0) is 2^64.
    const Count128 two_to_64(1, 0);
    EXPECT_EQ(Count128().decimal(), "0");
    EXPECT_EQ(Count128(7).decimal(), "7");
    EXPECT_EQ(Count128(1000000000).decimal(), "1000000000");
    EXPECT_EQ(Count128(UINT64_MAX).decimal(), "18446744073709551615");
    EXPECT_EQ(two_to_64.decimal(), "18446744073709551616");
    EXPECT_EQ(Count128(UINT64_MAX, UINT64_MAX).decimal(),
              "340282366920938463463374607431768211455");

    // Follows the carry between the words: UINT64_MAX + 1 gives (1, 0), adding (2, UINT64_MAX)
    // gives (3, UINT64_MAX) without a carry, and one more gives (4, 0).
    Count128 sum(UINT64_MAX);
    sum.add(1);
    EXPECT_EQ(sum, two_to_64);
    sum.add(Count128(2, UINT64_MAX));
    EXPECT_EQ(sum, Count128(3, UINT64_MAX));
    sum.add(Count128(0, 1));
    EXPECT_EQ(sum, Count128(4, 0));

    Count128 nine_times_ten_to_28(9);
    for (int i = 0; i < 28; ++i) nine_times_ten_to_28 = nine_times_ten_to_28.times(10);
    EXPECT_EQ(nine_times_ten_to_28.decimal(), "90000000000000000000000000000");
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1, which is a high word of 2^64 - 2 and a low word of 1.
    EXPECT_EQ(Count128(UINT64_MAX).times(UINT64_MAX), Count128(UINT64_MAX - 1, 1));
    EXPECT_EQ(Count128(3, 5).times(1ULL << 32), Count128(3ULL << 32, 5ULL << 32));

    // The high word decides and the low word only breaks ties: (2, 0) is above (1, UINT64_MAX).
    EXPECT_LT(Count128(UINT64_MAX), two_to_64);
    EXPECT_LT(Count128(1, 0), Count128(1, 1));
    EXPECT_GT(Count128(2, 0), Count128(1, UINT64_MAX));
}

TEST(ClassOffsets, FirstPositionsOfTheDigitCounts) {
    // One seed of every digit count, by its lowest number, and the reach of 29 digits.
    EXPECT_EQ(first_position(1), 1u);
    // Each value adds the seeds of the digit counts before: 1 + 9 = 10, then + 18 = 28, + 180 =
    // 208 and + 342 = 550 for five digits.
    EXPECT_EQ(first_position(2), 10u);
    EXPECT_EQ(first_position(3), 28u);
    EXPECT_EQ(first_position(5), 550u);
    EXPECT_EQ(first_position(8), 75448u);
    EXPECT_EQ(first_position(16), 9832589128u);
    // 30 is accepted although no class has 30 digits: the value is one past the last 29-digit
    // position and closes that range. Beyond it the result is 0, as for a digit count of 0.
    EXPECT_EQ(first_position(30), 8789073543611725330u);
    EXPECT_EQ(first_position(0), 0u);
    EXPECT_EQ(first_position(31), 0u);
    EXPECT_EQ(seeds_of_length(4), 342u);
    // The radices multiplied: 18 for the outer sum, 19 for the inner one and 10 for the middle
    // digit.
    EXPECT_EQ(seeds_of_length(5), 3420u);
    EXPECT_EQ(seeds_of_length(30), 0u);
    for (int length = 1; length <= kMemberMaxDigits; ++length) {
        std::string lowest(static_cast<std::size_t>(length), '0');
        lowest[0] = '1';
        EXPECT_EQ(first_position(length), position_of(lowest)) << length;
        EXPECT_EQ(first_position(length + 1) - first_position(length), seeds_of_length(length));
    }

    // Starts at 7 so that the 0 expected after a refused position must have been written by the
    // call.
    std::uint64_t offset = 7;
    EXPECT_EQ(length_of_position(0, &offset), 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length_of_position(first_position(30), &offset), 0);
    EXPECT_EQ(length_of_position(first_position(30) - 1, &offset), 29);
    EXPECT_EQ(offset, seeds_of_length(29) - 1);
    // Two digits take positions 10 to 27, so 27 is the last of their 18 seeds, offset 17.
    EXPECT_EQ(length_of_position(27, &offset), 2);
    EXPECT_EQ(offset, 17u);
}

TEST(ClassOffsets, RoundTripAndAgreeWithPositionsUpTo29Digits) {
    std::mt19937_64 random(20);
    for (int round = 0; round < 3000; ++round) {
        const int length = 1 + static_cast<int>(random() % kMemberMaxDigits);
        const std::string digits = random_number(random, length);
        const SeedRecord seed = test_support::seed_of_digits(digits);
        std::uint64_t offset = 0;
        ASSERT_TRUE(class_offset(&seed, &offset)) << digits;
        EXPECT_EQ(first_position(length) + offset, position_of(digits)) << digits;
        std::uint64_t back = 0;
        EXPECT_EQ(length_of_position(position_of(digits), &back), length);
        EXPECT_EQ(back, offset);
        // Left uninitialised: the comparison of all 64 bytes holds only if seed_at_offset writes
        // the whole record, zeros and digit count included.
        SeedRecord rebuilt;
        ASSERT_TRUE(seed_at_offset(length, offset, &rebuilt));
        EXPECT_EQ(std::memcmp(rebuilt.bytes, seed.bytes, sizeof seed.bytes), 0) << digits;
    }
    SeedRecord seed;
    // Offsets run from 0 to seeds_of_length - 1, so the count itself is the first one refused.
    EXPECT_FALSE(seed_at_offset(3, seeds_of_length(3), &seed));
    EXPECT_FALSE(seed_at_offset(30, 0, &seed));
    EXPECT_FALSE(seed_at_offset(0, 0, &seed));
    ASSERT_TRUE(seed_at_offset(29, seeds_of_length(29) - 1, &seed));
    std::uint64_t offset = 0;
    ASSERT_TRUE(class_offset(&seed, &offset));
    EXPECT_EQ(offset, seeds_of_length(29) - 1);
}

TEST(ClassOffsets, RecordsOutsideTheEnumerationAreRefused) {
    struct Case {
        const char* what;
        SeedRecord seed;
    };
    // Each record breaks one limit: the outer sum has to be 1..18, an inner sum 0..18, a middle
    // digit 0..9, a single digit 1..9 and the digit count 1..29.
    const Case cases[] = {
        {"outer sum 0", test_support::seed_of({0, 4}, 4)},
        {"outer sum 19", test_support::seed_of({19}, 2)},
        {"inner sum 19", test_support::seed_of({5, 19}, 4)},
        {"middle digit 10", test_support::seed_of({5, 10}, 3)},
        {"one digit 0", test_support::seed_of({0}, 1)},
        {"one digit 10", test_support::seed_of({10}, 1)},
        {"30 digits", test_support::seed_of({1}, 30)},
        {"no digits", test_support::seed_of({1}, 0)},
    };
    for (const Case& c : cases) {
        // Both outputs start at 1, so a refusal that leaves them untouched fails; it has to set
        // them to 0.
        std::uint64_t offset = 1;
        std::uint64_t members = 1;
        EXPECT_FALSE(class_offset(&c.seed, &offset)) << c.what;
        EXPECT_EQ(offset, 0u) << c.what;
        EXPECT_EQ(class_size(&c.seed), 0u) << c.what;
        EXPECT_FALSE(class_members_up_to(&c.seed, {}, &members)) << c.what;
        EXPECT_EQ(members, 0u) << c.what;
    }
}

TEST_F(BruteForce, ClassSizesCountEveryNumberOnce) {
    for (int length = 1; length <= kBruteDigits; ++length) {
        std::uint64_t total = 0;
        for (std::uint64_t offset = 0; offset < seeds_of_length(length); ++offset) {
            SeedRecord seed;
            ASSERT_TRUE(seed_at_offset(length, offset, &seed));
            EXPECT_EQ(class_size(&seed), members(length, offset).size()) << length << " " << offset;
            total += class_size(&seed);
        }
        // There are 9 * 10^(L-1) numbers of L digits, and each belongs to exactly one class, so
        // the sizes must add up to that.
        std::uint64_t all = 9;
        for (int i = 1; i < length; ++i) all *= 10;
        EXPECT_EQ(total, all) << length;
    }
    // The largest class of 29 digits: s_0 = 9 (or 10) and every inner sum 9.
    const SeedRecord widest = test_support::seed_of(
        {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 29);
    // An outer sum of 9 has 9 digit pairs, as the first digit cannot be 0. Each of the 13 inner
    // sums of 9 has 10 pairs and the middle digit is fixed, which makes 9 * 10^13.
    EXPECT_EQ(class_size(&widest), 90000000000000u);
}

TEST_F(BruteForce, WalkWritesExactlyTheMembersUpToTheBound) {
    std::mt19937_64 random(2020);
    const double shares[] = {0.0, 0.02, 0.5, 1.0};  // 0: a single class
    // Starts with the smallest buffer the walk accepts, which forces the most flushes, and goes up
    // to one that holds many lines.
    const std::size_t capacities[] = {kMemberLineRoom, 33, 1000, 1 << 16};
    for (int length = 1; length <= kBruteDigits; ++length) {
        for (const double share : shares) {
            std::vector<std::uint64_t> offsets;
            for (std::uint64_t offset = 0; offset < seeds_of_length(length); ++offset) {
                // The offsets are visited upwards, so the list meets the strictly increasing order
                // that write_members demands. A share of 1.0 takes every class, since the draw
                // stays below 1.
                if (std::uniform_real_distribution<double>(0, 1)(random) < share) {
                    offsets.push_back(offset);
                }
            }
            if (offsets.empty()) offsets.push_back(random() % seeds_of_length(length));
            std::vector<std::uint32_t> all;
            for (const std::uint64_t offset : offsets) {
                all.insert(all.end(), members(length, offset).begin(), members(length, offset).end());
            }
            // The members of different classes interleave, so the joined lists have to be sorted
            // to give the order expected of the walk. No number appears twice, because classes do
            // not overlap.
            std::sort(all.begin(), all.end());
            const std::uint32_t middle = all[all.size() / 2];
            // Stays 0 when the members are consecutive, as they are with every class chosen; that
            // bound is then left out.
            std::uint32_t gap = 0;  // a number between two members that is none
            for (std::size_t i = 0; i + 1 < all.size() && gap == 0; ++i) {
                if (all[i + 1] > all[i] + 1) gap = all[i] + 1;
            }
            // Covers bounds just below, on and just above the outermost members, one with leading
            // zeros, and ones with fewer or more digits than the members. The shorter ones must
            // admit nothing and the longer one everything.
            std::vector<std::string> bounds = {
                std::to_string(all.front() - 1),     std::to_string(all.front()),
                std::to_string(middle),              std::string("000").append(std::to_string(middle)),
                std::to_string(all.back()),          std::to_string(all.back() + 1),
                nines(length),                       nines(length - 1),
                std::to_string(std::stoull(nines(length)) + 1), "0",
                "",
            };
            if (gap != 0) bounds.push_back(std::to_string(gap));
            // A marker and not a number: it selects the default MemberBound{}, with no limit. The
            // empty string above is a bound too, and stands for a limit of 0.
            bounds.push_back("none");
            for (const std::string& text : bounds) {
                const bool unbounded = text == "none";
                const MemberBound bound = unbounded ? MemberBound{} : bound_of(text);
                std::uint64_t limit = UINT64_MAX;
                if (!unbounded) limit = text.empty() ? 0 : std::stoull(text);
                std::string expected;
                std::uint64_t count = 0;
                for (const std::uint32_t n : all) {
                    if (n > limit) break;
                    expected += std::to_string(n) + "\n";
                    ++count;
                }
                const std::size_t capacity = capacities[random() % std::size(capacities)];
                const WalkOutput output = walk(length, offsets, bound, capacity);
                SCOPED_TRACE("L = " + std::to_string(length) + ", " +
                             std::to_string(offsets.size()) + " classes, bound " + text +
                             ", buffer " + std::to_string(capacity));
                EXPECT_EQ(output.result, MemberWalk::written);
                EXPECT_EQ(output.lines, count);
                // Compared as a bool, so a mismatch does not print both texts, which reach 6.3
                // million bytes when all 900000 six-digit numbers are listed.
                EXPECT_TRUE(output.text == expected);
                Count128 total;
                // The count has to agree with the same table without walking, so an error in
                // either function shows up by itself.
                ASSERT_TRUE(members_up_to(length, offsets.data(), offsets.size(), bound, &total));
                EXPECT_EQ(total, Count128(count));
            }
        }
    }
}

TEST_F(BruteForce, OneClassCountsItsMembersUpToEveryBound) {
    std::mt19937_64 random(5);
    for (int round = 0; round < 300; ++round) {
        const int length = 1 + static_cast<int>(random() % kBruteDigits);
        const std::uint64_t offset = random() % seeds_of_length(length);
        const std::vector<std::uint32_t>& list = members(length, offset);
        // Drawn without regard to the length, so it often lies wholly above or below the class as
        // well as inside it.
        const std::uint32_t limit = static_cast<std::uint32_t>(random() % 1000000);
        SeedRecord seed;
        ASSERT_TRUE(seed_at_offset(length, offset, &seed));
        std::uint64_t counted = 0;
        ASSERT_TRUE(class_members_up_to(&seed, bound_of(std::to_string(limit)), &counted));
        // upper_bound gives the first member above the limit, so the distance counts a member
        // equal to it: for the class of 196 and a limit of 394 that is 3.
        EXPECT_EQ(counted, static_cast<std::uint64_t>(
                               std::upper_bound(list.begin(), list.end(), limit) - list.begin()))
            << length << " " << offset << " " << limit;
    }
}

TEST(MemberWalk, WideClassesComeInOrderAndMatchTheirCount) {
    // Beyond brute force: each line's seed must be stored, the lines increase and stay
    // within the bound, and their number is the count up to the bound.
    std::mt19937_64 random(29);
    for (const int length : {15, 16, 20, 28, 29}) {
        std::vector<std::uint64_t> offsets;
        for (int i = 0; i < 40; ++i) offsets.push_back(random() % seeds_of_length(length));
        std::sort(offsets.begin(), offsets.end());
        // Equal draws have to go, since a repeated offset is refused as bad input.
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        // The members that share all but the last five upper digits with the smallest
        // member: some ten thousand numbers.
        std::string bound = nines(length);
        for (const std::uint64_t offset : offsets) {
            SeedRecord seed;
            ASSERT_TRUE(seed_at_offset(length, offset, &seed));
            // Both strings have `length` digits, so their text order is their numeric order.
            bound = std::min(bound, test_support::smallest_of(seed));
        }
        // Raising a digit to 9 cannot lower the bound, so the smallest member stays within it and
        // at least one line is certain. For 29 digits this is index 9 of the upper digits 0 to 13.
        bound[static_cast<std::size_t>(length / 2 - 5)] = '9';
        // A buffer that leaves between one and two words free before each flush.
        const WalkOutput output = walk(length, offsets, bound_of(bound), 4096 + 20);
        ASSERT_EQ(output.result, MemberWalk::written);
        Count128 total;
        ASSERT_TRUE(members_up_to(length, offsets.data(), offsets.size(), bound_of(bound), &total));
        // Together with the checks below this shows that no member is missing: the lines are
        // distinct, each is a member within the bound, and there are as many as the count says.
        EXPECT_EQ(Count128(output.lines), total) << length;
        EXPECT_GT(output.lines, 0u);
        std::string previous;
        std::size_t begin = 0;
        std::uint64_t lines = 0;
        for (std::size_t end; (end = output.text.find('\n', begin)) != std::string::npos;
             begin = end + 1, ++lines) {
            const std::string line = output.text.substr(begin, end - begin);
            ASSERT_EQ(line.size(), static_cast<std::size_t>(length));
            ASSERT_TRUE(previous.empty() || line > previous) << line << " after " << previous;
            ASSERT_LE(line, bound);
            std::uint64_t offset = 0;
            ASSERT_EQ(length_of_position(position_of(line), &offset), length);
            ASSERT_TRUE(std::binary_search(offsets.begin(), offsets.end(), offset)) << line;
            previous = line;
        }
        EXPECT_EQ(lines, output.lines);
    }
}

TEST(MemberWalk, AFailedFlushStopsTheWalkAfterWholeLines) {
    const std::vector<std::uint64_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 digits
    // The ten classes have 54 members of 4 bytes a line, 216 bytes in all, so this reference run
    // fits its buffer without a flush.
    const WalkOutput all = walk(3, offsets, {}, 1 << 12);
    ASSERT_EQ(all.result, MemberWalk::written);
    const WalkOutput cut = walk(3, offsets, {}, kMemberLineRoom, 2);
    // The third flush is the one refused. What the first two delivered must be a prefix of the
    // full text and end with a line feed, so no line is cut in two.
    EXPECT_EQ(cut.result, MemberWalk::sink_stopped);
    EXPECT_FALSE(cut.text.empty());
    EXPECT_EQ(all.text.compare(0, cut.text.size(), cut.text), 0);
    EXPECT_EQ(cut.text.back(), '\n');
}

TEST(MemberWalk, BadInputWritesNothing) {
    char buffer[64];
    Collector collector;
    const MemberSink good{buffer, sizeof buffer, 0, &Collector::flush, &collector};
    struct Case {
        const char* what;
        int length;
        std::vector<std::uint64_t> offsets;
        std::string bound;
        MemberSink sink;
    };
    // Each altered sink is a copy of the good one with a single field changed, so the refusal can
    // only come from that field.
    MemberSink small = good;
    small.capacity = kMemberLineRoom - 1;
    MemberSink no_flush = good;
    no_flush.flush = nullptr;
    MemberSink overfull = good;
    overfull.used = sizeof buffer + 1;
    const Case cases[] = {
        {"offsets not increasing", 3, {4, 4}, "", good},
        {"offsets falling", 3, {5, 4}, "", good},
        {"offset beyond the digit count", 3, {180}, "", good},
        {"no digit count", 0, {0}, "", good},
        {"30 digits", 30, {0}, "", good},
        {"bound with a letter", 3, {0}, "1x9", good},
        {"buffer below a line's room", 3, {0}, "", small},
        {"no flush", 3, {0}, "", no_flush},
        {"more used than the buffer holds", 3, {0}, "", overfull},
    };
    for (const Case& c : cases) {
        MemberSink sink = c.sink;
        std::uint64_t lines = 1;
        // Here an empty text means no bound at all, unlike in the walk test above, where it is
        // passed on as a bound of zero length.
        const MemberBound bound = c.bound.empty() ? MemberBound{} : bound_of(c.bound);
        EXPECT_EQ(write_members(c.length, c.offsets.data(), c.offsets.size(), bound, &sink, &lines),
                  MemberWalk::bad_input)
            << c.what;
        EXPECT_EQ(lines, 0u) << c.what;
        // A refused call must leave the sink as it found it; only the line count is reset, from 1
        // to 0.
        EXPECT_EQ(sink.used, c.sink.used) << c.what;
        EXPECT_TRUE(collector.text.empty()) << c.what;
    }
    // Starts at 5 to show that a refusal clears the total.
    Count128 total(5);
    EXPECT_FALSE(members_up_to(3, std::vector<std::uint64_t>{180}.data(), 1, {}, &total));
    EXPECT_EQ(total, Count128());
    // The bound is checked even when there are no offsets to count.
    EXPECT_FALSE(members_up_to(3, nullptr, 0, bound_of("9-"), &total));
}
