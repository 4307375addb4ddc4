// The arithmetic of a record's bounds, and its ranges kept merged.
#include "seed/record_value.h"

#include <algorithm>

namespace zentrok {

namespace {

// The lower limit of 1 keeps minus_one(range.low) in add from borrowing below zero.
bool valid_range(const RecordRange& range) {
    return range.low >= number_of(1) && range.low <= range.high &&
           range.high <= largest_record_number();
}

// Whether two ranges overlap or touch, so that they merge.
bool joinable(const RecordRange& a, const RecordRange& b) {
    // The added one lets neighbours join: 1..4 and 5..9 pass because 5 <= 4 + 1, while 1..4 and
    // 6..9 stay apart.
    return a.low <= plus_one(b.high) && b.low <= plus_one(a.high);
}

}  // namespace

Number29 number_of(std::uint64_t value) {
    return Number29{0, value};
}

Number29 plus_one(Number29 a) {
    return sum_of(a, number_of(1));
}

Number29 minus_one(Number29 a) {
    return difference_of(a, number_of(1));
}

Number29 sum_of(Number29 a, Number29 b) {
    Number29 r{a.high + b.high, a.low + b.low};
    // An unsigned low word that wrapped is smaller than either addend, so this carries: 2^64 - 1
    // plus 1 leaves low 0 and adds 1 to high.
    if (r.low < a.low) ++r.high;
    return r;
}

Number29 difference_of(Number29 a, Number29 b) {
    Number29 r{a.high - b.high, a.low - b.low};
    if (a.low < b.low) --r.high;
    return r;
}

Number29 largest_record_number() {
    // 99,999,999,999,999,999,999,999,999,999 in its two words.
    return Number29{0x1431E0FAE, 0x6D7217CA9FFFFFFF};
}

std::size_t first_reaching(const std::vector<RecordRange>& ranges, Number29 n) {
    // The binary search relies on merged order, in which the highs increase along with the lows.
    const auto at =
        std::lower_bound(ranges.begin(), ranges.end(), n,
                         [](const RecordRange& r, const Number29& v) { return r.high < v; });
    return static_cast<std::size_t>(at - ranges.begin());
}

bool SearchRecord::add(RangeKind kind, RecordRange range) {
    if (!valid_range(range)) return false;
    std::vector<RecordRange>& list = kind == RangeKind::numbers ? numbers_ : classes_;
    // The ranges from the first that reaches range.low - 1 up to the last that starts
    // by range.high + 1 merge with it into one.
    const Number29 before = minus_one(range.low);
    std::size_t first = first_reaching(list, before);
    std::size_t last = first;
    RecordRange merged = range;
    // Testing against range, not the growing merged, is enough: listed ranges never touch each
    // other, so a high taken from one cannot reach the next. Adding 4..4 to 1..3, 5..7, 20..30
    // starts at index 0, stops at 2 and gives 1..7, 20..30.
    while (last < list.size() && joinable(list[last], range)) {
        merged.low = std::min(merged.low, list[last].low);
        merged.high = std::max(merged.high, list[last].high);
        ++last;
    }
    if (first == last) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(first), merged);
    } else {
        list[first] = merged;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(first + 1),
                   list.begin() + static_cast<std::ptrdiff_t>(last));
    }
    return true;
}

bool SearchRecord::set_ranges(RangeKind kind, std::vector<RecordRange> ranges) {
    // Every range is checked before the member list is replaced, so a refusal leaves the record
    // unchanged.
    for (const RecordRange& range : ranges) {
        if (!valid_range(range)) return false;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const RecordRange& a, const RecordRange& b) { return a.low < b.low; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (kept > 0 && ranges[i].low <= plus_one(ranges[kept - 1].high)) {
            // The maximum matters for a contained range: 2..3 after 1..9 must not shorten it.
            ranges[kept - 1].high = std::max(ranges[kept - 1].high, ranges[i].high);
        } else {
            // kept never exceeds i, so no unread range is overwritten.
            ranges[kept++] = ranges[i];
        }
    }
    ranges.resize(kept);
    (kind == RangeKind::numbers ? numbers_ : classes_) = std::move(ranges);
    return true;
}

}  // namespace zentrok
