// Modes l, q and e through the built program, on packed files of the Lychrel candidate
// classes (tests/golden/classes-D.ztk: `generate_lists classes D`, packed) and on damaged
// files, against counts, memberships and lists found independently.
#include <zentrok/classes.h>
#include <zentrok/packed_file.h>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "cli/platform.h"
#include "examples/reverse_and_add.h"
#include "format/chunk_digest.h"
#include "tests/test_support.h"

namespace {

using test_support::codes_of;
using test_support::file_exists;
using test_support::packed_file;
using test_support::read_file;
using test_support::run_zentrok;
using test_support::TempDir;
using test_support::write_file;

// Expected consoles are compared whole from this banner on, so blank lines count as much as words.
const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";
// Reported once the stored digest matches. The damaged-file test also uses it, to show that the
// faults in the codes are found after a matching digest.
const std::string kOkay = "MD5 checksum okay\n\n";
// The search's step limit of the lists the fixtures were packed from.
constexpr unsigned kSearchSteps = 200;

// ZENTROK_SOURCE_DIR must be a string literal, because it is joined to the folder name at compile
// time.
std::string golden(const std::string& name) {
    return std::string(ZENTROK_SOURCE_DIR "/tests/golden/") + name;
}

// The status starts at -1, so a run that never sets it fails. Refused arguments and damaged files
// go through here too: they are told on the console, and the exit status is still 0.
std::string run(const std::string& args) {
    int status = -1;
    const std::string console = run_zentrok(args, &status);
    EXPECT_EQ(status, 0) << args;
    return console;
}

// The hexadecimal MD5 of a list read as text ("\n" line ends on every platform).
std::string md5_of_text(const std::string& path) {
    std::string bytes = test_support::read_text_file(path);
    // The length is taken before the buffer grows, so the 128 added zeros are not part of the
    // message. MD5's own padding needs at most 72 bytes (one 0x80, up to 63 zeros, 8 of length),
    // which fits in that room.
    const auto length = static_cast<std::int32_t>(bytes.size());
    bytes.resize(bytes.size() + 128);
    std::uint8_t digest[16];
    zentrok::md5_buffer(reinterpret_cast<std::uint8_t*>(bytes.data()), length, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // High half first and in lower case, as md5sum prints it: the byte 0x2A becomes "2a".
    for (const std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}

TEST(ListMode, TablesTheClassesAndTheirNumbersPerDigitCount) {
    // The last row and the total exceed 2^32 (4294967296), as does the highest class, so a 32-bit
    // counter anywhere would show here. The rows also tie in with the members test: 13 + 236 +
    // 5842 + 109874 = 115965 numbers below 10^6, and 1897107 more make 2013072 below 10^7.
    const std::string file = golden("classes-10.ztk");
    // 3..7 digits as published by the searchers; 8..10 counted from the unpacked list,
    // each smallest member's pair sums giving its class size by their digit pairs.
    const std::string expected =
        kBanner + "checking \"" + file + "\"...\n\n" + kOkay +
        "Digits       Classes                          Numbers\n"
        "     3             3                               13\n"
        "     4            12                              236\n"
        "     5           248                             5842\n"
        "     6           939                           109874\n"
        "     7         14405                          1897107\n"
        "     8         38639                         26792988\n"
        "     9        499014                        355034175\n"
        "    10       1163706                       4348929853\n"
        " Total       1716966                       4732770088\n"
        "Lowest class:  879\n"
        "Highest class: 9999999999\n"
        "\nChecked 1716966 Lychrels in \"" + file + "\"\n\n\n";
    EXPECT_EQ(run("l '" + file + "'"), expected);
}

// Writes the packed file of `positions` (strictly increasing) to `path`.
void write_positions(const std::string& path, const std::vector<std::uint64_t>& positions) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    zentrok::FileSink sink(out);
    zentrok::PackedWriter writer(&sink, path.c_str());
    ASSERT_EQ(writer.start(), zentrok::Status::ok);
    ASSERT_EQ(writer.put(positions.data(), positions.size()), zentrok::Status::ok);
    ASSERT_EQ(writer.finish(), zentrok::Status::ok);
    ASSERT_EQ(std::fclose(out), 0);
}

// A row of the table of l.
std::string table_row(const char* digits, std::uint64_t classes, const char* numbers) {
    char row[128];
    std::snprintf(row, sizeof row, "%6s  %12llu  %31s\n", digits, static_cast<unsigned long long>(classes),
                  numbers);
    return row;
}

// The classes of 29 digits that stand for more than 2^64 numbers (see test_support).
TEST(ListMode, CountsTheNumbersOfTwentyNineDigitsPastTwoToTheSixtyFour) {
    const std::vector<std::uint64_t> positions = test_support::classes_past_two_to_the_sixty_four();
    TempDir dir;
    const std::string file = dir.file("wide.ztk");
    write_positions(file, positions);
    const std::string console = run("l '" + file + "'");
    EXPECT_NE(console.find(table_row("29", 2125764, "79418646660510646272") +
                           table_row("Total", 2125764, "79418646660510646272")),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("\nChecked 2125764 Lychrels in"), std::string::npos) << console;
}

// The 18 classes at the start of 29 digits, every digit 0 but the outer two, which sum
// to 1..18: 90 members, listed by l and written by e.
TEST(MembersMode, WritesTheMembersOfClassesOfTwentyNineDigits) {
    std::vector<std::uint64_t> positions;
    std::vector<std::string> members;
    for (int sum = 1; sum <= 18; ++sum) {
        positions.push_back(zentrok::first_position(29) + static_cast<std::uint64_t>(sum - 1));
        for (int lead = std::max(1, sum - 9); lead <= std::min(9, sum); ++lead) {
            members.push_back(std::to_string(lead) + std::string(27, '0') + std::to_string(sum - lead));
        }
    }
    std::sort(members.begin(), members.end());
    std::string expected;
    for (const std::string& member : members) expected += member + "\n";
    TempDir dir;
    const std::string file = dir.file("first.ztk");
    const std::string out = dir.file("members.txt");
    write_positions(file, positions);
    EXPECT_NE(run("l '" + file + "'").find(table_row("29", 18, "90")), std::string::npos);
    EXPECT_NE(run("e '" + file + "' '" + out + "'").find("Wrote 90 numbers to"), std::string::npos);
    EXPECT_EQ(test_support::read_text_file(out), expected);
}

TEST(QueryMode, AnswersAsTheReverseAndAddSearchDoes) {
    const std::string file = golden("classes-8.ztk");
    // A fixed seed and plain remainders, with no library distribution, draw the same numbers with
    // every standard library.
    std::mt19937_64 random(20);
    std::vector<std::string> words;
    std::vector<std::string> answers;
    for (int i = 0; i < 300; ++i) {
        // Digit counts 1..8 alike, so that the short numbers are drawn too.
        std::uint64_t top = 10;
        // Zero to seven further factors of ten make top 10 to 10^8. With two of them top is 1000
        // and n lies in 1..999. Zero is never drawn, as it has an answer of its own among the
        // edges.
        for (int digits = static_cast<int>(random() % 8); digits > 0; --digits) top *= 10;
        const std::uint64_t n = 1 + random() % (top - 1);
        words.push_back(std::to_string(n));
        // The search must use the limit the file was made with, or numbers that settle only after
        // more steps would get another answer.
        answers.push_back(lychrel::is_candidate(n, kSearchSteps) ? "stored" : "not stored");
    }
    // Leading zeros do not change the number, but the word is echoed as typed. 691 has the digit
    // pair sums of 196 (6 + 1 and the middle 9), hence its class. The 40-digit words exceed 64
    // bits and must not be cut down to some stored number.
    const struct {
        const char* word;
        const char* answer;
    } edges[] = {
        {"196", "stored"},
        {"0000196", "stored"},
        {"691", "stored"},
        {"195", "not stored"},
        {"89", "not stored"},
        {"10677", "not stored"},  // a palindrome after 53 steps
        {"100000079", "not stored"},  // 9 digits: beyond the file's classes
        {"1000000000000000000000000000000000000196", "not stored"},  // 40 digits
        {"9999999999999999999999999999999999999999", "not stored"},
        {"0", "no class (no non-zero digit)"},
        {"0000", "no class (no non-zero digit)"},
        {"abc", "not a number"},
        {"19a6", "not a number"},
        {"-196", "not a number"},
        {"+196", "not a number"},
        {"", "not a number"},
    };
    for (const auto& edge : edges) {
        words.push_back(edge.word);
        answers.push_back(edge.answer);
    }
    std::string args = "q '" + file + "'";
    std::string lines;
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The quotes keep the empty word an argument of its own; its answer line is then just ":
        // not a number".
        args += " '" + words[i] + "'";
        lines += words[i] + ": " + answers[i] + "\n";
        if (answers[i] == "stored") ++stored;
    }
    // Answers come in the order of the arguments, and the total counts every word, malformed ones
    // included.
    EXPECT_EQ(run(args), kBanner + "querying \"" + file + "\"...\n\n" + kOkay + lines +
                             "\nFound " + std::to_string(stored) + " / " +
                             std::to_string(words.size()) + " numbers in \"" + file +
                             "\"\n\n\n");
}

// The last classes of 30 digits, up to the one at 2^64 - 1, answered as unpacking reads
// them; the class before them and a 31-digit number, whose position does not fit, are not
// stored.
TEST(QueryMode, AnswersTheClassesUpToTheLastPosition) {
    TempDir dir;
    const std::string file = dir.file("top.ztk");
    const std::string out = dir.file("top.txt");
    // 196, then 2^64 - 2 and 2^64 - 1.
    std::string codes(1, '\xC3');
    codes += test_support::nine_byte_code(UINT64_MAX - 198);
    codes += '\0';
    write_file(file, packed_file(codes, 3));
    EXPECT_NE(run("d '" + file + "' '" + out + "'").find("Wrote 3 / 3 Lychrels"), std::string::npos);
    std::vector<std::string> unpacked;
    const std::string lines = test_support::read_text_file(out);
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        unpacked.push_back(line.substr(line.find_first_not_of(' ')));
        at = end + 1;
    }
    ASSERT_EQ(unpacked.size(), 3u);
    EXPECT_EQ(unpacked[2], test_support::smallest_of(test_support::seed_at(UINT64_MAX)));
    const std::string before = test_support::smallest_of(test_support::seed_at(UINT64_MAX - 2));
    const std::string beyond = "1000000000000000000000000000000";
    EXPECT_EQ(run("q '" + file + "' " + unpacked[0] + " " + unpacked[1] + " " + unpacked[2] + " " +
                  before + " " + beyond),
              kBanner + "querying \"" + file + "\"...\n\n" + kOkay + unpacked[0] + ": stored\n" +
                  unpacked[1] + ": stored\n" + unpacked[2] + ": stored\n" + before +
                  ": not stored\n" + beyond + ": not stored\n\nFound 3 / 5 numbers in \"" + file +
                  "\"\n\n\n");
}

TEST(MembersMode, GivesBackTheCandidateListsOfTheSearch) {
    TempDir dir;
    // All cases write to this one path, so each run must replace the list before it. The last list
    // is much shorter than the second, and leftover bytes would change its digest.
    const std::string out = dir.file("members.txt");
    // md5sum of `generate_lists members LIMIT`: every candidate below LIMIT.
    const struct {
        const char* file;
        // Empty means that the argument is left out. Passed as an empty argument it would be
        // refused, as a later test checks.
        const char* largest;
        const char* numbers;
        const char* md5;
    } cases[] = {
        {"classes-7.ztk", "", "2013072", "22a3c85d609ffdf67bcb4304f3b6c4e9"},  // below 10^7
        {"classes-7.ztk", "1000000000000", "2013072", "22a3c85d609ffdf67bcb4304f3b6c4e9"},
        {"classes-8.ztk", "1000000", "115965", "858d93241f0d66ff07a370b16ac85aaa"},  // 10^6 + 1
    };
    for (const auto& c : cases) {
        const std::string file = golden(c.file);
        std::string args = "e '" + file + "' '" + out + "'";
        if (*c.largest != '\0') args += std::string(" ") + c.largest;
        EXPECT_EQ(run(args), kBanner + "writing the members of \"" + file + "\" to \"" + out +
                                 "\"...\n\n" + kOkay + "Writing " + c.numbers +
                                 " numbers...\n\nWrote " + c.numbers + " numbers to \"" + out +
                                 "\"\n\n\n");
        // The digest is taken over the text as read, so it holds on every platform; the check
        // after it looks at the raw bytes.
        EXPECT_EQ(md5_of_text(out), c.md5) << c.file;
        // The platform's text line ends, like the unpacked list's.
        EXPECT_EQ(read_file(out).substr(0, 3 + std::string(test_support::kTextLineEnd).size()),
                  "196" + std::string(test_support::kTextLineEnd));
    }
}

TEST(MembersMode, StopsAtTheLargestNumberGiven) {
    TempDir dir;
    const std::string out = dir.file("members.txt");
    const std::string file = golden("classes-8.ztk");
    // The candidates up to each bound, read off the search itself.
    std::vector<std::uint64_t> candidates;
    // This limit must be no lower than the highest bound tried below, or the expected list would
    // end too early.
    for (std::uint64_t n = 1; n <= 123456; ++n) {
        if (lychrel::is_candidate(n, kSearchSteps)) candidates.push_back(n);
    }
    // The bound is inclusive: 195 gives an empty list, 196 gives one number. With "0", too, the
    // output file must exist and be empty. std::stoull reads base 10 by default, so "0196" is 196
    // and not octal.
    for (const char* largest : {"195", "196", "0196", "887", "10911", "0", "000", "123456"}) {
        const std::uint64_t bound = std::stoull(largest);
        std::string expected;
        std::uint64_t count = 0;
        for (const std::uint64_t n : candidates) {
            // Candidates were gathered in ascending order, so the first one past the bound ends
            // the list.
            if (n > bound) break;
            expected += std::to_string(n) + "\n";
            ++count;
        }
        const std::string numbers = std::to_string(count);
        EXPECT_EQ(run("e '" + file + "' '" + out + "' '" + largest + "'"),
                  kBanner + "writing the members of \"" + file + "\" to \"" + out +
                      "\"...\n\n" + kOkay + "Writing " + numbers + " numbers...\n\nWrote " +
                      numbers + " numbers to \"" + out + "\"\n\n\n")
            << largest;
        EXPECT_EQ(test_support::read_text_file(out), expected) << largest;
    }
}

TEST(MembersMode, RefusesABadLargestAndWritesNothing) {
    TempDir dir;
    const std::string out = dir.file("members.txt");
    const std::string file = golden("classes-7.ztk");
    // A lenient parser such as strtoull would take most of these: "12a" as 12, "1e6" as 1, " 196"
    // as 196, and "-5" wrapped to a huge number.
    for (const char* largest : {"", "12a", "-5", "1e6", " 196"}) {
        EXPECT_EQ(run("e '" + file + "' '" + out + "' '" + largest + "'"),
                  kBanner + "writing the members of \"" + file + "\" to \"" + out + "\"...\n\n\"" +
                      largest +
                      "\" is no largest number to write: give it in decimal digits, or leave it "
                      "out. Nothing was written.\n\n\n")
            << largest;
        // The refusal comes before any digest report and before the output file is created.
        EXPECT_FALSE(file_exists(out)) << largest;
    }
}

// 196 and 10000, declared as 2.
const std::string kTwoCodes = "\xC3\xF2\x01\x61";

TEST(MembersMode, AnOutputOfDigitsAloneIsRefusedWithTheWayToWriteIt) {
    // Run in a folder of its own: an output that is not refused lands there.
    TempDir dir;
    const std::string file = dir.file("two.ztk");
    write_file(file, packed_file(kTwoCodes, 2));
    struct InFolder {
        explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(previous); }
        std::filesystem::path previous = std::filesystem::current_path();
    } in_folder(dir.path());
    const struct {
        std::string args;       // behind the packed file
        const char* written;    // the file written, or null
    } cases[] = {
        {"10001000", nullptr},
        {"0", nullptr},
        {"./10001000", "10001000"},
        {"10001000 2000", "10001000"},
        {"196.txt", "196.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string console = run("e two.ztk " + c.args);
        if (c.written == nullptr) {
            EXPECT_EQ(console, kBanner + "writing the members of \"two.ztk\" to \"" + c.args +
                                   "\"...\n\n\"" + c.args +
                                   "\" looks like a largest number, and no list to write is "
                                   "named: give the list before it, or write \"./" +
                                   c.args + "\" for a list of that name. Nothing was "
                                   "written.\n\n\n");
        } else {
            EXPECT_NE(console.find("Wrote "), std::string::npos) << console;
            EXPECT_TRUE(file_exists(c.written));
            std::filesystem::remove(c.written);
        }
        // The packed file alone.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// The system's calls, but the file system of a regular output has `room` bytes free.
class RoomOf : public zentrok::FileCalls {
public:
    explicit RoomOf(std::uint64_t room) : room_(room) {}
    bool room_of(std::FILE* file, std::uint64_t* room) override {
        if (!FileCalls::room_of(file, room)) return false;
        *room = room_;
        return true;
    }

private:
    std::uint64_t room_;
};

TEST(MembersMode, AListThatTheRoomFreeCannotHoldIsRefusedBeforeAnyByteIsWritten) {
    // The bytes of the list written with room to spare are the bound: a byte less of room
    // is refused, as much is written.
    TempDir dir;
    const std::string file = golden("classes-8.ztk");
    const std::string out = dir.file("members.txt");
    const auto members_with_room = [&](std::uint64_t room) {
        RoomOf calls(room);
        zentrok::use_file_calls(&calls);
        test_support::StdoutCapture capture;
        zentrok::write_members_list(file.c_str(), out.c_str(), "1000000");
        zentrok::use_file_calls(nullptr);
        return capture.take();
    };
    ASSERT_NE(members_with_room(UINT64_MAX).find("Wrote 115965 numbers"), std::string::npos);
    const std::uint64_t size = read_file(out).size();
    std::filesystem::remove(out);
    const std::string refused = members_with_room(size - 1);
    EXPECT_EQ(refused, "writing the members of \"" + file + "\" to \"" + out + "\"...\n\n" +
                           kOkay + "Writing 115965 numbers...\n\nCannot write \"" + out +
                           "\": the list takes " + std::to_string(size) +
                           " bytes, and its file system has " + std::to_string(size - 1) +
                           " bytes free. Nothing was written.\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_NE(members_with_room(size).find("Wrote 115965 numbers"), std::string::npos);
    EXPECT_EQ(read_file(out).size(), size);
}

#ifndef _WIN32
TEST(MembersMode, AListLargerThanTheDiskIsRefusedAtOnce) {
    // One class of 29 digits, every pair summing to 9: 9 ways for the outer pair, 10 for
    // each of the 13 inner ones, the middle digit 0. 9 x 10^13 lines of 30 bytes. The
    // file size limit stops a run that would write regardless.
    TempDir dir;
    write_file(dir.file("list.txt"), std::string(14, '9') + std::string(15, '0') + "\n");
    run("a '" + dir.file("list.txt") + "' '" + dir.file("big.ztk") + "'");
    const std::string out = dir.file("members.txt");
    const std::string console = test_support::run_shell(
        "ulimit -f 1024; " + test_support::zentrok_command("e '" + dir.file("big.ztk") + "' '" +
                                                          out + "'"));
    const std::string refusal = "Writing 90000000000000 numbers...\n\nCannot write \"" + out +
                                "\": the list takes 2700000000000000 bytes, and its file system "
                                "has ";
    const std::size_t told = console.find(refusal);
    ASSERT_NE(told, std::string::npos) << console;
    const std::size_t figure = told + refusal.size();
    const std::size_t digits = console.find_first_not_of("0123456789", figure);
    EXPECT_GT(digits, figure) << console;
    EXPECT_EQ(console.substr(digits), " bytes free. Nothing was written.\n\n\n");
    EXPECT_FALSE(file_exists(out));
}
#endif

TEST(DamagedFiles, AreToldByEveryModeAndNothingIsWritten) {
    TempDir dir;
    std::string flipped = packed_file(kTwoCodes, 2);
    flipped[flipped.size() - 1] = static_cast<char>(flipped.back() ^ 0x01);
    const std::string mismatch_report = "MD5 checksum mismatch...\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string report;  // after the digest report
    } cases[] = {
        {"digest", flipped, ""},
        {"lead", packed_file("\xC3\xF5\xF2\x01\x61", 2), "Unknown count in file.\n"},
        {"count", packed_file(kTwoCodes, 3), "Lychrel count mismatch (2 != 3)\n"},
        {"cut", packed_file(kTwoCodes + "\xF2\x01", 3), "Lychrel count mismatch (2 != 3)\n"},
        {"short", std::string(100, 'x'), ""},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(std::string(c.name) + ".ztk");
        const std::string out = dir.file("members.txt");
        write_file(file, c.bytes);
        const std::string l = run("l '" + file + "'");
        const std::string q = run("q '" + file + "' 196 197");
        const std::string e = run("e '" + file + "' '" + out + "'");
        for (const std::string* console : {&l, &q, &e}) {
            EXPECT_EQ(console->find("Checked "), std::string::npos) << c.name << *console;
            EXPECT_EQ(console->find(": stored"), std::string::npos) << c.name << *console;
            EXPECT_EQ(console->find("Wrote "), std::string::npos) << c.name << *console;
            if (!c.report.empty()) {
                EXPECT_NE(console->find(kOkay + c.report), std::string::npos)
                    << c.name << *console;
            }
        }
        if (std::string(c.name) == "digest") {
            EXPECT_NE(l.find(mismatch_report), std::string::npos) << l;
            EXPECT_NE(q.find(mismatch_report), std::string::npos) << q;
        }
        if (std::string(c.name) == "short") {
            EXPECT_NE(l.find("is too short to be a packed list (100 bytes)."), std::string::npos)
                << l;
        }
        EXPECT_FALSE(file_exists(out)) << c.name;
    }
}

#if defined(__linux__)
// A packed file read through a stream that fails once it is read the second time, from
// its rewind to the start on: its reads, its seeks, or the memory the second reading
// needs (the address space capped near what the process holds then, all of it taken).
enum class Fault { read, seek, memory };
struct SecondRead {
    std::string bytes;
    Fault fault;
    std::size_t at = 0;
    bool read_once = false;
    bool again = false;
};

// The memory the cap leaves, held in a chain of its pieces.
void* taken_memory = nullptr;

std::FILE* second_read_stream(SecondRead* source) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* file = static_cast<SecondRead*>(cookie);
        if (file->again && file->fault == Fault::read) {
            errno = EIO;
            return -1;
        }
        const std::size_t got = std::min(size, file->bytes.size() - std::min(file->at, file->bytes.size()));
        std::memcpy(buffer, file->bytes.data() + file->at, got);
        file->at += got;
        file->read_once = true;
        return static_cast<ssize_t>(got);
    };
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* file = static_cast<SecondRead*>(cookie);
        if (file->again && file->fault == Fault::seek) {
            errno = EIO;
            return -1;
        }
        const off64_t base = whence == SEEK_SET ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(file->at)
                                                  : static_cast<off64_t>(file->bytes.size());
        file->at = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(file->at);
        if (file->at == 0 && file->read_once && !file->again) {
            file->again = true;
            if (file->fault == Fault::memory) {
                long pages = 0;
                std::FILE* statm = std::fopen("/proc/self/statm", "r");
                if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::abort();
                std::fclose(statm);
                const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
                const rlimit limit{room, room};
                if (setrlimit(RLIMIT_AS, &limit) != 0) std::abort();
                // The memory freed since, which the program would take again, is taken
                // first: no piece of 64 KiB is left.
                for (void* piece = std::malloc(1 << 16); piece != nullptr; piece = std::malloc(1 << 16)) {
                    *static_cast<void**>(piece) = taken_memory;
                    taken_memory = piece;
                }

            }
        }
        return 0;
    };
    std::FILE* stream = fopencookie(source, "rb", io);
    // Unbuffered, so that every seek and read of the program reaches the stream.
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// The system's calls, but the input is opened on `file`.
class OpenedOn : public zentrok::FileCalls {
public:
    explicit OpenedOn(SecondRead* file) : file_(file) {}
    std::FILE* open_for_reading(const char*, const char*) override { return second_read_stream(file_); }

private:
    SecondRead* file_;
};

// Mode e reads its file a second time to write the members: a failure of that reading is
// told as what it is, never as a change of the file, and nothing is written. Each run is
// a child process of its own, as one of them caps its address space.
TEST(MembersMode, TellsAFailureOfTheSecondReadingAsWhatItIs) {
    TempDir dir;
    const std::string file = dir.file("two.ztk");
    const std::string out = dir.file("members.txt");
    write_file(file, packed_file(kTwoCodes, 2));
    const struct {
        Fault fault;
        std::string told;
    } cases[] = {
        {Fault::read, "Cannot read \"" + file + "\".\n"},
        {Fault::seek, "Cannot read \"" + file + "\".\n"},
#if !defined(__SANITIZE_ADDRESS__)  // which reserves far more address space than the cap
        {Fault::memory, "Not enough memory to write the members of \"" + file + "\".\n"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        int status = -1;
        const std::string console = test_support::console_of_child(
            [&] {
                SecondRead input{read_file(file), c.fault};
                OpenedOn calls(&input);
                zentrok::use_file_calls(&calls);
                zentrok::write_members_list(file.c_str(), out.c_str(), nullptr);
            },
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(console.find(" numbers...\n\n" + c.told), std::string::npos) << console;
        EXPECT_EQ(console.find("changed"), std::string::npos) << console;
        EXPECT_FALSE(file_exists(out));
    }
}

// A packed file whose bytes are others once the program rewinds it for its second pass.
struct RewrittenFile {
    std::string first;
    std::string second;
    std::size_t at = 0;
    bool read_once = false;
    bool rewritten = false;
};

std::FILE* rewritten_stream(RewrittenFile* source) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* file = static_cast<RewrittenFile*>(cookie);
        const std::string& bytes = file->rewritten ? file->second : file->first;
        const std::size_t got = std::min(size, bytes.size() - std::min(file->at, bytes.size()));
        std::memcpy(buffer, bytes.data() + file->at, got);
        file->at += got;
        file->read_once = true;
        return static_cast<ssize_t>(got);
    };
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* file = static_cast<RewrittenFile*>(cookie);
        const std::string& bytes = file->rewritten ? file->second : file->first;
        const off64_t base = whence == SEEK_SET ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(file->at)
                                                  : static_cast<off64_t>(bytes.size());
        file->at = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(file->at);
        if (file->at == 0 && file->read_once) file->rewritten = true;
        return 0;
    };
    std::FILE* stream = fopencookie(source, "rb", io);
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

class OpenedRewritten : public zentrok::FileCalls {
public:
    explicit OpenedRewritten(RewrittenFile* file) : file_(file) {}
    std::FILE* open_for_reading(const char*, const char*) override { return rewritten_stream(file_); }

private:
    RewrittenFile* file_;
};

// Mode e counts the members in one pass and writes them in a second: a file rewritten
// between the two is found before a line is written, whether its digest is right for
// its new codes or not. The classes of 1 and 2 become those of 1 and 3: as many members,
// other ones.
TEST(MembersMode, AFileRewrittenBetweenThePassesWritesNothing) {
    TempDir dir;
    const std::string file = dir.file("two.ztk");
    const std::string out = dir.file("members.txt");
    const std::string packed = packed_file(std::string("\x00\x00", 2), 2);
    std::string damaged = packed;
    damaged.back() = '\x01';
    const struct {
        const char* what;
        std::string second;
    } cases[] = {
        {"with its digest", packed_file(std::string("\x00\x01", 2), 2)},
        {"without its digest", damaged},
    };
    write_file(file, packed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RewrittenFile input{packed, c.second};
        OpenedRewritten calls(&input);
        zentrok::use_file_calls(&calls);
        test_support::StdoutCapture capture;
        zentrok::write_members_list(file.c_str(), out.c_str(), nullptr);
        zentrok::use_file_calls(nullptr);
        const std::string console = capture.take();
        EXPECT_TRUE(input.rewritten);
        EXPECT_NE(console.find(" numbers...\n\n\"" + file + "\" changed while it was being read; nothing "
                               "was written.\n"),
                  std::string::npos)
            << console;
        EXPECT_FALSE(file_exists(out));
    }
}

// Mode e to the standard output: a change that the end of the second reading finds comes
// after the lines went out, and is told so. The file's codes are longer than the program
// holds in memory, so it reads them from the file as it writes; the change is made while
// the program waits for a pipe that takes its first lines, its reading far from the
// file's end.
TEST(MembersMode, AChangeFoundOnceTheLinesWentOutIsToldSo) {
    TempDir dir;
    const std::string file = dir.file("wide.ztk");
    // Gap codes 0 for every class from position 1 to 100,000 (the last of 7 digits is at
    // 75,447): every number up to 10^6 is a member. Then nine-byte codes, few classes for
    // their bytes, beyond what the program holds.
    std::string codes(100000, '\0');
    const std::string far = test_support::nine_byte_code(std::uint64_t{1} << 32);
    while (codes.size() <= zentrok::kHeldCodeBytes) codes += far;
    write_file(file, packed_file(codes, static_cast<std::int64_t>(100000 + (codes.size() - 100000) / far.size())));
    std::string expected;
    for (int n = 1; n <= 1000000; ++n) expected += std::to_string(n) + "\n";
    std::FILE* lines = popen((test_support::zentrok_command("e '" + file + "' - 1000000") +
                              " 2>'" + dir.file("console") + "'").c_str(),
                             "r");
    ASSERT_NE(lines, nullptr);
    std::string written;
    char buffer[1 << 12];
    ssize_t got = read(fileno(lines), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    written.append(buffer, static_cast<std::size_t>(got));
    {
        // The last code's last byte, 0 made 1: as many codes, the last class another.
        std::FILE* change = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(change, nullptr);
        ASSERT_EQ(std::fseek(change, -1, SEEK_END), 0);
        ASSERT_EQ(std::fputc(1, change), 1);
        ASSERT_EQ(std::fclose(change), 0);
    }
    while ((got = read(fileno(lines), buffer, sizeof buffer)) > 0) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(pclose(lines), 0);
    EXPECT_TRUE(written == expected) << written.size() << " bytes";
    const std::string console = read_file(dir.file("console"));
    EXPECT_NE(console.find("Writing 1000000 numbers...\n\n\"" + file +
                           "\" changed while it was being read; the lines written to \"-\" are "
                           "not to be used.\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("nothing was written"), std::string::npos) << console;
}
#endif

}  // namespace
