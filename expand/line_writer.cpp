// The line of one unpacked class, written straight from the pair sums of its seed.
#include "expand/line_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace zentrok {

namespace {

using PairTable = std::array<std::array<char, 2>, 256>;

// Values above 18 (above 9 for a middle digit) are no seed's; they get the digits of the
// highest value, so that any record gives digits.
constexpr PairTable make_pairs(bool outer) {
    PairTable table{};
    for (int value = 0; value < 256; ++value) {
        const int s = value < 18 ? value : 18;
        // The leading digit is at least 1; it is taken from the last digit, which a
        // value of 0 (no seed's) has not got.
        const int high = outer ? (s > 10 ? s - 9 : 1) : (s > 9 ? s - 9 : 0);
        const int low = outer ? (s > 0 ? s - high : 0) : (s < 9 ? s : 9);
        table[static_cast<std::size_t>(value)] = {static_cast<char>('0' + high),
                                                  static_cast<char>('0' + low)};
    }
    return table;
}

// Value bytes of the record: for 127 and 128 digits the innermost value would lie in
// byte 63, which holds the digit count.
constexpr int kValueBytes = kSeedCountByte;

}  // namespace

constinit const PairTable kOuterPairDigits = make_pairs(true);
constinit const PairTable kInnerPairDigits = make_pairs(false);

void clear_seed_line(SeedLine* line) {
    std::memset(line->seed.bytes, 0, sizeof line->seed.bytes);
    line->size = 0;
    line->reusable = false;
}

std::size_t write_new_seed_line(SeedLine* line, const SeedRecord* seed, char* out) {
    const int length = seed->bytes[kSeedCountByte];
    if (length < 1 || length > 128) {
        clear_seed_line(line);
        return 0;
    }
    constexpr int kColumns = static_cast<int>(kLineColumns);
    const int width = length > kColumns ? length : kColumns;
    char* text = line->text;
    std::memset(text, ' ', static_cast<std::size_t>(width - length));
    // Digit position p stands in column width - 1 - p.
    const int pairs = length / 2;
    const std::uint8_t* values = seed->bytes;
    for (int i = 0; i < pairs; ++i) {
        const PairTable& table = i == 0 ? kOuterPairDigits : kInnerPairDigits;
        const std::array<char, 2> digits = table[i < kValueBytes ? values[i] : 0];
        text[width - length + i] = digits[0];
        text[width - 1 - i] = digits[1];
    }
    if (length % 2 != 0) {
        const unsigned middle = pairs < kValueBytes ? values[pairs] : 0;
        text[width - 1 - pairs] = static_cast<char>('0' + (middle < 9 ? middle : 9));
    }
    std::memcpy(text + width, kLineEnd, kLineEndSize);
    line->size = static_cast<std::size_t>(width) + kLineEndSize;
    line->reusable = length >= 4 && length <= kColumns;
    line->seed = *seed;
    std::memcpy(out, text, line->size);
    return line->size;
}

}  // namespace zentrok
