// The Lychrel candidate test shared by the sample search and the benchmark lists: a number
// is a candidate when its reverse-and-add steps reach no palindrome within a cap.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lychrel {

using Digits = std::vector<std::uint8_t>;  // units digit first

inline Digits digits_of(std::uint64_t n) {
    Digits digits;
    for (; n > 0; n /= 10) digits.push_back(static_cast<std::uint8_t>(n % 10));
    return digits;
}

inline bool is_palindrome(const Digits& digits) {
    for (std::size_t i = 0, j = digits.size() - 1; i < j; ++i, --j) {
        if (digits[i] != digits[j]) return false;
    }
    return true;
}

// digits + reverse(digits), in place; `reversed` is scratch space.
inline void reverse_and_add(Digits* digits, Digits* reversed) {
    reversed->assign(digits->rbegin(), digits->rend());
    unsigned carry = 0;
    for (std::size_t i = 0; i < digits->size(); ++i) {
        const unsigned sum = (*digits)[i] + (*reversed)[i] + carry;
        (*digits)[i] = static_cast<std::uint8_t>(sum % 10);
        carry = sum / 10;
    }
    if (carry != 0) digits->push_back(static_cast<std::uint8_t>(carry));
}

// n itself being a palindrome does not count: the test starts after the first step.
inline bool is_candidate(std::uint64_t n, unsigned cap) {
    Digits digits = digits_of(n);
    Digits reversed;
    for (unsigned step = 0; step < cap; ++step) {
        reverse_and_add(&digits, &reversed);
        if (is_palindrome(digits)) return false;
    }
    return true;
}

// A whole decimal argument, nothing before or after it.
inline bool parse(const char* text, std::uint64_t* value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, *value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace lychrel
