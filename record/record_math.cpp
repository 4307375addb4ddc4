/*
 * Turns digit text of up to 29 digits into two-word numbers and back, clips ordered ranges, and
 * finds members of a class in numeric order. The decimal conversions rest on one multiply-by-ten
 * step and one compile-time table of powers of ten. A class is reduced to its pair sums, the range
 * of each upper digit and a middle digit, whether it comes from a position or from one of its
 * numbers. Searches for a member then work on the upper digits alone, and the lower half is
 * rebuilt from the sums.
 */
#include "record/record_math.h"

#include <algorithm>
#include <cstring>

#include "seed/class_members.h"
#include "seed/seed_record.h"

namespace zentrok {

namespace {

// The caller keeps the result within 128 bits; values up to 10^29 fit, being below 2^97.
constexpr Number29 times_ten_plus(Number29 a, std::uint64_t digit) {
    // a * 10 = a * 8 + a * 2, each a shift whose carry runs into the high word.
    const std::uint64_t low8 = a.low << 3;
    // The top three bits of the low word would be lost by the shift by 3, so they enter the high
    // word here.
    const std::uint64_t high8 = a.high << 3 | a.low >> 61;
    const std::uint64_t low2 = a.low << 1;
    const std::uint64_t high2 = a.high << 1 | a.low >> 63;
    Number29 r{high8 + high2, low8 + low2};
    // Unsigned addition wraps, so a sum smaller than one of its terms means a carry. The digit is
    // added separately and can carry once more.
    if (r.low < low8) ++r.high;
    r.low += digit;
    if (r.low < digit) ++r.high;
    return r;
}

struct Powers {
    Number29 of[kMaxRecordDigits + 1];  // 10^0 .. 10^29
};

constexpr Powers make_powers() {
    Powers table{};
    table.of[0] = Number29{0, 1};
    for (int i = 1; i <= kMaxRecordDigits; ++i) table.of[i] = times_ten_plus(table.of[i - 1], 0);
    return table;
}

constexpr Powers kPowers = make_powers();

// The choices of the upper digit of pair `pair` for the sum `sum`.
void choices(int pair, int sum, std::uint8_t* first, std::uint8_t* last) {
    int low = 0;
    int high = 0;
    upper_choices(pair, sum, &low, &high);
    *first = static_cast<std::uint8_t>(low);
    *last = static_cast<std::uint8_t>(high);
}

void shape_of_values(int length, const std::uint8_t* values, ClassShape* shape) {
    *shape = ClassShape{};
    // The reset above leaves middle at -1, which is how member_text recognises an even length.
    shape->length = length;
    shape->pairs = length / 2;
    for (int k = 0; k < shape->pairs; ++k) {
        shape->sums[k] = values[k];
        choices(k, values[k], &shape->first[k], &shape->last[k]);
    }
    if (length & 1) shape->middle = values[shape->pairs];
}

}  // namespace

// For one digit this is 10^0 = 1, so zero does not count as a number of one digit.
Number29 lowest_of_digits(int digits) {
    return kPowers.of[digits - 1];
}

Number29 highest_of_digits(int digits) {
    // For 29 digits this reads 10^29, the reason the table has one entry more than the digit
    // limit.
    return minus_one(kPowers.of[digits]);
}

bool number_of_digits(const char* digits, std::size_t count, Number29* number) {
    if (count == 0) return false;
    std::size_t at = 0;
    while (at < count && digits[at] == '0') ++at;
    // Leading zeros do not count towards the limit, but the loop below still checks every
    // character. On failure *number stays untouched.
    if (count - at > static_cast<std::size_t>(kMaxRecordDigits)) return false;
    Number29 value;
    for (std::size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        if (i >= at) value = times_ten_plus(value, static_cast<std::uint64_t>(digits[i] - '0'));
    }
    *number = value;
    return true;
}

Number29 number_of_text(const char* text, int length) {
    Number29 value;
    for (int i = 0; i < length; ++i) {
        value = times_ten_plus(value, static_cast<std::uint64_t>(text[i] - '0'));
    }
    return value;
}

void fixed_text(Number29 number, int digits, char* text) {
    // Four 32-bit limbs divided by 10 until the digits are made, from the right.
    std::uint32_t limbs[4] = {
        static_cast<std::uint32_t>(number.high >> 32), static_cast<std::uint32_t>(number.high),
        static_cast<std::uint32_t>(number.low >> 32), static_cast<std::uint32_t>(number.low)};
    for (int i = digits - 1; i >= 0; --i) {
        std::uint64_t remainder = 0;
        for (std::uint32_t& limb : limbs) {
            // The remainder is at most 9, so current stays below 10 * 2^32 and the quotient fits
            // the limb again. Each pass leaves the next digit from the right: 47 in three digits
            // gives '7', '4', '0', read as "047".
            const std::uint64_t current = remainder << 32 | limb;
            limb = static_cast<std::uint32_t>(current / 10);
            remainder = current % 10;
        }
        text[i] = static_cast<char>('0' + remainder);
    }
}

// Counts the powers of ten not above the number: 1000 reaches 10^0 to 10^3 and gives 4, while 0
// gives 0.
int digits_of_number(Number29 number) {
    int digits = 0;
    while (digits < kMaxRecordDigits && number >= kPowers.of[digits]) ++digits;
    return digits;
}

std::size_t text_of_number(Number29 number, char* text) {
    // Zero has no digits by that count, yet must be written as "0". No terminator is written, so
    // the caller needs the returned length.
    const int digits = std::max(1, digits_of_number(number));
    fixed_text(number, digits, text);
    return static_cast<std::size_t>(digits);
}

bool in_ranges(const std::vector<RecordRange>& ranges, Number29 n) {
    const std::size_t at = first_reaching(ranges, n);
    // Only the low end is tested here; that n does not lie past the range's high end rests on
    // first_reaching.
    return at < ranges.size() && ranges[at].low <= n;
}

std::vector<RecordRange> clipped(const std::vector<RecordRange>& ranges, Number29 low,
                                 Number29 high) {
    std::vector<RecordRange> part;
    // Stopping at the first range that starts above `high` is right only because the ranges are in
    // increasing order. Clipping [5, 20] and [30, 50] to [10, 40] gives [10, 20] and [30, 40].
    for (std::size_t i = first_reaching(ranges, low); i < ranges.size() && ranges[i].low <= high;
         ++i) {
        part.push_back({std::max(ranges[i].low, low), std::min(ranges[i].high, high)});
    }
    return part;
}

bool shape_of_position(std::uint64_t position, ClassShape* shape) {
    std::uint64_t offset = 0;
    const int length = length_of_position(position, &offset);
    SeedRecord seed;
    // The length is checked first, so no seed is asked for beyond the digits a shape can hold. The
    // shape is written only on success.
    if (length == 0 || length > kMaxRecordDigits || !seed_at_offset(length, offset, &seed)) {
        return false;
    }
    shape_of_values(length, seed.bytes, shape);
    return true;
}

// Pairs the digits from both ends inwards: "196" gives the sum 1 + 6 = 7 and the middle digit 9,
// laid out like a seed's bytes with the sums first.
void shape_of_number(const char* digits, int length, ClassShape* shape) {
    std::uint8_t values[kMaxRecordDigits / 2 + 1] = {};
    for (int k = 0; k < length / 2; ++k) {
        values[k] = static_cast<std::uint8_t>(digits[k] - '0' + digits[length - 1 - k] - '0');
    }
    if (length & 1) values[length / 2] = static_cast<std::uint8_t>(digits[length / 2] - '0');
    shape_of_values(length, values, shape);
}

void member_text(const ClassShape& shape, const std::uint8_t* upper, char* text) {
    for (int k = 0; k < shape.pairs; ++k) {
        text[k] = static_cast<char>('0' + upper[k]);
        // The partner is a valid digit only if the upper digit lies within first and last: for a
        // sum of 12, an upper digit of 3 gives 9, but 2 would give 10.
        text[shape.length - 1 - k] = static_cast<char>('0' + shape.sums[k] - upper[k]);
    }
    if (shape.middle >= 0) text[shape.pairs] = static_cast<char>('0' + shape.middle);
}

void smallest_text(const ClassShape& shape, char* text) {
    member_text(shape, shape.first, text);
}

void largest_text(const ClassShape& shape, char* text) {
    member_text(shape, shape.last, text);
}

// With the class of 196 (sum 7, upper digit 1 to 7, middle 9), the bound "195" gives "196", "197"
// gives "295" and "800" gives false.
bool least_member_at_least(const ClassShape& shape, const char* bound, char* text) {
    std::uint8_t upper[kMaxRecordDigits / 2 + 1];
    const int pairs = shape.pairs;
    // The upper digits follow the bound's while it allows; where the bound's digit lies
    // below the choices every completion is above it, and above them (or past the last
    // upper digit, below the bound) the last digit that can still grow grows.
    int k = 0;
    for (; k < pairs; ++k) {
        const int digit = bound[k] - '0';
        if (digit < shape.first[k]) {
            upper[k] = shape.first[k];
            for (int i = k + 1; i < pairs; ++i) upper[i] = shape.first[i];
            member_text(shape, upper, text);
            return true;
        }
        if (digit > shape.last[k]) break;
        upper[k] = static_cast<std::uint8_t>(digit);
    }
    // The whole upper half equals the bound's, so the middle and lower digits decide. Both texts
    // have the same length, so byte order is numeric order.
    if (k == pairs) {
        member_text(shape, upper, text);
        if (std::memcmp(text, bound, static_cast<std::size_t>(shape.length)) >= 0) return true;
    }
    // Growing the rightmost digit that can grow, and resetting those after it to their smallest,
    // gives the next upper half. It already exceeds the bound's, so no further comparison is
    // needed. When the loop above broke off at k, upper[k] was never set, and the search starts at
    // k - 1.
    for (int j = std::min(k, pairs) - 1; j >= 0; --j) {
        if (upper[j] < shape.last[j]) {
            ++upper[j];
            for (int i = j + 1; i < pairs; ++i) upper[i] = shape.first[i];
            member_text(shape, upper, text);
            return true;
        }
    }
    return false;
}

bool least_member_from(const ClassShape& shape, Number29 bound, Number29* member) {
    char text[kMaxRecordDigits] = {};
    const int digits = digits_of_number(bound);
    // A bound with more digits than the members exceeds them all. One with fewer lies below them
    // all, as members never start with 0, so the smallest member is the answer.
    if (digits > shape.length) return false;
    if (digits < shape.length) {
        smallest_text(shape, text);
    } else {
        char limit[kMaxRecordDigits] = {};
        fixed_text(bound, shape.length, limit);
        if (!least_member_at_least(shape, limit, text)) return false;
    }
    *member = number_of_text(text, shape.length);
    return true;
}

}  // namespace zentrok
