// The record given on a command line, and what it covers.
#include <zentrok/search_record.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "record/record_math.h"

namespace zentrok {

namespace {

// One part of a command-line word: decimal digits, read as a bound.
RecordWordProblem bound_of(const char* text, std::size_t count, Number29* bound) {
    if (count == 0) return RecordWordProblem::malformed;
    // The characters are all checked before the conversion, so a long part with a stray letter is
    // told as malformed and not as too long.
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return RecordWordProblem::malformed;
    }
    if (!number_of_digits(text, count, bound)) return RecordWordProblem::too_long;
    return *bound == Number29{} ? RecordWordProblem::zero : RecordWordProblem::none;
}

// Reads the cap as 64 bits. An overflow is only noted while the scan goes on, so that a later
// character that is no digit still gives malformed. *cap is left untouched for a malformed or too
// long text.
RecordWordProblem cap_of(const char* text, std::size_t count, std::uint64_t* cap) {
    if (count == 0) return RecordWordProblem::malformed;
    std::uint64_t value = 0;
    bool beyond = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return RecordWordProblem::malformed;
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests value * 10 + digit against the limit without computing it. With value
        // 1844674407370955161, digit 5 gives exactly UINT64_MAX and passes, while digit 6 lowers
        // the quotient to 1844674407370955160 and is beyond. Once beyond, value may wrap, but it
        // is not returned.
        if (value > (UINT64_MAX - digit) / 10) beyond = true;
        value = value * 10 + digit;
    }
    if (beyond) return RecordWordProblem::too_long;
    *cap = value;
    return value == 0 ? RecordWordProblem::zero : RecordWordProblem::none;
}

// The index of the word stays with its range, since sorting loses the command-line order that an
// overlap is reported in.
struct GivenRange {
    RangeKind kind;
    RecordRange range;
    std::size_t word;
};

}  // namespace

// Words are judged in order and the first bad one is returned; overlaps are looked for only when
// every word has been read. The result is built in a local record, so *record changes only on
// success. No words at all give a record without ranges.
RecordWords parse_record_words(const char* const* words, std::size_t count, SearchRecord* record) {
    try {
        SearchRecord parsed;
        std::vector<GivenRange> given;
        bool capped = false;
        std::size_t cap_word = 0;
        for (std::size_t w = 0; w < count; ++w) {
            const char* word = words[w];
            const std::size_t length = std::strlen(word);
            if (length >= 4 && std::memcmp(word, "cap=", 4) == 0) {
                std::uint64_t cap = 0;
                const RecordWordProblem problem = cap_of(word + 4, length - 4, &cap);
                if (problem != RecordWordProblem::none) return {problem, w, 0};
                // The value is judged before the repetition: a second cap that is malformed is
                // told as malformed, not as given twice.
                if (capped) return {RecordWordProblem::cap_twice, w, cap_word};
                capped = true;
                cap_word = w;
                parsed.set_cap(cap);
                continue;
            }
            const char* dash = static_cast<const char*>(std::memchr(word, '-', length));
            const char* tilde = static_cast<const char*>(std::memchr(word, '~', length));
            // Exactly one kind of separator must occur. A repeated one, as in 1-2-3, passes here
            // and splits at the first; the rest, 2-3, then fails the digit check in bound_of.
            if ((dash == nullptr) == (tilde == nullptr))
                return {RecordWordProblem::malformed, w, 0};
            const char* split = dash != nullptr ? dash : tilde;
            const auto low_count = static_cast<std::size_t>(split - word);
            GivenRange range{dash != nullptr ? RangeKind::numbers : RangeKind::classes, {}, w};
            // A malformed part tells before a bound that is too long or zero.
            const RecordWordProblem low = bound_of(word, low_count, &range.range.low);
            const RecordWordProblem high =
                bound_of(split + 1, length - low_count - 1, &range.range.high);
            if (low == RecordWordProblem::malformed || high == RecordWordProblem::malformed) {
                return {RecordWordProblem::malformed, w, 0};
            }
            if (low != RecordWordProblem::none) return {low, w, 0};
            if (high != RecordWordProblem::none) return {high, w, 0};
            if (range.range.low > range.range.high) return {RecordWordProblem::reversed, w, 0};
            given.push_back(range);
        }
        // Ranges of a kind in increasing order: of two that overlap, one overlaps its
        // neighbour. The overlap told is the one whose later word comes first.
        std::vector<GivenRange> sorted = given;
        std::sort(sorted.begin(), sorted.end(), [](const GivenRange& a, const GivenRange& b) {
            if (a.kind != b.kind) return a.kind < b.kind;
            return a.range.low < b.range.low;
        });
        RecordWords overlap{RecordWordProblem::none, count, 0};
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const GivenRange& a = sorted[i - 1];
            const GivenRange& b = sorted[i];
            // Both ends belong to a range, so 1-5 and 5-9 overlap while 1-5 and 6-9 do not. Ranges
            // of different kinds may cover the same numbers.
            if (a.kind != b.kind || b.range.low > a.range.high) continue;
            const std::size_t later = std::max(a.word, b.word);
            const std::size_t earlier = std::min(a.word, b.word);
            // The start value `count` is above every word index, so the first overlap found
            // replaces it. For the words 1-10, 20-30, 5-25 both neighbour pairs have word 2 as the
            // later one, and the tie goes to the smaller earlier word: 2 and 0 are returned.
            if (later < overlap.word || (later == overlap.word && earlier < overlap.other)) {
                overlap = {RecordWordProblem::overlap, later, earlier};
            }
        }
        if (overlap.problem != RecordWordProblem::none) return overlap;
        // Indexed by the value of RangeKind, so this relies on numbers being 0 and classes being
        // 1.
        std::vector<RecordRange> kinds[2];
        for (const GivenRange& range : given)
            kinds[static_cast<int>(range.kind)].push_back(range.range);
        parsed.set_ranges(RangeKind::numbers, std::move(kinds[0]));
        parsed.set_ranges(RangeKind::classes, std::move(kinds[1]));
        *record = std::move(parsed);
        return {};
    } catch (const std::bad_alloc&) {
        return {RecordWordProblem::no_memory, 0, 0};
    }
}

// Writes a range in the form parse_record_words reads and returns its length: classes from 12 to
// 345 give 12~345, length 6. The caller provides room for both numbers and the separator.
std::size_t text_of_range(RangeKind kind, RecordRange range, char* text) {
    std::size_t length = text_of_number(range.low, text);
    text[length++] = kind == RangeKind::numbers ? '-' : '~';
    return length + text_of_number(range.high, text + length);
}

// Leading zeros are skipped; zero, an empty text and a number that number_of_digits rejects are
// not covered. The ranges of numbers are asked first, as they need no class.
bool covers_number(const SearchRecord& record, const char* digits, std::size_t count) {
    std::size_t at = 0;
    while (at < count && digits[at] == '0') ++at;
    Number29 number;
    if (at == count || !number_of_digits(digits + at, count - at, &number)) return false;
    if (in_ranges(record.number_ranges(), number)) return true;
    if (record.class_ranges().empty()) return false;
    ClassShape shape;
    const int length = static_cast<int>(count - at);
    shape_of_number(digits + at, length, &shape);
    char smallest[kMaxRecordDigits];
    smallest_text(shape, smallest);
    // The smallest member stands for the whole class. 5214 has the pair sums 9 and 3, whose
    // smallest member is 1038, so classes 1000~1100 cover it although 5214 lies outside those
    // bounds.
    return in_ranges(record.class_ranges(), number_of_text(smallest, length));
}

// The two kinds are judged apart: `every` needs a single range of one kind to span the digit
// count. For two digits, 5-120 gives `every` and 50-60 gives `some`, which class_coverage then
// settles class by class.
ClassCoverage digits_coverage(const SearchRecord& record, int digits) {
    if (digits < 1 || digits > kMaxRecordDigits) return ClassCoverage::none;
    const Number29 first = lowest_of_digits(digits);
    const Number29 last = highest_of_digits(digits);
    const auto whole = [&](const std::vector<RecordRange>& ranges) {
        const std::size_t at = first_reaching(ranges, first);
        return at < ranges.size() && ranges[at].low <= first && ranges[at].high >= last;
    };
    // The first range that reaches the digit count decides: if it starts past the last number, the
    // later ones start higher still.
    const auto touched = [&](const std::vector<RecordRange>& ranges) {
        const std::size_t at = first_reaching(ranges, first);
        return at < ranges.size() && ranges[at].low <= last;
    };
    if (whole(record.number_ranges()) || whole(record.class_ranges())) return ClassCoverage::every;
    if (!touched(record.number_ranges()) && !touched(record.class_ranges())) {
        return ClassCoverage::none;
    }
    return ClassCoverage::some;
}

// The answer for the digit count is used when it holds for all its classes alike; only `some`
// needs the members of the class. Position 0 has digit count 0 and so gives `none`.
ClassCoverage class_coverage(const SearchRecord& record, std::uint64_t position) {
    const ClassCoverage of_digits = digits_coverage(record, digits_of_position(position));
    if (of_digits != ClassCoverage::some) return of_digits;
    ClassShape shape;
    if (!shape_of_position(position, &shape)) return ClassCoverage::none;
    char text[kMaxRecordDigits];
    smallest_text(shape, text);
    const Number29 smallest = number_of_text(text, shape.length);
    if (in_ranges(record.class_ranges(), smallest)) return ClassCoverage::every;
    const std::vector<RecordRange>& ranges = record.number_ranges();
    largest_text(shape, text);
    const Number29 largest = number_of_text(text, shape.length);
    // Every member: the ranges that hold the members from the smallest on, each range
    // left for the least member past it.
    bool every = true;
    // All members below `member` are known to be covered. For the members 14, 23, 32, 41, 50 and
    // the ranges 10-25 and 30-60, the walk goes from 14 straight to 32 and ends, as 60 is past 50.
    // With 33-60 instead, 32 is left out.
    for (Number29 member = smallest;;) {
        const std::size_t at = first_reaching(ranges, member);
        if (at == ranges.size() || ranges[at].low > member) {
            every = false;
            break;
        }
        if (ranges[at].high >= largest) break;
        // The range ends below the largest member here, so plus_one cannot leave the digit count.
        if (!least_member_from(shape, plus_one(ranges[at].high), &member)) break;
    }
    if (every) return ClassCoverage::every;
    // Some member: each range met is asked for its least member at or past its low end.
    for (Number29 member = smallest;;) {
        const std::size_t at = first_reaching(ranges, member);
        if (at == ranges.size()) return ClassCoverage::none;
        if (ranges[at].low <= member) return ClassCoverage::some;
        // Jumps over the gap before the range. From 14, a range 24-31 leads to 32, past its end,
        // so the next range is tried; 20-31 leads to 23 and gives `some`. Each further round
        // starts past the range just tried, so the loop ends.
        if (!least_member_from(shape, ranges[at].low, &member)) return ClassCoverage::none;
        if (member <= ranges[at].high) return ClassCoverage::some;
    }
}

}  // namespace zentrok
