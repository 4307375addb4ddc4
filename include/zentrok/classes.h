// Class arithmetic: a number's class as its position in the one enumeration of all
// classes, what a position stands for, and the members of classes walked in numeric order.
//
// The classes of one digit count are one run of positions, and the runs follow each other
// by digit count: the classes of L digits are the positions first_position(L) up to
// first_position(L) + classes_of_digits(L) - 1, and the next position is the first of
// L + 1 digits. Position 0 is no class. Every call here is a pure function of its
// arguments (the walks call back the caller's visitor only): any number of threads may
// call them at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/count128.h>

namespace zentrok {

// Every class of up to this many digits has a 64-bit position.
inline constexpr int kMaxPositionDigits = 29;
// Some classes of this many digits have one, up to the last position 2^64 - 1; no class
// of more digits has one.
inline constexpr int kMaxReachedDigits = 30;
// The longest smallest member text: one digit per digit of the class.
inline constexpr std::size_t kMaxMemberDigits = 128;

// Gives the digit count L of the number written `digits[0..count-1]` ('0'..'9', most
// significant first, leading zeros allowed; of more than 128 digits the last 128 count)
// and *position, the position of its class: the class of 1 is at 1, of 196 at 196.
// A number without a non-zero digit has no class: 0, and *position 0. *position is
// UINT64_MAX when the position does not fit 64 bits (or is 2^64 - 1).
int position_of_digits(const unsigned char* digits, std::size_t count, std::uint64_t* position);

// Gives the smallest member of the class at `position` (any position but 0) in `text`
// (kMaxMemberDigits bytes of room), most significant digit first, no terminator, and
// returns its digit count; 0 for position 0 (no class).
std::size_t smallest_member_text(std::uint64_t position, char* text);

// The position of the first class of `digits` digits: 1 for one digit, 10 for two, 28
// for three, 8,789,073,543,611,725,330 for 30. 0 outside 1..kMaxReachedDigits.
std::uint64_t first_position(int digits);

// The number of classes of `digits` digits: 9 for one digit, 18 for two, 180 for three,
// 64,980 for seven. 0 outside 1..kMaxReachedDigits (for 30 digits more than the
// positions left reach).
std::uint64_t classes_of_digits(int digits);

// The digit count of the class at `position`: 1..kMaxReachedDigits, 0 for position 0.
int digits_of_position(std::uint64_t position);

// The numbers of the class at `position`, the leading digit never 0: 1 for one digit,
// else the product over the digit pairs of the ways to write their sum; at most
// 9 x 10^13 (29 digits). 0 for position 0 and for classes of more than
// kMaxPositionDigits digits. Sums of sizes need a Count128: numbers_in_classes.
std::uint64_t numbers_in_class(std::uint64_t position);

// The sum of numbers_in_class over `positions[0..count-1]` (any order; a position
// counts as often as it is given), exact in 128 bits.
Count128 numbers_in_classes(const std::uint64_t* positions, std::size_t count);

// The members a walk visits: those from `from` up to and including `to`, each the text
// of a decimal number, NUL-terminated, leading zeros allowed; null for no bound on that
// side. A range whose `from` lies above its `to` holds no member.
struct MemberRange {
    const char* from = nullptr;
    const char* to = nullptr;
};

// What a walk hands each member to: its `count` digits, most significant first, no
// terminator, valid during the call only. Returns false to stop the walk.
using MemberVisitor = bool (*)(void* context, const char* digits, std::size_t count);

enum class WalkEnd {
    finished,   // every member of the range was visited
    stopped,    // the visitor returned false: the members up to it were visited
    refused,    // nothing visited: a bound is empty or has a character that is no digit,
                // or a position lies outside what the walk takes (see each walk)
    no_memory,  // the walk's memory could not be had: the members up to then were visited
};

// Visits the members of the class at `position` (1 up to the last position of
// kMaxPositionDigits digits) that lie within `range`, in increasing numeric order.
// Scratch memory: a 16 KiB buffer of lines and a few hundred bytes.
WalkEnd walk_class_members(std::uint64_t position, MemberRange range, MemberVisitor visit,
                           void* context);

// Visits the members of the classes at `positions[0..count-1]` (strictly increasing, as a
// reader of a packed file hands them out, each 1 up to the last position of
// kMaxPositionDigits digits) that lie within `range`, in increasing numeric order: the
// members of all the classes of a digit count are merged into one order. The cost
// follows the members visited, not the numbers passed over. Scratch memory: a 16 KiB
// buffer of lines, the offsets of the classes of one digit count at a time, 8 bytes a
// class for every 8 digits of it (a line template), and lists of 32-bit class indices
// along one path of the walk. Refused also for 2^32 or more classes of one digit count.
WalkEnd walk_members(const std::uint64_t* positions, std::size_t count, MemberRange range,
                     MemberVisitor visit, void* context);

// Visits the smallest member of every class of `digits` digits (1..kMaxPositionDigits)
// in position order, those whose smallest member lies within `range`: the work list of
// a search that tests one number per class. Position order is not numeric order: the
// class of 196 comes after that of 689. Refused for `digits` outside
// 1..kMaxPositionDigits. Scratch memory: none beyond the stack.
WalkEnd walk_smallest_members(int digits, MemberRange range, MemberVisitor visit,
                              void* context);

}  // namespace zentrok
