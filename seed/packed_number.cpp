#include "seed/packed_number.h"

#include <cstring>

namespace zentrok {

void pack_digits(const unsigned char* digits, std::size_t count, PackedNumber* number) {
    std::memset(number->bytes, 0, sizeof number->bytes);
    if (count > kMaxDigits) {
        digits += count - kMaxDigits;
        count = kMaxDigits;
    }
    // Digit k (from the units) goes to bits 4k mod 64 of word k / 16, gathered in a
    // register and stored as a whole word: seed_of_number reads the number back a word
    // at a time, and a word load of bytes stored one by one waits for the stores.
    const unsigned char* digit = digits + count;
    std::uint64_t word = 0;
    unsigned shift = 0;
    std::uint8_t* out = number->bytes;
    for (std::size_t k = 0; k < count; ++k) {
        --digit;
        word |= std::uint64_t{static_cast<unsigned char>(*digit - '0')} << shift;
        shift += 4;
        if (shift == 64) {
            std::memcpy(out, &word, sizeof word);
            out += sizeof word;
            word = 0;
            shift = 0;
        }
    }
    if (shift != 0) std::memcpy(out, &word, sizeof word);
}

}  // namespace zentrok
