// The line of one unpacked class: the smallest member of a seed, made straight from the
// seed's pair sums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "seed/packed_number.h"
#include "seed/seed_record.h"

// The text line end of the platform, written by the line maker itself so that the list
// can be written without text translation: what a text-mode stream writes for "\n".
#ifdef _WIN32
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif
inline constexpr std::size_t kLineEndSize = sizeof kLineEnd - 1;

// The columns a number is right-aligned in; longer numbers are written whole.
inline constexpr std::size_t kLineColumns = 32;
// Longest line: 128 digits and the line end.
inline constexpr std::size_t kMaxLineSize = 128 + kLineEndSize;

// The line of the seed last shown, kept from one call to the next: the walk between
// two lines mostly changes byte 0 alone, and then only the last and the leading digit
// differ from the line before.
struct SeedLine {
    SeedRecord seed;  // the seed the text shows; all zero before the first line
    char text[kMaxLineSize];
    std::size_t size;  // of the line, line end included
    bool short_seed;   // 2 to 20 digits: values in bytes 0 to 9, a line of 32 columns
};

// Sets `line` to show no seed yet.
void clear_seed_line(SeedLine* line);

// Writes the line of the smallest member of `seed` (a seed of 1..128 digits as the walk
// gives it, 0 in every byte above its values) to `out` (kMaxLineSize bytes of room) and
// returns its length. Up to 32 digits: right-aligned in 32 columns; more: all of them.
// Then kLineEnd. The leading digit is the larger of 1 and s_0 - 9 and the last digit
// s_0 minus it; of every inner pair the higher digit is the larger of 0 and s_i - 9, the
// lower the smaller of s_i and 9; the middle digit stays. For 127 and 128 digits the
// innermost value counts as 0. `line` keeps the text for the next call.
std::size_t write_seed_line(SeedLine* line, const SeedRecord* seed, char* out);

// The leading and the last digit of a seed of 2 or more digits, by its byte 0.
extern const std::array<std::array<char, 2>, 256> kLeadAndLastDigit;

// write_seed_line for a seed that differs from the one shown in more than byte 0.
std::size_t write_changed_seed_line(SeedLine* line, const SeedRecord* seed, char* out);

// Inline, as it runs once a line: the common step changes only byte 0 of a short seed,
// and then the line is the last one's with its two outer digits written again. Bytes 0
// and 1 are read alone: a step of the walk may just have stored them, and a wider load
// that takes in a byte still on its way to the cache waits for that store.
inline std::size_t write_seed_line(SeedLine* line, const SeedRecord* seed, char* out) {
    const int length = seed->bytes[kSeedCountByte];
    if (!line->short_seed || length != line->seed.bytes[kSeedCountByte] ||
        seed->bytes[1] != line->seed.bytes[1]) {
        return write_changed_seed_line(line, seed, out);
    }
    std::uint64_t shown = 0;
    std::uint64_t now = 0;
    std::memcpy(&shown, line->seed.bytes + 2, sizeof shown);
    std::memcpy(&now, seed->bytes + 2, sizeof now);
    if (shown != now) return write_changed_seed_line(line, seed, out);
    // The outer digits of the text are left as they were: written into the text, they
    // would hold up the copy of the next line until those stores reach the cache.
    std::memcpy(out, line->text, kLineColumns);
    std::memcpy(out + kLineColumns, kLineEnd, kLineEndSize);
    const std::uint8_t sum = seed->bytes[0];
    out[kLineColumns - static_cast<std::size_t>(length)] = kLeadAndLastDigit[sum][0];
    out[kLineColumns - 1] = kLeadAndLastDigit[sum][1];
    line->seed.bytes[0] = sum;
    return kLineColumns + kLineEndSize;
}

// Writes the line of `number` to `out` (kMaxLineSize bytes of room) and returns its
// length. Up to 32 digits: right-aligned in 32 columns, then "\n". More digits: all of
// them, no leading space. A number without a non-zero digit writes 31 spaces and "0".
std::size_t format_line(const PackedNumber* number, char* out);
