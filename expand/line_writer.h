// The line of one unpacked class: the smallest member of a seed, made straight from the
// seed's pair sums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "seed/portable.h"
#include "seed/seed_record.h"

namespace zentrok {

// The columns a number is right-aligned in; longer numbers are written whole.
inline constexpr std::size_t kLineColumns = 32;
// Longest line: 128 digits and the line end.
inline constexpr std::size_t kMaxLineSize = 128 + kLineEndSize;

// The line of the seed last shown, kept from one call to the next: the walk between
// two lines mostly changes bytes 0 and 1 alone, and then only the two outer pairs of
// digits differ from the line before.
struct SeedLine {
    SeedRecord seed;  // the seed the text was made for; all zero before the first line
    char text[kMaxLineSize];
    std::size_t size;  // of the line, line end included
    bool reusable;     // 4 to 32 digits: its values in bytes 0 to 15, 32 columns
};

// Sets `line` to show no seed yet.
void clear_seed_line(SeedLine* line);

// Writes the line of the smallest member of `seed` (a seed of 1..128 digits as the walk
// gives it, 0 in every byte above its values) to `out` (kMaxLineSize bytes of room) and
// returns its length. Up to 32 digits: right-aligned in 32 columns; more: all of them.
// Then kLineEnd. The leading digit is the larger of 1 and s_0 - 9 and the last digit
// s_0 minus it; of every inner pair the higher digit is the larger of 0 and s_i - 9, the
// lower the smaller of s_i and 9; the middle digit stays. For 127 and 128 digits the
// innermost value counts as 0. `line` keeps the text for the next call. A record whose
// byte 63 is not a digit count of 1..128 gives no line: the result is 0.
inline std::size_t write_seed_line(SeedLine* line, const SeedRecord* seed, char* out);

// The two digits of a pair sum, the more significant first: of the outer pair (s_0,
// the leading digit at least 1) and of an inner pair.
extern const std::array<std::array<char, 2>, 256> kOuterPairDigits;
extern const std::array<std::array<char, 2>, 256> kInnerPairDigits;

// write_seed_line for a seed whose line is made anew: another digit count, more than 32
// or fewer than 4 digits, or other values above byte 1.
std::size_t write_new_seed_line(SeedLine* line, const SeedRecord* seed, char* out);

// Inline, as it runs once a line. The text keeps the digits of the values above byte
// 1; the two outer pairs are written into each line from the seed, never into the text,
// which is therefore only read here: a load that takes in bytes still on their way to
// the cache from narrower stores waits for them, and the text is read whole each line.
inline std::size_t write_seed_line(SeedLine* line, const SeedRecord* seed, char* out) {
    const int length = seed->bytes[kSeedCountByte];
    std::uint64_t shown[2];
    std::uint64_t now[2];
    std::memcpy(shown, line->seed.bytes + 2, sizeof shown);
    std::memcpy(now, seed->bytes + 2, sizeof now);
    if (!line->reusable || length != line->seed.bytes[kSeedCountByte] || shown[0] != now[0] ||
        shown[1] != now[1]) {
        return write_new_seed_line(line, seed, out);
    }
    std::memcpy(out, line->text, kLineColumns);
    std::memcpy(out + kLineColumns, kLineEnd, kLineEndSize);
    const std::size_t lead = kLineColumns - static_cast<std::size_t>(length);
    const std::array<char, 2> outer = kOuterPairDigits[seed->bytes[0]];
    const std::array<char, 2> inner = kInnerPairDigits[seed->bytes[1]];
    out[lead] = outer[0];
    out[kLineColumns - 1] = outer[1];
    out[lead + 1] = inner[0];
    out[kLineColumns - 2] = inner[1];
    return kLineColumns + kLineEndSize;
}

}  // namespace zentrok
