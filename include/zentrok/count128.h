// An unsigned count of up to 128 bits: the numbers the classes of one digit count stand
// for pass 2^64 from about 20 digits.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace zentrok {

// Without a compiler's 128-bit type, which 32-bit MinGW has not. Arithmetic wraps modulo
// 2^128, which no count of numbers of up to 29 digits reaches. A plain value: any number
// of threads may use distinct counts, or read one, at once.
struct Count128 {
    std::uint64_t high = 0;  // declared first, so the defaulted order compares it first
    std::uint64_t low = 0;

    Count128() = default;
    explicit Count128(std::uint64_t value) : low(value) {}
    Count128(std::uint64_t high_part, std::uint64_t low_part) : high(high_part), low(low_part) {}

    void add(std::uint64_t value);
    void add(const Count128& value);
    // *this times `factor`, the bits beyond 128 dropped.
    Count128 times(std::uint64_t factor) const;
    // Plain decimal digits, no sign, no separators; "0" for zero. May throw
    // std::bad_alloc, as any std::string does.
    std::string decimal() const;

    friend auto operator<=>(const Count128&, const Count128&) = default;
};

}  // namespace zentrok
