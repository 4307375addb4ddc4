// The small search that made the sample list: every n from 1 to a limit whose
// reverse-and-add steps reach no palindrome within a cap is a Lychrel candidate.
//
//   lychrel_search [limit [cap]]     defaults 100000 and 200
//
// Prints the candidates one a line, ascending.
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Digits = std::vector<std::uint8_t>;  // units digit first

Digits digits_of(std::uint64_t n) {
    Digits digits;
    for (; n > 0; n /= 10) digits.push_back(static_cast<std::uint8_t>(n % 10));
    return digits;
}

bool is_palindrome(const Digits& digits) {
    for (std::size_t i = 0, j = digits.size() - 1; i < j; ++i, --j) {
        if (digits[i] != digits[j]) return false;
    }
    return true;
}

// digits + reverse(digits), in place.
void reverse_and_add(Digits* digits) {
    const std::size_t size = digits->size();
    const Digits reversed(digits->rbegin(), digits->rend());
    unsigned carry = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned sum = (*digits)[i] + reversed[i] + carry;
        (*digits)[i] = static_cast<std::uint8_t>(sum % 10);
        carry = sum / 10;
    }
    if (carry != 0) digits->push_back(static_cast<std::uint8_t>(carry));
}

// n itself being a palindrome does not count: the test starts after the first step.
bool is_candidate(std::uint64_t n, unsigned cap) {
    Digits digits = digits_of(n);
    for (unsigned step = 0; step < cap; ++step) {
        reverse_and_add(&digits);
        if (is_palindrome(digits)) return false;
    }
    return true;
}

bool parse(const char* text, std::uint64_t* value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, *value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t limit = 100000;
    std::uint64_t cap = 200;
    if (argc > 3 || (argc > 1 && !parse(argv[1], &limit)) ||
        (argc > 2 && (!parse(argv[2], &cap) || cap > 100000))) {
        std::fprintf(stderr, "usage: lychrel_search [limit [cap]]\n");
        return 1;
    }
    for (std::uint64_t n = 1; n <= limit; ++n) {
        if (is_candidate(n, static_cast<unsigned>(cap))) std::printf("%" PRIu64 "\n", n);
    }
    return 0;
}
