// The line of one unpacked class: the smallest member of a seed, made straight from the
// seed's pair sums.
#pragma once

#include <cstddef>
#include <cstdint>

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
// are written again.
struct SeedLine {
    SeedRecord seed;  // the seed the text shows; all zero before the first line
    char text[kMaxLineSize];
    std::size_t size;  // of the text, line end included
};

// Sets `line` to show no seed yet.
void clear_seed_line(SeedLine* line);

// Writes the line of the smallest member of `seed` (a seed of 1..128 digits, as the walk
// gives it) to `out` (kMaxLineSize bytes of room) and returns its length. Up to 32
// digits: right-aligned in 32 columns; more: all of them. Then kLineEnd. The leading
// digit is the larger of 1 and s_0 - 9 and the last digit s_0 minus it; of every inner
// pair the higher digit is the larger of 0 and s_i - 9, the lower the smaller of s_i
// and 9; the middle digit stays. For 127 and 128 digits the innermost value counts as 0.
// `line` keeps the text for the next call.
std::size_t write_seed_line(SeedLine* line, const SeedRecord* seed, char* out);

// Writes the line of `number` to `out` (kMaxLineSize bytes of room) and returns its
// length. Up to 32 digits: right-aligned in 32 columns, then "\n". More digits: all of
// them, no leading space. A number without a non-zero digit writes 31 spaces and "0".
std::size_t format_line(const PackedNumber* number, char* out);
