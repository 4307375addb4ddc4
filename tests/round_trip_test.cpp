/*
 * Runs lists of numbers through packing and unpacking and compares the result with expectations
 * worked out separately from the list text. Each expectation is a map from a class's position to
 * its smallest member, so repeats and fellow members collapse to one entry and iteration follows
 * enumeration order. From that map come the expected text lines and, for numbers of 16 to 29
 * digits, the exact code stream. The longest test also steers how blocks are grouped into windows
 * and checks the progress lines that result.
 */
#include <gtest/gtest.h>

#include <zentrok/classes.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "compress/list_scan.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "tests/test_support.h"

using namespace zentrok;

using test_support::progress_lines;
using test_support::read_file;
using test_support::seed_at;
using test_support::seed_of_digits;
using test_support::smallest_of;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Everything one run leaves behind, read into memory before the temporary directory goes out of
// scope, so tests can inspect it freely.
struct RoundTrip {
    std::string pack_console;
    std::string unpack_console;
    std::string lines;
    std::string file;  // the packed file
};

// Packs the list text and unpacks the file again, in this process.
RoundTrip round_trip(const std::string& list) {
    static std::vector<std::uint8_t> work(kWorkBufferSize);
    TempDir dir;
    const std::string input = dir.file("list.txt");
    const std::string packed = dir.file("list.ztk");
    const std::string output = dir.file("unpacked.txt");
    write_file(input, list);
    RoundTrip trip;
    {
        // This capture ends with its scope, before the one for unpacking starts, so the two
        // console texts stay apart.
        test_support::StdoutCapture console;
        compress_list(input.c_str(), packed.c_str());
        trip.pack_console = console.take();
    }
    test_support::StdoutCapture console;
    expand_list(packed.c_str(), output.c_str());
    trip.unpack_console = console.take();
    trip.lines = read_file(output);
    trip.file = read_file(packed);
    return trip;
}

// The classes of the list by their position in the enumeration, each with its smallest
// member; entries without a non-zero digit have no class.
std::map<std::uint64_t, std::string> classes_of(const std::string& list) {
    // Keyed by position, the map drops duplicates and sorts at once: 196, 295 and 394 share the
    // pair sums 7 and 9 and leave a single entry.
    std::map<std::uint64_t, std::string> classes;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        // The search also finds nothing in an empty line, so blank lines are skipped along with 0
        // and 00.
        if (line.find_first_not_of('0') == std::string::npos) continue;
        const SeedRecord seed = seed_of_digits(line);
        std::uint64_t position = 0;
        seed_position(&seed, &position);
        classes[position] = smallest_of(seed);
    }
    return classes;
}

// Those smallest members in enumeration order, right-aligned in 32 columns.
std::string expected_lines(const std::map<std::uint64_t, std::string>& classes) {
    std::string text;
    for (const auto& [position, smallest] : classes) {
        // Needs a member of at most 32 digits, since the subtraction is unsigned and would wrap.
        // For 196 it gives 29 spaces and the three digits.
        text += std::string(32 - smallest.size(), ' ') + smallest + test_support::kTextLineEnd;
    }
    return text;
}

std::string wrote_line(std::size_t count) {
    return "Wrote " + std::to_string(count) + " / " + std::to_string(count) + " Lychrels";
}

TEST(RoundTrip, SampleListUnpacksToTheSmallestMembersOfItsClasses) {
    // An empty list would match an empty output and prove nothing, hence the check that follows.
    const std::string list = read_file(ZENTROK_SOURCE_DIR "/examples/lychrel-candidates.txt");
    ASSERT_FALSE(list.empty());
    const auto classes = classes_of(list);
    const RoundTrip trip = round_trip(list);
    EXPECT_EQ(trip.lines, expected_lines(classes));
    EXPECT_NE(trip.unpack_console.find(wrote_line(classes.size())), std::string::npos)
        << trip.unpack_console;
}

TEST(RoundTrip, SmallListsUnpackToTheirClassesOnce) {
    const char* lists[] = {
        "",
        "196\n",
        "196\n295\n394\n196\n887\n689\n10000\n0\n00\n10000\n790\n",
        "1\n9\n10\n18\n19\n99\n100\n109\n209\n909\n110\n999\n1000\n4559\n4199\n",
        "999999999999\n100000000000\n123456789012\n1\n",
    };
    // The empty list must still unpack and report 0 / 0. The third list holds three classes, those
    // of 196, 689 and 10000, and its two zero entries add none.
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        const auto classes = classes_of(list);
        const RoundTrip trip = round_trip(list);
        EXPECT_EQ(trip.lines, expected_lines(classes));
        EXPECT_NE(trip.unpack_console.find(wrote_line(classes.size())), std::string::npos)
            << trip.unpack_console;
    }
}

// The classes of numbers of up to 29 digits worked out by the format's rule alone: each
// number's position and smallest member.
std::map<std::uint64_t, std::string> classes_by_rule(const std::string& list) {
    std::map<std::uint64_t, std::string> classes;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        // Takes position and member from the test helpers instead of seed_position, so a numbering
        // error shared by packer and unpacker would still show.
        classes[test_support::enumeration_position(line)] =
            test_support::smallest_member_by_pair_sums(line);
    }
    return classes;
}

// The code stream of those classes by the format's table of gap codes.
std::string codes_by_table(const std::map<std::uint64_t, std::string>& classes) {
    std::string codes;
    // Positions start at 1, so starting from 0 gives gap 0 for a list that begins with the first
    // class. Neighbouring classes also have gap 0.
    std::uint64_t previous = 0;
    for (const auto& entry : classes) {
        // Counts the classes skipped since the previous one. The map's keys strictly ascend, so
        // this cannot go below zero.
        const std::uint64_t gap = entry.first - previous - 1;
        previous = entry.first;
        if (gap < 240) {
            codes.push_back(static_cast<char>(gap));
        } else if (gap < 61440) {
            // Big-endian after the marker: a gap of 300 becomes F2 01 2C. The limit 61440 is F000
            // in hexadecimal, so the high byte stays below F0.
            codes += {'\xF2', static_cast<char>(gap >> 8), static_cast<char>(gap)};
        } else if (gap <= 2147483647) {
            codes += {'\xF4', static_cast<char>(gap >> 24), static_cast<char>(gap >> 16),
                      static_cast<char>(gap >> 8), static_cast<char>(gap)};
        } else {
            codes += test_support::nine_byte_code(gap);
        }
    }
    return codes;
}

// The first digit is never 0, so a number has exactly the length drawn. The generator is passed by
// pointer and moves on, giving each call different digits, while a fixed seed keeps runs
// repeatable.
std::string random_numbers(std::mt19937_64* random, int count, int shortest, int longest) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        const auto span = static_cast<std::uint64_t>(longest - shortest + 1);
        const int length = shortest + static_cast<int>((*random)() % span);
        std::string number(1, static_cast<char>('1' + (*random)() % 9));
        while (static_cast<int>(number.size()) < length) {
            number.push_back(static_cast<char>('0' + (*random)() % 10));
        }
        list += number + "\n";
    }
    return list;
}

// From 16 digits on the first gap exceeds 2^31 - 1: the lowest seed of 16 digits lies at
// 9,832,589,128, the highest of 29 at 8,789,073,543,611,725,329, one below the lowest of 30.
TEST(RoundTrip, ListsOfSixteenToTwentyNineDigitsTakeTheNineByteCode) {
    const std::string lowest16 = "1" + std::string(15, '0');
    const std::string highest29(29, '9');
    ASSERT_EQ(test_support::enumeration_position(lowest16), 9'832'589'128u);
    ASSERT_EQ(test_support::enumeration_position(highest29), 8'789'073'543'611'725'329u);
    std::mt19937_64 random(1916);
    // Every class of up to 8 digits, each as its smallest member, and one of 20 digits.
    std::string classes_to_8;
    for (std::uint64_t position = 1; position < 198'910; ++position) {
        // Not null-terminated as used here: the returned length tells append how many characters
        // to take.
        char text[kMaxMemberDigits];
        classes_to_8.append(text, smallest_member_text(position, text)).push_back('\n');
    }
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        {"the lowest 16-digit seed", lowest16 + "\n"},
        {"the classes up to 8 digits and one of 20", classes_to_8 + "12345678901234567890\n"},
        {"the highest 29-digit seed", highest29 + "\n"},
        {"1,000 of 16 digits", random_numbers(&random, 1000, 16, 16)},
        {"1,000 of 20 digits", random_numbers(&random, 1000, 20, 20)},
        {"1,000 of 25 digits", random_numbers(&random, 1000, 25, 25)},
        {"1,000 of 29 digits", random_numbers(&random, 1000, 29, 29)},
        {"1,000 of 1 to 22 digits", random_numbers(&random, 1000, 1, 22)},
        {"the highest 29-digit seed after 196", "196\n" + highest29 + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto classes = classes_by_rule(c.list);
        const RoundTrip trip = round_trip(c.list);
        // The codes start right after the info block, so cutting that off leaves the stream to
        // compare byte for byte.
        EXPECT_EQ(trip.file.substr(kInfoBlockSize), codes_by_table(classes));
        EXPECT_EQ(trip.lines, expected_lines(classes));
        EXPECT_NE(trip.unpack_console.find(wrote_line(classes.size())), std::string::npos)
            << trip.unpack_console;
        EXPECT_EQ(progress_lines(trip.pack_console).size(), 16u);
        EXPECT_LT(trip.pack_console.size(), std::size_t{64} << 10);
    }
    // The first gap is 9,832,589,128 - 0 - 1 = 9,832,589,127, or 2 4A 11 67 47 in hexadecimal,
    // padded to eight bytes after F8. The explicit length 9 is needed because the literal contains
    // zero bytes.
    EXPECT_EQ(round_trip(lowest16 + "\n").file.substr(kInfoBlockSize),
              std::string("\xF8\x00\x00\x00\x02\x4A\x11\x67\x47", 9));
}

TEST(RoundTrip, RandomListAcrossSeveralWindowsUnpacksToItsClasses) {
    // Random numbers of 1 to 12 digits spread over the 69 blocks up to the highest
    // twelve-digit seed. Two numbers listed 530,000 times each, in blocks 4 and 5 (from
    // 1), cut the windows: blocks 1-2, 3, 4, then 5 to the end.
    std::mt19937_64 random(2024);
    std::string list;
    for (int i = 0; i < 4000; ++i) {
        const int length = 1 + static_cast<int>(random() % 12);
        std::string number(1, static_cast<char>('1' + random() % 9));
        while (static_cast<int>(number.size()) < length) {
            number.push_back(static_cast<char>('0' + random() % 10));
        }
        list += number + "\n";
    }
    // Positions count from 1, so 3 * kBlockSeeds + 1000 falls in the fourth block and the other in
    // the fifth.
    const std::string heavy[] = {smallest_of(seed_at(3 * kBlockSeeds + 1000)),
                                 smallest_of(seed_at(4 * kBlockSeeds + 1000))};
    for (const std::string& number : heavy) {
        // One heavy number fits a plan but not both: 8,192 + 2 * 530,000 = 1,068,192 exceeds 2^20
        // = 1,048,576. Fewer repeats could let both fit and change the windows expected below.
        for (int i = 0; i < 530'000; ++i) list += number + "\n";
    }
    const auto classes = classes_of(list);
    const RoundTrip trip = round_trip(list);
    EXPECT_EQ(trip.lines, expected_lines(classes));

    // Progress after the first block, after the block that opens the long window, and
    // after the last block, which is the planned count.
    const std::uint64_t highest = classes.rbegin()->first;
    // Rounds up, since a block includes its last position: kBlockSeeds is still in block 1,
    // kBlockSeeds + 1 in block 2.
    const std::uint64_t last_block = (highest + kBlockSeeds - 1) / kBlockSeeds;
    // Differs from last_block only if the highest position ends a block exactly; the assertion
    // makes sure this list avoids that.
    const std::uint64_t planned = (highest + 1 + kBlockSeeds - 1) / kBlockSeeds;
    ASSERT_EQ(last_block, planned);
    // The total counts listed numbers, repeats included, 1,064,000 here, whereas the written count
    // below rises once per class.
    const std::uint64_t numbers = 4000 + 2 * 530'000;
    std::vector<std::string> expected_progress;
    for (const std::uint64_t block : {std::uint64_t{1}, std::uint64_t{5}, last_block}) {
        std::size_t written = 0;
        for (const auto& entry : classes) written += entry.first <= block * kBlockSeeds;
        expected_progress.push_back("Block = " + std::to_string(block) + " / " +
                                    std::to_string(planned) +
                                    "    Lychrels = " + std::to_string(written) + " / " +
                                    std::to_string(numbers) + "    Time\n");
    }
    EXPECT_EQ(progress_lines(trip.pack_console), expected_progress);
}

}  // namespace
