// Decimal numbers as the seed arithmetic reads them: packed, two digits a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrok {

// 128 decimal digits, two a byte: byte k holds digit 2k in its low nibble and
// digit 2k+1 in its high nibble, digit 0 being the units digit. Every nibble is 0..9.
struct PackedNumber {
    std::uint8_t bytes[64];
};
static_assert(sizeof(PackedNumber) == 64);
inline constexpr std::size_t kMaxDigits = 2 * sizeof(PackedNumber);

// Writes the number of `digits[0..count-1]` ('0'..'9', most significant first) into
// `number`, whole; of more than kMaxDigits digits the last kMaxDigits are kept.
void pack_digits(const unsigned char* digits, std::size_t count, PackedNumber* number);

}  // namespace zentrok
