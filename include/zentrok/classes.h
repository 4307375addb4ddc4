// Class arithmetic: a number's class as its position in the one enumeration of all
// classes, and what a position stands for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrok {

// Positions fit 64 bits for the classes of up to this many digits.
inline constexpr int kMaxPositionDigits = 29;
// The longest smallest member text: one digit per digit of the class.
inline constexpr std::size_t kMaxMemberDigits = 128;

// Gives the digit count L of the number written `digits[0..count-1]` ('0'..'9', most
// significant first, leading zeros allowed; of more than 128 digits the last 128 count)
// and *position, the position of its class: the class of 1 is at 1, of 196 at 196.
// A number without a non-zero digit has no class: 0, and *position 0. *position is
// UINT64_MAX when the position does not fit 64 bits (or is 2^64 - 1).
int position_of_digits(const unsigned char* digits, std::size_t count, std::uint64_t* position);

// Gives the smallest member of the class at `position` (1 up to the last position of 29
// digits) in `text` (kMaxMemberDigits bytes of room), most significant digit first, no
// terminator, and returns its digit count; 0 for position 0 (no class).
std::size_t smallest_member_text(std::uint64_t position, char* text);

}  // namespace zentrok
