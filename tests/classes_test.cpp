// The public class geometry, the member walks and the texts of the statuses, against
// hand-worked values and brute force over every number of a few digits.
#include <zentrok/classes.h>
#include <zentrok/status.h>
#include <zentrok/version.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace zentrok;

namespace {

// Takes the digits as text, so that numbers of 29 digits, past 64 bits, can be given too. The
// return value of position_of_digits is not looked at; the expected values of the callers judge
// the position.
std::uint64_t position_of(const std::string& digits) {
    std::uint64_t position = 0;
    position_of_digits(reinterpret_cast<const unsigned char*>(digits.data()), digits.size(),
                       &position);
    return position;
}

// The class of a number as its digits say it, without the enumeration: the digit
// count, the pair sums from the outside in and the middle digit.
std::string class_key(const std::string& digits) {
    // The digit count leads, so keys of different lengths never meet. 196 gives the bytes 3, 7 (1
    // + 6) and the character '9'; a one-digit number has no pair and gives 1 and its own digit.
    std::string key(1, static_cast<char>(digits.size()));
    const std::size_t length = digits.size();
    for (std::size_t k = 0; k < length / 2; ++k) {
        key.push_back(static_cast<char>(digits[k] - '0' + digits[length - 1 - k] - '0'));
    }
    if (length % 2 == 1) key.push_back(digits[length / 2]);
    return key;
}

// Every number of 1..6 digits by its class, in increasing order within each.
const std::map<std::string, std::vector<std::uint32_t>>& members_by_class() {
    // Built on the first call and shared by the tests after it; the map is never deleted, so no
    // destructor runs for it at exit. Counting n upwards is what leaves each vector sorted.
    static const auto* classes = [] {
        auto* map = new std::map<std::string, std::vector<std::uint32_t>>;
        for (std::uint32_t n = 1; n < 1000000; ++n) (*map)[class_key(std::to_string(n))].push_back(n);
        return map;
    }();
    return *classes;
}

// Goes from a position to its class by way of the smallest member's digits, then takes the members
// from the brute force table. Only classes of 1..6 digits are in that table: for a longer one at()
// throws.
std::vector<std::uint32_t> members_of(std::uint64_t position) {
    char text[kMaxMemberDigits];
    // The text is cut by the returned count, so the buffer needs no terminating zero.
    const std::string smallest(text, smallest_member_text(position, text));
    return members_by_class().at(class_key(smallest));
}

// Collects what a walk visits and can end it early. The walk passes the object back through the
// untyped context pointer, hence the static function.
struct Visited {
    std::vector<std::string> members;
    std::size_t stop_after = SIZE_MAX;

    static bool visit(void* context, const char* digits, std::size_t count) {
        auto* self = static_cast<Visited*>(context);
        self->members.emplace_back(digits, count);
        // The member is stored before the test, so a walk stopped by stop_after = 5 leaves exactly
        // five members. With the default SIZE_MAX the answer stays true.
        return self->members.size() < self->stop_after;
    }
};

std::vector<std::string> as_text(const std::vector<std::uint32_t>& numbers) {
    std::vector<std::string> text;
    for (const std::uint32_t n : numbers) text.push_back(std::to_string(n));
    return text;
}

// A negative bound stands for none. The comparison is made in 64 signed bits, to which n widens
// without change.
bool within(std::uint32_t n, std::int64_t from, std::int64_t to) {
    return (from < 0 || n >= from) && (to < 0 || n <= to);
}

}  // namespace

TEST(ClassGeometry, DigitCountsAreRunsOfPositions) {
    // Indexed by digit count, entry 0 only filling the place. The values are the products of the
    // radices: 18 x 10 = 180 for 3 digits, 18 x 19 = 342 for 4, 18 x 19 x 10 = 3420 for 5.
    const std::uint64_t classes[] = {0, 9, 18, 180, 342, 3420, 6498, 64980};
    for (int digits = 1; digits <= 7; ++digits) EXPECT_EQ(classes_of_digits(digits), classes[digits]);
    EXPECT_EQ(first_position(1), 1u);
    // After position 0, the 9 classes of one digit and the 18 of two: 1 + 9 + 18 = 28.
    EXPECT_EQ(first_position(3), 28u);
    EXPECT_EQ(first_position(30), 8789073543611725330u);
    // 18 x 19^14: more than the positions left after the 29-digit classes.
    EXPECT_EQ(classes_of_digits(30), 14382120344091914178u);
    // Compared by subtraction, because the sum of the first position and the class count would
    // wrap past 64 bits.
    EXPECT_GT(classes_of_digits(kMaxReachedDigits), UINT64_MAX - first_position(kMaxReachedDigits));
    for (const int outside : {0, -1, kMaxReachedDigits + 1}) {
        EXPECT_EQ(first_position(outside), 0u) << outside;
        EXPECT_EQ(classes_of_digits(outside), 0u) << outside;
    }
    for (int digits = 1; digits <= kMaxPositionDigits; ++digits) {
        const std::uint64_t first = first_position(digits);
        // The runs meet without a gap: 1 + 9 = 10 starts the two-digit classes and 10 + 18 = 28
        // the three-digit ones.
        EXPECT_EQ(first + classes_of_digits(digits), first_position(digits + 1)) << digits;
        // A 1 followed by zeros has the outer sum 1 and zeros elsewhere, the lowest value of every
        // counter digit, so it belongs to the first class of its digit count.
        std::string lowest(static_cast<std::size_t>(digits), '0');
        lowest[0] = '1';
        EXPECT_EQ(first, position_of(lowest));
        EXPECT_EQ(digits_of_position(first), digits);
        // For one digit this asks for position 0, which belongs to no number and has digit count
        // 0.
        EXPECT_EQ(digits_of_position(first - 1), digits - 1);
        EXPECT_EQ(digits_of_position(first_position(digits + 1) - 1), digits);
    }
    EXPECT_EQ(digits_of_position(0), 0);
    EXPECT_EQ(digits_of_position(first_position(kMaxReachedDigits)), kMaxReachedDigits);
    EXPECT_EQ(digits_of_position(UINT64_MAX), kMaxReachedDigits);
}

TEST(ClassGeometry, ClassSizesCountEveryNumberOfTheirDigitCount) {
    // 196, 295, ..., 790: the sum 7 of the outer pair, the middle 9.
    EXPECT_EQ(numbers_in_class(position_of("196")), 7u);
    EXPECT_EQ(numbers_in_class(position_of("1")), 1u);
    EXPECT_EQ(numbers_in_class(0), 0u);
    // A class of this digit count still has a position, but its size is given as 0.
    EXPECT_EQ(numbers_in_class(first_position(kMaxReachedDigits)), 0u);
    // The classes of a digit count stand for every number of it: 9 x 10^(L-1).
    for (int digits = 1; digits <= 7; ++digits) {
        std::vector<std::uint64_t> positions(static_cast<std::size_t>(classes_of_digits(digits)));
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = first_position(digits) + i;
        // Falling order on purpose: the sum must not depend on the order of the positions, unlike
        // walk_members, which refuses a set that does not increase.
        std::reverse(positions.begin(), positions.end());
        // For two digits the classes of the sums 1..18 together hold 9 x 10 = 90 numbers, 10 to
        // 99.
        Count128 expected(9);
        for (int i = 1; i < digits; ++i) expected = expected.times(10);
        EXPECT_EQ(numbers_in_classes(positions.data(), positions.size()), expected) << digits;
    }
    // The largest class of 29 digits: every pair sums to 9, ten ways each but the
    // leading pair's nine, 9 x 10^13; past 2^64 summed with itself.
    std::string nines_sum(29, '9');
    // Zeros in places 0..14 against nines in 15..28 make 13 inner pairs of sum 9 and a middle
    // digit 0. The outer pair then becomes 1 and 8, since a leading digit cannot be 0.
    nines_sum.replace(0, 15, std::string(15, '0'));
    nines_sum[0] = '1';
    nines_sum[28] = '8';
    const std::uint64_t largest = position_of(nines_sum);
    EXPECT_EQ(numbers_in_class(largest), 90000000000000u);
    // The same position 300,000 times: repeats are counted each time, and 300,000 x 9 x 10^13 =
    // 2.7 x 10^19 is above 2^64, about 1.8 x 10^19.
    const std::vector<std::uint64_t> many(300000, largest);
    EXPECT_EQ(numbers_in_classes(many.data(), many.size()).decimal(), "27000000000000000000");
}

// Compares both walks with the brute force table on random sets and ranges. The generator has a
// fixed seed, so a failing round comes back on the next run.
TEST(MemberWalks, VisitTheMembersOfClassesWithinTheRange) {
    std::mt19937_64 random(30);
    for (int round = 0; round < 300; ++round) {
        // Classes of 1..6 digits, some of each of a few digit counts.
        std::set<std::uint64_t> chosen;
        // Six digits is the ceiling because members_of knows no longer classes.
        const int lowest = 1 + static_cast<int>(random() % 6);
        const int highest = std::min(6, lowest + static_cast<int>(random() % 3));
        for (int digits = lowest; digits <= highest; ++digits) {
            const std::uint64_t count = classes_of_digits(digits);
            const std::uint64_t take = 1 + random() % std::min<std::uint64_t>(count, 40);
            // Draws may repeat. The set drops the repeats and sorts the rest, which gives the
            // strictly increasing positions that walk_members demands.
            for (std::uint64_t i = 0; i < take; ++i) chosen.insert(first_position(digits) + random() % count);
        }
        const std::vector<std::uint64_t> positions(chosen.begin(), chosen.end());
        // Bounds of any digit count on either side, or none, leading zeros at times.
        const auto bound = [&](std::int64_t* value) -> std::string {
            // One bound in four is left out, marked by -1 here and turned into a null pointer in
            // the range below.
            if (random() % 4 == 0) {
                *value = -1;
                return {};
            }
            *value = static_cast<std::int64_t>(random() % (std::uint64_t{1} << (4 * (1 + random() % 5))));
            // Leading zeros change the text but not the value, so the expected members stay the
            // same.
            std::string text = random() % 5 == 0 ? "00" : "";
            return text.append(std::to_string(*value));
        };
        std::int64_t from = -1;
        std::int64_t to = -1;
        // The range keeps only pointers into these two strings, so they must live, unchanged,
        // until both walks of the round are over.
        const std::string from_text = bound(&from);
        const std::string to_text = bound(&to);
        const MemberRange range{from < 0 ? nullptr : from_text.c_str(),
                                to < 0 ? nullptr : to_text.c_str()};

        std::vector<std::uint32_t> expected;
        for (const std::uint64_t position : positions) {
            for (const std::uint32_t n : members_of(position)) {
                if (within(n, from, to)) expected.push_back(n);
            }
        }
        // Members were gathered class by class, while walk_members gives one rising order over all
        // classes: for 89 and 196 together that is 89, 98, 196, 295 and so on.
        std::sort(expected.begin(), expected.end());
        Visited visited;
        ASSERT_EQ(walk_members(positions.data(), positions.size(), range, &Visited::visit, &visited),
                  WalkEnd::finished);
        ASSERT_EQ(visited.members, as_text(expected)) << from_text << " " << to_text;

        const std::uint64_t one = positions[static_cast<std::size_t>(random() % positions.size())];
        std::vector<std::uint32_t> of_one;
        // No sort is needed for a single class, as its members come from the table already in
        // rising order.
        for (const std::uint32_t n : members_of(one)) {
            if (within(n, from, to)) of_one.push_back(n);
        }
        Visited visited_one;
        ASSERT_EQ(walk_class_members(one, range, &Visited::visit, &visited_one), WalkEnd::finished);
        ASSERT_EQ(visited_one.members, as_text(of_one)) << one << " " << from_text << " " << to_text;
    }
}

TEST(MemberWalks, BoundsAtAMemberIncludeIt) {
    // The class of 196 holds 196, 295, 394, 493, 592, 691, 790.
    const std::uint64_t position = position_of("196");
    // The rows cover bounds on a member and between two members, a leading zero, a range turned
    // round, and bounds with more or fewer digits than the class. An empty result still counts as
    // a finished walk, not as a refusal.
    const struct {
        const char* from;
        const char* to;
        std::vector<std::string> members;
    } cases[] = {
        {"295", "592", {"295", "394", "493", "592"}},
        {"296", "591", {"394", "493"}},
        {"0295", nullptr, {"295", "394", "493", "592", "691", "790"}},
        {nullptr, "196", {"196"}},
        {"790", "790", {"790"}},
        {"500", "400", {}},
        {"1000", nullptr, {}},
        {nullptr, "99", {}},
        {"7", "1000", {"196", "295", "394", "493", "592", "691", "790"}},
    };
    for (const auto& c : cases) {
        Visited visited;
        EXPECT_EQ(walk_class_members(position, {c.from, c.to}, &Visited::visit, &visited),
                  WalkEnd::finished);
        EXPECT_EQ(visited.members, c.members) << (c.from ? c.from : "-") << " " << (c.to ? c.to : "-");
    }
}

TEST(MemberWalks, AVisitorStopsTheWalkAndMisuseVisitsNothing) {
    const std::vector<std::uint64_t> positions = {position_of("89"), position_of("196"),
                                                  position_of("1997")};
    Visited stopped;
    // The class of 89 holds 89 and 98, so the fifth visit falls on 394, inside the second class.
    stopped.stop_after = 5;
    EXPECT_EQ(walk_members(positions.data(), positions.size(), {}, &Visited::visit, &stopped),
              WalkEnd::stopped);
    EXPECT_EQ(stopped.members, (std::vector<std::string>{"89", "98", "196", "295", "394"}));

    // The first class past the digit counts that the walks accept; it has a position all the same.
    const std::uint64_t beyond = first_position(kMaxPositionDigits + 1);
    const std::vector<std::vector<std::uint64_t>> refused_sets = {
        {position_of("196"), position_of("89")},   // not increasing
        {position_of("89"), position_of("196"), position_of("196")},  // a repeat after a walk
        {0, position_of("196")},                   // no class
        {position_of("196"), beyond},              // past the walk's reach
    };
    for (const auto& set : refused_sets) {
        Visited visited;
        EXPECT_EQ(walk_members(set.data(), set.size(), {}, &Visited::visit, &visited), WalkEnd::refused);
        // Refusal has to come before the first visit: in the sets that begin with a valid class,
        // no member of that class may have been seen.
        EXPECT_TRUE(visited.members.empty());
    }
    for (const MemberRange range : {MemberRange{"", nullptr}, MemberRange{nullptr, "1e9"},
                                    MemberRange{"-5", nullptr}, MemberRange{nullptr, "12 "}}) {
        Visited visited;
        EXPECT_EQ(walk_members(positions.data(), positions.size(), range, &Visited::visit, &visited),
                  WalkEnd::refused);
        EXPECT_EQ(walk_class_members(positions[0], range, &Visited::visit, &visited), WalkEnd::refused);
        EXPECT_EQ(walk_smallest_members(3, range, &Visited::visit, &visited), WalkEnd::refused);
        EXPECT_TRUE(visited.members.empty());
    }
    // One collector serves all the calls below, so a visit by any of them shows in the checks that
    // it is empty.
    Visited visited;
    EXPECT_EQ(walk_class_members(0, {}, &Visited::visit, &visited), WalkEnd::refused);
    EXPECT_EQ(walk_class_members(beyond, {}, &Visited::visit, &visited), WalkEnd::refused);
    EXPECT_EQ(walk_smallest_members(0, {}, &Visited::visit, &visited), WalkEnd::refused);
    EXPECT_EQ(walk_smallest_members(kMaxPositionDigits + 1, {}, &Visited::visit, &visited),
              WalkEnd::refused);
    EXPECT_TRUE(visited.members.empty());
    // An empty set is valid, even with a null pointer, and finishes at once.
    EXPECT_EQ(walk_members(nullptr, 0, {}, &Visited::visit, &visited), WalkEnd::finished);
    EXPECT_TRUE(visited.members.empty());
}

TEST(MemberWalks, TheClassesOfTheLongestDigitCountMergeIntoOneOrder) {
    // Two classes of 29 digits, all but the outer pair 0: the members of the outer sum
    // s are k x 10^28 + (s - k), k = 1..9 (s - k a digit).
    const auto number = [](int leading, int last) {
        std::string digits(29, '0');
        digits[0] = static_cast<char>('0' + leading);
        digits[28] = static_cast<char>('0' + last);
        return digits;
    };
    // The outer sums are 9 and 10 with all else equal, so the two classes are neighbours in the
    // enumeration.
    const std::vector<std::uint64_t> positions = {position_of(number(1, 8)), position_of(number(1, 9))};
    ASSERT_LT(positions[0], positions[1]);
    // The lower bound is a member of the sum 10 and the upper one of the sum 9. Between them the
    // classes take turns: 2..8, 3..6, 3..7, 4..5, 4..6, 5..4, while 2..7 falls below and 5..5
    // above.
    const std::string from = number(2, 8);
    const std::string to = number(5, 4);
    Visited visited;
    EXPECT_EQ(walk_members(positions.data(), positions.size(), {from.c_str(), to.c_str()},
                           &Visited::visit, &visited),
              WalkEnd::finished);
    EXPECT_EQ(visited.members, (std::vector<std::string>{number(2, 8), number(3, 6), number(3, 7),
                                                         number(4, 5), number(4, 6), number(5, 4)}));
}

TEST(SmallestMembers, OneForEveryClassOfSevenDigitsInPositionOrder) {
    // Brute force: the first number met of each class, counting up through 7 digits.
    std::set<std::string> seen;
    std::set<std::string> smallest;
    for (std::uint32_t n = 1000000; n < 10000000; ++n) {
        const std::string digits = std::to_string(n);
        // insert tells whether the key is new. As n rises, the first number met of a class is its
        // smallest member.
        if (seen.insert(class_key(digits)).second) smallest.insert(digits);
    }
    // 18 x 19 x 19 x 10: the outer sum, two inner sums and the middle digit.
    ASSERT_EQ(smallest.size(), 64980u);
    Visited visited;
    ASSERT_EQ(walk_smallest_members(7, {}, &Visited::visit, &visited), WalkEnd::finished);
    ASSERT_EQ(visited.members.size(), 64980u);
    EXPECT_EQ(std::set<std::string>(visited.members.begin(), visited.members.end()), smallest);
    // The set comparison above ignores order, so this loop checks it. Position order is not
    // numeric order: the outer sum runs fastest, so 9000009 (sum 18) is followed by 1000010.
    for (std::size_t i = 0; i < visited.members.size(); ++i) {
        ASSERT_EQ(position_of(visited.members[i]), first_position(7) + i) << visited.members[i];
    }

    // Bounds keep those between them, in the same order.
    const struct {
        // Some rows reach into other digit counts or lie wholly outside 7 digits. 1234567 is no
        // smallest member, since its class begins at 1004887, so the row that holds only this
        // number expects nothing.
        const char* from;
        const char* to;
    } ranges[] = {{"2000000", "2999999"}, {"1000000", "1000000"}, {"0001234567", "1234567"},
                  {"5", "1500000"},       {"9999999", "12345678"}, {"3", "999999"},
                  {"10000000", "20000000"}};
    for (const auto& range : ranges) {
        // stoull reads decimal and passes over leading zeros, so 0001234567 becomes 1234567.
        const std::uint64_t from = std::stoull(range.from);
        const std::uint64_t to = std::stoull(range.to);
        std::vector<std::string> expected;
        // Filters the unbounded walk without sorting, which also fixes the order that the bounded
        // walk must keep.
        for (const std::string& member : visited.members) {
            const std::uint64_t value = std::stoull(member);
            if (value >= from && value <= to) expected.push_back(member);
        }
        Visited bounded;
        EXPECT_EQ(walk_smallest_members(7, {range.from, range.to}, &Visited::visit, &bounded),
                  WalkEnd::finished);
        EXPECT_EQ(bounded.members, expected) << range.from << " " << range.to;
    }
    Visited stopped;
    stopped.stop_after = 3;
    EXPECT_EQ(walk_smallest_members(7, {}, &Visited::visit, &stopped), WalkEnd::stopped);
    EXPECT_EQ(stopped.members, (std::vector<std::string>(visited.members.begin(), visited.members.begin() + 3)));
}

TEST(SmallestMembers, EveryDigitCountAgreesWithThePairSums) {
    // The first and last classes of each digit count, by the rule of the pair sums.
    for (int digits = 1; digits <= kMaxPositionDigits; ++digits) {
        Visited visited;
        // Digit counts 1 to 3 have at most 180 classes and run to their end; from 4 digits on,
        // with 342 or more, the walk is stopped after 200. Both ends are expected, so the result
        // of the walk is not checked.
        visited.stop_after = 200;
        walk_smallest_members(digits, {}, &Visited::visit, &visited);
        for (std::size_t i = 0; i < visited.members.size(); ++i) {
            const std::string& member = visited.members[i];
            ASSERT_EQ(member.size(), static_cast<std::size_t>(digits));
            // A member that is the smallest of its own class comes back unchanged from the helper;
            // the next check ties it to its place in the enumeration.
            EXPECT_EQ(test_support::smallest_member_by_pair_sums(member), member);
            EXPECT_EQ(test_support::enumeration_position(member), first_position(digits) + i);
        }
    }
}

TEST(StatusText, EveryStatusHasADistinctText) {
    // The switch of status_text names every status (the compiler warns otherwise); the
    // statuses are the values up to the first that gets the text of none.
    const std::string unknown = status_text(static_cast<Status>(-1));
    std::set<std::string> texts;
    // Declared outside the loop because the value at which it ends is checked afterwards.
    int count = 0;
    for (; count < 256; ++count) {
        const std::string text = status_text(static_cast<Status>(count));
        if (text == unknown) break;
        EXPECT_FALSE(text.empty()) << count;
        // insert reports false for a text already present, so two statuses sharing a text fail
        // here.
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
    EXPECT_EQ(count, static_cast<int>(Status::output_exists) + 1);
    EXPECT_STREQ(status_text(Status::ok), "ok");
    EXPECT_STREQ(status_text(Status::digest_mismatch), "digest mismatch");
}

TEST(Version, TheStringBeginsWithTheNumbers) {
    const std::string numbers =
        std::to_string(ZENTROK_VERSION_MAJOR) + "." + std::to_string(ZENTROK_VERSION_MINOR);
    // Only the front of the string is compared, so more may follow the two numbers.
    EXPECT_EQ(std::string(ZENTROK_VERSION_STRING).substr(0, numbers.size()), numbers);
    EXPECT_EQ(ZENTROK_VERSION_NUMBER, 3767000);
}
