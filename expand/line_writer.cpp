// The line of one unpacked class, written straight from the pair sums of its seed.
#include "expand/line_writer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the top byte is found through little-endian words");

namespace {

constexpr std::size_t kColumns = 32;
constexpr int kColumnBytes = 15;  // bytes 15..0 hold the 32 digits that fit the columns

// Each byte as "%02X" writes it, so that any nibble comes out as the formatted write
// would have it; a number's nibbles are decimal digits, so these are its digit pairs.
constexpr std::array<std::array<char, 2>, 256> make_pairs() {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < 256; ++b) pairs[b] = {kHex[b >> 4], kHex[b & 0x0F]};
    return pairs;
}
constexpr auto kPairs = make_pairs();

// The highest byte that is not 0, or 0 when every byte is.
int top_byte(const PackedNumber* number) {
    for (int w = 7; w >= 0; --w) {
        std::uint64_t word = 0;
        std::memcpy(&word, number->bytes + 8 * w, sizeof word);
        if (word != 0) return 8 * w + 7 - std::countl_zero(word) / 8;
    }
    return 0;
}

}  // namespace

std::size_t format_line(const PackedNumber* number, char* out) {
    const int top = top_byte(number);
    const std::uint8_t lead = number->bytes[top];
    char* p = out;
    if (top <= kColumnBytes) {
        std::memset(out, ' ', kColumns);
        // Two spaces for every empty byte above the number, one more for an empty
        // high digit of its leading byte.
        p += 2 * (kColumnBytes - top) + (lead >> 4 == 0 ? 1 : 0);
    }
    if (lead >> 4 != 0) *p++ = kPairs[lead][0];
    *p++ = kPairs[lead][1];
    for (int k = top - 1; k >= 0; --k) {
        std::memcpy(p, kPairs[number->bytes[k]].data(), 2);
        p += 2;
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

namespace {

// The two digits of a pair sum: the more significant one first.
struct PairDigits {
    char high;
    char low;
};
using PairTable = std::array<PairDigits, 256>;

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
constexpr PairTable kOuterPairs = make_pairs(true);
constexpr PairTable kInnerPairs = make_pairs(false);

// Value bytes of the record: for 127 and 128 digits the innermost value would lie in
// byte 63, which holds the digit count.
constexpr int kValueBytes = kSeedCountByte;

// The last value byte of a seed of `length` digits.
int last_value(int length) { return length < 2 * kValueBytes ? (length - 1) / 2 : kValueBytes - 1; }

// Writes the digits of pairs `first`..`last` (and the middle digit when it lies among
// them) into a text of `width` columns whose number has `length` digits.
void put_values(char* text, int width, int length, const std::uint8_t* values, int first,
                int last) {
    const int pairs = length / 2;
    const int last_pair = last < pairs - 1 ? last : pairs - 1;
    int i = first;
    if (i == 0 && last_pair >= 0) {
        const PairDigits digits = kOuterPairs[values[0]];
        text[width - length] = digits.high;
        text[width - 1] = digits.low;
        ++i;
    }
    for (; i <= last_pair; ++i) {
        const PairDigits digits = kInnerPairs[i < kValueBytes ? values[i] : 0];
        text[width - length + i] = digits.high;
        text[width - 1 - i] = digits.low;
    }
    if (length % 2 != 0 && first <= pairs && pairs <= last) {
        const unsigned middle = pairs < kValueBytes ? values[pairs] : 0;
        text[width - 1 - pairs] = static_cast<char>('0' + (middle < 9 ? middle : 9));
    }
}

// The highest value byte in which two seeds of one digit count differ, 0 when it is byte
// 0 or none. Only the value bytes are compared, as the bytes above them are 0 in every
// seed. Byte 1 is read alone, as a carry of the walk may just have stored it (see
// write_seed_line); the bytes above it, a word at a time, change far more seldom.
int top_difference(const SeedRecord* a, const SeedRecord* b, int length) {
    const int last = last_value(length);
    for (int k = last >= 2 ? (last - 2) / 8 : -1; k >= 0; --k) {
        // The highest word ends at byte 63, the digit count, which is equal here.
        const int at = k < 7 ? 2 + 8 * k : 56;
        std::uint64_t wa = 0;
        std::uint64_t wb = 0;
        std::memcpy(&wa, a->bytes + at, sizeof wa);
        std::memcpy(&wb, b->bytes + at, sizeof wb);
        if (wa != wb) return at + 7 - std::countl_zero(wa ^ wb) / 8;
    }
    return last >= 1 && a->bytes[1] != b->bytes[1] ? 1 : 0;
}

constexpr std::array<std::array<char, 2>, 256> make_lead_and_last() {
    std::array<std::array<char, 2>, 256> table{};
    for (std::size_t value = 0; value < 256; ++value) {
        table[value] = {kOuterPairs[value].high, kOuterPairs[value].low};
    }
    return table;
}

}  // namespace

constinit const std::array<std::array<char, 2>, 256> kLeadAndLastDigit = make_lead_and_last();

void clear_seed_line(SeedLine* line) {
    std::memset(line->seed.bytes, 0, sizeof line->seed.bytes);
    line->size = 0;
    line->short_seed = false;
}

std::size_t write_changed_seed_line(SeedLine* line, const SeedRecord* seed, char* out) {
    const int length = seed->bytes[kSeedCountByte];
    constexpr int kColumns = static_cast<int>(kLineColumns);
    const int width = length > kColumns ? length : kColumns;
    if (length != line->seed.bytes[kSeedCountByte]) {
        // Another digit count: the whole line anew.
        std::memset(line->text, ' ', static_cast<std::size_t>(width - length));
        put_values(line->text, width, length, seed->bytes, 0, kSeedCountByte);
        std::memcpy(line->text + width, kLineEnd, kLineEndSize);
        line->size = static_cast<std::size_t>(width) + kLineEndSize;
        line->short_seed = length >= 2 && length <= 20;
        line->seed = *seed;
        std::memcpy(out, line->text, line->size);
        return line->size;
    }
    // The text first, then the digits that changed, in both: the outer digits of the
    // text may be those of an earlier line (the inline step leaves them).
    std::memcpy(out, line->text, line->size);
    const int top = top_difference(&line->seed, seed, length);
    put_values(out, width, length, seed->bytes, 0, top);
    put_values(line->text, width, length, seed->bytes, 0, top);
    std::memcpy(line->seed.bytes, seed->bytes, static_cast<std::size_t>(top) + 1);
    return line->size;
}
