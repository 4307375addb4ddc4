// The record of what a search covered: ranges of numbers (every number from LO to HI was
// tested) and ranges of classes (every class whose smallest member lies from LO to HI was
// tested), both bounds included, of up to 29 digits, and the step cap of the search.
// Whether a number is a candidate is a property of its class, so within what a record
// covers, a stored class stands for every member found and an unstored one for every
// member tested and not found.
//
// Every call here is a pure function of its arguments (the walks call back the caller's
// visitor only), and a record is a plain value: any number of threads may read one at once.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zentrok/classes.h>
#include <zentrok/count128.h>
#include <zentrok/status.h>

namespace zentrok {

// The most digits of a bound of a record.
inline constexpr int kMaxRecordDigits = 29;

// A number from 0 up to 10^29 - 1, exact in two 64-bit words (no compiler's 128-bit
// type, which 32-bit MinGW has not). Ordered as the numbers it holds.
struct Number29 {
    std::uint64_t high = 0;  // declared first, so the defaulted order compares it first
    std::uint64_t low = 0;

    friend auto operator<=>(const Number29&, const Number29&) = default;
};

// Reads `digits[0..count-1]` ('0'..'9', most significant first, leading zeros allowed)
// into *number. False, leaving *number alone, when the text is empty, holds a character
// that is no digit, or has more than kMaxRecordDigits digits after its leading zeros.
bool number_of_digits(const char* digits, std::size_t count, Number29* number);

// Writes `number` as plain decimal digits, no leading zeros ("0" for zero), into `text`
// (kMaxRecordDigits bytes of room), no terminator, and returns the digits written.
// A value above 10^29 - 1 (which no call here makes) writes its last 29 digits.
std::size_t text_of_number(Number29 number, char* text);

// The digits of `number` without leading zeros: 0 for zero.
int digits_of_number(Number29 number);

// A range LO..HI of a record, both included: 1 <= low <= high <= 10^29 - 1.
struct RecordRange {
    Number29 low;
    Number29 high;

    friend bool operator==(const RecordRange&, const RecordRange&) = default;
};

enum class RangeKind : std::uint8_t {
    numbers,  // every number from low to high
    classes,  // every class whose smallest member lies from low to high (all its members)
};

// The most bytes of a range as text: two bounds of 29 digits and the sign between.
inline constexpr std::size_t kMaxRangeText = 2 * kMaxRecordDigits + 1;

// Writes `range` as the command line gives it, "LO-HI" for numbers and "LO~HI" for
// classes, into `text` (kMaxRangeText bytes of room), no terminator; returns its length.
std::size_t text_of_range(RangeKind kind, RecordRange range, char* text);

// What was searched: the ranges of each kind, each list merged (no two ranges of a list
// overlap or touch) and in increasing order, and the step cap. The two kinds may cover
// the same numbers. A record of no range covers nothing; that is a record too (the
// intersection of disjoint searches). Copies may throw std::bad_alloc.
class SearchRecord {
  public:
    const std::vector<RecordRange>& ranges(RangeKind kind) const {
        return kind == RangeKind::numbers ? numbers_ : classes_;
    }
    const std::vector<RecordRange>& number_ranges() const { return numbers_; }
    const std::vector<RecordRange>& class_ranges() const { return classes_; }

    // The most reverse-and-add steps the search took before it called a number a
    // candidate; 0 when the record does not say.
    std::uint64_t cap() const { return cap_; }
    void set_cap(std::uint64_t steps) { cap_ = steps; }

    // Adds `range` to the ranges of `kind`, merged with those it overlaps or touches.
    // False, the record unchanged, when the range is not 1 <= low <= high <= 10^29 - 1.
    // std::bad_alloc, the record unchanged, when its list cannot grow.
    bool add(RangeKind kind, RecordRange range);

    // Replaces the ranges of `kind` with `ranges` (any order), sorted and merged. False,
    // the record unchanged, when one of them is not a valid range.
    bool set_ranges(RangeKind kind, std::vector<RecordRange> ranges);

    friend bool operator==(const SearchRecord&, const SearchRecord&) = default;

  private:
    std::vector<RecordRange> numbers_;
    std::vector<RecordRange> classes_;
    std::uint64_t cap_ = 0;
};

// ---- The record given on a command line ----

enum class RecordWordProblem {
    none,
    malformed,  // neither LO-HI, LO~HI nor cap=STEPS, each part decimal digits
    reversed,   // LO above HI
    too_long,   // a bound of more than 29 digits (leading zeros aside), or a cap
                // above 18,446,744,073,709,551,615
    zero,       // a bound or a cap of zero
    overlap,    // a range that shares numbers (LO-HI) or smallest members (LO~HI)
                // with an earlier range of its kind
    cap_twice,  // a second cap=
    no_memory,
};

// What parse_record_words found: a problem, the word it is in (an index into the words
// given), and for overlap and cap_twice the earlier word it meets. The words are looked
// at one by one first, the first problem told; then overlaps, the one whose later word
// comes first told (with the first word it overlaps).
struct RecordWords {
    RecordWordProblem problem = RecordWordProblem::none;
    std::size_t word = 0;
    std::size_t other = 0;
};

// Reads `words[0..count-1]`, each "LO-HI" (a range of numbers), "LO~HI" (a range of
// classes) or "cap=STEPS", into *record, which it replaces whole. On any problem
// *record is left as it was and the result names the word. Ranges that merely touch
// (1-5 6-9) are no overlap; they are merged.
RecordWords parse_record_words(const char* const* words, std::size_t count, SearchRecord* record);

// ---- What a record covers ----

// Whether the number written `digits[0..count-1]` (leading zeros allowed) lies in a
// range of numbers, or its class's smallest member in a range of classes. False for a
// text that is no number, has no non-zero digit or has more than 29 digits.
bool covers_number(const SearchRecord& record, const char* digits, std::size_t count);

enum class ClassCoverage {
    none,   // no member of the class is covered
    some,   // some members are, not all
    every,  // every member is
};

// How much of the class at `position` the record covers. none for position 0 and for
// classes of more than 29 digits. Cost: a few binary searches over the ranges, and one
// step for each range of numbers that the class's members pass over.
ClassCoverage class_coverage(const SearchRecord& record, std::uint64_t position);

// What the record covers of the numbers of `digits` digits: every (each of them), none
// (not one: also for `digits` outside 1..29), or some, when class_coverage tells it
// class by class. A caller that meets the classes of a digit count in a run asks once
// for the run. Cost: four binary searches over the ranges.
ClassCoverage digits_coverage(const SearchRecord& record, int digits);

// walk_members restricted to the record: visits the members of the classes at
// `positions[0..count-1]` (strictly increasing, each 1 up to the last position of 29
// digits) that the record covers and that lie within `range`, in increasing numeric
// order. The cost follows the members visited and the ranges' ends that the walk meets,
// not the numbers passed over: a digit count that the record covers whole costs what
// walk_members costs, one it does not touch nothing. Scratch memory: that of walk_members,
// a byte a class of a digit count that ranges of classes cover in part, and 64 bytes for
// each range's end within the digit count walked. Refused as walk_members refuses.
WalkEnd walk_members_within(const SearchRecord& record, const std::uint64_t* positions,
                            std::size_t count, MemberRange range, MemberVisitor visit,
                            void* context);

// The number of members walk_members_within would visit, exact, into *members (0 unless
// finished). finished, refused (as walk_members_within) or no_memory. Cost: like the
// walk's for the digit counts covered in part, a few steps a class for those covered whole.
WalkEnd count_members_within(const SearchRecord& record, const std::uint64_t* positions,
                             std::size_t count, MemberRange range, Count128* members);

// ---- Records combined ----

enum class RecordJoin {
    ok,
    caps_differ,  // the inputs' caps differ (0, no cap, is a cap of its own): a.cap() and b.cap()
    kinds_mixed,  // a range of numbers of one input and a range of classes of the other
                  // meet in a digit count where the result cannot state them as ranges
    no_memory,
};

struct RecordCombination {
    RecordJoin outcome = RecordJoin::ok;
    // kinds_mixed: the two ranges, as the inputs hold them, and the input (0 for a, 1 for
    // b) each belongs to.
    RecordRange numbers;
    int numbers_input = 0;
    RecordRange classes;
    int classes_input = 0;
};

// What a search covered that either of two covered: every range of both, the caps equal.
// *result (which may be a or b) is set only when the outcome is ok.
RecordCombination unite_records(const SearchRecord& a, const SearchRecord& b, SearchRecord* result);

// What both covered, the caps equal. Refused as kinds_mixed where, within one digit
// count, a range of numbers of one input and a range of classes of the other both
// cover part of it, unless the numbers lie below every smallest member the classes
// start from there (then they share nothing).
RecordCombination intersect_records(const SearchRecord& a, const SearchRecord& b,
                                    SearchRecord* result);

// What `a` covered and `b` did not, with a's cap (b only says where not to look).
// Refused as kinds_mixed where, within one digit count, what is left of one kind would
// have to lose the part of a digit count that a range of the other kind covers in part,
// unless the numbers lie below every smallest member the classes start from there.
RecordCombination subtract_records(const SearchRecord& a, const SearchRecord& b,
                                   SearchRecord* result);

// ---- The record's bytes ----

inline constexpr std::uint8_t kRecordVersion = 1;
// The bytes that tell a record's length: its version and a varint of up to 10 bytes.
inline constexpr std::size_t kRecordHeadBytes = 11;

// Appends the bytes of `record` (the layout is in docs/format.md) to *bytes: at most 28
// bytes a range and 41 more. ok, or no_memory with *bytes as it was.
Status encode_record(const SearchRecord& record, std::vector<std::uint8_t>* bytes);

// The length of the record whose bytes begin `bytes[0..size-1]`, told by its first bytes
// (kRecordHeadBytes are always enough; fewer when the record is short) into *total.
// ok; bad_lead (the status of damaged bytes of a packed file) when the bytes end before
// they tell it, for another version, or for a length that no record has. Reads no byte past `size`.
Status record_extent(const std::uint8_t* bytes, std::size_t size, std::size_t* total);

// Reads the record at the front of `bytes[0..size-1]` into *record (replaced whole) and
// gives the bytes it takes in *used. ok; bad_lead, *record left alone, for bytes that
// no encode_record gives (another version, bytes cut short or left over within the
// stated length, a varint longer than its value needs or than a bound takes, a bound
// past 10^29 - 1, ranges out of order); no_memory. Reads no byte past `size`.
Status decode_record(const std::uint8_t* bytes, std::size_t size, SearchRecord* record,
                     std::size_t* used);

}  // namespace zentrok
