// The search record through the program: given to c as words, refused when the words or
// the list do not fit it, kept or replaced by c of a packed file, dropped by s, printed
// by l, and followed by q and e.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "tests/test_support.h"

using namespace zentrok;

namespace {

const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";

Number29 n29(std::uint64_t value) { return Number29{0, value}; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string run(const std::string& args) {
    int status = -1;
    const std::string console = test_support::run_zentrok(args, &status);
    EXPECT_EQ(status, 0) << args;
    return console;
}

// What a packed file holds: its positions, and its record when it has one.
struct Held {
    Status end = Status::read_failed;
    std::vector<std::uint64_t> positions;
    bool has_record = false;
    SearchRecord record;
};

Held held_by(const std::string& path) {
    Held held;
    test_support::File file(std::fopen(path.c_str(), "rb"));
    if (!file) return held;
    PackedReader reader(file.get());
    if (reader.check() != Status::ok) return held;
    std::uint64_t piece[1024];
    for (std::size_t n; (n = reader.next(piece, 1024)) > 0;) {
        held.positions.insert(held.positions.end(), piece, piece + n);
    }
    held.end = reader.end_status();
    held.has_record = reader.record() != nullptr;
    if (held.has_record) held.record = *reader.record();
    return held;
}

// 196 and 295 share a class (smallest member 196); 887's class starts at 689; 1997's at
// 1997. Line 2 is empty (skipped), line 3 holds more than its number.
const std::string kList = "196\n\n295 found\n0887\n1997\n";

class RecordModes : public testing::Test {
  protected:
    void SetUp() override { test_support::write_file(list_, kList); }
    std::string path(const std::string& name) const { return dir_.file(name); }

    test_support::TempDir dir_;
    const std::string list_ = dir_.file("list.txt");
};

}  // namespace

// Words that make no record are refused by name before any file is opened: the missing
// list is never looked for, and no output appears. Each of c's two drivers tells them.
TEST_F(RecordModes, WordsThatMakeNoRecordAreRefusedByName) {
    const std::string packed = path("p.ztk");
    run("c " + quoted(list_) + " " + quoted(packed));
    const std::string missing = path("missing.txt");
    const std::string out = path("out.ztk");
    const struct {
        std::string words;
        std::string told;
    } cases[] = {
        {"1-9x", "\"1-9x\" is no range of a search record: give LO-HI for numbers, LO~HI for "
                 "classes or cap=STEPS, in decimal digits."},
        {"1-5 -9", "\"-9\" is no range of a search record: give LO-HI for numbers, LO~HI for "
                   "classes or cap=STEPS, in decimal digits."},
        {"cap=", "\"cap=\" is no range of a search record: give LO-HI for numbers, LO~HI for "
                 "classes or cap=STEPS, in decimal digits."},
        {"9-5", "\"9-5\" runs from its higher bound to its lower one: give the lower bound "
                "first."},
        {"1-123456789012345678901234567890",
         "\"1-123456789012345678901234567890\" has a bound of more than 29 digits, the most "
         "a search record holds."},
        {"1-5 cap=18446744073709551616",
         "\"cap=18446744073709551616\" lies above the largest cap, 18446744073709551615 "
         "steps."},
        {"0-5", "\"0-5\" has a bound of zero: a search record holds numbers from 1 on."},
        {"1-5 cap=0", "\"cap=0\" gives no steps: a cap is 1 step at least (leave it out for "
                      "none)."},
        {"1-10 20-30 5-25", "\"5-25\" shares numbers with \"1-10\": give each number once."},
        {"1~100 200~300 100~100", "\"100~100\" shares classes with \"1~100\": give each class "
                                  "once."},
        {"cap=5 1-9 cap=6", "\"cap=6\" is a second cap, after \"cap=5\": give one."},
        {"cap=200", "\"cap=200\" gives a cap and no range: a search record of no range covers "
                    "no number. Give the ranges searched too."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(run("c " + quoted(missing) + " " + quoted(out) + " " + c.words),
                  kBanner + "compressing \"" + missing + "\" to \"" + out + "\"...\n\n" + c.told +
                      " Nothing was written.\n\n\n");
        EXPECT_EQ(run("c " + quoted(packed) + " " + quoted(out) + " " + c.words),
                  kBanner + "converting \"" + packed + "\" to \"" + out +
                      "\" in the compact form...\n\n" + c.told + " Nothing was written.\n\n\n");
        EXPECT_FALSE(test_support::file_exists(out));
    }
}

// A number of the list outside the record is refused with its line, as listed, before the
// output is made: a new output never appears, and an existing one keeps its bytes.
TEST_F(RecordModes, ANumberOutsideTheRecordIsToldWithItsLine) {
    const std::string out = path("out.ztk");
    const struct {
        std::string words;
        std::uint64_t line;
        std::string number;
    } cases[] = {
        {"1-1000", 5, "1997"},
        {"1-800", 4, "0887"},
        {"200-2000", 1, "196"},
        {"1-195 197-2000", 1, "196"},
        // 295 lies in the class of 196, whose smallest member the range of classes holds;
        // that of 887 starts at 689.
        {"100~200 1997-1997", 4, "0887"},
        {"196-196 689~689 1997~1997", 3, "295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(run("c " + quoted(list_) + " " + quoted(out) + " " + c.words),
                  kBanner + "compressing \"" + list_ + "\" to \"" + out + "\"...\n\nCannot pack \"" +
                      list_ + "\": the number on line " + std::to_string(c.line) + " (" + c.number +
                      ") lies outside the search record given. Give ranges that cover it, or "
                      "remove that line, and pack again.\n\n\n");
        EXPECT_FALSE(test_support::file_exists(out));
    }
    // A number past the record's 29 digits, its text cut at 40 digits.
    const std::string long_list = path("long.txt");
    test_support::write_file(long_list, "196\n" + std::string(45, '7') + "\n");
    const std::string told = run("c " + quoted(long_list) + " " + quoted(out) + " 1-999");
    EXPECT_TRUE(test_support::contains(told, "the number on line 2 (" + std::string(40, '7') +
                                                 "...) lies outside"))
        << told;
    // Among plain lines, read in batches, the numbers of a digit count that the record
    // covers in part are looked at one by one: the line told is still the one listed.
    std::string plain_lines;
    for (int i = 0; i < 1000; ++i) plain_lines += std::to_string(100 + i % 900) + "\n";
    const std::string batches = path("batches.txt");
    test_support::write_file(batches, plain_lines + "1200\n" + plain_lines + "1600\n" + plain_lines);
    EXPECT_TRUE(test_support::contains(
        run("c " + quoted(batches) + " " + quoted(out) + " 100-999 1000-1500"),
        "the number on line 2002 (1600) lies outside"));
    EXPECT_FALSE(test_support::file_exists(out));
    const std::string plain = path("batches.ztk");
    run("c " + quoted(batches) + " " + quoted(plain));
    EXPECT_TRUE(test_support::contains(run("c " + quoted(batches) + " " + quoted(out) + " 100-1600"),
                                       "\nWrote 182 Lychrels to"));
    EXPECT_EQ(held_by(out).positions, held_by(plain).positions);
    std::remove(out.c_str());
    // An existing packed file at the output is left as it was.
    run("c " + quoted(list_) + " " + quoted(out));
    const std::string before = test_support::read_file(out);
    run("c " + quoted(list_) + " " + quoted(out) + " 1-1000");
    EXPECT_TRUE(test_support::read_file(out) == before);
}

// c of a list writes the record it is given, merged and in order, with the classes that c
// without one writes; c of a packed file keeps the input's record, or takes the one given.
TEST_F(RecordModes, CWritesKeepsAndReplacesTheRecord) {
    const std::string plain = path("plain.ztk");
    const std::string with = path("with.ztk");
    run("c " + quoted(list_) + " " + quoted(plain));
    const std::string told =
        run("c " + quoted(list_) + " " + quoted(with) + " 1500-2999 100-999 3000-3000 689~689 cap=300");
    EXPECT_TRUE(test_support::contains(told, "\nWrote 3 Lychrels to \"" + with + "\"\n")) << told;
    SearchRecord expected;
    expected.add(RangeKind::numbers, {n29(100), n29(999)});
    expected.add(RangeKind::numbers, {n29(1500), n29(3000)});
    expected.add(RangeKind::classes, {n29(689), n29(689)});
    expected.set_cap(300);
    const Held plain_held = held_by(plain);
    const Held with_held = held_by(with);
    ASSERT_EQ(plain_held.end, Status::ok);
    ASSERT_EQ(with_held.end, Status::ok);
    EXPECT_FALSE(plain_held.has_record);
    ASSERT_TRUE(with_held.has_record);
    EXPECT_TRUE(with_held.record == expected);
    EXPECT_EQ(with_held.positions, plain_held.positions);

    // Kept: the same file but for its info text's name.
    const std::string kept = path("kept.ztk");
    run("c " + quoted(with) + " " + quoted(kept));
    EXPECT_TRUE(test_support::read_file(kept).substr(512) == test_support::read_file(with).substr(512));
    // Replaced, on a file with a record and on one without.
    SearchRecord wide;
    wide.add(RangeKind::numbers, {n29(1), n29(9999)});
    for (const std::string& input : {with, plain}) {
        SCOPED_TRACE(input);
        const std::string out = path("wide.ztk");
        std::remove(out.c_str());
        EXPECT_TRUE(test_support::contains(run("c " + quoted(input) + " " + quoted(out) + " 1-9999"),
                                           "\nWrote 3 Lychrels to \"" + out + "\"\n"));
        const Held replaced = held_by(out);
        ASSERT_TRUE(replaced.has_record);
        EXPECT_TRUE(replaced.record == wide);
        EXPECT_EQ(replaced.positions, plain_held.positions);
    }
}

// A stored class with no member within the record given is refused with its smallest
// member, and the output never appears; a class with one member within it will do.
TEST_F(RecordModes, CRefusesANewRecordThatLeavesAStoredClassOutside) {
    const std::string packed = path("p.ztk");
    run("c " + quoted(list_) + " " + quoted(packed) + " 1-9999");
    const std::string out = path("out.ztk");
    const struct {
        std::string words;
        std::string smallest;  // the class told, empty when none is
    } cases[] = {
        {"1-1000", "1997"},
        // Members of the class of 1997: 1997, 2996, ..., 8990; of 196: 196, 295, ..., 790;
        // of 689: 689, 788, 887, 986.
        {"1-1996 1998-2995 2997-3994", "1997"},
        {"1-195 800-9999", "196"},
        {"1~1000", "1997"},
        {"196-196 986-986 8990-8990", ""},
        {"196~196 689~689 1997~1997", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::remove(out.c_str());
        const std::string told = run("c " + quoted(packed) + " " + quoted(out) + " " + c.words);
        if (c.smallest.empty()) {
            EXPECT_TRUE(test_support::contains(told, "\nWrote 3 Lychrels to")) << told;
            EXPECT_TRUE(test_support::file_exists(out));
        } else {
            EXPECT_EQ(told, kBanner + "converting \"" + packed + "\" to \"" + out +
                                "\" in the compact form...\n\nMD5 checksum okay\n\nCannot convert \"" +
                                packed + "\" with the search record given: its class of " +
                                c.smallest + " (the smallest member) has no member within it. "
                                             "Nothing was written.\n\n\n");
            EXPECT_FALSE(test_support::file_exists(out));
        }
    }
}

// s writes the standard form as ever, which holds no record, and says it dropped one.
TEST_F(RecordModes, STellsTheRecordDropped) {
    const std::string plain = path("plain.ztk");
    const std::string with = path("with.ztk");
    run("c " + quoted(list_) + " " + quoted(plain));
    run("c " + quoted(list_) + " " + quoted(with) + " 1-9999");
    const std::string from_plain = path("from_plain.ztk");
    const std::string from_with = path("from_with.ztk");
    const auto console = [](const std::string& in, const std::string& out) {
        return kBanner + "converting \"" + in + "\" to \"" + out +
               "\" in the standard form...\n\nMD5 checksum okay\n\n\nWrote 3 Lychrels to \"" + out +
               "\"\n";
    };
    EXPECT_EQ(run("s " + quoted(plain) + " " + quoted(from_plain)),
              console(plain, from_plain) + "\n\n");
    EXPECT_EQ(run("s " + quoted(with) + " " + quoted(from_with)),
              console(with, from_with) + "The search record of \"" + with +
                  "\" was dropped: the standard form has no room for one.\n\n\n");
    EXPECT_TRUE(test_support::read_file(from_with).substr(512) ==
                test_support::read_file(from_plain).substr(512));
    EXPECT_FALSE(held_by(from_with).has_record);
}

namespace {

// The compact file of `positions` with `record`, written by the library's writer.
void write_with_record(const std::string& path, const std::vector<std::uint64_t>& positions,
                       const SearchRecord& record) {
    test_support::File file(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(file);
    FileSink sink(file.get());
    PackedWriter writer(&sink, "list.ztk", PackedForm::compact);
    ASSERT_TRUE(writer.set_record(&record));
    ASSERT_EQ(writer.start(), Status::ok);
    ASSERT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
    ASSERT_EQ(writer.finish(), Status::ok);
}

// The lines of l's console from "Search record:" up to the empty line before "Checked".
std::string record_part(const std::string& console) {
    const std::size_t from = console.find("\nSearch record:\n");
    const std::size_t to = console.find("\n\nChecked ");
    if (from == std::string::npos || to == std::string::npos || to < from) return "";
    return console.substr(from + 1, to - from);
}

}  // namespace

// l prints the record under the table: its ranges of numbers, then of classes, merged and
// in increasing order as the record holds them, and the cap; a file without one prints
// no such part.
TEST_F(RecordModes, LPrintsTheRecordUnderTheTable) {
    const std::string with = path("with.ztk");
    run("c " + quoted(list_) + " " + quoted(with) +
        " 1500-2999 100-999 3000-3000 1997~1997 689~700 12345678901234567890123456789-99999999999999999999999999999 cap=500");
    const std::string console = run("l " + quoted(with));
    EXPECT_TRUE(test_support::contains(console, "Highest class: 1997\n\nSearch record:\n")) << console;
    EXPECT_EQ(record_part(console),
              "Search record:\n"
              "  numbers  100-999\n"
              "  numbers  1500-3000\n"
              "  numbers  12345678901234567890123456789-99999999999999999999999999999\n"
              "  classes  689~700\n"
              "  classes  1997~1997\n"
              "  cap      500 steps\n");

    const struct {
        SearchRecord record;
        std::string part;
    } cases[] = {
        {[] {
             SearchRecord r;
             r.add(RangeKind::classes, {n29(1), n29(5000)});
             return r;
         }(),
         "Search record:\n  classes  1~5000\n  no cap recorded\n"},
        {[] {
             SearchRecord r;
             r.set_cap(1);
             return r;
         }(),
         "Search record:\n  no range: it covers no number\n  cap      1 step\n"},
    };
    for (const auto& c : cases) {
        const std::string file = path("made.ztk");
        write_with_record(file, {}, c.record);
        EXPECT_EQ(record_part(run("l " + quoted(file))), c.part);
    }
    const std::string plain = path("plain.ztk");
    run("c " + quoted(list_) + " " + quoted(plain));
    EXPECT_FALSE(test_support::contains(run("l " + quoted(plain)), "Search record"));
}

// q answers "not searched" for a number outside the record, whether its class is stored
// or not; inside, stored and not stored as ever; words that are no number as ever.
TEST_F(RecordModes, QTellsNumbersOutsideTheRecordNotSearched) {
    const std::string file = path("r.ztk");
    // Classes stored: 196 (196, 295, ..., 790), 689 (689, 788, 887, 986), 1997.
    run("c " + quoted(list_) + " " + quoted(file) + " 100-300 689~689 1997-2996");
    const std::string told =
        run("q " + quoted(file) + " 196 00295 394 110 689 986 1997 2996 8990 3000 89 0 x7 " +
            std::string(30, '9'));
    EXPECT_TRUE(test_support::contains(
        told, "MD5 checksum okay\n\n"
              "196: stored\n"
              "00295: stored\n"
              "394: not searched\n"
              "110: not stored\n"
              "689: stored\n"
              "986: stored\n"
              "1997: stored\n"
              "2996: stored\n"
              "8990: not searched\n"
              "3000: not searched\n"
              "89: not searched\n"
              "0: no class (no non-zero digit)\n"
              "x7: not a number\n" +
              std::string(30, '9') + ": not searched\n\n"
              "Found 6 / 14 numbers in \"" + file + "\"\n"))
        << told;
}

namespace {

// A record as words, and what it covers worked out by hand: a number within a range of
// numbers, or whose class's smallest member (each pair's upper digit as small as its sum
// allows) lies within a range of classes.
struct HandRecord {
    std::string words;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> numbers;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> classes;

    bool covers(std::uint64_t number) const {
        const auto within = [](const auto& ranges, std::uint64_t n) {
            for (const auto& [low, high] : ranges) {
                if (low <= n && n <= high) return true;
            }
            return false;
        };
        return within(numbers, number) ||
               within(classes, std::stoull(test_support::smallest_member_by_pair_sums(
                                   std::to_string(number))));
    }
};

}  // namespace

// e of a file with a record gives back the list of the search: every member of its
// stored classes within the record, and no other, in increasing order, up to its bound;
// its count before writing counts those only. The search is played by hand over the
// numbers of up to 5 digits: the members, within the record, of every fifth class.
TEST_F(RecordModes, EWritesTheMembersWithinTheRecord) {
    const HandRecord records[] = {
        {"150-2500 9000-12345 40000-40999 300~5000 70000~71000",
         {{150, 2500}, {9000, 12345}, {40000, 40999}},
         {{300, 5000}, {70000, 71000}}},
        {"1-99999", {{1, 99999}}, {}},
        {"5000-5999 1-999", {{1, 999}, {5000, 5999}}, {}},
        {"1000~9999 20000~29999", {}, {{1000, 9999}, {20000, 29999}}},
        {"10-10 99999-99999 1~1", {{10, 10}, {99999, 99999}}, {{1, 1}}},
    };
    const std::string bounds[] = {"", "30000", "0041000", "9"};
    for (const HandRecord& record : records) {
        SCOPED_TRACE(record.words);
        std::vector<std::uint64_t> searched;
        for (std::uint64_t n = 1; n <= 99999; ++n) {
            if (test_support::enumeration_position(std::to_string(n)) % 5 == 0 && record.covers(n)) {
                searched.push_back(n);
            }
        }
        std::string list;
        for (std::uint64_t n : searched) list += std::to_string(n) + "\n";
        const std::string list_path = path("search.txt");
        const std::string packed = path("search.ztk");
        test_support::write_file(list_path, list);
        std::remove(packed.c_str());
        ASSERT_TRUE(test_support::contains(
            run("c " + quoted(list_path) + " " + quoted(packed) + " " + record.words), "\nWrote "));
        for (const std::string& bound : bounds) {
            SCOPED_TRACE(bound);
            std::string expected;
            std::uint64_t lines = 0;
            for (std::uint64_t n : searched) {
                if (bound.empty() || n <= std::stoull(bound)) {
                    expected += std::to_string(n) + test_support::kTextLineEnd;
                    ++lines;
                }
            }
            const std::string members = path("members.txt");
            std::remove(members.c_str());
            const std::string told =
                run("e " + quoted(packed) + " " + quoted(members) + (bound.empty() ? "" : " " + bound));
            EXPECT_TRUE(test_support::contains(
                told, "MD5 checksum okay\n\nWriting " + std::to_string(lines) +
                          " numbers...\n\nWrote " + std::to_string(lines) + " numbers to"))
                << told;
            EXPECT_TRUE(test_support::read_file(members) == expected);
        }
    }
}
