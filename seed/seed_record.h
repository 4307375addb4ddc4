// Seeds: the class of a number (digit count, pair sums, middle digit) and the
// one enumeration of all seeds that the packed file counts positions in.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zentrok/classes.h>

#include "seed/packed_number.h"

namespace zentrok {

// Bytes 0..h-1 the pair sums s_0..s_(h-1) (s_i = d_i + d_(L-1-i)), byte h the middle
// digit for an odd digit count L, zeros up to byte 62, L in byte 63.
struct alignas(64) SeedRecord {
    std::uint8_t bytes[64];
};
static_assert(sizeof(SeedRecord) == 64);

inline constexpr int kSeedCountByte = 63;

// Within one digit count L the enumeration is a mixed-radix counter whose digit i is byte
// i, fastest first: byte 0 runs 1..18 (1..9 for L = 1), the other pair sums 0..18 and the
// middle digit of an odd L 0..9. These give the counter's digits and their radices.
constexpr int seed_counter_digits(int length) {
    return length == 1 ? 1 : length / 2 + (length & 1);
}
constexpr std::uint64_t seed_radix(int index, int length) {
    if (length == 1) return 9;
    if (index == 0) return 18;
    return index < length / 2 ? 19 : 10;
}

// The zero seed: all bytes 0 but byte 63, which is 1. Position 0 of the enumeration,
// the seed of no number, the start of every walk.
void set_zero_seed(SeedRecord* seed);

// Writes the seed of `number` whole and returns its digit count L (also in byte 63).
// Leading zero digits do not count. `seed` and `number` may be the same 64 bytes.
// For 127 and 128 digits byte 63 replaces the innermost value. A number without a
// non-zero digit has no seed: the result is then 0 and `seed` is all zero.
int seed_of_number(SeedRecord* seed, const PackedNumber* number);

// -1, 0 or +1 as a orders before, equal to or after b: bytes compared as unsigned
// values from byte 63 down to byte 0, the first difference deciding (which is the
// order of the highest differing little-endian 64-bit word).
inline int compare_seeds(const SeedRecord* a, const SeedRecord* b) {
    static_assert(std::endian::native == std::endian::little,
                  "the word view of a seed record reads little-endian words");
    for (int w = 7; w >= 0; --w) {
        std::uint64_t wa = 0;
        std::uint64_t wb = 0;
        std::memcpy(&wa, a->bytes + 8 * w, 8);
        std::memcpy(&wb, b->bytes + 8 * w, 8);
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return 0;
}

// The step of next_seed that carries or changes the digit count.
int next_seed_with_carry(SeedRecord* seed);

// Steps `seed` to its successor in the enumeration, in place, and returns the new
// digit count. Defined for the zero seed (and a record of 64 zero bytes) and for every
// seed of 1..125 digits but the last of 125. The common step touches only byte 0 (and
// reads byte 63); it is inline because every walk runs it once per seed.
inline int next_seed(SeedRecord* seed) {
    const int length = seed->bytes[kSeedCountByte];
    // Without a carry only a one-digit count can overflow: its test byte is byte 0.
    if (seed->bytes[0] < 18 && length >= 2) {
        ++seed->bytes[0];
        return length;
    }
    return next_seed_with_carry(seed);
}

// The record that `steps` calls of next_seed would give, in time that grows with the
// digit count, not with `steps`. Same domain as next_seed. Returns the digit count.
int advance_seed(SeedRecord* seed, std::uint64_t steps);

// Position of `seed` in the enumeration (zero seed 0, the seed of 1 at 1, 196 at 196).
// Returns true and stores it in *position when it fits 64 bits; else returns false and
// stores UINT64_MAX.
bool seed_position(const SeedRecord* seed, std::uint64_t* position);

// The most digits of a line that a list scan ranks straight from its buffer; the rare
// longer numbers take the general path. Such a line is looked at in the kPlainLineReach
// bytes from its start.
inline constexpr std::size_t kPlainLineDigits = 19;
inline constexpr std::size_t kPlainLineReach = 24;
static_assert(kPlainLineReach >= kPlainLineDigits + 1 && kPlainLineReach % 8 == 0);

// Ranks the plain lines at the front of `bytes[0..size-1]`: each 1..kPlainLineDigits
// digits, the first not '0', then a line feed. Stops before the first other line, before
// a line that starts fewer than kPlainLineReach bytes from the end, or after `room` lines.
// Gives their positions in `positions`, the bytes they take in *taken, and returns how
// many there were.
std::size_t positions_of_plain_lines(const unsigned char* bytes, std::size_t size,
                                     std::uint64_t* positions, std::size_t room,
                                     std::size_t* taken);

// The seed of the number written `digits[0..count-1]`, as seed_of_number gives it for
// that number (the last kMaxDigits digits); returns its digit count, 0 for none.
int seed_of_digits(const unsigned char* digits, std::size_t count, SeedRecord* seed);

// Writes the smallest number of the seed's class into `number` (whole) and returns the
// digit count from byte 63 (0, and `number` zero, outside 1..128). `seed` is only read. For 127 and 128 digits the innermost
// value counts as 0.
int smallest_member(const SeedRecord* seed, PackedNumber* number);

}  // namespace zentrok
