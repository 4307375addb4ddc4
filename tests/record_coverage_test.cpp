// Many classes' coverage at once against class_coverage asked class by class (itself
// checked against brute force over the numbers), and, for ranges of classes, against
// the smallest member's text looked up among the ranges: whole digit counts, ranges of
// classes alone, ranges of numbers, both kinds, up to 29 digits.
#include <gtest/gtest.h>
#include <zentrok/classes.h>
#include <zentrok/record_coverage.h>
#include <zentrok/search_record.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zentrok;

Number29 number_of(const std::string& digits) {
    Number29 n;
    EXPECT_TRUE(number_of_digits(digits.data(), digits.size(), &n));
    return n;
}

// A random number of `length` digits.
std::string random_digits(std::mt19937_64& random, int length) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text(static_cast<std::size_t>(length), '0');
    for (char& c : text) c = static_cast<char>('0' + digit(random));
    if (text[0] == '0') text[0] = '1';
    return text;
}

// The smallest and the largest number of `length` digits.
Number29 lowest_of_digits_for_test(int length) {
    std::string text(static_cast<std::size_t>(length), '0');
    text[0] = '1';
    return number_of(text);
}
Number29 highest_of_digits_for_test(int length) {
    return number_of(std::string(static_cast<std::size_t>(length), '9'));
}

RecordRange random_range(std::mt19937_64& random, int length) {
    Number29 low = number_of(random_digits(random, length));
    Number29 high = number_of(random_digits(random, length));
    if (high < low) std::swap(low, high);
    return {low, high};
}

// Positions of every digit count from 1 to 29: all of the first few, then a random
// sorted sample of each, in runs that share their inner sums and runs that do not.
std::vector<std::uint64_t> sample_positions(std::mt19937_64& random) {
    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = 1; p < first_position(5); ++p) positions.push_back(p);
    for (int length = 5; length <= kMaxPositionDigits; ++length) {
        std::uniform_int_distribution<std::uint64_t> offset(0, classes_of_digits(length) - 40);
        for (int run = 0; run < 60; ++run) {
            const std::uint64_t from = first_position(length) + offset(random);
            for (std::uint64_t p = from; p < from + 40; p += static_cast<std::uint64_t>(1 + run % 3)) positions.push_back(p);
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

TEST(RecordCoverage, EveryClassAsClassCoverageTellsIt) {
    std::mt19937_64 random(3232);
    const std::vector<std::uint64_t> positions = sample_positions(random);
    std::vector<std::uint8_t> covered(positions.size());
    for (int trial = 0; trial < 60; ++trial) {
        SearchRecord record;
        const int shape = trial % 4;  // classes alone, numbers alone, both, whole digit counts
        std::uniform_int_distribution<int> length(1, kMaxRecordDigits);
        for (int r = 0; r < 40; ++r) {
            const int digits = length(random);
            if (shape == 3) {
                record.add(r % 2 ? RangeKind::numbers : RangeKind::classes,
                           {lowest_of_digits_for_test(digits), highest_of_digits_for_test(digits)});
                continue;
            }
            const bool classes = shape == 0 || (shape == 2 && r % 2 == 0);
            record.add(classes ? RangeKind::classes : RangeKind::numbers,
                       random_range(random, digits));
        }
        // In two calls, the second from the middle of a digit count on, and for many.
        CoveredClasses covering(record);
        const std::size_t half = positions.size() / 2;
        covering.mark(positions.data(), half, covered.data());
        covering.mark(positions.data() + half, positions.size() - half, covered.data() + half);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const bool expected = class_coverage(record, positions[i]) != ClassCoverage::none;
            ASSERT_EQ(covered[i] != 0, expected) << "trial " << trial << " position " << positions[i];
            if (shape != 0) continue;
            char text[kMaxMemberDigits];
            const std::size_t n = smallest_member_text(positions[i], text);
            const Number29 smallest = number_of(std::string(text, n));
            const auto& ranges = record.class_ranges();
            const bool in = std::any_of(ranges.begin(), ranges.end(), [&](const RecordRange& r) {
                return r.low <= smallest && smallest <= r.high;
            });
            ASSERT_EQ(covered[i] != 0, in) << "trial " << trial << " position " << positions[i];
        }
    }
}

}  // namespace
