// The engines that read a packed file's positions without unpacking it: the tally of
// classes and numbers per digit count against each class's size summed apart, the
// membership of a batch of positions against std::set, and the members written against
// every number of up to five digits ranked one by one.
#include <gtest/gtest.h>
#include <zentrok/classes.h>
#include <zentrok/query.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "seed/class_members.h"
#include "seed/seed_record.h"
#include "tests/position_sources.h"
#include "tests/test_support.h"

namespace {

using zentrok::ClassTable;
using zentrok::Count128;
using zentrok::MemberLimit;
using zentrok::Status;
using test_support::VectorSource;
using Positions = std::vector<std::uint64_t>;

// Sorting comes first because std::unique drops only neighbouring repeats: {5, 3, 5} becomes {3,
// 5, 5}, then {3, 5}. Callers rely on the order too, since they take front() and back() as the
// lowest and highest position.
Positions sorted_unique(Positions positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

std::string text_of(const Count128& count) {
    return count.decimal();
}

// The table worked out a class at a time: its digit count from a seed walked to it, its
// size from class_size.
struct Expected {
    // Indexed by the digit count itself, hence one more element than the highest count; row 0 is
    // compared as well.
    std::uint64_t classes[zentrok::kMaxReachedDigits + 1] = {};
    // Filled only up to kMemberMaxDigits. Longer rows stay at zero, so the tally must leave its
    // numbers at zero there while still counting the classes.
    Count128 numbers[zentrok::kMaxReachedDigits + 1];
};
Expected table_of(const Positions& positions) {
    Expected expected;
    for (const std::uint64_t position : positions) {
        zentrok::SeedRecord seed;
        zentrok::set_zero_seed(&seed);
        // A position is the number of steps from the zero seed, so walking that far gives the
        // class without using the tally's own way of finding digit counts.
        zentrok::advance_seed(&seed, position);
        const int length = seed.bytes[zentrok::kSeedCountByte];
        ++expected.classes[length];
        if (length <= zentrok::kMemberMaxDigits) expected.numbers[length].add(zentrok::class_size(&seed));
    }
    return expected;
}

// `positions` must be sorted and free of repeats, because the ends of the vector serve as the
// expected lowest and highest. `piece` goes only to the source; the expected table does not depend
// on it.
void expect_table(const Positions& positions, std::size_t piece) {
    VectorSource source(positions, piece);
    ClassTable table;
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // tables are still checked.
    ASSERT_EQ(zentrok::tally_classes(&source, &table), Status::ok);
    const Expected expected = table_of(positions);
    for (int digits = 0; digits <= zentrok::kMaxReachedDigits; ++digits) {
        SCOPED_TRACE(testing::Message() << digits << " digits");
        EXPECT_EQ(table.rows[digits].classes, expected.classes[digits]);
        EXPECT_EQ(table.rows[digits].numbers.high, expected.numbers[digits].high);
        EXPECT_EQ(table.rows[digits].numbers.low, expected.numbers[digits].low);
    }
    EXPECT_EQ(table.codes, positions.size());
    // An empty source must give 0 for both ends; the check also avoids calling front() on an empty
    // vector.
    EXPECT_EQ(table.lowest, positions.empty() ? 0 : positions.front());
    EXPECT_EQ(table.highest, positions.empty() ? 0 : positions.back());
}

// The generator has a fixed seed and std::mt19937_64 is fully specified, so each run checks the
// same positions.
TEST(ClassTally, SumsTheSizesOfTheClassesPerDigitCount) {
    std::mt19937_64 random(31);
    const std::uint64_t top_29 = zentrok::first_position(30) - 1;
    Positions sparse, dense, mixed;
    // The remainder is at most UINT64_MAX - 2, so the draw runs from 1 to UINT64_MAX - 1. Position
    // 0 never appears, and the top position is added by hand to the mixed set.
    for (int i = 0; i < 20000; ++i) sparse.push_back(1 + random() % (UINT64_MAX - 1));
    // Whole blocks and runs across block and digit-count edges, from the first class on.
    for (std::uint64_t p = 1; p < 40000; ++p) dense.push_back(p);
    for (int digits = 2; digits <= 30; ++digits) {
        const std::uint64_t first = zentrok::first_position(digits);
        for (std::uint64_t p = first - 700; p < first + 700; ++p) {
            // Keeps about two positions in three, so the runs have gaps, unlike the dense set.
            if (random() % 3 != 0) mixed.push_back(p);
        }
    }
    // An unbroken run over the edge between 29 and 30 digits: 3,001 positions up to top_29 and
    // five past it. It overlaps positions already drawn around first_position(30), which is why
    // the sets go through sorted_unique.
    for (std::uint64_t p = top_29 - 3000; p <= top_29 + 5; ++p) mixed.push_back(p);
    mixed.push_back(UINT64_MAX);
    for (const Positions* positions : {&sparse, &dense, &mixed}) {
        const Positions set = sorted_unique(*positions);
        expect_table(set, 4096);
        // The same set again in pieces of 1 to 600: the table has to come out the same however the
        // source is cut.
        expect_table(set, static_cast<std::size_t>(1 + random() % 600));
    }
    expect_table({}, 4096);
    expect_table({UINT64_MAX}, 4096);
}

// The classes of 29 digits that stand for more than 2^64 numbers (see test_support).
TEST(ClassTally, CarriesTheNumbersOfOneDigitCountPastTwoToTheSixtyFour) {
    const Positions positions = test_support::classes_past_two_to_the_sixty_four();
    // Checks the fixture before the tally, so that a change in the helper shows up here and not as
    // a wrong sum further down.
    ASSERT_EQ(positions.size(), 2125764u);
    VectorSource source(positions);
    ClassTable table;
    ASSERT_EQ(zentrok::tally_classes(&source, &table), Status::ok);
    // The product is built in Count128 because it does not fit 64 bits: it lies between 4 and 5
    // times 2^64, so the high word ends at 4. The literal below checks the multiplication itself,
    // apart from the tally.
    const Count128 expected = Count128(18 * 19).times(28 * 28).times(28 * 28).times(28 * 28)
                                  .times(28 * 28).times(28 * 28).times(28 * 28);
    EXPECT_EQ(expected.decimal(), "79418646660510646272");
    EXPECT_EQ(table.rows[29].classes, 2125764u);
    EXPECT_EQ(text_of(table.rows[29].numbers), "79418646660510646272");
}

// The closing status must come back unchanged, and the table must still hold all six positions
// delivered before it. Positions 1 and 9 are the two classes of one digit; 10 already has two
// digits.
TEST(ClassTally, TalliesThePositionsBeforeASourceEndsInDamage) {
    const Positions positions{1, 9, 10, 196, 5000, 5001};
    for (const Status ended : {Status::bad_lead, Status::cut_code, Status::input_changed}) {
        VectorSource source(positions, 2, ended);
        ClassTable table;
        EXPECT_EQ(zentrok::tally_classes(&source, &table), ended);
        EXPECT_EQ(table.codes, positions.size());
        EXPECT_EQ(table.rows[1].classes, 2u);
        EXPECT_EQ(table.highest, 5001u);
    }
}

// `ended` is the status the source closes with, `expected_end` the one match_positions must
// return. They are separate parameters so that a caller states both.
std::vector<bool> match(const Positions& held, const Positions& queries, std::size_t piece,
                        Status ended = Status::ok, Status expected_end = Status::ok) {
    VectorSource source(held, piece, ended);
    // The array starts uninitialised, so match_positions has to write false for a miss as well as
    // true for a hit. The extra element keeps the allocation non-empty when there are no queries;
    // it is not copied into the result.
    std::unique_ptr<bool[]> stored(new bool[queries.size() + 1]);
    std::uint64_t codes = 0;
    EXPECT_EQ(zentrok::match_positions(&source, queries.data(), queries.size(), stored.get(), &codes),
              expected_end);
    // Each held position must be counted even when the queries are answered early or there are
    // none, so the source has to be read to its end.
    EXPECT_EQ(codes, held.size());
    return std::vector<bool>(stored.get(), stored.get() + queries.size());
}

TEST(Membership, AnswersEveryQueryAsAStdSetDoes) {
    std::mt19937_64 random(18);
    for (const std::uint64_t span : {std::uint64_t{100}, std::uint64_t{100000}, UINT64_MAX}) {
        Positions held;
        // Draws from 1 to span. With span UINT64_MAX the remainder is at most UINT64_MAX - 1, so
        // adding 1 cannot wrap to 0.
        for (int i = 0; i < 20000; ++i) held.push_back(1 + random() % span);
        held = sorted_unique(held);
        const std::set<std::uint64_t> set(held.begin(), held.end());
        Positions queries;
        for (int i = 0; i < 1000; ++i) {
            // About half the queries are taken from the held positions and so must hit. The others
            // are drawn from 0 to span - 1, and in the widest span they almost surely miss.
            queries.push_back(random() % 2 == 0 ? held[static_cast<std::size_t>(random() % held.size())] : random() % span);
        }
        // Repeats, no class, past the last, and the ends of the first batches.
        for (const std::uint64_t edge : {held.front(), held.back(), held[4095], held[4096],
                                         held[8191], held.back() + 1, std::uint64_t{0}, held.front()}) {
            queries.push_back(edge);
        }
        // The queries stay unsorted and the answers are compared by index, so they must come back
        // in query order for each piece size.
        for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}, std::size_t{777}}) {
            const std::vector<bool> stored = match(held, queries, piece);
            for (std::size_t i = 0; i < queries.size(); ++i) {
                ASSERT_EQ(stored[i], set.count(queries[i]) == 1) << "query " << queries[i] << ", piece " << piece;
            }
        }
    }
}

TEST(Membership, AnswersTheLastClassOfEachBatchAndTheClassAtTheTop) {
    Positions held;
    for (std::uint64_t p = 1; p <= 10000; ++p) held.push_back(3 * p);
    held.push_back(UINT64_MAX);
    // The held positions are 3, 6, ... 30000 and then the top one. So 3 * 4096 is the 4,096th held
    // position and 3 * 8192 the 8,192nd, each the last of a full piece of 4,096. 30001 and
    // UINT64_MAX - 1 fall between held positions. The top query comes first, so answers cannot
    // simply follow the sorted order.
    const Positions queries{UINT64_MAX, 3 * 4096, 3 * 8192, 3 * 10000, 3 * 10000 + 1, UINT64_MAX - 1};
    EXPECT_EQ(match(held, queries, 4096), (std::vector<bool>{true, true, true, true, false, false}));
    EXPECT_EQ(match({UINT64_MAX}, {UINT64_MAX, 1}, 4096), (std::vector<bool>{true, false}));
    EXPECT_EQ(match({}, {UINT64_MAX, 1}, 4096), (std::vector<bool>{false, false}));
    EXPECT_TRUE(match(held, {}, 4096).empty());
}

TEST(Membership, AnswersThePositionsBeforeASourceEndsInDamage) {
    const Positions held{5, 6, 7, 900};
    // 900 is the last position before the damage and must still be found; 901 must read as a miss
    // although the source ended badly.
    EXPECT_EQ(match(held, {900, 5, 901}, 2, Status::bad_lead, Status::bad_lead),
              (std::vector<bool>{true, true, false}));
}

// Every number of up to five digits whose class is in `classes` and that is at most
// `limit` (none when empty), in increasing order, one a line.
std::string brute_force_members(const std::set<std::uint64_t>& classes, std::uint64_t limit) {
    std::string lines;
    // The bound of 99999 makes this complete only for classes of up to five digits; a longer class
    // adds no line. Counting n upwards gives the numeric order the writer must match, and a limit
    // of 0 gives an empty text.
    for (std::uint64_t n = 1; n <= 99999 && n <= limit; ++n) {
        const std::string digits = std::to_string(n);
        std::uint64_t position = 0;
        zentrok::position_of_digits(reinterpret_cast<const unsigned char*>(digits.data()), digits.size(), &position);
        if (classes.count(position) != 0) lines += digits + "\n";
    }
    return lines;
}

// Gathers the lines in memory. With a `room` it stands in for an output that fills up.
class StringSink final : public zentrok::LineSink {
public:
    explicit StringSink(std::size_t room = SIZE_MAX) : room_(room) {}
    bool write(const char* bytes, std::size_t count) override {
        // A write that does not fit is refused whole, so `text` holds only complete writes.
        if (text.size() + count > room_) return false;
        text.append(bytes, count);
        return true;
    }
    std::string text;

private:
    std::size_t room_;
};

// The two passes keep separate statuses, so a test can tell which of them refused the positions.
struct Written {
    Status counted;
    Status wrote;
    zentrok::MemberCount count;
    Count128 lines;
    std::string text;
};

// Both passes over the same positions, the second whatever the first gave.
Written write_members(const Positions& positions, const char* limit_text, std::size_t piece = 4096,
                      Status ended = Status::ok, std::size_t room = SIZE_MAX) {
    MemberLimit limit;
    // A null text is accepted and means no limit; an empty string is refused.
    EXPECT_TRUE(zentrok::member_limit_of(limit_text, &limit));
    Written written{};
    VectorSource first(positions, piece, ended);
    written.counted = zentrok::count_members(&first, limit, &written.count);
    // Each pass gets a source of its own, since both have to read the positions from the start.
    VectorSource second(positions, piece, ended);
    StringSink sink(room);
    // The first pass's total goes into the second, which reports input_changed when the positions
    // it reads do not bear that total out.
    written.wrote = zentrok::write_member_lines(&second, limit, written.count.numbers, &sink, &written.lines);
    written.text = sink.text;
    return written;
}

// Each member's line ends in a newline, so the newlines count the members.
std::uint64_t line_count(const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MemberLines, WritesTheMembersOfEveryNumberOfUpToFiveDigits) {
    std::mt19937_64 random(196);
    const std::uint64_t past_five = zentrok::first_position(6);
    for (const double chance : {0.02, 0.5}) {
        std::set<std::uint64_t> classes;
        for (std::uint64_t p = 1; p < past_five; ++p) {
            // The expected text is built from the classes actually drawn, so the test does not
            // depend on which ones a library's distribution picks.
            if (std::bernoulli_distribution(chance)(random)) classes.insert(p);
        }
        const Positions positions(classes.begin(), classes.end());
        // Each limit's text is paired with its value for the brute force. "0004321" checks that
        // leading zeros do not make a limit longer, and "123456789" lies above all five-digit
        // numbers, so it acts as no limit.
        const struct {
            const char* text;
            std::uint64_t value;
        } limits[] = {{nullptr, UINT64_MAX}, {"5000", 5000}, {"0004321", 4321}, {"99999", 99999},
                      {"0", 0}, {"9", 9}, {"123456789", UINT64_MAX}};
        for (const auto& limit : limits) {
            SCOPED_TRACE(testing::Message() << "chance " << chance << ", limit " << (limit.text ? limit.text : "none"));
            const Written written = write_members(positions, limit.text, static_cast<std::size_t>(1 + random() % 5000));
            EXPECT_EQ(written.counted, Status::ok);
            EXPECT_EQ(written.wrote, Status::ok);
            // Codes are counted whatever the limit: with "0" no line is written, yet each position
            // still counts.
            EXPECT_EQ(written.count.codes, positions.size());
            const std::string expected = brute_force_members(classes, limit.value);
            EXPECT_EQ(written.text, expected);
            EXPECT_EQ(text_of(written.lines), std::to_string(line_count(expected)));
            EXPECT_EQ(text_of(written.count.numbers), std::to_string(line_count(expected)));
            // The digits are the text without its newlines: "1\n10\n" has 5 characters and 2
            // lines, so 3 digits.
            EXPECT_EQ(text_of(written.count.digits), std::to_string(expected.size() - line_count(expected)));
        }
    }
}

// The 18 classes at the start of 29 digits: every digit 0 but the outer two, which sum
// to 1..18.
TEST(MemberLines, WritesTheMembersOfClassesOfTwentyNineDigits) {
    const std::uint64_t first = zentrok::first_position(29);
    Positions positions;
    std::vector<std::string> members;
    for (int sum = 1; sum <= 18; ++sum) {
        positions.push_back(first + static_cast<std::uint64_t>(sum - 1));
        // Both outer digits must stay within 0 to 9, and the first may not be 0. Sum 1 leaves only
        // lead 1, sum 10 leads 1 to 9, sum 18 only lead 9. Over all sums that makes 90 members,
        // nine first digits times ten last ones.
        for (int lead = std::max(1, sum - 9); lead <= std::min(9, sum); ++lead) {
            members.push_back(std::to_string(lead) + std::string(27, '0') + std::to_string(sum - lead));
        }
    }
    // All members have 29 characters, so string order is numeric order. The sort mixes the
    // classes: sum 2 gives both 1...1 and 2...0, with members of other sums between them, so the
    // writer cannot finish one class before the next.
    std::sort(members.begin(), members.end());
    std::string all;
    for (const std::string& member : members) all += member + "\n";
    Written written = write_members(positions, nullptr);
    EXPECT_EQ(written.counted, Status::ok);
    EXPECT_EQ(written.wrote, Status::ok);
    EXPECT_EQ(written.text, all);
    EXPECT_EQ(text_of(written.count.numbers), std::to_string(members.size()));
    EXPECT_EQ(text_of(written.count.digits), std::to_string(29 * members.size()));

    // The limit is itself a member, of sum 8, which checks that it is included. Below it are 40
    // members with leads 1 to 4, then four with lead 5, so 44 lines.
    const std::string limit = "5" + std::string(27, '0') + "3";
    std::string below;
    for (const std::string& member : members) {
        if (member <= limit) below += member + "\n";
    }
    written = write_members(positions, limit.c_str());
    EXPECT_EQ(written.wrote, Status::ok);
    EXPECT_EQ(written.text, below);
}

TEST(MemberLines, RefusesClassesPastTwentyNineDigitsBelowTheLimit) {
    const Positions positions{196, zentrok::first_position(30), UINT64_MAX};
    EXPECT_EQ(write_members(positions, nullptr).counted, Status::beyond_reach);
    // One followed by 29 zeros is the smallest number of 30 digits. A limit there still lets a
    // 30-digit number in, so the count must refuse.
    std::string ten_to_the_29(30, '0');
    ten_to_the_29[0] = '1';
    EXPECT_EQ(write_members(positions, ten_to_the_29.c_str()).counted, Status::beyond_reach);
    // With 29 nines the longer classes lie wholly above the limit. They are passed over without an
    // error, and only the members of 196 are written.
    const Written below = write_members(positions, std::string(29, '9').c_str());
    EXPECT_EQ(below.counted, Status::ok);
    EXPECT_EQ(below.wrote, Status::ok);
    EXPECT_EQ(below.text, brute_force_members({196}, 99999));
}

TEST(MemberLines, TellsDamageChangesAndARefusingSink) {
    const Positions positions{1, 10, 196, 1000, 3000};
    const std::set<std::uint64_t> classes(positions.begin(), positions.end());
    // A code cut short behind the codes is accepted; the count check is the caller's.
    const Written cut = write_members(positions, nullptr, 2, Status::cut_code);
    EXPECT_EQ(cut.counted, Status::ok);
    EXPECT_EQ(cut.wrote, Status::ok);
    EXPECT_EQ(cut.text, brute_force_members(classes, UINT64_MAX));
    // A bad lead byte after some positions: what they hold is written, then the end told.
    const Written damaged = write_members(positions, nullptr, 2, Status::bad_lead);
    EXPECT_EQ(damaged.counted, Status::bad_lead);
    EXPECT_EQ(damaged.wrote, Status::bad_lead);
    EXPECT_EQ(damaged.text, brute_force_members(classes, UINT64_MAX));
    // The sink takes ten bytes and the five classes need more, so a write is refused and the pass
    // must report it.
    const Written refused = write_members(positions, nullptr, 4096, Status::ok, 10);
    EXPECT_EQ(refused.wrote, Status::write_failed);
    // A second pass over other positions than the first counted.
    MemberLimit none;
    // The sink, limit and source are sound here; only the total taken from the five earlier
    // positions disagrees, and that alone must give input_changed.
    VectorSource changed({1, 10, 196, 1001});
    StringSink sink;
    Count128 lines;
    const Written counted = write_members(positions, nullptr);
    EXPECT_EQ(zentrok::write_member_lines(&changed, none, counted.count.numbers, &sink, &lines),
              Status::input_changed);
    MemberLimit limit;
    // Unlike a null text, these are refused: no digits at all, a letter after digits, and a sign.
    EXPECT_FALSE(zentrok::member_limit_of("", &limit));
    EXPECT_FALSE(zentrok::member_limit_of("12a", &limit));
    EXPECT_FALSE(zentrok::member_limit_of("-5", &limit));
}

}  // namespace
