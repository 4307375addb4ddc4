// Modes m, i and x of files with search records, through the built executable: the
// output's record and classes against what brute force over every number of up to five
// digits works out, and the console lines of the refusals (different caps, kinds that
// cannot be stated as ranges), of a disagreement (a class removed from a file inside its
// record) and of inputs with and without records.
#include <gtest/gtest.h>
#include <zentrok/classes.h>
#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

#ifndef _WIN32

namespace {

using namespace zentrok;
using test_support::contains;
using test_support::file_exists;
using test_support::TempDir;
using Positions = std::vector<std::uint64_t>;

Number29 n29(std::uint64_t value) { return Number29{0, value}; }

constexpr std::uint64_t kLargest = 99999;

std::uint64_t class_of(std::uint64_t n) {
    const std::string text = std::to_string(n);
    std::uint64_t position = 0;
    position_of_digits(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &position);
    return position;
}

std::string smallest_of(std::uint64_t position) {
    char text[kMaxMemberDigits];
    return std::string(text, smallest_member_text(position, text));
}

// The classes of `truth` that have a member from `low` to `high`, brute force.
Positions found_within(const Positions& truth, std::uint64_t low, std::uint64_t high) {
    Positions found;
    for (std::uint64_t n = low; n <= high; ++n) {
        const std::uint64_t position = class_of(n);
        if (std::binary_search(truth.begin(), truth.end(), position)) found.push_back(position);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

SearchRecord numbers_record(std::uint64_t low, std::uint64_t high, std::uint64_t cap) {
    SearchRecord record;
    record.add(RangeKind::numbers, {n29(low), n29(high)});
    record.set_cap(cap);
    return record;
}

// A compact file of `positions` with `record` (none when null), as the writer makes it.
void write_packed(const std::string& path, const Positions& positions, const SearchRecord* record) {
    const test_support::File file(std::fopen(path.c_str(), "w+b"));
    ASSERT_TRUE(file);
    FileSink sink(file.get());
    PackedWriter writer(&sink, "list.ztk", PackedForm::compact);
    if (record != nullptr) {
        ASSERT_TRUE(writer.set_record(record));
    }
    ASSERT_EQ(writer.start(), Status::ok);
    ASSERT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
    ASSERT_EQ(writer.finish(), Status::ok);
}

struct Packed {
    Positions classes;
    bool recorded = false;
    SearchRecord record;
};

Packed read_packed(const std::string& path) {
    Packed packed;
    const test_support::File file(std::fopen(path.c_str(), "rb"));
    EXPECT_TRUE(file);
    if (!file) return packed;
    PackedReader reader(file.get());
    EXPECT_EQ(reader.check(), Status::ok);
    std::uint64_t positions[4096];
    for (std::size_t n; (n = reader.next(positions, 4096)) != 0;) {
        packed.classes.insert(packed.classes.end(), positions, positions + n);
    }
    EXPECT_EQ(reader.end_status(), Status::ok);
    if (reader.record() != nullptr) {
        packed.recorded = true;
        packed.record = *reader.record();
    }
    return packed;
}

class CombineRecordsCli : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::mt19937_64 random(32);
        std::bernoulli_distribution taken(0.3);
        for (std::uint64_t p = 1; p <= class_of(kLargest); ++p) {
            if (taken(random)) truth_.push_back(p);
        }
    }
    // Runs zentrok in the folder, so that files are named there by their names alone.
    std::string zentrok(const std::string& args) {
        return test_support::run_shell("cd '" + folder_.path().string() + "' && " +
                                       test_support::zentrok_command(args));
    }
    std::string file(const std::string& name) const { return folder_.file(name); }

    static Positions truth_;
    TempDir folder_;
};
Positions CombineRecordsCli::truth_;

// Two searches over overlapping ranges of numbers: m gives the union of the records and
// of the classes, i the classes both found with a member where both searched, x those the
// first found with a member where the second did not search.
TEST_F(CombineRecordsCli, TheResultHoldsTheClassesWithinItsRecord) {
    const SearchRecord a = numbers_record(1, 60000, 200);
    const SearchRecord b = numbers_record(40000, kLargest, 200);
    write_packed(file("a.ztk"), found_within(truth_, 1, 60000), &a);
    write_packed(file("b.ztk"), found_within(truth_, 40000, kLargest), &b);
    Positions unite = found_within(truth_, 1, kLargest);
    const struct {
        const char* mode;
        Positions classes;
        SearchRecord record;
    } cases[] = {
        {"m", unite, numbers_record(1, kLargest, 200)},
        {"i", found_within(truth_, 40000, 60000), numbers_record(40000, 60000, 200)},
        {"x", found_within(truth_, 1, 39999), numbers_record(1, 39999, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::remove(file("out.ztk").c_str());
        const std::string console = zentrok(std::string(c.mode) + " a.ztk b.ztk out.ztk");
        EXPECT_TRUE(contains(console, "\nWrote " + std::to_string(c.classes.size()) +
                                          " Lychrels to \"out.ztk\"\n"))
            << console;
        EXPECT_FALSE(contains(console, "disagree")) << console;
        const Packed out = read_packed(file("out.ztk"));
        EXPECT_EQ(out.classes, c.classes);
        ASSERT_TRUE(out.recorded);
        EXPECT_EQ(out.record, c.record);
    }
}

// A wrong file, one class removed inside its record, merged with a right one over the
// same range: the union is written, and the class is told after the closing line.
TEST_F(CombineRecordsCli, AClassMissingFromAFileIsToldAsADisagreement) {
    const SearchRecord record = numbers_record(1000, 80000, 200);
    const Positions right = found_within(truth_, 1000, 80000);
    Positions wrong = right;
    const std::uint64_t removed = wrong[wrong.size() / 3];
    wrong.erase(std::find(wrong.begin(), wrong.end(), removed));
    write_packed(file("right.ztk"), right, &record);
    write_packed(file("wrong.ztk"), wrong, &record);
    const std::string told = "1 class on which the searches disagree, the first the class of " +
                             smallest_of(removed) +
                             ": \"right.ztk\" stores it, \"wrong.ztk\" searched a member of it "
                             "and does not.\n";
    const std::string console = zentrok("m wrong.ztk right.ztk out.ztk");
    EXPECT_TRUE(contains(console, "merging \"wrong.ztk\", \"right.ztk\" to \"out.ztk\"...\n\n"
                       "\"wrong.ztk\": MD5 checksum okay\n\"right.ztk\": MD5 checksum okay\n\n"
                                  "Wrote " + std::to_string(right.size()) +
                                  " Lychrels to \"out.ztk\"\n" + told + "\n"))
        << console;
    EXPECT_EQ(read_packed(file("out.ztk")).classes, right);
    // x and i tell it as well: the difference of the two holds nothing of it.
    EXPECT_TRUE(contains(zentrok("x right.ztk wrong.ztk x.ztk"), told));
    EXPECT_TRUE(contains(zentrok("i right.ztk wrong.ztk i.ztk"), told));
}

// Refusals before anything is written: different caps (m and i; x takes the first
// input's), and ranges of numbers and of classes that meet where the result cannot be
// stated as ranges.
TEST_F(CombineRecordsCli, RecordsThatCannotBeJoinedAreRefusedBeforeWriting) {
    const SearchRecord capped = numbers_record(1, 5000, 200);
    const SearchRecord other_cap = numbers_record(1, 5000, 500);
    SearchRecord no_cap = numbers_record(1, 5000, 0);
    SearchRecord classes;
    classes.add(RangeKind::classes, {n29(2000), n29(8000)});
    classes.set_cap(200);
    const Positions some = found_within(truth_, 2000, 5000);
    write_packed(file("a.ztk"), some, &capped);
    write_packed(file("b.ztk"), some, &other_cap);
    write_packed(file("c.ztk"), some, &no_cap);
    write_packed(file("d.ztk"), some, &classes);
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"m a.ztk b.ztk out.ztk", "Cannot merge \"a.ztk\" and \"b.ztk\": their searches took "
                                  "different step caps (cap=200 and cap=500).\n"},
        {"i c.ztk a.ztk out.ztk", "Cannot intersect \"c.ztk\" and \"a.ztk\": their searches took "
                                  "different step caps (no cap and cap=200).\n"},
        {"i a.ztk d.ztk out.ztk",
         "Cannot intersect the search records: the range 1-5000 of \"a.ztk\" and the range "
         "2000~8000 of \"d.ztk\" meet where the result cannot be stated as ranges.\n"},
        {"x d.ztk a.ztk out.ztk",
         "Cannot subtract the search records: the range 1-5000 of \"a.ztk\" and the range "
         "2000~8000 of \"d.ztk\" meet where the result cannot be stated as ranges.\n"},
    };
    for (const auto& c : cases) {
        const std::string console = zentrok(c.args);
        EXPECT_TRUE(contains(console, "MD5 checksum okay\n" + c.message)) << console;
        EXPECT_FALSE(contains(console, "Wrote")) << console;
        EXPECT_FALSE(file_exists(file("out.ztk"))) << c.args;
    }
    EXPECT_TRUE(contains(zentrok("x a.ztk b.ztk out.ztk"), "Wrote 0 Lychrels"));
}

// A file with a record and one without: their classes combine as stored, the output has
// no record, and the run says so after its closing line.
TEST_F(CombineRecordsCli, AFileWithoutARecordMakesAnOutputWithoutOne) {
    const SearchRecord record = numbers_record(1, 30000, 200);
    const Positions recorded = found_within(truth_, 1, 30000);
    const Positions plain = found_within(truth_, 20000, kLargest);
    write_packed(file("a.ztk"), recorded, &record);
    write_packed(file("b.ztk"), plain, nullptr);
    const std::string console = zentrok("m a.ztk b.ztk out.ztk");
    Positions unite;
    std::set_union(recorded.begin(), recorded.end(), plain.begin(), plain.end(),
                   std::back_inserter(unite));
    EXPECT_TRUE(contains(console,
                         "\nWrote " + std::to_string(unite.size()) +
                             " Lychrels to \"out.ztk\"\n\"b.ztk\" has no search record (\"a.ztk\" "
                             "has one): \"out.ztk\" has none, and its classes are combined as "
                             "they are stored.\n"))
        << console;
    const Packed out = read_packed(file("out.ztk"));
    EXPECT_FALSE(out.recorded);
    EXPECT_EQ(out.classes, unite);
    // Neither with a record: nothing to tell.
    write_packed(file("c.ztk"), plain, nullptr);
    EXPECT_FALSE(contains(zentrok("m b.ztk c.ztk both.ztk"), "search record"));
}

}  // namespace

#endif
