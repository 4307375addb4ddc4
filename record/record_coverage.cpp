// Many classes' coverage at once: a digit count at a time, decided whole where the record
// covers all of it or none, and where it covers part of it, each class's smallest and
// largest members summed from tables of its pair sums' parts: the smallest looked up
// among the ranges of classes through an index of leading bits, which decides most
// classes alone, and the two among the ranges of numbers, which decide every class that
// no end of a range falls between them.
#include <zentrok/record_coverage.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <zentrok/classes.h>

#include "record/record_math.h"
#include "seed/class_members.h"

namespace zentrok {

namespace {

// digit x 10^place, within 128 bits as every bound is.
Number29 times(int digit, int place) {
    const Number29 power = lowest_of_digits(place + 1);
    const auto factor = static_cast<std::uint64_t>(digit);
    const std::uint64_t low = (power.low & 0xFFFFFFFFu) * factor;
    const std::uint64_t high = (power.low >> 32) * factor;
    Number29 product{power.high * factor + (high >> 32), low + (high << 32)};
    if (product.low < low) ++product.high;
    return product;
}

// a + b, inline: it runs for every pair of every class looked up.
inline Number29 add(Number29 a, Number29 b) {
    Number29 r{a.high + b.high, a.low + b.low};
    if (r.low < a.low) ++r.high;
    return r;
}

// The leading bits of the numbers of a digit count, kIndexBits of them.
constexpr int kIndexBits = 14;

struct LeadingBits {
    int shift = 0;
    std::size_t of(Number29 n) const {
        if (shift == 0) return static_cast<std::size_t>(n.low);
        if (shift >= 64) return static_cast<std::size_t>(n.high >> (shift - 64));
        return static_cast<std::size_t>(n.high << (64 - shift) | n.low >> shift);
    }
};

}  // namespace

// What the record covers of one digit count, and how to tell it for its classes.
struct CoveredClasses::DigitCount {
    const SearchRecord& record;
    int length = 0;
    ClassCoverage whole = ClassCoverage::none;
    bool by_members = false;  // told from each class's smallest and largest members
    std::vector<RecordRange> pieces;   // the ranges of classes within the digit count
    std::vector<RecordRange> numbers;  // the ranges of numbers within it
    // The smallest member of a class is the sum over its pairs of what each pair's sum
    // puts in its two places (the upper digit as small as the sum allows, the lower the
    // rest), and the middle digit in its place. The offset of a class within its digit
    // count reads its outer sum, less 1, as the fastest digit of radix 18, the inner sums
    // in radix 19, the middle digit last.
    Number29 parts[kMaxRecordDigits / 2][19] = {};
    Number29 middle[10] = {};
    // The same of the largest member (each upper digit as large as the sum allows), for
    // the ranges of numbers.
    Number29 largest_parts[kMaxRecordDigits / 2][19] = {};
    // index[b], for the numbers whose leading bits are b: kOutside when no piece meets
    // them, kInside when one piece holds them all, else the first piece whose high end
    // has leading bits b or more, from which the pieces are looked at.
    static constexpr std::uint32_t kOutside = UINT32_MAX;
    static constexpr std::uint32_t kInside = UINT32_MAX - 1;
    LeadingBits bits;
    std::vector<std::uint32_t> index;

    DigitCount(const SearchRecord& of, int digits) : record(of), length(digits) {
        whole = digits_coverage(record, digits);
        if (whole != ClassCoverage::some || digits < 2) return;
        const Number29 first = lowest_of_digits(digits);
        const Number29 last = highest_of_digits(digits);
        by_members = true;
        pieces = clipped(record.class_ranges(), first, last);
        numbers = clipped(record.number_ranges(), first, last);
        const int pairs = digits / 2;
        for (int k = 0; k < pairs; ++k) {
            for (int sum = 0; sum <= 18; ++sum) {
                int low = 0;
                int high = 0;
                if (upper_choices(k, sum, &low, &high) == 0) continue;
                parts[k][sum] = sum_of(times(low, digits - 1 - k), times(sum - low, k));
                largest_parts[k][sum] =
                    sum_of(times(high, digits - 1 - k), times(sum - high, k));
            }
        }
        for (int digit = 0; digit <= 9; ++digit) middle[digit] = times(digit, pairs);
        const int width = last.high != 0 ? 128 - std::countl_zero(last.high)
                                         : 64 - std::countl_zero(last.low);
        bits.shift = std::max(0, width - kIndexBits);
        index.resize((bits.of(last) + 1));
        std::size_t at = 0;
        for (std::size_t b = 0; b < index.size(); ++b) {
            while (at < pieces.size() && bits.of(pieces[at].high) < b) ++at;
            if (at == pieces.size() || bits.of(pieces[at].low) > b) {
                index[b] = kOutside;
            } else if (bits.of(pieces[at].low) < b && bits.of(pieces[at].high) > b) {
                index[b] = kInside;
            } else {
                index[b] = static_cast<std::uint32_t>(at);
            }
        }
    }

    void mark(const std::uint64_t* positions, std::size_t count, std::uint8_t* covered) const {
        const std::uint64_t first = first_position(length);
        const int pairs = length / 2;
        std::uint64_t inner_known = UINT64_MAX;
        Number29 base;
        Number29 largest_base;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t offset = positions[i] - first;
            const std::uint64_t inner = offset / 18;
            if (inner != inner_known) {
                inner_known = inner;
                base = Number29{};
                largest_base = Number29{};
                std::uint64_t rest = inner;
                for (int k = 1; k < pairs; ++k) {
                    base = add(base, parts[k][rest % 19]);
                    largest_base = add(largest_base, largest_parts[k][rest % 19]);
                    rest /= 19;
                }
                if (length & 1) {
                    base = add(base, middle[rest]);
                    largest_base = add(largest_base, middle[rest]);
                }
            }
            const std::uint64_t outer = offset % 18 + 1;
            const Number29 smallest = add(base, parts[0][outer]);
            if (in_pieces(smallest)) {
                covered[i] = 1;
                continue;
            }
            covered[i] = numbers.empty() ? 0
                                         : reaches_numbers(smallest,
                                                           add(largest_base, largest_parts[0][outer]),
                                                           positions[i]);
        }
    }

    // Whether `smallest` lies in a range of classes.
    bool in_pieces(Number29 smallest) const {
        const std::uint32_t entry = index[bits.of(smallest)];
        if (entry >= kInside) return entry == kInside;
        std::size_t at = entry;
        while (at < pieces.size() && pieces[at].high < smallest) ++at;
        return at < pieces.size() && pieces[at].low <= smallest;
    }

    // Whether a range of numbers holds a member of the class at `position`, whose members
    // lie from `smallest` to `largest`: no when the first range reaching the smallest
    // starts past the largest, yes when it holds the smallest, else as class_coverage
    // tells it.
    std::uint8_t reaches_numbers(Number29 smallest, Number29 largest,
                                 std::uint64_t position) const {
        const auto at = std::lower_bound(
            numbers.begin(), numbers.end(), smallest,
            [](const RecordRange& r, const Number29& v) { return r.high < v; });
        if (at == numbers.end() || largest < at->low) return 0;
        if (at->low <= smallest) return 1;
        return class_coverage(record, position) != ClassCoverage::none ? 1 : 0;
    }
};

CoveredClasses::CoveredClasses(const SearchRecord& record) : record_(record) {}

CoveredClasses::~CoveredClasses() = default;

void CoveredClasses::mark(const std::uint64_t* positions, std::size_t count,
                          std::uint8_t* covered) {
    for (std::size_t at = 0; at < count;) {
        const int length = digits_of_position(positions[at]);
        const std::uint64_t next = first_position(length + 1);
        const std::size_t end =
            length == 0 ? at + 1
            : next == 0 ? count
                        : static_cast<std::size_t>(
                              std::lower_bound(positions + at, positions + count, next) -
                              positions);
        if (!digits_ || digits_->length != length) {
            digits_.reset();
            digits_ = std::make_unique<DigitCount>(record_, length);
        }
        const DigitCount& of_digits = *digits_;
        if (of_digits.whole != ClassCoverage::some) {
            std::memset(covered + at, of_digits.whole == ClassCoverage::every ? 1 : 0, end - at);
        } else if (of_digits.by_members) {
            of_digits.mark(positions + at, end - at, covered + at);
        } else {
            for (std::size_t i = at; i < end; ++i) {
                covered[i] = class_coverage(record_, positions[i]) != ClassCoverage::none ? 1 : 0;
            }
        }
        at = end;
    }
}

}  // namespace zentrok
