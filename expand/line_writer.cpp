// The line of one unpacked number, written straight from its nibbles.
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
