// The arithmetic of a record's bounds and the shape of one class as its members run in
// numeric order, shared by the record's coverage, its combinations and its member walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zentrok/search_record.h>

#include "seed/record_value.h"

namespace zentrok {

// The smallest and the largest number of `digits` digits (1..29).
Number29 lowest_of_digits(int digits);
Number29 highest_of_digits(int digits);

// `number` (below 10^digits) as exactly `digits` digits, leading zeros written.
void fixed_text(Number29 number, int digits, char* text);

bool in_ranges(const std::vector<RecordRange>& ranges, Number29 n);

// The ranges of `ranges` clipped to [low, high], in order.
std::vector<RecordRange> clipped(const std::vector<RecordRange>& ranges, Number29 low,
                                 Number29 high);

// A class as its members run: the members of L digits are the choices of the upper
// digits u_k (text position k, k < L/2), each in [first[k], last[k]], whose partners
// s_k - u_k stand at position L-1-k, the middle digit fixed. Numeric order is the order
// of the upper digits read as a word.
struct ClassShape {
    int length = 0;
    int pairs = 0;
    int middle = -1;  // the middle digit of an odd length
    std::uint8_t sums[kMaxRecordDigits / 2 + 1] = {};
    std::uint8_t first[kMaxRecordDigits / 2 + 1] = {};
    std::uint8_t last[kMaxRecordDigits / 2 + 1] = {};
};

// The shape of the class at `position`; false for position 0 and classes of more than
// 29 digits.
bool shape_of_position(std::uint64_t position, ClassShape* shape);
// The shape of the class of the number `digits[0..length-1]` (1..29 digits, the first
// not '0').
void shape_of_number(const char* digits, int length, ClassShape* shape);

// The member whose upper digits are `upper[0..pairs-1]`, as `length` digits.
void member_text(const ClassShape& shape, const std::uint8_t* upper, char* text);
void smallest_text(const ClassShape& shape, char* text);
void largest_text(const ClassShape& shape, char* text);

// The least member at least `bound` (`length` digits, leading zeros allowed) into
// `text`; false when every member lies below it.
bool least_member_at_least(const ClassShape& shape, const char* bound, char* text);

// The same for a bound of any value: the least member at least `bound`, as a number.
bool least_member_from(const ClassShape& shape, Number29 bound, Number29* member);

// The value of `length` digits of text.
Number29 number_of_text(const char* text, int length);

}  // namespace zentrok
