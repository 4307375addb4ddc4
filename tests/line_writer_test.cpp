#include "expand/line_writer.h"

#include <gtest/gtest.h>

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

}  // namespace
