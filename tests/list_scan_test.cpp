#include "cli/survey_report.h"
#include "compress/list_scan.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "format/packed_file.h"
#include <zentrok/classes.h>
#include "tests/test_support.h"

using namespace zentrok;

using test_support::ListFile;
using test_support::seed_at;
using test_support::seed_of;
using test_support::seed_of_digits;
using test_support::smallest_of;

namespace {

ScratchOpener no_scratch() {
    return ScratchOpener{[](void*) -> std::FILE* { return nullptr; },
                         [](void*, std::FILE*) {}, nullptr};
}

// Scans the list, measures its runs and prints the report as the packer does (dots
// only for a list it can pack), with standard output sent to a temporary file; returns
// what was printed.
std::string survey_output(ListStream* list, ListFigures* figures, Status* result) {
    test_support::StdoutCapture console;
    PositionStore store(kDefaultStoreBudget, no_scratch());
    *result = scan_list(list, &store, figures);
    if (*result == Status::ok && figures->highest_position != UINT64_MAX) {
        *result = measure_gaps(&store, figures);
    }
    if (*result == Status::ok) {
        print_survey(*figures, figures->highest_position != UINT64_MAX &&
                                  figures->highest.bytes[kSeedCountByte] <= kMaxPositionDigits);
    }
    return console.take();
}

// The report as its lines are worded, the highest seed line written out from the record.
std::string report(std::int64_t numbers, const SeedRecord& highest, const std::string& dots,
                   const std::string& last_line) {
    char line[128];
    std::string text = std::to_string(numbers) + " Lychrels in file\n";
    std::snprintf(line, sizeof line, "Highest seed:  %02X ", highest.bytes[63]);
    text += line;
    for (int i = 14; i >= 0; --i) {
        std::snprintf(line, sizeof line, "%02X ", highest.bytes[i]);
        text += line;
    }
    return text + "\n" + dots + "\n" + last_line + "\n\n";
}

std::string seeds_line(std::uint64_t seeds, std::uint64_t blocks) {
    return "Encoding will take " + std::to_string(seeds) + " seeds (" + std::to_string(blocks) +
           " blocks)";
}

// Seeds of each digit count as the enumeration counts them: 9 of one digit, 18 × 19^(h-1)
// of 2h digits, 180 × 19^(h-1) of 2h+1.
std::uint64_t seeds_of_length(int length) {
    if (length == 1) return 9;
    std::uint64_t count = length % 2 == 0 ? 18 : 180;
    for (int h = 1; h < length / 2; ++h) count *= 19;
    return count;
}

}  // namespace

TEST(ListScan, ReportsCountHighestSeedDotsAndBlocks) {
    const SeedRecord at_1048575 = seed_at(1'048'575);
    const SeedRecord at_1048576 = seed_at(1'048'576);
    struct Case {
        std::string list;
        std::int64_t numbers;
        SeedRecord highest;
        std::uint64_t seeds, blocks;
    };
    const Case cases[] = {
        // 196 has the seed (7, 9; L = 3), above 879's (17, 7; L = 3): byte 1 decides.
        {"196\n879\n", 2, seed_of({7, 9}, 3), 197, 1},
        {"879\n196\n", 2, seed_of({7, 9}, 3), 197, 1},
        {"196\n196\n", 2, seed_of({7, 9}, 3), 197, 1},
        {"1\n", 1, seed_of({1}, 1), 2, 1},
        // More digits order higher whatever the pair sums: 99 is (18; L = 2), 100 is (1, 0; L = 3).
        {"99\n100\n98\n", 3, seed_of({1, 0}, 3), 29, 1},
        {smallest_of(at_1048575) + "\n7\n", 2, at_1048575, 1'048'576, 1},
        {"7\n" + smallest_of(at_1048576) + "\n", 2, at_1048576, 1'048'577, 2},
        {smallest_of(seed_at(3 * 1'048'576 + 5)) + "\n", 1, seed_at(3 * 1'048'576 + 5),
         3 * 1'048'576 + 6, 4},
    };
    for (const Case& c : cases) {
        ListFile list(c.list);
        ListFigures survey;
        Status result = Status::no_memory;
        const std::string text = survey_output(list.stream(), &survey, &result);
        EXPECT_EQ(result, Status::ok) << c.list;
        EXPECT_EQ(survey.numbers, static_cast<std::uint64_t>(c.numbers)) << c.list;
        EXPECT_EQ(text,
                  report(c.numbers, c.highest, std::string(static_cast<std::size_t>(c.blocks), '.'),
                         seeds_line(c.seeds, c.blocks)))
            << c.list;
        EXPECT_EQ(std::memcmp(survey.highest.bytes, c.highest.bytes, 64), 0) << c.list;
        EXPECT_EQ(survey_seeds(&survey), c.seeds) << c.list;
        EXPECT_EQ(survey_blocks(&survey), c.blocks) << c.list;
        EXPECT_EQ(survey.highest_position, c.seeds - 1) << c.list;
        EXPECT_EQ(survey.zero_entries, 0u) << c.list;
    }
}

const char* const kReport196And879 =
    "2 Lychrels in file\n"
    "Highest seed:  03 00 00 00 00 00 00 00 00 00 00 00 00 00 09 07 \n"
    ".\n"
    "Encoding will take 197 seeds (1 blocks)\n\n";

TEST(ListScan, ReportOfTheTwoLines196And879) {
    ListFile list("196\n879\n");
    ListFigures survey;
    Status result = Status::no_memory;
    EXPECT_EQ(survey_output(list.stream(), &survey, &result),
kReport196And879);
}

TEST(ListScan, ListWithoutAnyNumberTakesNoSeedAndPrintsNoDot) {
    for (const char* text : {"", "\n\n", "title\n196\n", "0\n"}) {
        ListFile list(text);
        ListFigures survey;
        Status result = Status::no_memory;
        const std::string printed = survey_output(list.stream(), &survey, &result);
        const std::string skipped =
            std::strcmp(text, "0\n") == 0 ? "1 entries without a non-zero digit skipped.\n" : "";
        EXPECT_EQ(result, Status::ok) << text;
        EXPECT_EQ(survey.numbers, 0u) << text;
        EXPECT_EQ(printed, "0 Lychrels in file\n" + skipped +
                               "Highest seed:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
                               "\nEncoding will take 0 seeds (0 blocks)\n\n")
            << text;
        EXPECT_EQ(survey_seeds(&survey), 0u);
        EXPECT_EQ(survey_blocks(&survey), 0u);
        EXPECT_EQ(survey.classes, 0u);
    }
}

TEST(ListScan, EntriesWithoutNonZeroDigitAreSkippedAndCounted) {
    ListFile list("0\n196\n000\n10\n");
    ListFigures survey;
    Status result = Status::no_memory;
    const std::string text = survey_output(list.stream(), &survey, &result);
    EXPECT_EQ(survey.numbers, 2u);
    EXPECT_EQ(survey.zero_entries, 2u);
    std::string expected = report(2, seed_of({7, 9}, 3), ".", seeds_line(197, 1));
    expected.insert(expected.find('\n') + 1, "2 entries without a non-zero digit skipped.\n");
    EXPECT_EQ(text, expected);
}

TEST(ListScan, LongNumbersShowOnlyTheLowestFifteenValues) {
    // 31 digits: pair sums 1 + 2, 2 + 3, ... reach byte 15, which the line leaves out.
    const std::string digits = "1234567890123456789012345678901";
    const SeedRecord seed = seed_of_digits(digits);
    ASSERT_NE(seed.bytes[15], 0);
    ListFile list(digits + "\n");
    ListFigures survey;
    Status result = Status::no_memory;
    const std::string text = survey_output(list.stream(), &survey, &result);
    // Beyond 64 bits of positions: no walk can be counted, so no dot.
    EXPECT_EQ(text, report(1, seed, "", "Encoding will take more than 18446744073709551615 seeds"));
    EXPECT_EQ(survey_seeds(&survey), UINT64_MAX);
    EXPECT_EQ(survey_blocks(&survey), UINT64_MAX);
    EXPECT_EQ(survey.highest_position, UINT64_MAX);
}

TEST(ListScan, AGapOfTheNineByteCodeGetsALineOfSixtyFourDots) {
    // 10^19 has the lowest seed of 20 digits, far beyond 2^31 seeds from the zero seed.
    std::uint64_t position = 1;
    for (int length = 1; length < 20; ++length) position += seeds_of_length(length);
    ListFile list("10000000000000000000\n");
    ListFigures survey;
    Status result = Status::no_memory;
    const std::string text = survey_output(list.stream(), &survey, &result);
    const std::uint64_t blocks = (position + 1 + 1'048'575) / 1'048'576;
    EXPECT_EQ(text, report(1, seed_of({1}, 20), std::string(64, '.'),
                           seeds_line(position + 1, blocks)));
    EXPECT_EQ(survey.highest_position, position);
    EXPECT_EQ(survey.longest_gap, position - 1);
}

TEST(MeasureRuns, LongestRunAndClassesOfTheSortedPositions) {
    struct Case {
        std::string list;
        std::uint64_t classes;
        std::uint64_t longest_gap;
    };
    const Case cases[] = {
        {"1\n", 1, 0},                        // position 1: no seed passed over
        {"196\n", 1, 195},                    // positions 1..195 before it
        {"196\n295\n196\n", 1, 195},          // one class, listed three times
        {"196\n689\n", 2, 185},               // 689 at 186, then 187..195
        {"196\n10000\n", 2, 353},             // 197..549
        {"10000\n196\n10000000\n", 3, 75448 - 550 - 1},
    };
    for (const Case& c : cases) {
        ListFile list(c.list);
        ListFigures survey;
        Status result = Status::no_memory;
        survey_output(list.stream(), &survey, &result);
        EXPECT_EQ(result, Status::ok) << c.list;
        EXPECT_EQ(survey.classes, c.classes) << c.list;
        EXPECT_EQ(survey.longest_gap, c.longest_gap) << c.list;
    }
}

#ifndef _WIN32
// Pipes are POSIX here.
TEST(ListScan, AListFromAPipeIsReadInOnePass) {
    test_support::PipeList list("196\n879\n");
    ListFigures survey;
    Status result = Status::no_memory;
    EXPECT_EQ(survey_output(list.stream(), &survey, &result),
kReport196And879);
    EXPECT_EQ(result, Status::ok);
}
#endif

#ifndef _WIN32
// Windows does not open a folder as a file.
TEST(ListScan, ReadErrorFailsWithoutReport) {
    // Reading a folder as a file fails at its first read.
    test_support::TempDir dir;
    std::FILE* folder = std::fopen(dir.path().c_str(), "r");
    ASSERT_NE(folder, nullptr);
    unsigned char buffer[kListBufferMin];
    ListStream list;
    list_attach(&list, folder, buffer, sizeof buffer);
    ListFigures survey;
    Status result = Status::ok;
    EXPECT_EQ(survey_output(&list, &survey, &result), "");
    EXPECT_EQ(result, Status::read_failed);
    std::fclose(folder);
}
#endif
