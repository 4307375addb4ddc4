#include "expand/line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/test_support.h"

namespace {

using test_support::number_of;

// The line as the formatted writes put it: two spaces per empty byte from byte 15 down,
// the first other byte as " %01X" or "%02X", every byte below as "%02X".
std::string formatted_line(const PackedNumber& number) {
    std::string line;
    char text[4];
    int k = 15;
    for (; k >= 0 && number.bytes[k] == 0; --k) line += "  ";
    if (k >= 0) {
        std::snprintf(text, sizeof text, number.bytes[k] >> 4 == 0 ? " %01X" : "%02X",
                      number.bytes[k]);
        line += text;
        for (--k; k >= 0; --k) {
            std::snprintf(text, sizeof text, "%02X", number.bytes[k]);
            line += text;
        }
    }
    return line + "\n";
}

std::string written(const PackedNumber& number) {
    char out[kMaxLineSize + 16];
    std::memset(out, '#', sizeof out);
    const std::size_t length = format_line(&number, out);
    // Nothing past the line is touched.
    for (std::size_t i = length; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
    return std::string(out, length);
}

TEST(LineWriter, LinesOfTheTable) {
    const struct {
        const char* number;
        std::string line;
    } cases[] = {
        {"5", std::string(31, ' ') + "5\n"},
        {"89", std::string(30, ' ') + "89\n"},
        {"196", std::string(29, ' ') + "196\n"},
        {"10000", std::string(27, ' ') + "10000\n"},
        {"12345678901234567890123456789012", "12345678901234567890123456789012\n"},
        {"1000000000000000000000000000000", " 1000000000000000000000000000000\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(number_of(c.number)), c.line) << c.number;
}

// Every digit count up to 32, leading digits of each value, inner zeros.
TEST(LineWriter, UpTo32DigitsGivesTheFormattedWritesBytes) {
    std::mt19937 random(11);
    for (int digits = 1; digits <= 32; ++digits) {
        for (int trial = 0; trial < 40; ++trial) {
            std::string text(1, static_cast<char>('1' + trial % 9));
            for (int i = 1; i < digits; ++i) {
                text += static_cast<char>(trial % 4 == 0 ? '0' : '0' + random() % 10);
            }
            const PackedNumber number = number_of(text);
            EXPECT_EQ(written(number), formatted_line(number)) << text;
            EXPECT_EQ(written(number), std::string(32 - text.size(), ' ') + text + "\n");
        }
    }
}

// The 32 columns would cut such numbers: all their digits are written instead.
TEST(LineWriter, LongerNumbersKeepAllTheirDigits) {
    std::mt19937 random(13);
    for (int digits = 33; digits <= 128; ++digits) {
        std::string text(1, static_cast<char>('1' + digits % 9));
        for (int i = 1; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
        // A tail of 32 zeros, which the columns would show as an empty line.
        if (digits % 5 == 0) text.replace(text.size() - 32, 32, 32, '0');
        EXPECT_EQ(written(number_of(text)), text + "\n") << text;
    }
}

TEST(LineWriter, NumberWithoutADigitWritesZero) {
    EXPECT_EQ(written(PackedNumber{}), std::string(31, ' ') + "0\n");
}

// The line of a seed digit by digit from the pair-sum rule: the leading digit as small as
// allowed (1 at least), every other more significant digit as small as allowed, its
// mirrored digit the rest; right-aligned in 32 columns.
std::string rule_line(const SeedRecord& seed) {
    const int length = seed.bytes[kSeedCountByte];
    const auto value = [&seed](int i) { return i < kSeedCountByte ? int{seed.bytes[i]} : 0; };
    std::string digits(static_cast<std::size_t>(length), '0');  // the units digit first
    const auto put = [&digits](int position, int digit) {
        digits[static_cast<std::size_t>(position)] = static_cast<char>('0' + digit);
    };
    for (int i = 0; i < length - 1 - i; ++i) {
        const int sum = value(i);
        const int high = std::max(i == 0 ? 1 : 0, sum - 9);
        put(length - 1 - i, high);
        put(i, sum - high);
    }
    if (length % 2 != 0) put(length / 2, value(length / 2));
    const std::string number(digits.rbegin(), digits.rend());
    const std::size_t pad = number.size() < 32 ? 32 - number.size() : 0;
    return std::string(pad, ' ') + number + kLineEnd;
}

// The line the unpacker wrote before the line maker: the smallest member, then its line.
std::string member_line(const SeedRecord& seed) {
    PackedNumber number;
    smallest_member(&seed, &number);
    char out[kMaxLineSize];
    std::string line(out, format_line(&number, out));
    line.replace(line.size() - 1, 1, kLineEnd);
    return line;
}

// Writes the line of `seed` with `line` and checks it against both references; nothing
// past the line is touched.
void check_seed_line(SeedLine* line, const SeedRecord& seed) {
    char out[kMaxLineSize + 16];
    std::memset(out, '#', sizeof out);
    const std::size_t length = write_seed_line(line, &seed, out);
    const std::string made(out, std::min(length, sizeof out));
    for (std::size_t i = length; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << i;
    ASSERT_EQ(made, rule_line(seed)) << made;
    ASSERT_EQ(made, member_line(seed)) << made;
}

// Every seed of up to 8 digits in walk order, one line kept all the way: each step
// changes what the walk changes, carries and digit counts included.
TEST(SeedLine, EveryClassUpTo8DigitsInWalkOrder) {
    SeedLine line;
    clear_seed_line(&line);
    SeedRecord seed = test_support::zero_seed();
    std::int64_t classes = 0;
    while (next_seed(&seed) <= 8) {
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << classes;
        ++classes;
    }
    EXPECT_EQ(classes, 9 + 18 + 180 + 342 + 3420 + 6498 + 64980 + 123462);
}

// A seed of `length` digits with random values in their ranges.
SeedRecord random_seed(int length, std::mt19937_64* random) {
    SeedRecord seed{};
    const int pairs = length / 2;
    for (int i = 0; i < pairs && i < kSeedCountByte; ++i) {
        seed.bytes[i] = static_cast<std::uint8_t>(i == 0 ? 1 + (*random)() % 18 : (*random)() % 19);
    }
    if (length % 2 != 0 && pairs < kSeedCountByte) {
        seed.bytes[pairs] = static_cast<std::uint8_t>(length == 1 ? 1 + (*random)() % 9
                                                                  : (*random)() % 10);
    }
    seed.bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
    return seed;
}

// Random classes of 9 to 128 digits, in random order, each also followed by a short
// walk and a jump; 31, 32 and 33 digits, around the columns, more often.
TEST(SeedLine, RandomClassesOf9To128Digits) {
    std::mt19937_64 random(2026);
    SeedLine line;
    clear_seed_line(&line);
    for (int trial = 0; trial < 20000; ++trial) {
        const int length = trial % 4 == 0 ? 31 + trial / 4 % 3 : 9 + static_cast<int>(random() % 120);
        SeedRecord seed = random_seed(length, &random);
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
        if (length > 125) continue;  // the walk ends within 125 digits
        for (int step = 0; step < 20; ++step) {
            next_seed(&seed);
            ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
        }
        advance_seed(&seed, random() % 100000);
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
    }
}

// The highest values of each digit count: every pair sum 18, the middle digit 9.
TEST(SeedLine, HighestClassOfEachDigitCount) {
    SeedLine line;
    clear_seed_line(&line);
    for (int length = 1; length <= 128; ++length) {
        SeedRecord seed{};
        for (int i = 0; i < length / 2 && i < kSeedCountByte; ++i) seed.bytes[i] = 18;
        if (length % 2 != 0 && length / 2 < kSeedCountByte) seed.bytes[length / 2] = 9;
        seed.bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
    }
}

}  // namespace
