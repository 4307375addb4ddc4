#include <zentrok/count128.h>

namespace zentrok {

namespace {

constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;

// The full 128-bit product of two 64-bit values from 32-bit halves.
void multiply_64(std::uint64_t a, std::uint64_t b, std::uint64_t* high, std::uint64_t* low) {
    const std::uint64_t a0 = a & kLow32;
    const std::uint64_t a1 = a >> 32;
    const std::uint64_t b0 = b & kLow32;
    const std::uint64_t b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0;
    const std::uint64_t p01 = a0 * b1;
    const std::uint64_t p10 = a1 * b0;
    const std::uint64_t p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
    *low = (p00 & kLow32) | (middle << 32);
    *high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

}  // namespace

void Count128::add(std::uint64_t value) {
    low += value;
    if (low < value) ++high;
}

void Count128::add(const Count128& value) {
    high += value.high;
    add(value.low);
}

Count128 Count128::times(std::uint64_t factor) const {
    Count128 product;
    multiply_64(low, factor, &product.high, &product.low);
    product.high += high * factor;
    return product;
}

std::string Count128::decimal() const {
    // Four 32-bit limbs, most significant first, divided by 10^9 until nothing is left;
    // each division gives the next nine digits from the right.
    std::uint32_t limbs[4] = {
        static_cast<std::uint32_t>(high >> 32), static_cast<std::uint32_t>(high),
        static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(low)};
    char digits[45];  // 2^128 has 39 digits, made nine at a time
    std::size_t begin = sizeof digits;
    for (;;) {
        std::uint64_t remainder = 0;
        bool zero = true;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t current = remainder << 32 | limb;
            limb = static_cast<std::uint32_t>(current / 1000000000u);
            remainder = current % 1000000000u;
            zero = zero && limb == 0;
        }
        for (int i = 0; i < 9; ++i) {
            digits[--begin] = static_cast<char>('0' + remainder % 10);
            remainder /= 10;
        }
        if (zero) break;
    }
    while (begin < sizeof digits - 1 && digits[begin] == '0') ++begin;
    return std::string(digits + begin, sizeof digits - begin);
}

}  // namespace zentrok
