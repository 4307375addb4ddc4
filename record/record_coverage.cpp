// Many classes' coverage at once: a digit count at a time, decided whole where the record
// covers all of it or none, and where ranges of classes alone cover part of it, each
// class's smallest member summed from tables of its pair sums' parts and looked up among
// the ranges, the lookup going on from the last one while only the outer sum changes.
#include <zentrok/record_coverage.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <zentrok/classes.h>

#include "record/record_math.h"
#include "seed/class_members.h"

namespace zentrok {

namespace {

// The smallest members of the classes of one digit count (2..29), by parts: the smallest
// member is the sum over the pairs of what the sum of each pair puts in its two places
// (the upper digit as small as the sum allows, the lower the rest), plus the middle digit
// in its place. The offset of a class within its digit count reads its outer sum, less 1,
// as the fastest digit of radix 18, the inner sums in radix 19, the middle digit last.
class SmallestMembers {
public:
    explicit SmallestMembers(int length) : length_(length), pairs_(length / 2) {
        for (int k = 0; k < pairs_; ++k) {
            for (int sum = 0; sum <= 18; ++sum) {
                int first = 0;
                int last = 0;
                if (upper_choices(k, sum, &first, &last) == 0) continue;
                parts_[k][sum] = sum_of(times(first, length - 1 - k), times(sum - first, k));
            }
        }
        for (int digit = 0; digit <= 9; ++digit) middle_[digit] = times(digit, pairs_);
    }

    // The smallest member of the class at `offset`, and whether it shares its inner sums
    // and middle digit with the class asked before.
    Number29 of(std::uint64_t offset, bool* same_inner) {
        const auto outer = static_cast<int>(offset % 18) + 1;
        const std::uint64_t inner = offset / 18;
        *same_inner = inner == inner_ && known_;
        if (!*same_inner) {
            known_ = true;
            inner_ = inner;
            Number29 base;
            std::uint64_t rest = inner;
            for (int k = 1; k < pairs_; ++k) {
                base = sum_of(base, parts_[k][rest % 19]);
                rest /= 19;
            }
            if (length_ & 1) base = sum_of(base, middle_[rest]);
            base_ = base;
        }
        return sum_of(base_, parts_[0][outer]);
    }

private:
    // digit x 10^place, within 128 bits as every bound is.
    static Number29 times(int digit, int place) {
        const Number29 power = lowest_of_digits(place + 1);
        const auto factor = static_cast<std::uint64_t>(digit);
        const std::uint64_t low = (power.low & 0xFFFFFFFFu) * factor;
        const std::uint64_t high = (power.low >> 32) * factor;
        Number29 product{power.high * factor + (high >> 32), low + (high << 32)};
        if (product.low < low) ++product.high;
        return product;
    }

    int length_;
    int pairs_;
    Number29 parts_[kMaxRecordDigits / 2][19] = {};
    Number29 middle_[10] = {};
    bool known_ = false;
    std::uint64_t inner_ = 0;
    Number29 base_;
};

// The classes of `length` digits at positions[0..count), where ranges of classes alone,
// `pieces` (within the digit count), cover part of it.
void mark_by_smallest_members(const std::vector<RecordRange>& pieces, int length,
                              const std::uint64_t* positions, std::size_t count,
                              std::uint8_t* covered) {
    SmallestMembers smallest(length);
    const std::uint64_t first = first_position(length);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bool same_inner = false;
        const Number29 member = smallest.of(positions[i] - first, &same_inner);
        // With the inner sums the same, a later class has a larger outer sum, and so a
        // larger smallest member: the ranges below the last one's are passed already.
        const auto from = pieces.begin() + static_cast<std::ptrdiff_t>(same_inner ? at : 0);
        at = static_cast<std::size_t>(
            std::lower_bound(from, pieces.end(), member,
                             [](const RecordRange& r, const Number29& v) { return r.high < v; }) -
            pieces.begin());
        covered[i] = at < pieces.size() && pieces[at].low <= member ? 1 : 0;
    }
}

}  // namespace

void mark_covered_classes(const SearchRecord& record, const std::uint64_t* positions,
                          std::size_t count, std::uint8_t* covered) {
    for (std::size_t at = 0; at < count;) {
        const int length = digits_of_position(positions[at]);
        const std::uint64_t next = first_position(length + 1);
        const std::size_t end =
            length == 0 ? at + 1
            : next == 0 ? count
                : static_cast<std::size_t>(
                      std::lower_bound(positions + at, positions + count, next) - positions);
        const ClassCoverage of_digits = digits_coverage(record, length);
        if (of_digits != ClassCoverage::some) {
            std::memset(covered + at, of_digits == ClassCoverage::every ? 1 : 0, end - at);
        } else if (length >= 2 && clipped(record.number_ranges(), lowest_of_digits(length),
                                          highest_of_digits(length))
                                      .empty()) {
            mark_by_smallest_members(
                clipped(record.class_ranges(), lowest_of_digits(length), highest_of_digits(length)),
                length, positions + at, end - at, covered + at);
        } else {
            for (std::size_t i = at; i < end; ++i) {
                covered[i] = class_coverage(record, positions[i]) != ClassCoverage::none ? 1 : 0;
            }
        }
        at = end;
    }
}

}  // namespace zentrok
