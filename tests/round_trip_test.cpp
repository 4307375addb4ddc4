#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "compress/list_scan.h"
#include "format/chunk_digest.h"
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

struct RoundTrip {
    std::string pack_console;
    std::string unpack_console;
    std::string lines;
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
        test_support::StdoutCapture console;
        compress_list(input.c_str(), packed.c_str());
        trip.pack_console = console.take();
    }
    test_support::StdoutCapture console;
    expand_list(packed.c_str(), output.c_str());
    trip.unpack_console = console.take();
    trip.lines = read_file(output);
    return trip;
}

// The classes of the list by their position in the enumeration, each with its smallest
// member; entries without a non-zero digit have no class.
std::map<std::uint64_t, std::string> classes_of(const std::string& list) {
    std::map<std::uint64_t, std::string> classes;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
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
        text += std::string(32 - smallest.size(), ' ') + smallest + test_support::kTextLineEnd;
    }
    return text;
}

std::string wrote_line(std::size_t count) {
    return "Wrote " + std::to_string(count) + " / " + std::to_string(count) + " Lychrels";
}

TEST(RoundTrip, SampleListUnpacksToTheSmallestMembersOfItsClasses) {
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
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        const auto classes = classes_of(list);
        const RoundTrip trip = round_trip(list);
        EXPECT_EQ(trip.lines, expected_lines(classes));
        EXPECT_NE(trip.unpack_console.find(wrote_line(classes.size())), std::string::npos)
            << trip.unpack_console;
    }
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
    const std::string heavy[] = {smallest_of(seed_at(3 * kBlockSeeds + 1000)),
                                 smallest_of(seed_at(4 * kBlockSeeds + 1000))};
    for (const std::string& number : heavy) {
        for (int i = 0; i < 530'000; ++i) list += number + "\n";
    }
    const auto classes = classes_of(list);
    const RoundTrip trip = round_trip(list);
    EXPECT_EQ(trip.lines, expected_lines(classes));

    // Progress after the first block, after the block that opens the long window, and
    // after the last block, which is the planned count.
    const std::uint64_t highest = classes.rbegin()->first;
    const std::uint64_t last_block = (highest + kBlockSeeds - 1) / kBlockSeeds;
    const std::uint64_t planned = (highest + 1 + kBlockSeeds - 1) / kBlockSeeds;
    ASSERT_EQ(last_block, planned);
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
