#include "seed/seed_record.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "seed/portable.h"

namespace zentrok {

namespace {

constexpr int kValueBytes = 63;

inline std::uint64_t digit_base(int index) {
    return index == 0 ? 1 : 0;
}

inline std::uint64_t saturating_mul_add(std::uint64_t value, std::uint64_t factor,
                                        std::uint64_t addend) {
    std::uint64_t product = 0;
    std::uint64_t sum = 0;
    if (mul_overflows(value, factor, &product)) return UINT64_MAX;
    if (add_overflows(product, addend, &sum)) return UINT64_MAX;
    return sum;
}

// The first seed of a digit count: byte 0 = 1, every other value byte 0.
void set_lowest_seed(std::uint8_t* bytes, int length) {
    std::memset(bytes, 0, kValueBytes);
    bytes[0] = 1;
    bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
}

// Every position of up to this many digits fits 64 bits: the last seed of 29 digits
// lies near 8.8e18.
constexpr int kTableDigits = kMaxPositionDigits;
constexpr int kTableWeights = kTableDigits / 2 + 1;

// The position of a number of L <= kTableDigits digits c[0..L-1] (characters, most
// significant first) is start[L] + sum over the counter digits of (value - lowest) x
// weight, the value of pair i being c[i] + c[L-1-i] - 2 x '0' and that of the middle
// digit c[L/2] - '0'. The constants of the sum fold into one offset per digit count;
// arithmetic modulo 2^64 gives the exact position because it fits.
struct PositionTable {
    std::uint64_t offset[kTableDigits + 1];
    std::uint64_t weight[kTableDigits + 1][kTableWeights];
};

constexpr PositionTable make_position_table() {
    PositionTable table{};
    std::uint64_t start = 1;  // the zero seed is position 0
    for (int length = 1; length <= kTableDigits; ++length) {
        const int pairs = length / 2;
        std::uint64_t weight = 1;
        std::uint64_t offset = start - 1;  // counter digit 0 starts at 1
        for (int i = 0; i < seed_counter_digits(length); ++i) {
            table.weight[length][i] = weight;
            offset -= (i < pairs ? 2 * std::uint64_t{'0'} : std::uint64_t{'0'}) * weight;
            weight *= seed_radix(i, length);
        }
        table.offset[length] = offset;
        start += weight;
    }
    return table;
}

constexpr PositionTable kPositionTable = make_position_table();

// The sum of the table of positions for `length` digits at `digits`, the first not '0'.
inline std::uint64_t table_position(const unsigned char* digits, int length) {
    const std::uint64_t* weight = kPositionTable.weight[length];
    std::uint64_t sum = kPositionTable.offset[length];
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        sum += (std::uint64_t{digits[i]} + digits[j]) * weight[i];
    }
    if (length & 1) sum += std::uint64_t{digits[length / 2]} * weight[length / 2];
    return sum;
}

// The position of a plain line of L digits: with L known when it is compiled, the loop of
// the table unrolls and its weights become constants.
template <int L>
std::uint64_t plain_line_position(const unsigned char* line) {
    return table_position(line, L);
}

// One ranker per digit count, picked by the count found (0 is never a plain line's).
template <std::size_t... L>
constexpr auto make_plain_rankers(std::index_sequence<L...>) {
    return std::array<std::uint64_t (*)(const unsigned char*), sizeof...(L)>{
        &plain_line_position<static_cast<int>(L)>...};
}

constexpr auto kPlainRankers = make_plain_rankers(std::make_index_sequence<kPlainLineDigits + 1>{});

// The digits at the front of the 8 bytes at `bytes`, 8 when all are. A digit d gives
// d ^ '0' below 10, which adding 0x76 keeps below 0x80; any other byte sets its top bit,
// and a carry out of it reaches only bytes behind it.
inline std::size_t leading_digits(const unsigned char* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
    const std::uint64_t x = word ^ 0x3030303030303030ULL;
    const std::uint64_t others = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
    return others == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(others)) / 8;
}

}  // namespace

std::size_t positions_of_plain_lines(const unsigned char* bytes, std::size_t size,
                                     std::uint64_t* positions, std::size_t room,
                                     std::size_t* taken) {
    std::size_t at = 0;
    std::size_t lines = 0;
    while (lines < room && size - at >= kPlainLineReach &&
           static_cast<unsigned char>(bytes[at] - '1') < 9) {
        const unsigned char* line = bytes + at;
        // Three words hold the digits of a plain line and its line feed.
        std::size_t length = leading_digits(line);
        if (length == 8) length += leading_digits(line + 8);
        if (length == 16) length += leading_digits(line + 16);
        if (length > kPlainLineDigits || line[length] != '\n') break;
        positions[lines++] = kPlainRankers[length](line);
        at += length + 1;
    }
    *taken = at;
    return lines;
}

int position_of_digits(const unsigned char* digits, std::size_t count, std::uint64_t* position) {
    while (count > 0 && *digits == '0') {
        ++digits;
        --count;
    }
    if (count == 0) {
        *position = 0;
        return 0;
    }
    const int length = static_cast<int>(count);
    if (length <= kTableDigits) {
        *position = table_position(digits, length);
        return length;
    }
    SeedRecord seed;
    seed_of_digits(digits, count, &seed);
    if (!seed_position(&seed, position)) *position = UINT64_MAX;
    return length;
}

int seed_of_digits(const unsigned char* digits, std::size_t count, SeedRecord* seed) {
    PackedNumber number;
    pack_digits(digits, count, &number);
    return seed_of_number(seed, &number);
}

int next_seed_with_carry(SeedRecord* seed) {
    std::uint8_t* bytes = seed->bytes;
    int length = bytes[kSeedCountByte];
    for (;;) {
        ++bytes[0];
        for (int i = 0; i < 62 && bytes[i] > 18; ++i) {
            bytes[i] = 0;
            ++bytes[i + 1];
        }
        if (bytes[0] == 0) bytes[0] = 1;
        const bool overflow = (length & 1) ? bytes[(length - 1) / 2] > 9 : bytes[length / 2] != 0;
        if (!overflow) break;
        std::memset(bytes, 0, kValueBytes);
        ++length;
    }
    bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
    return length;
}

void set_zero_seed(SeedRecord* seed) {
    std::memset(seed->bytes, 0, sizeof seed->bytes);
    seed->bytes[kSeedCountByte] = 1;
}

int seed_of_number(SeedRecord* seed, const PackedNumber* number) {
    // The number is read and the seed written a 64-bit word at a time, and the values of
    // a number of up to 32 digits are gathered in registers: the reader has just stored
    // the number in words, and a load wider than the stores it reads (or narrower ones
    // stored to its bytes) waits until they are done.
    const auto word_of = [number](int w) {
        std::uint64_t word = 0;
        std::memcpy(&word, number->bytes + 8 * w, sizeof word);
        return word;
    };
    int top_word = 7;
    while (top_word >= 0 && word_of(top_word) == 0) --top_word;
    std::uint64_t values[8] = {};
    if (top_word < 0) {
        std::memcpy(seed->bytes, values, sizeof values);
        return 0;
    }
    // The position of the highest non-zero digit: 16 digits a word, 4 bits a digit.
    const int top = 16 * top_word + (63 - std::countl_zero(word_of(top_word))) / 4;
    const int length = top + 1;
    const std::uint64_t count_word = std::uint64_t{static_cast<unsigned>(length)} << 56;
    if (top_word <= 1) {
        const std::uint64_t low = word_of(0);
        const std::uint64_t high = top_word == 1 ? word_of(1) : 0;
        const auto digit = [low, high](int position) {
            return ((position < 16 ? low : high) >> (position % 16 * 4)) & 0x0F;
        };
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        for (int i = 0; i <= top - i; ++i) {
            const std::uint64_t value = i < top - i ? digit(i) + digit(top - i) : digit(i);
            if (i < 8) {
                first |= value << (i * 8);
            } else {
                second |= value << (i % 8 * 8);
            }
        }
        const std::uint64_t words[8] = {first, second, 0, 0, 0, 0, 0, count_word};
        std::memcpy(seed->bytes, words, sizeof words);
        return length;
    }
    for (int i = 0; i <= top - i; ++i) {
        const auto digit = [&word_of](int position) {
            return (word_of(position / 16) >> (position % 16 * 4)) & 0x0F;
        };
        const std::uint64_t value = i < top - i ? digit(i) + digit(top - i) : digit(i);
        values[i / 8] |= value << (i % 8 * 8);
    }
    // For 127 and 128 digits the count replaces the innermost value.
    values[7] = (values[7] & 0x00FFFFFFFFFFFFFFULL) | count_word;
    std::memcpy(seed->bytes, values, sizeof values);
    return length;
}

int advance_seed(SeedRecord* seed, std::uint64_t steps) {
    std::uint8_t* bytes = seed->bytes;
    int length = bytes[kSeedCountByte];
    if (steps == 0) return length;
    if (length == 0 || (length == 1 && bytes[0] == 0)) {
        set_lowest_seed(bytes, 1);
        length = 1;
        --steps;
    }
    for (;;) {
        const int digits = seed_counter_digits(length);
        // Steps left to the last seed of this digit count, saturated at 2^64 - 1.
        std::uint64_t room = 0;
        for (int i = digits - 1; i >= 0; --i) {
            const std::uint64_t r = seed_radix(i, length);
            room = saturating_mul_add(room, r, r - 1 - (bytes[i] - digit_base(i)));
        }
        if (steps <= room) {
            std::uint64_t carry = steps;
            for (int i = 0; carry != 0; ++i) {
                const std::uint64_t r = seed_radix(i, length);
                const std::uint64_t base = digit_base(i);
                const std::uint64_t sum = (bytes[i] - base) + carry % r;
                bytes[i] = static_cast<std::uint8_t>(base + sum % r);
                carry = carry / r + sum / r;
            }
            return length;
        }
        steps -= room + 1;
        ++length;
        set_lowest_seed(bytes, length);
    }
}

bool seed_position(const SeedRecord* seed, std::uint64_t* position) {
    const std::uint8_t* bytes = seed->bytes;
    const int length = bytes[kSeedCountByte];
    if (length == 0 || (length == 1 && bytes[0] == 0)) {
        *position = 0;
        return true;
    }
    // One for the zero seed, then every seed of fewer digits.
    std::uint64_t total = 1;
    for (int l = 1; l < length; ++l) {
        std::uint64_t count = 1;
        for (int i = 0; i < seed_counter_digits(l); ++i) {
            if (mul_overflows(count, seed_radix(i, l), &count)) {
                *position = UINT64_MAX;
                return false;
            }
        }
        if (add_overflows(total, count, &total)) {
            *position = UINT64_MAX;
            return false;
        }
    }
    std::uint64_t offset = 0;
    for (int i = seed_counter_digits(length) - 1; i >= 0; --i) {
        const std::uint64_t digit = bytes[i] - digit_base(i);
        if (mul_overflows(offset, seed_radix(i, length), &offset) ||
            add_overflows(offset, digit, &offset)) {
            *position = UINT64_MAX;
            return false;
        }
    }
    if (add_overflows(total, offset, &total)) {
        *position = UINT64_MAX;
        return false;
    }
    *position = total;
    return true;
}

int smallest_member(const SeedRecord* seed, PackedNumber* number) {
    const int length = seed->bytes[kSeedCountByte];
    std::memset(number->bytes, 0, sizeof number->bytes);
    if (length < 1 || length > 128) return 0;
    // Only the L digit positions are touched.
    std::uint8_t* out = number->bytes;
    const auto put = [out](int position, unsigned digit) {
        out[position / 2] =
            static_cast<std::uint8_t>(out[position / 2] | (digit << ((position & 1) * 4)));
    };
    const std::uint8_t* values = seed->bytes;
    int i = 0;
    for (; i < length - 1 - i; ++i) {
        const unsigned sum = i < kValueBytes ? values[i] : 0;
        if (sum > 9) {
            put(i, 9);
            put(length - 1 - i, sum - 9);
        } else {
            put(i, sum);
        }
    }
    if (i == length - 1 - i && i < kValueBytes) put(i, values[i]);
    // A leading digit of 0 (s_0 at most 9) becomes 1, taken from the last digit.
    const int lead = length - 1;
    if (((out[lead / 2] >> ((lead & 1) * 4)) & 0x0F) == 0) {
        put(lead, 1);
        if ((out[0] & 0x0F) > 0) --out[0];
    }
    return length;
}

std::size_t smallest_member_text(std::uint64_t position, char* text) {
    if (position == 0) return 0;
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, position);
    PackedNumber number;
    const int length = smallest_member(&seed, &number);
    for (int k = 0; k < length; ++k) {
        const int digit = length - 1 - k;
        text[k] = static_cast<char>('0' + ((number.bytes[digit / 2] >> (digit % 2 * 4)) & 0x0F));
    }
    return static_cast<std::size_t>(length);
}

}  // namespace zentrok
