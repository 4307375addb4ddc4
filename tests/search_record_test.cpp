// The record of what a search covered: its numbers, command-line words and bytes against
// hand-worked tables and round trips; what it covers, its member walk and its
// combinations against brute force over every number of up to 6 digits.
#include <zentrok/search_record.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace zentrok;

namespace {

// An exclusive bound: the brute-force loops run from 1 to 999999 and leave out 0, which no range
// may hold.
constexpr std::uint32_t kUniverse = 1000000;  // every number of up to 6 digits

// A text that does not parse is recorded as a failure naming it, and the caller still gets a
// Number29 back. ASSERT_TRUE cannot stand here, since it returns without a value.
Number29 number(const std::string& digits) {
    Number29 n;
    EXPECT_TRUE(number_of_digits(digits.data(), digits.size(), &n)) << digits;
    return n;
}

// text_of_number returns how many characters it wrote, and the string is built from that count, so
// no terminating zero is needed in the buffer.
std::string text(Number29 n) {
    char digits[kMaxRecordDigits];
    return std::string(digits, text_of_number(n, digits));
}

// Both bounds are inclusive and have a high word of 0, so this helper reaches only values of 64
// bits. Larger bounds are built with number().
RecordRange range(std::uint64_t low, std::uint64_t high) {
    return {{0, low}, {0, high}};
}

// 10^29, one past the largest bound.
Number29 plus_29_nines_and_one() {
    // The high word counts multiples of 2^64. The low word is one above that of 10^29 - 1, which
    // ends in ...347007, so there is no carry into the high word.
    return {5421010862u, 7886392056514347008u};
}

// The smallest member of the class of n, straight from its digits: the leading digit as
// small as its pair sum allows (at least 1), every other upper digit too.
std::uint32_t smallest_of(std::uint32_t n) {
    // Numbers share a class when they have the same digit count, the same sum in each mirrored
    // pair of digits and the same middle digit. For 9357 the outer sum 16 gives 7 and 9, the inner
    // sum 8 gives 0 and 8, so the result is 7089. For 691 it is 196. A middle digit or a lone
    // digit stays as it is.
    std::string d = std::to_string(n);
    const std::size_t length = d.size();
    for (std::size_t k = 0; k < length / 2; ++k) {
        const int sum = d[k] - '0' + d[length - 1 - k] - '0';
        // The lower digit can be at most 9, so the upper one must be at least sum - 9: a sum of 17
        // gives 8 and 9. The leading digit also has to be at least 1, or the number would lose a
        // digit.
        const int upper = std::max(k == 0 ? 1 : 0, sum - 9);
        d[k] = static_cast<char>('0' + upper);
        d[length - 1 - k] = static_cast<char>('0' + sum - upper);
    }
    return static_cast<std::uint32_t>(std::stoul(d));
}

std::uint64_t position_of(std::uint32_t n) {
    const std::string d = std::to_string(n);
    // Starts at 0, a position that the coverage test below expects to cover nothing. The callers
    // pass the smallest member of a class.
    std::uint64_t position = 0;
    position_of_digits(reinterpret_cast<const unsigned char*>(d.data()), d.size(), &position);
    return position;
}

// Every number of the universe by the smallest member of its class.
const std::map<std::uint32_t, std::vector<std::uint32_t>>& classes() {
    // Built on the first call and shared by the tests that follow, since it visits 999999 numbers.
    // It is deliberately not deleted, so no destructor runs at exit. Numbers are added in rising
    // order, so each list is sorted and begins with its own key.
    static const auto* map = [] {
        auto* m = new std::map<std::uint32_t, std::vector<std::uint32_t>>;
        for (std::uint32_t n = 1; n < kUniverse; ++n) (*m)[smallest_of(n)].push_back(n);
        return m;
    }();
    return *map;
}

// A record over the universe as plain intervals, and what it covers by its definition.
struct Plain {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> numbers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> classes;

    // A linear scan with both ends inclusive; an empty list holds nothing.
    static bool within(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list,
                       std::uint32_t n) {
        for (const auto& [low, high] : list) {
            if (low <= n && n <= high) return true;
        }
        return false;
    }
    // A class range is matched against the smallest member of the class, not against n. With
    // classes 100 to 199, 691 is covered because its smallest member is 196; with classes 600 to
    // 700 it is not, although 691 lies between the bounds.
    bool covers(std::uint32_t n) const {
        return within(numbers, n) || within(classes, smallest_of(n));
    }

    // Adds the intervals in the order drawn, so the record has to sort and merge them itself. A
    // refused interval shows up as a failure here, before any coverage is compared.
    SearchRecord record() const {
        SearchRecord r;
        for (const auto& [low, high] : numbers)
            EXPECT_TRUE(r.add(RangeKind::numbers, range(low, high)));
        for (const auto& [low, high] : classes)
            EXPECT_TRUE(r.add(RangeKind::classes, range(low, high)));
        return r;
    }
};

// Random ranges of either kind, their bounds of up to 6 digits, biased to short ranges,
// ranges of one digit count and ranges of whole digit counts.
Plain random_plain(std::mt19937_64* random, int numbers, int classes_count) {
    Plain plain;
    // Picks a digit count from 1 to 6 first and a value second, so short numbers come up as often
    // as long ones. With plain uniform values about nine in ten would have 6 digits.
    auto one = [&]() -> std::pair<std::uint32_t, std::uint32_t> {
        const int digits = static_cast<int>((*random)() % 6) + 1;
        std::uint32_t base = 1;
        for (int i = 1; i < digits; ++i) base *= 10;
        switch ((*random)() % 4) {
            // A whole digit count, such as 100 to 999 for 3 digits. These let digits_coverage
            // answer for the count as a whole.
            case 0:
                return {base, base * 10 - 1};
            // At most 50 numbers. The upper bound is cut at the last number with the same digit
            // count: from 980 a width of 40 ends at 999, not at 1020.
            case 1: {
                const std::uint32_t low =
                    base + static_cast<std::uint32_t>((*random)() % (9 * base));
                return {low, std::min(base * 10 - 1,
                                      low + static_cast<std::uint32_t>((*random)() % 50))};
            }
            // Two of the four cases land here. a has the chosen digit count while b is any number
            // from 1 to 999999, so the range can span several digit counts. The swap is needed
            // because add refuses reversed bounds.
            default: {
                std::uint32_t a = base + static_cast<std::uint32_t>((*random)() % (9 * base));
                std::uint32_t b = 1 + static_cast<std::uint32_t>((*random)() % (kUniverse - 1));
                if (a > b) std::swap(a, b);
                return {a, b};
            }
        }
    };
    for (int i = 0; i < numbers; ++i) plain.numbers.push_back(one());
    for (int i = 0; i < classes_count; ++i) plain.classes.push_back(one());
    return plain;
}

// A visitor for walk_members_within: self carries the object through the plain function pointer.
// The digits come with a count, which is used in place of a terminator, and returning true asks
// for the next member.
struct Collected {
    std::vector<std::uint32_t> numbers;
    static bool visit(void* self, const char* digits, std::size_t count) {
        static_cast<Collected*>(self)->numbers.push_back(
            static_cast<std::uint32_t>(std::stoul(std::string(digits, count))));
        return true;
    }
};

}  // namespace

TEST(Number29, ReadsAndWritesDecimalTextOfUpTo29Digits) {
    const std::string largest(29, '9');
    // Each value is given as high word, then low word, so 2^64 is {1, 0}. Leading zeros do not
    // count towards the 29 digits: a zero followed by 29 nines is accepted and written back
    // without the zero.
    const struct {
        std::string digits;
        Number29 value;
        std::string written;
    } cases[] = {
        {"0", {0, 0}, "0"},
        {"000196", {0, 196}, "196"},
        {"18446744073709551615", {0, UINT64_MAX}, "18446744073709551615"},
        {"18446744073709551616", {1, 0}, "18446744073709551616"},
        {"10000000000000000000", {0, 10000000000000000000u}, "10000000000000000000"},
        // 10^29 - 1 = 5421010862 * 2^64 + 7886392056514347007
        {largest, {5421010862u, 7886392056514347007u}, largest},
        {"0" + largest, {5421010862u, 7886392056514347007u}, largest},
    };
    for (const auto& c : cases) {
        const Number29 n = number(c.digits);
        EXPECT_EQ(n, c.value) << c.digits;
        EXPECT_EQ(text(n), c.written);
        // Zero is the exception: it is written as one character, \"0\", but has a digit count of
        // 0.
        EXPECT_EQ(digits_of_number(n),
                  c.value == Number29{} ? 0 : static_cast<int>(c.written.size()));
    }
    // A marker value: after an empty text, 30 digits, a letter, a sign and a space have been
    // refused, it must still be {7, 7}.
    Number29 untouched{7, 7};
    for (const std::string& bad : std::vector<std::string>{"", "1" + largest, "12a", "-1", " 1"}) {
        EXPECT_FALSE(number_of_digits(bad.data(), bad.size(), &untouched)) << bad;
    }
    EXPECT_EQ(untouched, (Number29{7, 7}));
    // This pair crosses the word boundary: 2^64 - 1 has the larger low word and 2^64 the larger
    // high word, so the order must be decided by the high word first.
    EXPECT_LT(number("18446744073709551615"), number("18446744073709551616"));
    EXPECT_LT(number("99"), number("100"));
}

TEST(RecordWords, ReadsRangesAndTheCapMergedAndInOrder) {
    // A minus gives a range of numbers and a tilde a range of classes. 100-199 and 200-300 touch
    // without sharing a number, so they are no overlap and merge into 100-300. Leading zeros are
    // dropped from 0000000000007.
    const char* words[] = {"500-600", "1~99", "cap=200", "100-199", "200-300", "0000000000007-8"};
    SearchRecord record;
    const RecordWords result = parse_record_words(words, 6, &record);
    ASSERT_EQ(result.problem, RecordWordProblem::none);
    EXPECT_EQ(record.number_ranges(),
              (std::vector<RecordRange>{range(7, 8), range(100, 300), range(500, 600)}));
    EXPECT_EQ(record.class_ranges(), (std::vector<RecordRange>{range(1, 99)}));
    EXPECT_EQ(record.cap(), 200u);
    // Written back as the command line gives them.
    char written[kMaxRangeText];
    EXPECT_EQ(
        std::string(written, text_of_range(RangeKind::numbers, record.number_ranges()[1], written)),
        "100-300");
    EXPECT_EQ(
        std::string(written, text_of_range(RangeKind::classes, record.class_ranges()[0], written)),
        "1~99");
    // The longest text a range can have: two bounds of 29 digits and the separator, 59 characters,
    // which kMaxRangeText must equal.
    const RecordRange widest{number(std::string(29, '9')), number(std::string(29, '9'))};
    EXPECT_EQ(text_of_range(RangeKind::classes, widest, written), kMaxRangeText);
    // A range of each kind over the same numbers is no overlap: they cover different things.
    const char* both[] = {"10-20", "10~20"};
    EXPECT_EQ(parse_record_words(both, 2, &record).problem, RecordWordProblem::none);
    // The record still held a cap of 200 from the first parse. These words name none, and the cap
    // must read 0 rather than keep the old value.
    EXPECT_EQ(record.cap(), 0u);
}

TEST(RecordWords, NamesTheWordAtFault) {
    std::string thirty(32, '9');  // 1-999...9 of 30 digits
    thirty[0] = '1';
    thirty[1] = '-';
    std::string led(60, '9');  // 0999...9~999...9: 29 digits after a leading zero
    led[0] = '0';
    led[30] = '~';
    // word is the index of the word at fault. other is the index of the earlier word it clashes
    // with, and it matters only for overlap and cap_twice.
    const struct {
        std::vector<const char*> words;
        RecordWordProblem problem;
        std::size_t word;
        std::size_t other;
    } cases[] = {
        {{"1-2", "12"}, RecordWordProblem::malformed, 1, 0},
        {{"1-"}, RecordWordProblem::malformed, 0, 0},
        {{"-5"}, RecordWordProblem::malformed, 0, 0},
        {{"1-2-3"}, RecordWordProblem::malformed, 0, 0},
        {{"1~2-3"}, RecordWordProblem::malformed, 0, 0},
        {{"1 -2"}, RecordWordProblem::malformed, 0, 0},
        {{"+1-2"}, RecordWordProblem::malformed, 0, 0},
        {{"cap="}, RecordWordProblem::malformed, 0, 0},
        {{"cap=2x"}, RecordWordProblem::malformed, 0, 0},
        {{"Cap=2"}, RecordWordProblem::malformed, 0, 0},
        {{""}, RecordWordProblem::malformed, 0, 0},
        {{"5-4"}, RecordWordProblem::reversed, 0, 0},
        {{"1-1", "9~3"}, RecordWordProblem::reversed, 1, 0},
        {{thirty.c_str()}, RecordWordProblem::too_long, 0, 0},
        {{led.c_str()}, RecordWordProblem::none, 0, 0},
        {{"cap=18446744073709551616"}, RecordWordProblem::too_long, 0, 0},
        {{"cap=18446744073709551615"}, RecordWordProblem::none, 0, 0},
        {{"0-5"}, RecordWordProblem::zero, 0, 0},
        {{"000~000"}, RecordWordProblem::zero, 0, 0},
        {{"cap=0"}, RecordWordProblem::zero, 0, 0},
        {{"1-10", "20-30", "10-15"}, RecordWordProblem::overlap, 2, 0},
        {{"20~30", "1~10", "5~25"}, RecordWordProblem::overlap, 2, 0},
        {{"1-100", "200-300", "250-260", "50-60"}, RecordWordProblem::overlap, 2, 1},
        {{"cap=5", "1-2", "cap=5"}, RecordWordProblem::cap_twice, 2, 0},
        // Each word is looked at before the overlaps.
        {{"1-10", "5-6", "x"}, RecordWordProblem::malformed, 2, 0},
    };
    // The overlap rows fix which pair is named: the first word in command-line order that clashes,
    // and the first earlier word it clashes with. 5~25 meets both 20~30 and 1~10 and names word 0,
    // though 1~10 is lower in value. Sharing a single bound, as 1-10 and 10-15 do, is already an
    // overlap.
    for (const auto& c : cases) {
        SearchRecord record;
        // The record starts with a range in it, so that a refused parse which cleared or partly
        // filled the record would differ from the copy below.
        ASSERT_TRUE(record.add(RangeKind::numbers, range(42, 42)));
        const SearchRecord before = record;
        const RecordWords result = parse_record_words(c.words.data(), c.words.size(), &record);
        EXPECT_EQ(result.problem, c.problem) << c.words[0];
        // The remaining checks are about refusals: after a successful parse the record has rightly
        // changed and no word is at fault.
        if (c.problem == RecordWordProblem::none) continue;
        EXPECT_EQ(result.word, c.word) << c.words[0];
        if (c.problem == RecordWordProblem::overlap || c.problem == RecordWordProblem::cap_twice) {
            EXPECT_EQ(result.other, c.other) << c.words[0];
        }
        EXPECT_EQ(record, before);
    }
}

TEST(SearchRecord, AddMergesOverlappingAndTouchingRangesAndRefusesInvalidOnes) {
    SearchRecord record;
    // 21-29 touches both 10-20 and 30-40 and joins them into 10-40. 55-70 stretches 50-60 to
    // 50-70, and 62-64 then lies inside it and changes nothing. 100-100 stays apart, a range of
    // one number.
    for (const RecordRange& r : {range(50, 60), range(10, 20), range(30, 40), range(21, 29),
                                 range(55, 70), range(100, 100), range(62, 64)}) {
        ASSERT_TRUE(record.add(RangeKind::classes, r));
    }
    EXPECT_EQ(record.class_ranges(),
              (std::vector<RecordRange>{range(10, 40), range(50, 70), range(100, 100)}));
    EXPECT_TRUE(record.number_ranges().empty());
    // One range over all the others must replace the three of them.
    ASSERT_TRUE(record.add(RangeKind::classes, range(1, 200)));
    EXPECT_EQ(record.class_ranges(), (std::vector<RecordRange>{range(1, 200)}));
    const SearchRecord before = record;
    // A valid range has a low bound of at least 1, a high bound no smaller than the low one, and a
    // high bound of at most 10^29 - 1. The next lines break these one at a time, with the widest
    // valid range accepted in between.
    EXPECT_FALSE(record.add(RangeKind::numbers, range(0, 5)));
    EXPECT_FALSE(record.add(RangeKind::numbers, range(6, 5)));
    EXPECT_TRUE(record.add(RangeKind::numbers, {number("1"), number(std::string(29, '9'))}));
    EXPECT_FALSE(record.add(RangeKind::numbers, {number("1"), plus_29_nines_and_one()}));
    // A list is refused as a whole: 3-4 is valid by itself, but the second range has a high word
    // far above 5421010862, the largest allowed.
    EXPECT_FALSE(
        record.set_ranges(RangeKind::numbers, {range(3, 4), {{0, 1}, {0xFFFFFFFFFFu, 0}}}));
    EXPECT_EQ(record.class_ranges(), before.class_ranges());
    EXPECT_EQ(record.number_ranges().size(), 1u);
}

TEST(RecordCoverage, NumbersAndClassesAgreeWithTheDefinitionOverEveryNumberOfUpTo6Digits) {
    std::mt19937_64 random(32);
    int told_whole = 0;
    for (int round = 0; round < 6; ++round) {
        // Rounds 0 and 3 have ranges of both kinds, 1 and 4 only numbers, 2 and 5 only classes.
        // The number of ranges grows with the round, up to 7.
        const Plain plain =
            random_plain(&random, round % 3 == 2 ? 0 : 1 + round, round % 3 == 1 ? 0 : 2 + round);
        const SearchRecord record = plain.record();
        for (std::uint32_t n = 1; n < kUniverse; ++n) {
            const std::string d = std::to_string(n);
            ASSERT_EQ(covers_number(record, d.data(), d.size()), plain.covers(n))
                << n << " round " << round;
        }
        for (const auto& [smallest, members] : classes()) {
            // Counts the members one by one, since number ranges can cut through a class. With
            // only 100 to 300 covered, the class of 196 has 196 and 295 covered but not 394, so
            // the answer is some.
            std::size_t covered = 0;
            for (std::uint32_t m : members) covered += plain.covers(m) ? 1u : 0u;
            const ClassCoverage expected = covered == 0                ? ClassCoverage::none
                                           : covered == members.size() ? ClassCoverage::every
                                                                       : ClassCoverage::some;
            // A digit count told as a whole agrees with each of its classes.
            const int digits = static_cast<int>(std::to_string(smallest).size());
            const ClassCoverage of_digits = digits_coverage(record, digits);
            // For a whole digit count, some does not say how a particular class fares, so only
            // none and every can be held against the single classes.
            if (of_digits != ClassCoverage::some) {
                ASSERT_EQ(of_digits, expected) << smallest << " round " << round;
                ++told_whole;
            }
            ASSERT_EQ(class_coverage(record, position_of(smallest)), expected)
                << smallest << " round " << round;
        }
    }
    // Guards the branch above: if digits_coverage answered some throughout, its comparison would
    // never run and the test would still pass.
    EXPECT_GT(told_whole, 0);
    const SearchRecord empty;
    EXPECT_FALSE(covers_number(empty, "196", 3));
    SearchRecord all;
    ASSERT_TRUE(all.add(RangeKind::numbers, range(1, 999)));
    // Leading zeros are ignored, so 000196 is 196. Zero, an empty text and a text with a letter
    // are no numbers, and the answer for them is false rather than an error.
    EXPECT_TRUE(covers_number(all, "000196", 6));
    EXPECT_FALSE(covers_number(all, "000", 3));
    EXPECT_FALSE(covers_number(all, "", 0));
    EXPECT_FALSE(covers_number(all, "1x", 2));
    // Position 0 belongs to no class, so it is uncovered even here.
    EXPECT_EQ(class_coverage(all, 0), ClassCoverage::none);
}

TEST(RecordCoverage, DigitCountsAsAWhole) {
    SearchRecord record;
    ASSERT_TRUE(record.add(RangeKind::numbers, range(100, 999)));
    ASSERT_TRUE(record.add(RangeKind::numbers, range(12345, 12400)));
    ASSERT_TRUE(record.add(RangeKind::classes, range(5, 5)));
    // A class range from the first to the last number of 7 digits takes in the smallest member of
    // every class of that length, which covers the digit count as fully as a number range would.
    ASSERT_TRUE(record.add(RangeKind::classes, range(1000000, 9999999)));
    const ClassCoverage expected[] = {
        ClassCoverage::none,  // 0 digits
        ClassCoverage::some,  // the class of 5
        ClassCoverage::none, ClassCoverage::every, ClassCoverage::none,
        ClassCoverage::some,  // 12345-12400
        ClassCoverage::none, ClassCoverage::every, ClassCoverage::none,
    };
    // The index into expected is the digit count, so the table needs one entry for each count from
    // 0 to 8.
    for (int digits = 0; digits < 9; ++digits) {
        EXPECT_EQ(digits_coverage(record, digits), expected[digits]) << digits;
    }
    // Bounds have at most 29 digits, so no range can reach a number of 30.
    EXPECT_EQ(digits_coverage(record, 30), ClassCoverage::none);
}

TEST(RecordCoverage, ClassesBeyond29DigitsAndNumbersOf29Digits) {
    SearchRecord record;
    const std::string largest(29, '9');
    ASSERT_TRUE(
        record.add(RangeKind::numbers, {number("1" + std::string(28, '0')), number(largest)}));
    EXPECT_TRUE(covers_number(record, largest.data(), largest.size()));
    // Positions run on from one digit count to the next, so the one just before the first class of
    // 30 digits is the last class of 29. The record above covers all numbers of 29 digits, hence
    // every there and none one step later.
    const std::uint64_t thirty = first_position(30);
    EXPECT_EQ(class_coverage(record, thirty), ClassCoverage::none);
    EXPECT_EQ(class_coverage(record, thirty - 1), ClassCoverage::every);
    SearchRecord classes_only;
    // Twenty-nine nines form a class of one member, since a pair sum of 18 allows only 9 and 9. It
    // is the last class of 29 digits, so the position before it must stay uncovered.
    ASSERT_TRUE(classes_only.add(RangeKind::classes, {number(largest), number(largest)}));
    EXPECT_TRUE(covers_number(classes_only, largest.data(), largest.size()));
    EXPECT_EQ(class_coverage(classes_only, thirty - 1), ClassCoverage::every);
    EXPECT_EQ(class_coverage(classes_only, thirty - 2), ClassCoverage::none);
}

TEST(RecordMembers, WalkAndCountAgreeWithBruteForceOverEveryNumberOfUpTo6Digits) {
    std::mt19937_64 random(3200);
    std::vector<std::uint32_t> all_smallest;
    for (const auto& entry : classes()) all_smallest.push_back(entry.first);
    for (int round = 0; round < 12; ++round) {
        // Rounds 3, 7 and 11 have no number ranges; rounds 2, 6 and 10 have no class ranges.
        const Plain plain = random_plain(&random, round % 4 == 3 ? 0 : 1 + round % 5,
                                         round % 4 == 2 ? 0 : round % 6);
        const SearchRecord record = plain.record();
        // Stored classes: every one, or a random share.
        std::vector<std::uint64_t> positions;
        std::set<std::uint32_t> stored;
        for (std::uint32_t s : all_smallest) {
            // Every third round stores all classes; the others keep about one in three, so the
            // walk must also skip members whose class is not stored.
            if (round % 3 == 0 || random() % 3 == 0) {
                positions.push_back(position_of(s));
                stored.insert(s);
            }
        }
        // The walk refuses positions that are out of order, as the next test shows.
        std::sort(positions.begin(), positions.end());
        std::string from;
        std::string to;
        // Odd rounds bound the walk: from lies in 1 to 5000 and to is at most 899999 above it.
        // Even rounds leave both texts empty, which becomes a null pointer below and means an open
        // end.
        if (round % 2 == 1) {
            from = std::to_string(1 + random() % 5000);
            to = std::to_string(std::stoul(from) + random() % 900000);
        }
        // bounds holds pointers into from and to, so both strings must stay alive and unchanged
        // until the walk and the count are done.
        const MemberRange bounds{from.empty() ? nullptr : from.c_str(),
                                 to.empty() ? nullptr : to.c_str()};
        std::vector<std::uint32_t> expected;
        for (std::uint32_t n = 1; n < kUniverse; ++n) {
            if (!from.empty() && (n < std::stoul(from) || n > std::stoul(to))) continue;
            // A member has to pass both tests: its class is stored, and the record covers the
            // number itself. A stored class may therefore give only some of its members.
            if (stored.count(smallest_of(n)) != 0 && plain.covers(n)) expected.push_back(n);
        }
        Collected walked;
        ASSERT_EQ(walk_members_within(record, positions.data(), positions.size(), bounds,
                                      &Collected::visit, &walked),
                  WalkEnd::finished);
        // Comparing the lists in order also demands that the walk visits members in rising order
        // across classes, and once only when a number range and a class range both cover them.
        ASSERT_EQ(walked.numbers, expected) << "round " << round;
        Count128 counted;
        ASSERT_EQ(
            count_members_within(record, positions.data(), positions.size(), bounds, &counted),
            WalkEnd::finished);
        EXPECT_EQ(counted, Count128(expected.size())) << "round " << round;
    }
}

TEST(RecordMembers, RefusesWhatTheWalkRefusesAndStopsWhenAsked) {
    SearchRecord record;
    ASSERT_TRUE(record.add(RangeKind::numbers, range(1, 999999)));
    // 196 has three digits and 89 has two, so the larger position comes first here.
    const std::vector<std::uint64_t> descending{position_of(196), position_of(89)};
    Collected walked;
    // Starts at 5 so that the check below can tell a count reset to zero by the refusal from one
    // left alone.
    Count128 counted(5);
    EXPECT_EQ(walk_members_within(record, descending.data(), 2, {}, &Collected::visit, &walked),
              WalkEnd::refused);
    EXPECT_EQ(count_members_within(record, descending.data(), 2, {}, &counted), WalkEnd::refused);
    EXPECT_EQ(counted, Count128());
    const std::vector<std::uint64_t> positions{position_of(89), position_of(196)};
    EXPECT_EQ(walk_members_within(record, positions.data(), 2, {"1x", nullptr}, &Collected::visit,
                                  &walked),
              WalkEnd::refused);
    // A missing visitor is refused as well, even with good positions and open bounds.
    EXPECT_EQ(walk_members_within(record, positions.data(), 2, {}, nullptr, nullptr),
              WalkEnd::refused);
    EXPECT_TRUE(walked.numbers.empty());
    // Answers true twice and false on the third visit. The two classes have 9 members, 89 and 98
    // and the seven from 196 to 790, so the walk stops early; left would fall below 0 if it went
    // on after the false.
    struct Stopper {
        int left = 3;
        static bool visit(void* self, const char*, std::size_t) {
            return --static_cast<Stopper*>(self)->left > 0;
        }
    } stopper;
    EXPECT_EQ(walk_members_within(record, positions.data(), 2, {}, &Stopper::visit, &stopper),
              WalkEnd::stopped);
    EXPECT_EQ(stopper.left, 0);
}

TEST(RecordMembers, CountsADigitCountCoveredWholeAsTheSizesOfItsClasses) {
    // Classes of 29 digits, whose sizes reach 9 x 10^13 each: covered whole they count
    // as numbers_in_classes sums them; a record elsewhere counts none of them.
    std::vector<std::uint64_t> positions;
    // A class is largest when its leading pair can be split in 9 ways and its other 13 pairs in 10
    // ways each, which gives the 9 x 10^13.
    const std::uint64_t first = first_position(29);
    // The step spreads the 2000 positions out and keeps them in rising order, as the count
    // requires.
    for (std::uint64_t i = 0; i < 2000; ++i) positions.push_back(first + i * 7919);
    SearchRecord whole;
    ASSERT_TRUE(whole.add(RangeKind::numbers,
                          {number("1" + std::string(28, '0')), number(std::string(29, '9'))}));
    Count128 counted;
    ASSERT_EQ(count_members_within(whole, positions.data(), positions.size(), {}, &counted),
              WalkEnd::finished);
    EXPECT_EQ(counted, numbers_in_classes(positions.data(), positions.size()));
    SearchRecord none;
    ASSERT_TRUE(none.add(RangeKind::numbers, range(1, 999)));
    // counted still holds the total from the first record, so the zero expected below must be
    // written by this call.
    ASSERT_EQ(count_members_within(none, positions.data(), positions.size(), {}, &counted),
              WalkEnd::finished);
    EXPECT_EQ(counted, Count128());
}

namespace {

// Asks covers_number about each number from 1 up to, but not including, below. The std::set keeps
// the results sorted, which the standard set algorithms need of their inputs.
std::set<std::uint32_t> covered_set(const SearchRecord& record, std::uint32_t below) {
    std::set<std::uint32_t> covered;
    for (std::uint32_t n = 1; n < below; ++n) {
        const std::string d = std::to_string(n);
        if (covers_number(record, d.data(), d.size())) covered.insert(n);
    }
    return covered;
}

}  // namespace

TEST(RecordSets, UnionIntersectionAndDifferenceAgreeWithSetsOfTheirNumbers) {
    // Numbers of up to 4 digits; the sets of what each record covers are taken from
    // covers_number, which the brute-force test above checks against the definition.
    constexpr std::uint32_t kBelow = 10000;
    std::mt19937_64 random(31);
    // Makes a record of 1 to 4 ranges. With numbers false every range is a class range; with only
    // numbers true every one is a number range; with both true each range picks its kind at
    // random.
    auto small = [&](bool numbers, bool classes_too) {
        SearchRecord r;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            const int digits = 1 + static_cast<int>(random() % 4);
            std::uint64_t base = 1;
            for (int k = 1; k < digits; ++k) base *= 10;
            std::uint64_t low = base + random() % (9 * base);
            // About one range in three runs to the end of its digit count and one in five starts
            // at its beginning. Some thus cover a digit count whole, the case in which numbers and
            // classes can be combined.
            std::uint64_t high =
                random() % 3 == 0 ? base * 10 - 1 : std::min(base * 10 - 1, low + random() % 300);
            if (random() % 5 == 0) low = base;
            const bool as_numbers = numbers && (!classes_too || random() % 2 == 0);
            EXPECT_TRUE(
                r.add(as_numbers ? RangeKind::numbers : RangeKind::classes, range(low, high)));
        }
        return r;
    };
    int refused = 0;
    int mixed_ok = 0;
    for (int round = 0; round < 400; ++round) {
        const int mode = round % 4;  // numbers only, classes only, one of each, both mixed
        const SearchRecord a = small(mode != 1, mode == 3);
        const SearchRecord b = mode == 2 ? small(false, false) : small(mode != 1, mode == 3);
        const std::set<std::uint32_t> sa = covered_set(a, kBelow);
        const std::set<std::uint32_t> sb = covered_set(b, kBelow);
        SearchRecord u;
        // A union must succeed in every mode: a record can hold number ranges and class ranges
        // side by side, and no cap is set on either input.
        ASSERT_EQ(unite_records(a, b, &u).outcome, RecordJoin::ok);
        std::set<std::uint32_t> expected;
        std::set_union(sa.begin(), sa.end(), sb.begin(), sb.end(),
                       std::inserter(expected, expected.end()));
        ASSERT_EQ(covered_set(u, kBelow), expected) << "union, round " << round;
        for (int op = 0; op < 2; ++op) {
            SearchRecord result;
            const RecordCombination outcome =
                op == 0 ? intersect_records(a, b, &result) : subtract_records(a, b, &result);
            if (mode <= 1) {
                ASSERT_EQ(outcome.outcome, RecordJoin::ok) << "one kind, round " << round;
            }
            // A refusal is a valid outcome only for inputs of mixed kinds; with one kind the
            // assertion above has already ruled it out.
            if (outcome.outcome == RecordJoin::kinds_mixed) {
                // The ranges named are the inputs' own, one of each kind.
                const SearchRecord& with_numbers = outcome.numbers_input == 0 ? a : b;
                const SearchRecord& with_classes = outcome.classes_input == 0 ? a : b;
                EXPECT_NE(outcome.numbers_input, outcome.classes_input);
                EXPECT_TRUE(std::count(with_numbers.number_ranges().begin(),
                                       with_numbers.number_ranges().end(), outcome.numbers) == 1);
                EXPECT_TRUE(std::count(with_classes.class_ranges().begin(),
                                       with_classes.class_ranges().end(), outcome.classes) == 1);
                ++refused;
                continue;
            }
            ASSERT_EQ(outcome.outcome, RecordJoin::ok);
            if (mode >= 2) ++mixed_ok;
            // The set still holds the union, or the intersection from the pass before, and
            // std::inserter would only add to it.
            expected.clear();
            if (op == 0) {
                std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(),
                                      std::inserter(expected, expected.end()));
            } else {
                std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(),
                                    std::inserter(expected, expected.end()));
            }
            ASSERT_EQ(covered_set(result, kBelow), expected)
                << (op == 0 ? "intersection" : "difference") << ", round " << round;
        }
    }
    // Both outcomes of mixed inputs were met.
    EXPECT_GT(refused, 0);
    EXPECT_GT(mixed_ok, 20);
}

TEST(RecordSets, CapsMustAgreeForUnionAndIntersectionAndTheDifferenceKeepsTheFirst) {
    SearchRecord a;
    SearchRecord b;
    ASSERT_TRUE(a.add(RangeKind::numbers, range(1, 100)));
    ASSERT_TRUE(b.add(RangeKind::numbers, range(50, 200)));
    a.set_cap(200);
    b.set_cap(500);
    SearchRecord result;
    // A marker: the two refused calls must leave the result's cap at 7.
    result.set_cap(7);
    EXPECT_EQ(unite_records(a, b, &result).outcome, RecordJoin::caps_differ);
    EXPECT_EQ(intersect_records(a, b, &result).outcome, RecordJoin::caps_differ);
    EXPECT_EQ(result.cap(), 7u);
    // Subtraction accepts caps that differ, since the result describes a part of the first record.
    // 1-100 less 50-200 leaves 1-49 with the cap of 200.
    ASSERT_EQ(subtract_records(a, b, &result).outcome, RecordJoin::ok);
    EXPECT_EQ(result.cap(), 200u);
    EXPECT_EQ(result.number_ranges(), (std::vector<RecordRange>{range(1, 49)}));
    // No cap does not match every cap: 0 against 200 is a difference like any other.
    b.set_cap(0);
    EXPECT_EQ(unite_records(a, b, &result).outcome, RecordJoin::caps_differ);
    b.set_cap(200);
    // The result may be one of the inputs. Writing to a before both inputs are read would lose
    // part of the union.
    ASSERT_EQ(unite_records(a, b, &a).outcome, RecordJoin::ok);
    EXPECT_EQ(a.number_ranges(), (std::vector<RecordRange>{range(1, 200)}));
}

TEST(RecordSets, MixedKindsCombineByWholeDigitCountsAndRefuseOtherwise) {
    SearchRecord numbers;
    SearchRecord classes;
    ASSERT_TRUE(numbers.add(RangeKind::numbers, range(100, 999)));    // every 3-digit number
    ASSERT_TRUE(numbers.add(RangeKind::numbers, range(1001, 1500)));  // part of the 4-digit ones
    ASSERT_TRUE(classes.add(RangeKind::classes, range(150, 300)));
    ASSERT_TRUE(
        classes.add(RangeKind::classes, range(2000, 2100)));  // above the numbers of 4 digits
    SearchRecord result;
    // 100-999 covers all of its digit count, so the classes 150-300 come through unchanged. The
    // classes 2000-2100 have no member below 2000, so they share nothing with 1001-1500 and raise
    // no conflict.
    ASSERT_EQ(intersect_records(numbers, classes, &result).outcome, RecordJoin::ok);
    EXPECT_TRUE(result.number_ranges().empty());
    EXPECT_EQ(result.class_ranges(), (std::vector<RecordRange>{range(150, 300)}));
    // The same ranges the other way round: the classes of 3 digits are removed entirely, and
    // 2000-2100 is untouched.
    ASSERT_EQ(subtract_records(classes, numbers, &result).outcome, RecordJoin::ok);
    EXPECT_EQ(result.class_ranges(), (std::vector<RecordRange>{range(2000, 2100)}));
    // All 3-digit numbers less some classes are the other classes of 3 digits.
    ASSERT_EQ(subtract_records(numbers, classes, &result).outcome, RecordJoin::ok);
    EXPECT_EQ(result.number_ranges(), (std::vector<RecordRange>{range(1001, 1500)}));
    EXPECT_EQ(result.class_ranges(), (std::vector<RecordRange>{range(100, 149), range(301, 999)}));
    SearchRecord crossing;
    // Here the number range cuts through classes. The class of 1290 has 8 members from 1290 to
    // 1920, of which only 1290, 1380 and 1470 lie in 1001-1500, so no class range can describe
    // what the two share. The refusal names both ranges and the input each came from.
    ASSERT_TRUE(crossing.add(RangeKind::classes, range(1200, 1300)));
    const RecordCombination refused = intersect_records(numbers, crossing, &result);
    ASSERT_EQ(refused.outcome, RecordJoin::kinds_mixed);
    EXPECT_EQ(refused.numbers, range(1001, 1500));
    EXPECT_EQ(refused.numbers_input, 0);
    EXPECT_EQ(refused.classes, range(1200, 1300));
    EXPECT_EQ(refused.classes_input, 1);
    EXPECT_EQ(subtract_records(crossing, numbers, &result).outcome, RecordJoin::kinds_mixed);
}

namespace {

SearchRecord random_record(std::mt19937_64* random, std::size_t ranges, bool wide) {
    SearchRecord record;
    for (std::size_t i = 0; i < ranges; ++i) {
        // The high word stays below that of 10^29 - 1, so the bound is valid whatever the low word
        // is, even after the carry below. Setting the lowest bit keeps a narrow bound from being
        // 0, which add would refuse.
        Number29 low{wide ? (*random)() % 5421010862u : 0, (*random)() | 1};
        Number29 high = low;
        high.low += (*random)() % 1000;
        // The unsigned sum wrapped past 2^64 if it came out smaller than it started, and the carry
        // then belongs in the high word.
        if (high.low < low.low) ++high.high;
        EXPECT_TRUE(record.add((*random)() % 2 == 0 ? RangeKind::numbers : RangeKind::classes,
                               {low, high}));
    }
    record.set_cap((*random)() % 3 == 0 ? 0 : (*random)() % 100000);
    return record;
}

}  // namespace

TEST(RecordBytes, RoundTripsInAtMost28BytesARange) {
    std::mt19937_64 random(7);
    for (std::size_t ranges : {0u, 1u, 2u, 10u, 1000u}) {
        for (bool wide : {false, true}) {
            const SearchRecord record = random_record(&random, ranges, wide);
            // The byte already in the vector shows that encoding appends; the record is read from
            // offset 1 on.
            std::vector<std::uint8_t> bytes{0xAB};
            ASSERT_EQ(encode_record(record, &bytes), Status::ok);
            const std::size_t total = record.number_ranges().size() + record.class_ranges().size();
            // A bound below 10^29 fits in 97 bits, which is 14 varint bytes at 7 bits each, and a
            // range stores two such values. A version byte and four varints of at most 10 bytes
            // fit in the remaining 41.
            EXPECT_LE(bytes.size() - 1, 28 * total + 41);
            std::size_t extent = 0;
            // The head alone is enough to tell the full length, so a reader can learn how much to
            // fetch before it has the body. A short record may be smaller than kRecordHeadBytes,
            // hence the minimum.
            ASSERT_EQ(
                record_extent(bytes.data() + 1,
                              std::min<std::size_t>(kRecordHeadBytes, bytes.size() - 1), &extent),
                Status::ok);
            EXPECT_EQ(extent, bytes.size() - 1);
            bytes.push_back(0xCD);  // what follows the record is not read
            SearchRecord decoded;
            std::size_t used = 0;
            ASSERT_EQ(decode_record(bytes.data() + 1, bytes.size() - 1, &decoded, &used),
                      Status::ok);
            // The two bytes not counted are the one put in front and the one put behind.
            EXPECT_EQ(used, bytes.size() - 2);
            EXPECT_EQ(decoded, record);
        }
    }
    // The largest ranges: bounds of 29 digits and gaps of 97 bits.
    SearchRecord extremes;
    const Number29 largest = number(std::string(29, '9'));
    ASSERT_TRUE(extremes.add(RangeKind::numbers, {number("1"), largest}));
    ASSERT_TRUE(extremes.add(RangeKind::classes, {largest, largest}));
    extremes.set_cap(UINT64_MAX);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(encode_record(extremes, &bytes), Status::ok);
    SearchRecord decoded;
    std::size_t used = 0;
    ASSERT_EQ(decode_record(bytes.data(), bytes.size(), &decoded, &used), Status::ok);
    EXPECT_EQ(decoded, extremes);
}

TEST(RecordBytes, ManyRangesTakeAtMost32BytesARange) {
    std::mt19937_64 random(100000);
    SearchRecord record;
    std::vector<RecordRange> ranges;
    for (int i = 0; i < 100000; ++i) {
        // Ranges of a single number in random order: set_ranges has to sort them itself, and the
        // large random gaps make for long varints.
        const Number29 low{random() % 5421010862u, random()};
        ranges.push_back({low, low});
    }
    ASSERT_TRUE(record.set_ranges(RangeKind::numbers, ranges));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(encode_record(record, &bytes), Status::ok);
    // Measured against the ranges the record really holds, since equal or neighbouring numbers
    // would have merged.
    EXPECT_LE(bytes.size(), 32 * record.number_ranges().size());
}

TEST(RecordBytes, RefusesDamagedBytesAndReadsNoBytePastTheirEnd) {
    SearchRecord record;
    ASSERT_TRUE(record.add(RangeKind::numbers, range(1000, 2000)));
    ASSERT_TRUE(record.add(RangeKind::numbers, range(300000, 300000)));
    ASSERT_TRUE(record.add(RangeKind::classes, range(7, 129)));
    record.set_cap(500);
    // A first gap is low - 1, because 1 is the smallest bound. A later one is low - previous high
    // - 2, because touching ranges are merged and the nearest possible low is two above: 300000 -
    // 2000 - 2 = 297998. The gaps start afresh for the class ranges, so 7 gives 6. A width is high
    // - low.
    std::vector<std::uint8_t> good;
    ASSERT_EQ(encode_record(record, &good), Status::ok);
    // Hand-worked: version 1, body of 14 bytes: cap 500 (F4 03), 2 number ranges, gap
    // 999 (E7 07) width 1000 (E8 07), gap 297998 (8E 98 12) width 0, 1 class range,
    // gap 6 width 122 (7A).
    EXPECT_EQ(good, (std::vector<std::uint8_t>{0x01, 0x0E, 0xF4, 0x03, 0x02, 0xE7, 0x07, 0xE8, 0x07,
                                               0x8E, 0x98, 0x12, 0x00, 0x01, 0x06, 0x7A}));
    // Shared by all the refused decodings below, and compared with an empty record at the end: a
    // failed decode must not write to it.
    SearchRecord untouched;
    std::size_t used = 0;
    // Every cut: a record that ends early is damage.
    for (std::size_t size = 0; size < good.size(); ++size) {
        // A copy of exactly this size, so that a read past its end leaves the buffer instead of
        // finding the rest of the good bytes.
        const std::vector<std::uint8_t> cut(good.begin(),
                                            good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(decode_record(cut.data(), cut.size(), &untouched, &used), Status::bad_lead)
            << size;
    }
    // Every single-bit flip is refused or gives a record whose bytes are the flipped ones:
    // one record, one encoding.
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> flipped = good;
            flipped[at] = static_cast<std::uint8_t>(flipped[at] ^ (1u << bit));
            SearchRecord decoded;
            if (decode_record(flipped.data(), flipped.size(), &decoded, &used) != Status::ok)
                continue;
            std::vector<std::uint8_t> again;
            ASSERT_EQ(encode_record(decoded, &again), Status::ok);
            // A flip in the length can make the record shorter than the buffer, so only the bytes
            // that were read are compared.
            flipped.resize(used);
            EXPECT_EQ(again, flipped) << at << " " << bit;
        }
    }
    // 10^29 - 1 in 14 bytes.
    const std::vector<std::uint8_t> largest{0xFF, 0xFF, 0xFF, 0xFF, 0xA9, 0xF9, 0x85,
                                            0xB9, 0xED, 0xDC, 0xBE, 0xF0, 0xB1, 0x28};
    // Builds a record with no cap, one number range of width 0 and no class ranges. The second
    // byte is a placeholder, set at the end to the size of the body, everything after the first
    // two bytes; that stays below 128 and so fits in one varint byte.
    auto with_gap = [](std::vector<std::uint8_t> gap) {
        std::vector<std::uint8_t> bytes;
        for (int byte : {0x01, 0x00, 0x00, 0x01}) bytes.push_back(static_cast<std::uint8_t>(byte));
        for (std::uint8_t byte : gap) bytes.push_back(byte);
        bytes.push_back(0x00);
        bytes.push_back(0x00);
        bytes[1] = static_cast<std::uint8_t>(bytes.size() - 2);
        return bytes;
    };
    {
        // 10^29 - 2 as a gap from 1 gives the largest bound: accepted; one more is not.
        std::vector<std::uint8_t> gap = largest;
        // The first byte holds the lowest 7 bits, so 0xFE in place of 0xFF lowers the value by
        // exactly 1.
        gap[0] = 0xFE;
        SearchRecord top;
        const std::vector<std::uint8_t> bytes = with_gap(gap);
        ASSERT_EQ(decode_record(bytes.data(), bytes.size(), &top, &used), Status::ok);
        EXPECT_EQ(top.number_ranges()[0].low, number(std::string(29, '9')));
    }
    // Each row has one thing wrong. 0x83 0x00 spells 3 in two bytes where one would do, which
    // would give one record two encodings. Three ranges need at least 6 bytes, yet only 3 follow
    // their count. Fourteen bytes of 0x80 and a 0x01 make 2^98. In the tenth byte of a cap only
    // the lowest bit still fits in 64 bits, so 0x02 is too much.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } damaged[] = {
        {"another version", {0x02, 0x03, 0x00, 0x00, 0x00}},
        {"a body shorter than three varints", {0x01, 0x02, 0x00, 0x00}},
        {"bytes left over in the body", {0x01, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"a body longer than the bytes", {0x01, 0x05, 0x00, 0x00, 0x00, 0x00}},
        {"a length in an overlong varint", {0x01, 0x83, 0x00, 0x00, 0x00, 0x00}},
        {"a cap in an overlong varint", {0x01, 0x04, 0x80, 0x00, 0x00, 0x00}},
        {"a count beyond the bytes", {0x01, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00}},
        {"a bound past 10^29 - 1", with_gap(largest)},
        {"a gap of 15 bytes", with_gap({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                        0x80, 0x80, 0x80, 0x80, 0x01})},
        {"a cap past 64 bits",
         {0x01, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00,
          0x00}},
    };
    for (const auto& d : damaged) {
        EXPECT_EQ(decode_record(d.bytes.data(), d.bytes.size(), &untouched, &used),
                  Status::bad_lead)
            << d.what;
    }
    EXPECT_EQ(untouched, SearchRecord{});
}
