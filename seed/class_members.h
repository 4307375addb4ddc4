// The members of a class: how many numbers share a seed, where a seed lies within its
// digit count, and every member of a set of stored classes written in numeric order.
// Defined for 1..29 digits, the reach of 64-bit positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/count128.h>

#include "seed/seed_record.h"

namespace zentrok {

// The longest digit count whose members the walks write: every class has a position.
inline constexpr int kMemberMaxDigits = kMaxPositionDigits;

// The digit choices u for the upper digit of pair `pair` whose partner s - u is a digit:
// u in [max(lowest, s - 9), min(9, s)], the leading digit (pair 0) at least 1. Returns
// the count, the range in *first and *last when it is not empty.
int upper_choices(int pair, int sum, int* first, int* last);

// The number of seeds of `length` digits (9 for one digit, 18 for two, 180 for three);
// 0 outside 1..29.
std::uint64_t seeds_of_length(int length);

// The digit count of the seed at `position` (1..29), with its offset from the first
// seed of that digit count in *offset; 0 and *offset 0 for the zero seed (position 0)
// and for positions past the 29-digit seeds.
int length_of_position(std::uint64_t position, std::uint64_t* offset);

// The offset of `seed` within its digit count L: the pair sums and the middle digit read
// as a mixed-radix number, s_0 fastest (1..18), the inner sums 0..18, the middle digit
// of an odd L most significant (0..9); for L = 1 the digit less 1. Returns false and
// *offset 0 when byte 63 is not 1..29 or a value lies outside its range.
bool class_offset(const SeedRecord* seed, std::uint64_t* offset);

// Writes the seed at `offset` of `length` digits whole (zeros above its values, the
// digit count in byte 63). Returns false, leaving `seed` alone, when `length` is not
// 1..29 or `offset` is not below seeds_of_length(length).
bool seed_at_offset(int length, std::uint64_t offset, SeedRecord* seed);

// The line template of the class at `offset` of `length` digits (as seed_at_offset
// takes them), as the member walks build their lines on it: each pair sum s_k at
// text[length - 1 - k], the middle digit of an odd length at text[length / 2]; the
// other bytes of text[0..length-1] are left as they are.
void write_class_template(int length, std::uint64_t offset, unsigned char* text);

// How many numbers of its digit count have this seed, the leading digit never 0:
// 1 for one digit; else the product over the pairs of the ways to write each sum (the
// outer pair's leading digit 1..9, the others 0..9), the middle digit fixed. At most
// 9 x 10^13 for 29 digits. 0 for a record that class_offset refuses.
std::uint64_t class_size(const SeedRecord* seed);

// An upper bound for the members, as decimal text: `digits[0..count-1]`, '0'..'9', most
// significant first, leading zeros allowed, any length. `digits` null means no bound.
struct MemberBound {
    const unsigned char* digits = nullptr;
    std::size_t count = 0;
};

// How many members of the seed's class are at most `bound` (all of them without one).
// Returns false and *members 0 for a record that class_offset refuses or a bound with a
// character that is no digit.
bool class_members_up_to(const SeedRecord* seed, MemberBound bound, std::uint64_t* members);

// The same summed over the classes of `length` digits at `offsets[0..count-1]` (offsets
// within that digit count, any order, each below seeds_of_length(length)): without a
// bound, the numbers the classes stand for. Returns false and *members 0 when `length`
// is not 1..29, an offset is out of range, or the bound has a character that is no digit.
bool members_up_to(int length, const std::uint64_t* offsets, std::size_t count, MemberBound bound,
                   Count128* members);

// Where the member walk writes its lines: `buffer[used..capacity-1]` is free. When fewer
// than kMemberLineRoom bytes are free before a line, the walk hands the `used` bytes to
// `flush` and starts again at 0; a flush that returns false stops the walk. The walk
// leaves its last lines in the buffer (`used` tells how many bytes): the caller flushes
// them, so that several digit counts can share one buffer.
struct MemberSink {
    char* buffer = nullptr;
    std::size_t capacity = 0;  // at least kMemberLineRoom
    std::size_t used = 0;
    bool (*flush)(void* context, const char* bytes, std::size_t count) = nullptr;
    void* context = nullptr;
};

// The room a line is made in: the digits and the line feed of up to 29 digits, rounded
// up to the 64-bit words the walk stores at once.
inline constexpr std::size_t kMemberLineRoom = 32;

enum class MemberWalk {
    written,       // every member up to the bound is in the sink (or was flushed)
    sink_stopped,  // a flush returned false: the lines up to it were handed over
    bad_input,     // nothing written: see write_members
};

// Writes every member of the classes of `length` digits at `offsets[0..count-1]`
// (strictly increasing, each below seeds_of_length(length)) from `lowest` up to and
// including `highest` (no bound on a side whose digits are null), in increasing numeric
// order, one a line: the digits, no padding, then "\n". *lines (when not null) receives
// the lines written. The cost follows the lines written: upper halves of the digits that
// no stored class fits, or that lie outside the bounds, are passed over without being
// visited. Scratch memory: (length + 8) / 8 64-bit words per class, and lists of 32-bit
// class indices along one path of the walk (std::bad_alloc when they cannot be had).
// bad_input, with nothing written, when `length` is not 1..29, the offsets are not
// strictly increasing or out of range, there are 2^32 or more of them, a bound has a
// character that is no digit, or the sink has no flush, used > capacity or capacity <
// kMemberLineRoom.
MemberWalk write_members_between(int length, const std::uint64_t* offsets, std::size_t count,
                                 MemberBound lowest, MemberBound highest, MemberSink* sink,
                                 std::uint64_t* lines);

// write_members_between without a lower bound.
MemberWalk write_members(int length, const std::uint64_t* offsets, std::size_t count,
                         MemberBound bound, MemberSink* sink, std::uint64_t* lines);

}  // namespace zentrok
