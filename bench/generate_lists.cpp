// Deterministic lists for the benchmarks, written to standard output, one number a line,
// ascending as a search writes them.
//
//   generate_lists classes DIGITS [CAP]
//       the smallest member of every class of 1..DIGITS digits whose numbers are
//       Lychrel candidates (no palindrome within CAP reverse-and-add steps, default
//       200): one entry per class.
//   generate_lists members LIMIT [CAP]
//       every Lychrel candidate below LIMIT: all numbers of each such class.
//   generate_lists synthetic DIGITS PERCENT [REPEAT_PERCENT [SEED]]
//       PERCENT of the classes of exactly DIGITS digits (2..18), drawn at random, each
//       as one random member; REPEAT_PERCENT of them get a second random member, so
//       that their class is listed twice. A long list is drawn again for each range of
//       values that fits in memory, so that it streams out whatever its length.
//
// The numbers of one class give the same sum after their first reverse-and-add step,
// so whether they are candidates is a property of the class: it is tested once, on the
// smallest member.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "examples/reverse_and_add.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"

using namespace zentrok;

namespace {

using lychrel::is_candidate;

PackedNumber packed_of(std::uint64_t n) {
    PackedNumber number{};
    for (int k = 0; n > 0; ++k, n /= 10) {
        number.bytes[k / 2] =
            static_cast<std::uint8_t>(number.bytes[k / 2] | (n % 10) << (k % 2 * 4));
    }
    return number;
}

std::uint64_t value_of(const PackedNumber& number, int digits) {
    std::uint64_t n = 0;
    for (int k = digits - 1; k >= 0; --k) n = n * 10 + (number.bytes[k / 2] >> (k % 2 * 4) & 0x0F);
    return n;
}

void print_all(const std::vector<std::uint64_t>& numbers) {
    // A piece at a time, so that the text of a long list is never held whole.
    std::vector<char> text(std::size_t{1} << 20);
    std::size_t used = 0;
    for (const std::uint64_t n : numbers) {
        if (text.size() - used < 21) {
            std::fwrite(text.data(), 1, used, stdout);
            used = 0;
        }
        // 20 digits at most, and the line feed.
        char* end = std::to_chars(text.data() + used, text.data() + used + 20, n).ptr;
        *end++ = '\n';
        used = static_cast<std::size_t>(end - text.data());
    }
    std::fwrite(text.data(), 1, used, stdout);
}

// The smallest members of the candidate classes of up to `digits` digits, ascending.
void list_classes(int digits, unsigned cap) {
    std::vector<std::uint64_t> numbers;
    SeedRecord seed;
    set_zero_seed(&seed);
    PackedNumber member;
    while (next_seed(&seed) <= digits) {
        smallest_member(&seed, &member);
        const std::uint64_t n = value_of(member, seed.bytes[kSeedCountByte]);
        if (is_candidate(n, cap)) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    print_all(numbers);
}

// Every candidate below `limit`, each class tested once and remembered by its position.
void list_members(std::uint64_t limit, unsigned cap) {
    std::vector<std::int8_t> verdict;  // by seed position: 0 unknown, 1 candidate, -1 not
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t n = 1; n < limit; ++n) {
        const PackedNumber number = packed_of(n);
        SeedRecord seed;
        seed_of_number(&seed, &number);
        std::uint64_t position = 0;
        seed_position(&seed, &position);
        if (position >= verdict.size()) verdict.resize(position + 1, 0);
        if (verdict[position] == 0) {
            PackedNumber smallest;
            smallest_member(&seed, &smallest);
            verdict[position] =
                is_candidate(value_of(smallest, seed.bytes[kSeedCountByte]), cap) ? 1 : -1;
        }
        if (verdict[position] > 0) numbers.push_back(n);
    }
    print_all(numbers);
}

// A random member of the class of `seed`: each pair sum split at random into its two
// digits, the leading digit never 0.
std::uint64_t random_member(const SeedRecord& seed, std::mt19937_64* random) {
    const int length = seed.bytes[kSeedCountByte];
    std::uint8_t digit[20] = {};
    int i = 0;
    for (; i < length - 1 - i; ++i) {
        const int sum = seed.bytes[i];
        const int lowest = std::max(sum - 9, 0);
        // The leading digit, sum minus the last, is at least 1.
        const int highest = std::min(i == 0 ? sum - 1 : sum, 9);
        const int low =
            lowest + static_cast<int>((*random)() % static_cast<unsigned>(highest - lowest + 1));
        digit[i] = static_cast<std::uint8_t>(low);
        digit[length - 1 - i] = static_cast<std::uint8_t>(sum - low);
    }
    if (i == length - 1 - i) digit[i] = seed.bytes[i];
    std::uint64_t n = 0;
    for (int k = length - 1; k >= 0; --k) n = n * 10 + digit[k];
    return n;
}

// The numbers of a synthetic list held at once (2 GiB): past them, the list is drawn again for
// each range of values that holds at most this many, and each range printed in turn.
constexpr std::size_t kHeldNumbers = std::size_t{1} << 28;
constexpr int kRangeBits = 12;

// Calls `take` with each number of the synthetic list, in the order of the classes.
template <typename Take>
void draw_synthetic(int digits, double percent, double repeat_percent, std::uint64_t seed_value,
                    Take&& take) {
    std::mt19937_64 random(seed_value);
    const auto threshold = [](double p) {
        return static_cast<std::uint64_t>(p / 100.0 * 18446744073709551615.0);
    };
    const std::uint64_t pick = threshold(percent);
    const std::uint64_t twice = threshold(repeat_percent);
    // The lowest seed of the digit count: s_0 = 1, every other value 0.
    SeedRecord seed{};
    seed.bytes[0] = 1;
    seed.bytes[kSeedCountByte] = static_cast<std::uint8_t>(digits);
    while (seed.bytes[kSeedCountByte] == digits) {
        if (percent >= 100.0 || random() < pick) {
            take(random_member(seed, &random));
            if (repeat_percent > 0 && random() < twice) take(random_member(seed, &random));
        }
        next_seed(&seed);
    }
}

// The synthetic list, ascending. One drawing when it fits kHeldNumbers; else that drawing
// counts the numbers by range of values (their top bits), and each run of ranges that
// fits is drawn again, sorted and printed, so that a list of any length streams out.
void list_synthetic(int digits, double percent, double repeat_percent, std::uint64_t seed_value) {
    std::uint64_t top = 1;
    for (int i = 0; i < digits; ++i) top *= 10;
    const int shift = std::max(0, static_cast<int>(std::bit_width(top)) - kRangeBits);
    std::vector<std::uint64_t> in_range(std::size_t{1} << kRangeBits, 0);
    std::vector<std::uint64_t> numbers;
    bool held = true;
    draw_synthetic(digits, percent, repeat_percent, seed_value, [&](std::uint64_t n) {
        ++in_range[n >> shift];
        if (!held) return;
        if (numbers.size() == kHeldNumbers) {
            held = false;
            numbers = {};
            return;
        }
        numbers.push_back(n);
    });
    if (held) {
        std::sort(numbers.begin(), numbers.end());
        print_all(numbers);
        return;
    }
    for (std::size_t first = 0; first < in_range.size();) {
        std::size_t end = first;
        std::uint64_t count = 0;
        while (end < in_range.size() && (end == first || count + in_range[end] <= kHeldNumbers)) {
            count += in_range[end++];
        }
        const std::uint64_t low = std::uint64_t{first} << shift;
        const std::uint64_t high = std::uint64_t{end} << shift;
        numbers.clear();
        numbers.reserve(static_cast<std::size_t>(count));
        draw_synthetic(digits, percent, repeat_percent, seed_value, [&](std::uint64_t n) {
            if (n >= low && n < high) numbers.push_back(n);
        });
        std::sort(numbers.begin(), numbers.end());
        print_all(numbers);
        first = end;
    }
}

using lychrel::parse;

bool parse(const char* text, double* value) {
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, *value);
    return result.ec == std::errc() && result.ptr == end && *value >= 0 && *value <= 100;
}

int usage() {
    std::fprintf(stderr,
                 "usage: generate_lists classes DIGITS [CAP]\n"
                 "       generate_lists members LIMIT [CAP]\n"
                 "       generate_lists synthetic DIGITS PERCENT [REPEAT_PERCENT [SEED]]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const char* mode = argv[1];
    std::uint64_t first = 0;
    if (!parse(argv[2], &first)) return usage();
    if (std::strcmp(mode, "classes") == 0 || std::strcmp(mode, "members") == 0) {
        std::uint64_t cap = 200;
        if (argc > 4 || (argc == 4 && (!parse(argv[3], &cap) || cap > 100000))) return usage();
        if (mode[0] == 'c') {
            if (first < 1 || first > 18) return usage();
            list_classes(static_cast<int>(first), static_cast<unsigned>(cap));
        } else {
            list_members(first, static_cast<unsigned>(cap));
        }
        return 0;
    }
    if (std::strcmp(mode, "synthetic") == 0) {
        double percent = 0;
        double repeat_percent = 0;
        std::uint64_t seed = 1;
        if (first < 2 || first > 18 || argc < 4 || argc > 6 || !parse(argv[3], &percent) ||
            (argc > 4 && !parse(argv[4], &repeat_percent)) ||
            (argc > 5 && !parse(argv[5], &seed))) {
            return usage();
        }
        list_synthetic(static_cast<int>(first), percent, repeat_percent, seed);
        return 0;
    }
    return usage();
}
