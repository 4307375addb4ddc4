/*
 * Checks how decimal numbers turn into seed records, how records are ordered and counted, and
 * which number is the least of a record's class. Byte i holds the sum of digit i from the front
 * and digit i from the back, an odd length ends with its middle digit alone, and byte 63 holds the
 * digit count. Records written by hand fix the conversion, single steps of next_seed measure
 * advance_seed and seed_position, and the route through records then measures the functions that
 * go from text straight to positions.
 */
#include "seed/seed_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace zentrok;

using test_support::digits_of;
using test_support::number_of;
using test_support::seed_at;
using test_support::seed_of;
using test_support::seed_of_digits;
using test_support::smallest_of;
using test_support::zero_seed;

namespace {

// Compares the whole array, so a stray value in a byte past the last pair makes two otherwise
// equal records differ.
bool same(const SeedRecord& a, const SeedRecord& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Drops zero bytes above the highest non-zero value but prints byte 0 in any case: {7, 9} of three
// digits reads (7, 9; L = 3), and {1, 0} reads (1; L = 3).
std::string show(const SeedRecord& s) {
    std::string text = "(";
    int top = 62;
    while (top > 0 && s.bytes[top] == 0) --top;
    for (int i = 0; i <= top; ++i) text += (i ? ", " : "") + std::to_string(s.bytes[i]);
    return text + "; L = " + std::to_string(s.bytes[63]) + ")";
}

// Uses EXPECT because a fatal assertion cannot sit in a function that returns a value. On overflow
// the test is marked as failed and the caller goes on.
std::uint64_t position_of(const SeedRecord& seed) {
    std::uint64_t position = 0;
    EXPECT_TRUE(seed_position(&seed, &position)) << show(seed);
    return position;
}

// The lowest number of `length` digits: 1 followed by zeros.
std::string power_of_ten(int length) {
    return "1" + std::string(static_cast<std::size_t>(length - 1), '0');
}

}  // namespace

TEST(SeedOfNumber, ClassesShareOneRecord) {
    struct Case {
        const char* number;
        SeedRecord seed;
    };
    // 196, 295 and 790 share the outer sum 7 and the middle digit 9, so they give one record.
    // Leading zeros do not count: 00196 still has three digits. For 4559 the pairs are 4 + 9 = 13
    // and 5 + 5 = 10.
    const Case cases[] = {
        {"196", seed_of({7, 9}, 3)},    {"295", seed_of({7, 9}, 3)},
        {"790", seed_of({7, 9}, 3)},    {"00196", seed_of({7, 9}, 3)},
        {"689", seed_of({15, 8}, 3)},   {"887", seed_of({15, 8}, 3)},
        {"4559", seed_of({13, 10}, 4)}, {"5", seed_of({5}, 1)},
        {"10", seed_of({1}, 2)},        {"1234567", seed_of({8, 8, 8, 4}, 7)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(seed_of_digits(c.number), c.seed))
            << c.number << " gave " << show(seed_of_digits(c.number));
    }
}

TEST(SeedOfNumber, InPlaceConversionMatchesTwoBuffers) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string digits(static_cast<std::size_t>(1 + random() % 128), '0');
        for (char& d : digits) d = static_cast<char>('0' + random() % 10);
        digits[0] = static_cast<char>('1' + random() % 9);
        const PackedNumber number = number_of(digits);
        SeedRecord apart;
        const int length = seed_of_number(&apart, &number);
        // Both members start at the same address, so the record is written over the digits it is
        // computed from. seed_of_number must not overwrite a digit it still has to read; the
        // result from separate buffers shows whether it did.
        union {
            PackedNumber number;
            SeedRecord seed;
        } shared;
        shared.number = number;
        EXPECT_EQ(seed_of_number(&shared.seed, &shared.number), length);
        EXPECT_TRUE(same(shared.seed, apart)) << digits;
    }
}

TEST(SeedOfNumber, WidestNumbersKeepTheDigitCountInByte63) {
    // 127 digits make 63 pairs, which fill bytes 0 to 62, and a middle digit that would land on
    // byte 63; with 128 digits the innermost pair would land there. The count takes that byte
    // instead, so the innermost value is not stored.
    const SeedRecord s127 = seed_of_digits(std::string(127, '9'));
    EXPECT_EQ(s127.bytes[63], 127);
    EXPECT_EQ(s127.bytes[62], 18);
    const SeedRecord s128 = seed_of_digits(std::string(128, '9'));
    EXPECT_EQ(s128.bytes[63], 128);
    EXPECT_EQ(s128.bytes[62], 18);
}

TEST(SeedOfNumber, NumberWithoutNonZeroDigitHasNoSeed) {
    const PackedNumber zero{};
    SeedRecord seed;
    // The filler shows that a return of 0 still leaves a cleared record, not what the caller had
    // in the buffer.
    std::memset(seed.bytes, 0xAB, sizeof seed.bytes);
    EXPECT_EQ(seed_of_number(&seed, &zero), 0);
    EXPECT_TRUE(same(seed, SeedRecord{}));
}

TEST(CompareSeeds, OrdersByDigitCountThenInnermostValue) {
    // Three digits use bytes 0 and 1, so the 1 in byte 62 lies outside the pairs. The comparison
    // still counts it, which makes marked the greater.
    SeedRecord marked = seed_of({7, 9}, 3);
    marked.bytes[62] = 1;
    struct Case {
        SeedRecord a, b;
        int order;
    };
    // The digit count decides first: {1} of nine digits beats {18, 18, 18, 18, 9} of eight. With
    // equal counts the innermost value weighs most, so {1, 5} beats {18, 4}.
    const Case cases[] = {
        {seed_of({18}, 2), seed_of({1, 0}, 3), -1},
        {seed_of({1, 5}, 3), seed_of({18, 4}, 3), 1},
        {seed_of({7, 9}, 3), seed_of({7, 9}, 3), 0},
        {marked, seed_of({7, 9}, 3), 1},
        {seed_of({1}, 9), seed_of({18, 18, 18, 18, 9}, 8), 1},
        {zero_seed(), seed_of({1}, 1), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_seeds(&c.a, &c.b), c.order) << show(c.a) << " vs " << show(c.b);
        EXPECT_EQ(compare_seeds(&c.b, &c.a), -c.order) << show(c.b) << " vs " << show(c.a);
    }
}

TEST(NextSeed, FirstSeedsOfTheEnumeration) {
    struct Case {
        std::uint64_t steps;
        SeedRecord seed;
        const char* smallest;
    };
    // Byte 0 counts fastest and starts at 1, because the first digit is not zero; inner values
    // start at 0. Three digits begin at 28 with {1, 0}, byte 0 reaches 18 at position 45, and
    // position 46 carries into {1, 1}. The walk below is not restarted, so rows must stay in
    // rising order of steps.
    const Case cases[] = {
        {1, seed_of({1}, 1), "1"},         {9, seed_of({9}, 1), "9"},
        {10, seed_of({1}, 2), "10"},       {18, seed_of({9}, 2), "18"},
        {19, seed_of({10}, 2), "19"},      {27, seed_of({18}, 2), "99"},
        {28, seed_of({1, 0}, 3), "100"},   {37, seed_of({10, 0}, 3), "109"},
        {38, seed_of({11, 0}, 3), "209"},  {45, seed_of({18, 0}, 3), "909"},
        {46, seed_of({1, 1}, 3), "110"},   {196, seed_of({7, 9}, 3), "196"},
        {207, seed_of({18, 9}, 3), "999"}, {208, seed_of({1, 0}, 4), "1000"},
    };
    SeedRecord walk = zero_seed();
    std::uint64_t steps = 0;
    for (const Case& c : cases) {
        while (steps < c.steps) {
            next_seed(&walk);
            ++steps;
        }
        EXPECT_TRUE(same(walk, c.seed)) << c.steps << " gave " << show(walk);
        EXPECT_EQ(smallest_of(walk), c.smallest);
        EXPECT_TRUE(same(seed_at(c.steps), c.seed)) << c.steps;
        EXPECT_EQ(position_of(c.seed), c.steps);
    }
}

TEST(NextSeed, TransitionsAndCarries) {
    // 124 digits make 62 pairs, bytes 0 to 61, here at their largest sum of 18, so one more step
    // has to move on to 125 digits.
    SeedRecord last124 = seed_of({}, 124);
    std::memset(last124.bytes, 18, 62);
    const SeedRecord first125 = seed_of({1}, 125);
    struct Case {
        SeedRecord from, to;
    };
    // A carry resets byte 0 to 1, not 0: {18, 3} becomes {1, 4}. The innermost value ends at 9 for
    // a lone middle digit and at 18 for a pair, so {18, 9} is the last seed of three digits and
    // {18, 18} the last of four.
    const Case cases[] = {
        {zero_seed(), seed_of({1}, 1)},
        {SeedRecord{}, seed_of({1}, 1)},
        {seed_of({9}, 1), seed_of({1}, 2)},
        {seed_of({18}, 2), seed_of({1, 0}, 3)},
        {seed_of({18, 9}, 3), seed_of({1, 0}, 4)},
        {seed_of({18, 18}, 4), seed_of({1, 0, 0}, 5)},
        {seed_of({18, 18, 9}, 5), seed_of({1, 0, 0}, 6)},
        {seed_of({18, 3}, 3), seed_of({1, 4}, 3)},
        {seed_of({17, 18, 9}, 5), seed_of({18, 18, 9}, 5)},
        {last124, first125},
    };
    for (const Case& c : cases) {
        SeedRecord stepped = c.from;
        EXPECT_EQ(next_seed(&stepped), c.to.bytes[63]) << show(c.from);
        EXPECT_TRUE(same(stepped, c.to)) << show(c.from) << " gave " << show(stepped);
        SeedRecord advanced = c.from;
        advance_seed(&advanced, 1);
        EXPECT_TRUE(same(advanced, c.to)) << show(c.from) << " advanced to " << show(advanced);
    }
}

// The walk of next_seed is the reference for advance_seed and seed_position.
TEST(AdvanceSeed, AgreesWithTheWalkAtEveryPositionUpToMillions) {
    // Three million steps reach into the ten-digit seeds, which begin at position 1,433,530.
    SeedRecord walk = zero_seed();
    SeedRecord hop = zero_seed();
    for (std::uint64_t position = 0; position < 3'000'000; ++position) {
        std::uint64_t found = 0;
        ASSERT_TRUE(seed_position(&walk, &found));
        ASSERT_EQ(found, position) << show(walk);
        if (position % 7 == 0) {
            ASSERT_TRUE(same(seed_at(position), walk)) << position;
        }
        // Hops of irregular length land where the walk does.
        if (position % 997 == 0) {
            // Checked before the hop: at position 0 both are the zero seed, and at later multiples
            // of 997 the hops so far are compared with as many single steps.
            ASSERT_TRUE(same(hop, walk)) << position;
            advance_seed(&hop, 997);
        }
        // Keeps the record from before the step, so that compare_seeds can confirm that the
        // enumeration rises strictly.
        SeedRecord stepped = walk;
        ASSERT_EQ(next_seed(&walk), walk.bytes[63]);
        ASSERT_EQ(compare_seeds(&stepped, &walk), -1) << show(stepped);
    }
}

TEST(AdvanceSeed, AgreesWithTheWalkAcrossEveryDigitCountUpTo20) {
    for (int length = 2; length <= 21; ++length) {
        // The first seed of a digit count has 1 in byte 0 and zeros further in, as a 1 followed by
        // zeros gives.
        const SeedRecord first = seed_of({1}, length);
        const std::uint64_t boundary = position_of(first);
        const std::uint64_t start = boundary - 3000;
        SeedRecord walk = seed_at(start);
        for (std::uint64_t position = start; position < boundary + 3000; ++position) {
            ASSERT_EQ(position_of(walk), position) << "length " << length;
            if (position % 5 == 0) {
                ASSERT_TRUE(same(seed_at(position), walk)) << position;
            }
            next_seed(&walk);
        }
    }
}

TEST(AdvanceSeed, LongHopsComposeAndCrossManyDigitCounts) {
    std::mt19937_64 random(11);
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t a = random() >> (random() % 64);
        const std::uint64_t b = random() >> (random() % 64);
        // Two values of at most UINT64_MAX / 2 add up to at most 2^64 - 2, so a + b does not wrap.
        if (a > UINT64_MAX / 2 || b > UINT64_MAX / 2) continue;
        SeedRecord once = zero_seed();
        advance_seed(&once, a + b);
        SeedRecord twice = zero_seed();
        advance_seed(&twice, a);
        advance_seed(&twice, b);
        ASSERT_TRUE(same(once, twice)) << a << " + " << b;
        ASSERT_EQ(position_of(once), a + b);
    }
}

TEST(SeedPosition, KnownPositionsAndOverflow) {
    struct Case {
        const char* number;
        std::uint64_t position;
    };
    // 689 comes before 196 because its middle 8 weighs more than its outer 15: 28 + 8 x 18 + 14 =
    // 186. 10000 is the first seed of five digits, at 1 + 9 + 18 + 180 + 342 = 550.
    const Case cases[] = {
        {"1", 1}, {"196", 196}, {"689", 186}, {"10000", 550}, {"10000000", 75'448},
    };
    for (const Case& c : cases) EXPECT_EQ(position_of(seed_of_digits(c.number)), c.position);
    std::uint64_t zero_position = 1;
    const SeedRecord zero = zero_seed();
    EXPECT_TRUE(seed_position(&zero, &zero_position));
    EXPECT_EQ(zero_position, 0u);

    // 19^15 alone exceeds 2^64: a 32-digit seed has no 64-bit position.
    const SeedRecord wide = seed_of_digits(power_of_ten(32));
    // The 31-digit seeds alone number 180 x 19^14, about 1.4 x 10^20, and come before those of 32
    // digits. The overflow shows as a return of false with UINT64_MAX stored.
    std::uint64_t position = 0;
    EXPECT_FALSE(seed_position(&wide, &position));
    EXPECT_EQ(position, UINT64_MAX);

    // The largest positions that fit are still exact.
    const SeedRecord far = seed_at(UINT64_MAX - 5);
    EXPECT_EQ(position_of(far), UINT64_MAX - 5);
}

TEST(SmallestMember, Table) {
    struct Case {
        SeedRecord seed;
        const char* smallest;
    };
    // The front digit of a pair is as small as the back digit's limit of 9 allows: 15 splits into
    // 6 and 9. The outermost front digit must also be at least 1, so 7 splits into 1 and 6. In
    // {13, 10} the pairs 4, 9 and 1, 9 nest to 4199.
    const Case cases[] = {
        {seed_of({7, 9}, 3), "196"},    {seed_of({15, 8}, 3), "689"},
        {seed_of({1}, 2), "10"},        {seed_of({17}, 2), "89"},
        {seed_of({13, 10}, 4), "4199"}, {seed_of({1, 4}, 3), "140"},
        {seed_of({9}, 1), "9"},         {seed_of({18, 18, 9}, 5), "99999"},
    };
    for (const Case& c : cases) {
        const SeedRecord before = c.seed;
        PackedNumber number;
        // Filled beforehand so that the loop below can show that digits above the length are
        // cleared, not left as they were.
        std::memset(number.bytes, 0xFF, sizeof number.bytes);
        EXPECT_EQ(smallest_member(&c.seed, &number), c.seed.bytes[63]);
        EXPECT_EQ(digits_of(number), c.smallest) << show(c.seed);
        EXPECT_TRUE(same(c.seed, before));
        const std::size_t length = c.seed.bytes[63];
        for (std::size_t k = length; k < 128; ++k) {
            EXPECT_EQ((number.bytes[k / 2] >> (k % 2 ? 4 : 0)) & 0x0F, 0) << "digit " << k;
        }
    }
}

TEST(SmallestMember, IsTheLeastNumberOfItsClassUpToAMillion) {
    // Brute force: the first number met of each class, counting up, is its least member.
    std::set<std::uint64_t> seen;
    for (std::uint64_t n = 1; n < 1'000'000; ++n) {
        const std::string digits = std::to_string(n);
        const SeedRecord seed = seed_of_digits(digits);
        const std::string smallest = smallest_of(seed);
        ASSERT_LE(std::stoull(smallest), n) << digits;
        ASSERT_TRUE(same(seed_of_digits(smallest), seed)) << digits;
        const std::uint64_t position = position_of(seed);
        // insert tells whether the position is new. As n rises by one, the first n of a class is
        // its least and must equal the computed text.
        if (seen.insert(position).second) {
            ASSERT_EQ(smallest, digits);
        }
    }
    // Every seed of up to six digits is the seed of some number, and the enumeration holds
    // nothing else: 9 + 18 + 180 + 342 + 3420 + 6498 seeds.
    EXPECT_EQ(seen.size(), 10'467u);
    // The positions are distinct and above 0, so a largest one equal to their number leaves no
    // gap.
    EXPECT_EQ(*seen.rbegin(), 10'467u);
}

TEST(SmallestMember, RandomWideNumbersKeepTheirSeed) {
    std::mt19937_64 random(3);
    for (int round = 0; round < 5000; ++round) {
        std::string digits(static_cast<std::size_t>(1 + random() % 126), '0');
        for (char& d : digits) d = static_cast<char>('0' + random() % 10);
        digits[0] = static_cast<char>('1' + random() % 9);
        const SeedRecord seed = seed_of_digits(digits);
        const std::string smallest = smallest_of(seed);
        ASSERT_EQ(smallest.size(), digits.size());
        ASSERT_LE(smallest, digits);  // same length: text order is numeric order
        ASSERT_TRUE(same(seed_of_digits(smallest), seed)) << digits;
    }
}

TEST(PositionOfDigits, AgreesWithThePositionOfTheSeedRecord) {
    std::mt19937_64 random(12);
    for (int round = 0; round < 20000; ++round) {
        // The first half of the rounds stays within 31 digits, around the point where positions
        // stop fitting in 64 bits; the second half uses the full width.
        const auto length = static_cast<std::size_t>(1 + random() % (round < 10000 ? 31 : 128));
        std::string digits;
        const auto zeros = static_cast<std::size_t>(random() % 4 == 0 ? random() % 3 : 0);
        digits.append(zeros, '0');
        for (std::size_t i = 0; i < length; ++i) digits.push_back(static_cast<char>('0' + random() % 10));
        if (digits.size() > kMaxDigits) digits.resize(kMaxDigits);
        PackedNumber number;
        pack_digits(reinterpret_cast<const unsigned char*>(digits.data()), digits.size(), &number);
        SeedRecord seed;
        const int length_of_seed = seed_of_number(&seed, &number);
        std::uint64_t expected = 0;
        // Builds what position_of_digits must store: 0 without a non-zero digit, UINT64_MAX when
        // the position does not fit.
        if (length_of_seed > 0 && !seed_position(&seed, &expected)) expected = UINT64_MAX;
        std::uint64_t position = 1;
        ASSERT_EQ(position_of_digits(reinterpret_cast<const unsigned char*>(digits.data()),
                                     digits.size(), &position),
                  length_of_seed)
            << digits;
        ASSERT_EQ(position, expected) << digits;
    }
}

TEST(PositionOfDigits, TableOfPositions) {
    struct Case {
        const char* digits;
        int length;
        std::uint64_t position;
    };
    // Positions from the walk of the enumeration; 0 and 000 have no seed.
    const Case cases[] = {{"1", 1, 1},          {"9", 1, 9},        {"10", 2, 10},
                          {"99", 2, 27},        {"100", 3, 28},     {"196", 3, 196},
                          {"00196", 3, 196},    {"790", 3, 196},    {"999", 3, 207},
                          {"1000", 4, 208},     {"10000", 5, 550},  {"10000000", 8, 75448},
                          {"0", 0, 0},          {"000", 0, 0}};
    for (const Case& c : cases) {
        // No row expects 7, so a position left unwritten shows, even in the rows without a seed.
        std::uint64_t position = 7;
        EXPECT_EQ(position_of_digits(reinterpret_cast<const unsigned char*>(c.digits),
                                     std::strlen(c.digits), &position),
                  c.length)
            << c.digits;
        EXPECT_EQ(position, c.position) << c.digits;
    }
}

TEST(PositionsOfPlainLines, TakesThePlainLinesAtTheFrontAndNoOther) {
    struct Case {
        std::string bytes;
        std::size_t room;
        std::vector<std::string> taken;  // the numbers of the lines taken
    };
    // Every line but the last of each case has kPlainLineReach bytes from its start: the
    // last is text that no line feed ends.
    const std::string tail(kPlainLineReach, '#');
    // Nineteen digits make the longest line taken in the table. The text also feeds the case near
    // the end: 196, kPlainLineReach - 5 digits and two line feeds make exactly kPlainLineReach
    // bytes, as long as nineteen can supply the digits. That is enough for the first line and four
    // bytes too few for the second.
    const std::string nineteen = "1234567890123456789";
    const Case cases[] = {
        {"196\n879\n" + tail, 8, {"196", "879"}},
        {"196\n879\n" + tail, 1, {"196"}},
        {"196\n879\n" + tail, 0, {}},
        {"9\n1\n" + nineteen + "\n5\n" + tail, 8, {"9", "1", nineteen, "5"}},
        {"1234567\n12345678\n123456789\n" + tail, 8, {"1234567", "12345678", "123456789"}},
        {"123456789012345\n1234567890123456\n12345678901234567\n" + tail, 8,
         {"123456789012345", "1234567890123456", "12345678901234567"}},
        {nineteen + "0\n7\n" + tail, 8, {}},  // 20 digits
        {nineteen + "0123\n" + tail, 8, {}},  // 23 digits
        {"196\n0\n879\n" + tail, 8, {"196"}},  // "0": no class
        {"196\n0196\n" + tail, 8, {"196"}},    // a leading zero
        {"196\r\n879\n" + tail, 8, {}},        // CRLF
        {"196 \n" + tail, 8, {}},
        {"196\t1\n" + tail, 8, {}},
        {"19/\n" + tail, 8, {}},  // the bytes beside the digits
        {"19:\n" + tail, 8, {}},
        {"19\xB9\n" + tail, 8, {}},
        {"196\n+879\n" + tail, 8, {"196"}},
        {"196\n\n879\n" + tail, 8, {"196"}},  // an empty line
        {"196\n\t879\n" + tail, 8, {"196"}},
        {"196\n" + nineteen.substr(0, kPlainLineReach - 5) + "\n", 8, {"196"}},  // too near the end
        {"", 8, {}},
        {"x196\n" + tail, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::uint64_t positions[8] = {};
        std::size_t taken = 99;
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        ASSERT_EQ(positions_of_plain_lines(bytes, c.bytes.size(), positions, c.room, &taken),
                  c.taken.size());
        std::size_t expected_taken = 0;
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            std::uint64_t expected = 0;
            position_of_digits(reinterpret_cast<const unsigned char*>(c.taken[i].data()),
                               c.taken[i].size(), &expected);
            EXPECT_EQ(positions[i], expected) << c.taken[i];
            // A taken line counts its digits and its line feed, so 196 and 879 add up to 8 bytes.
            expected_taken += c.taken[i].size() + 1;
        }
        EXPECT_EQ(taken, expected_taken);
    }
}

TEST(PositionsOfPlainLines, AgreesWithPositionOfDigitsForEveryDigitCount) {
    std::mt19937_64 random(19);
    for (std::size_t length = 1; length <= kPlainLineDigits; ++length) {
        for (int round = 0; round < 200; ++round) {
            std::string line(1, static_cast<char>('1' + random() % 9));
            while (line.size() < length) line.push_back(static_cast<char>('0' + random() % 10));
            // The filler gives even a one-digit line the kPlainLineReach bytes it needs from its
            // start.
            const std::string bytes = line + "\n" + std::string(kPlainLineReach, '#');
            std::uint64_t position = 0;
            std::size_t taken = 0;
            ASSERT_EQ(positions_of_plain_lines(reinterpret_cast<const unsigned char*>(bytes.data()),
                                               bytes.size(), &position, 1, &taken),
                      1u)
                << line;
            std::uint64_t expected = 0;
            position_of_digits(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                               &expected);
            ASSERT_EQ(position, expected) << line;
            ASSERT_EQ(taken, length + 1);
        }
    }
}
