// The line of one unpacked number.
#pragma once

#include <cstddef>

#include "seed/packed_number.h"

// Longest line: 128 digits and the line feed.
inline constexpr std::size_t kMaxLineSize = 129;

// Writes the line of `number` to `out` (kMaxLineSize bytes of room) and returns its
// length. Up to 32 digits: right-aligned in 32 columns, then "\n". More digits: all of
// them, no leading space. A number without a non-zero digit writes 31 spaces and "0".
std::size_t format_line(const PackedNumber* number, char* out);
