// Records combined: union, intersection and difference of what they cover. Ranges of one
// kind combine as intervals (a class lies in a range of classes by its smallest member,
// so the classes of two ranges of classes are those of their intervals combined). A range
// of numbers and one of classes combine only by whole digit counts: within a digit count
// the members of some classes are no set of ranges of numbers, and a part of the numbers
// is no set of whole classes, unless one side covers the whole digit count or the numbers
// lie below every smallest member the classes start from.
#include <zentrok/search_record.h>

#include <algorithm>
#include <new>

#include "record/record_math.h"

namespace zentrok {

namespace {

using Ranges = std::vector<RecordRange>;

Ranges unite(const Ranges& a, const Ranges& b) {
    Ranges all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;  // merged by set_ranges
}

Ranges intersect(const Ranges& a, const Ranges& b) {
    Ranges both;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const Number29 low = std::max(a[i].low, b[j].low);
        const Number29 high = std::min(a[i].high, b[j].high);
        if (low <= high) both.push_back({low, high});
        if (a[i].high < b[j].high) {
            ++i;
        } else {
            ++j;
        }
    }
    return both;
}

Ranges subtract(const Ranges& a, const Ranges& b) {
    Ranges left;
    std::size_t j = 0;
    for (const RecordRange& range : a) {
        Number29 low = range.low;
        bool gone = false;
        while (j < b.size() && b[j].high < low) ++j;
        for (std::size_t k = j; k < b.size() && b[k].low <= range.high; ++k) {
            if (b[k].low > low) left.push_back({low, minus_one(b[k].low)});
            if (b[k].high >= range.high) {
                gone = true;
                break;
            }
            low = plus_one(b[k].high);
        }
        if (!gone) left.push_back({low, range.high});
    }
    return left;
}

bool whole(const Ranges& pieces, int digits) {
    return pieces.size() == 1 &&
           pieces[0] == RecordRange{lowest_of_digits(digits), highest_of_digits(digits)};
}

Ranges rest_of_digits(const Ranges& pieces, int digits) {
    return subtract({{lowest_of_digits(digits), highest_of_digits(digits)}}, pieces);
}

// The range of `ranges` that holds `piece`.
RecordRange holder(const Ranges& ranges, const RecordRange& piece) {
    return ranges[first_reaching(ranges, piece.low)];
}

// A range of numbers (of input `numbers_input`, within `numbers`) and a range of classes
// that cannot be stated together.
RecordCombination mixed(const Ranges& numbers, const RecordRange& number_piece, int numbers_input,
                        const Ranges& classes, const RecordRange& class_piece, int classes_input) {
    RecordCombination refused;
    refused.outcome = RecordJoin::kinds_mixed;
    refused.numbers = holder(numbers, number_piece);
    refused.numbers_input = numbers_input;
    refused.classes = holder(classes, class_piece);
    refused.classes_input = classes_input;
    return refused;
}

// The ranges of numbers and of classes of a result, before they are merged.
struct Parts {
    Ranges numbers;
    Ranges classes;

    void take(Ranges* into, const Ranges& pieces) {
        into->insert(into->end(), pieces.begin(), pieces.end());
    }
};

// The members common to the numbers `x` (of input xi) and the classes `y` (of input yi),
// each digit count in turn, into *parts.
RecordCombination numbers_and_classes(const Ranges& x, int xi, const Ranges& y, int yi,
                                      Parts* parts) {
    for (int digits = 1; digits <= kMaxRecordDigits; ++digits) {
        const Ranges xs = clipped(x, lowest_of_digits(digits), highest_of_digits(digits));
        const Ranges ys = clipped(y, lowest_of_digits(digits), highest_of_digits(digits));
        if (xs.empty() || ys.empty() || xs.back().high < ys.front().low) continue;
        if (whole(xs, digits)) {
            parts->take(&parts->classes, ys);
        } else if (whole(ys, digits)) {
            parts->take(&parts->numbers, xs);
        } else {
            return mixed(x, xs.back(), xi, y, ys.front(), yi);
        }
    }
    return {};
}

// The members of the ranges of one kind less those of the other kind, each digit count in
// turn, into *parts: the numbers `x` (of input xi) less the members of the classes `y` (of
// input yi) when `numbers_kept`, else the members of the classes less the numbers.
RecordCombination less_other_kind(bool numbers_kept, const Ranges& x, int xi, const Ranges& y,
                                  int yi, Parts* parts) {
    Ranges* const kept_into = numbers_kept ? &parts->numbers : &parts->classes;
    Ranges* const rest_into = numbers_kept ? &parts->classes : &parts->numbers;
    for (int digits = 1; digits <= kMaxRecordDigits; ++digits) {
        const Ranges xs = clipped(x, lowest_of_digits(digits), highest_of_digits(digits));
        const Ranges ys = clipped(y, lowest_of_digits(digits), highest_of_digits(digits));
        const Ranges& kept = numbers_kept ? xs : ys;
        const Ranges& taken = numbers_kept ? ys : xs;
        if (kept.empty() || whole(taken, digits)) continue;
        if (taken.empty() || xs.back().high < ys.front().low) {
            parts->take(kept_into, kept);
        } else if (whole(kept, digits)) {
            parts->take(rest_into, rest_of_digits(taken, digits));
        } else {
            return mixed(x, xs.back(), xi, y, ys.front(), yi);
        }
    }
    return {};
}

RecordCombination finish(Parts* parts, std::uint64_t cap, SearchRecord* result) {
    SearchRecord made;
    made.set_ranges(RangeKind::numbers, std::move(parts->numbers));
    made.set_ranges(RangeKind::classes, std::move(parts->classes));
    made.set_cap(cap);
    *result = std::move(made);
    return {};
}

template <typename Combine>
RecordCombination guarded(Combine combine) {
    try {
        return combine();
    } catch (const std::bad_alloc&) {
        RecordCombination failed;
        failed.outcome = RecordJoin::no_memory;
        return failed;
    }
}

RecordCombination caps_differ() {
    RecordCombination refused;
    refused.outcome = RecordJoin::caps_differ;
    return refused;
}

}  // namespace

RecordCombination unite_records(const SearchRecord& a, const SearchRecord& b,
                                SearchRecord* result) {
    if (a.cap() != b.cap()) return caps_differ();
    return guarded([&] {
        Parts parts{unite(a.number_ranges(), b.number_ranges()),
                    unite(a.class_ranges(), b.class_ranges())};
        return finish(&parts, a.cap(), result);
    });
}

RecordCombination intersect_records(const SearchRecord& a, const SearchRecord& b,
                                    SearchRecord* result) {
    if (a.cap() != b.cap()) return caps_differ();
    return guarded([&] {
        Parts parts{intersect(a.number_ranges(), b.number_ranges()),
                    intersect(a.class_ranges(), b.class_ranges())};
        RecordCombination outcome =
            numbers_and_classes(a.number_ranges(), 0, b.class_ranges(), 1, &parts);
        if (outcome.outcome != RecordJoin::ok) return outcome;
        outcome = numbers_and_classes(b.number_ranges(), 1, a.class_ranges(), 0, &parts);
        if (outcome.outcome != RecordJoin::ok) return outcome;
        return finish(&parts, a.cap(), result);
    });
}

RecordCombination subtract_records(const SearchRecord& a, const SearchRecord& b,
                                   SearchRecord* result) {
    return guarded([&] {
        Parts parts;
        const Ranges numbers = subtract(a.number_ranges(), b.number_ranges());
        const Ranges classes = subtract(a.class_ranges(), b.class_ranges());
        // The pieces left are reported as ranges of a: `numbers` and `classes` lie within them.
        RecordCombination outcome = less_other_kind(true, numbers, 0, b.class_ranges(), 1, &parts);
        if (outcome.outcome == RecordJoin::kinds_mixed)
            outcome.numbers = holder(a.number_ranges(), outcome.numbers);
        if (outcome.outcome != RecordJoin::ok) return outcome;
        outcome = less_other_kind(false, b.number_ranges(), 1, classes, 0, &parts);
        if (outcome.outcome == RecordJoin::kinds_mixed)
            outcome.classes = holder(a.class_ranges(), outcome.classes);
        if (outcome.outcome != RecordJoin::ok) return outcome;
        return finish(&parts, a.cap(), result);
    });
}

}  // namespace zentrok
