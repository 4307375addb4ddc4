#include "cli/survey_report.h"
#include "compress/list_scan.h"
#include "compress/pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// Packs the list into a temporary stream as the packing run does, printing the survey
// report the way the program does when the packer tells it (dots only for a list the
// packer can pack), with standard output sent to a temporary file; returns what was
// printed. *figures gets the survey's figures, *result the packer's status.
std::string survey_output(ListStream* list, ListFigures* figures, Status* result) {
    test_support::File output(test_support::temporary_stream());
    FileSink sink(output.get());
    PackedWriter writer(&sink, "list.ztk");
    PackJob job{list, &writer, kDefaultStoreBudget, no_scratch(),
                PackEvents{nullptr,
                           [](void*, const ListFigures& surveyed, bool packable) {
                               print_survey(surveyed, packable);
                           },
                           [](void*, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) {}}};
    PackResult packed;
    test_support::StdoutCapture console;
    *result = pack_list(&job, &packed);
    *figures = packed.figures;
    return console.take();
}

// Seeds of each digit count as the enumeration counts them: 9 of one digit, 18 × 19^(h-1)
// of 2h digits, 180 × 19^(h-1) of 2h+1.
std::uint64_t seeds_of_length(int length) {
    if (length == 1) return 9;
    std::uint64_t count = length % 2 == 0 ? 18 : 180;
    for (int h = 1; h < length / 2; ++h) count *= 19;
    return count;
}

// The position of 10^19, the lowest seed of 20 digits: one above every seed of fewer.
std::uint64_t position_of_ten_to_the_19() {
    std::uint64_t position = 1;
    for (int length = 1; length < 20; ++length) position += seeds_of_length(length);
    return position;
}

constexpr const char* kNoSeed =
    "Highest seed:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
constexpr const char* kSeed196 =
    "Highest seed:  03 00 00 00 00 00 00 00 00 00 00 00 00 00 09 07 \n";

}  // namespace

TEST(ListScan, ReportsCountHighestSeedDotsAndBlocks) {
    // 196 has the seed (7, 9; L = 3), above 879's (17, 7; L = 3): byte 1 decides. More
    // digits order higher whatever the pair sums: 99 is (18; L = 2), 100 is (1, 0; L = 3).
    // A list without any number takes no seed and prints no dot. Of 31 digits, the pair
    // sums 1 + 2, 2 + 3, ... reach byte 15, which the line leaves out; beyond 64 bits of
    // positions no walk can be counted, so no dot. 10^19 lies beyond the reach of the
    // codes (one moves the walk at most 2^31 seeds): no dot.
    const std::uint64_t ten_to_the_19 = position_of_ten_to_the_19();
    const std::string long_digits = "1234567890123456789012345678901";
    struct Case {
        std::string list;
        std::string report;
        std::uint64_t numbers;
        std::uint64_t zero_entries;
        SeedRecord highest;
        std::uint64_t highest_position, seeds, blocks;
    };
    const Case cases[] = {
        {"196\n879\n",
         "2 Lychrels in file\n" + std::string(kSeed196) + ".\nEncoding will take 197 seeds (1 blocks)\n\n",
         2, 0, seed_of({7, 9}, 3), 196, 197, 1},
        {"879\n196\n",
         "2 Lychrels in file\n" + std::string(kSeed196) + ".\nEncoding will take 197 seeds (1 blocks)\n\n",
         2, 0, seed_of({7, 9}, 3), 196, 197, 1},
        {"196\n196\n",
         "2 Lychrels in file\n" + std::string(kSeed196) + ".\nEncoding will take 197 seeds (1 blocks)\n\n",
         2, 0, seed_of({7, 9}, 3), 196, 197, 1},
        {"1\n",
         "1 Lychrels in file\n"
         "Highest seed:  01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 \n"
         ".\nEncoding will take 2 seeds (1 blocks)\n\n",
         1, 0, seed_of({1}, 1), 1, 2, 1},
        {"99\n100\n98\n",
         "3 Lychrels in file\n"
         "Highest seed:  03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 \n"
         ".\nEncoding will take 29 seeds (1 blocks)\n\n",
         3, 0, seed_of({1, 0}, 3), 28, 29, 1},
        {smallest_of(seed_at(1'048'575)) + "\n7\n",
         "2 Lychrels in file\n"
         "Highest seed:  09 00 00 00 00 00 00 00 00 00 00 06 10 0E 07 0C \n"
         ".\nEncoding will take 1048576 seeds (1 blocks)\n\n",
         2, 0, seed_at(1'048'575), 1'048'575, 1'048'576, 1},
        {"7\n" + smallest_of(seed_at(1'048'576)) + "\n",
         "2 Lychrels in file\n"
         "Highest seed:  09 00 00 00 00 00 00 00 00 00 00 06 10 0E 07 0D \n"
         "..\nEncoding will take 1048577 seeds (2 blocks)\n\n",
         2, 0, seed_at(1'048'576), 1'048'576, 1'048'577, 2},
        {smallest_of(seed_at(3 * 1'048'576 + 5)) + "\n",
         "1 Lychrels in file\n"
         "Highest seed:  0A 00 00 00 00 00 00 00 00 00 00 0D 10 09 08 08 \n"
         "....\nEncoding will take 3145734 seeds (4 blocks)\n\n",
         1, 0, seed_at(3 * 1'048'576 + 5), 3 * 1'048'576 + 5, 3 * 1'048'576 + 6, 4},
        {"", "0 Lychrels in file\n" + std::string(kNoSeed) + "\nEncoding will take 0 seeds (0 blocks)\n\n",
         0, 0, SeedRecord{}, 0, 0, 0},
        {"\n\n", "0 Lychrels in file\n" + std::string(kNoSeed) + "\nEncoding will take 0 seeds (0 blocks)\n\n",
         0, 0, SeedRecord{}, 0, 0, 0},
        {"title\n",
         "0 Lychrels in file\n" + std::string(kNoSeed) + "\nEncoding will take 0 seeds (0 blocks)\n\n",
         0, 0, SeedRecord{}, 0, 0, 0},
        {"0\n",
         "0 Lychrels in file\n1 entries without a non-zero digit skipped.\n" + std::string(kNoSeed) +
             "\nEncoding will take 0 seeds (0 blocks)\n\n",
         0, 1, SeedRecord{}, 0, 0, 0},
        {"0\n196\n000\n10\n",
         "2 Lychrels in file\n2 entries without a non-zero digit skipped.\n" + std::string(kSeed196) +
             ".\nEncoding will take 197 seeds (1 blocks)\n\n",
         2, 2, seed_of({7, 9}, 3), 196, 197, 1},
        {long_digits + "\n",
         "1 Lychrels in file\n"
         "Highest seed:  1F 0C 0C 0C 02 02 02 0C 0C 0C 0C 0C 0C 0C 02 02 \n"
         "\nEncoding will take more than 18446744073709551615 seeds\n\n",
         1, 0, seed_of_digits(long_digits), UINT64_MAX, UINT64_MAX, UINT64_MAX},
        {"10000000000000000000\n",
         "1 Lychrels in file\n"
         "Highest seed:  14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 \n"
         "................................................................"
         "\nEncoding will take 3549564675569 seeds (3385129 blocks)\n\n",
         1, 0, seed_of({1}, 20), ten_to_the_19, ten_to_the_19 + 1, (ten_to_the_19 + 1 + 1'048'575) / 1'048'576},
    };
    ASSERT_NE(seed_of_digits(long_digits).bytes[15], 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ListFile list(c.list);
        ListFigures survey;
        Status result = Status::no_memory;
        EXPECT_EQ(survey_output(list.stream(), &survey, &result), c.report);
        EXPECT_EQ(survey.numbers, c.numbers);
        EXPECT_EQ(survey.zero_entries, c.zero_entries);
        EXPECT_EQ(std::memcmp(survey.highest.bytes, c.highest.bytes, 64), 0);
        EXPECT_EQ(survey.highest_position, c.highest_position);
        EXPECT_EQ(survey_seeds(&survey), c.seeds);
        EXPECT_EQ(survey_blocks(&survey), c.blocks);
        if (c.numbers == 0) {
            EXPECT_EQ(result, Status::ok);
            EXPECT_EQ(survey.classes, 0u);
        }
    }
}

// The highest seed at 2^64 - 2 takes 2^64 - 1 seeds, which fit 64 bits: 2^44 blocks of
// 2^20 (the last one short by one seed). At 2^64 - 1 the count, 2^64, does not fit. Either
// lies beyond the reach of packing (30 digits), so no dot.
TEST(ListScan, TellsTheSeedsUpToTheLastPositionExactly) {
    const struct {
        std::uint64_t highest_position;
        const char* encoding;
        std::uint64_t blocks;
    } cases[] = {
        {UINT64_MAX - 1, "\nEncoding will take 18446744073709551615 seeds (17592186044416 blocks)\n\n",
         std::uint64_t{1} << 44},
        {UINT64_MAX, "\nEncoding will take more than 18446744073709551615 seeds\n\n", UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highest_position);
        ListFile list("196\n" + smallest_of(seed_at(c.highest_position)) + "\n");
        ListFigures survey;
        Status result = Status::ok;
        const std::string report = survey_output(list.stream(), &survey, &result);
        EXPECT_EQ(result, Status::beyond_reach);
        const std::string encoding(c.encoding);
        ASSERT_GE(report.size(), encoding.size());
        EXPECT_EQ(report.substr(report.size() - encoding.size()), encoding) << report;
        EXPECT_EQ(report.find('.'), std::string::npos) << report;
        EXPECT_EQ(survey_seeds(&survey), UINT64_MAX);
        EXPECT_EQ(survey_blocks(&survey), c.blocks);
    }
}

TEST(MeasureRuns, LongestRunAndClassesOfTheSortedPositions) {
    struct Case {
        std::string list;
        std::uint64_t classes;
        std::uint64_t longest_gap;
        Status result = Status::ok;
    };
    const Case cases[] = {
        {"1\n", 1, 0},                        // position 1: no seed passed over
        {"196\n", 1, 195},                    // positions 1..195 before it
        {"196\n295\n196\n", 1, 195},          // one class, listed three times
        {"196\n689\n", 2, 185},               // 689 at 186, then 187..195
        {"196\n10000\n", 2, 353},             // 197..549
        {"10000\n196\n10000000\n", 3, 75448 - 550 - 1},
        // 10^19 alone: every position below it passed over, beyond the five-byte code.
        {"10000000000000000000\n", 1, position_of_ten_to_the_19() - 1},
    };
    for (const Case& c : cases) {
        ListFile list(c.list);
        ListFigures survey;
        Status result = Status::no_memory;
        survey_output(list.stream(), &survey, &result);
        EXPECT_EQ(result, c.result) << c.list;
        EXPECT_EQ(survey.classes, c.classes) << c.list;
        EXPECT_EQ(survey.longest_gap, c.longest_gap) << c.list;
    }
}

namespace {

// What a scan of `text` through a buffer of `buffer_size` bytes gives: the figures,
// the line that ended the list and the stored positions in order.
struct Scanned {
    Status status = Status::no_memory;
    ListFigures figures{};
    std::uint64_t end_line = 0;
    std::vector<std::uint64_t> positions;
};

Scanned scan_text(const std::string& text, std::size_t buffer_size) {
    ListFile list(text, buffer_size);
    PositionStore store(kDefaultStoreBudget, no_scratch());
    Scanned scanned;
    scanned.status = scan_list(list.stream(), &store, &scanned.figures);
    scanned.end_line = list.stream()->end_line();
    if (store.rewind() != Status::ok) return scanned;
    while (store.fill(kStoreLookahead) == Status::ok && store.available() > 0) {
        scanned.positions.insert(scanned.positions.end(), store.front(),
                                 store.front() + store.available());
        store.drop(store.available());
    }
    return scanned;
}

}  // namespace

TEST(ListScan, AListGivesWhatItsLinesGiveEachReadAlone) {
    // A list of one line is read by the general path alone; a long list mostly by the
    // fast path of plain lines, with lines split across the refills of a small buffer.
    // Both must give the same figures, line numbers included.
    std::mt19937_64 random(24);
    const auto digits = [&random](std::size_t count, bool leading_zero) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text.push_back(static_cast<char>(
                i == 0 && !leading_zero ? '1' + random() % 9 : '0' + random() % 10));
        }
        return text;
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> lines;
        for (int i = 0; i < 2500; ++i) {
            const auto count = static_cast<std::size_t>(1 + random() % 22);
            // Built by appending: GCC 12 warns falsely on a literal + a string here.
            std::string line;
            switch (random() % 16) {
                case 0: line.append(digits(count, true)).append("\n"); break;
                case 1: line.append(digits(count, false)).append("\r\n"); break;
                case 2: line.append("\t").append(digits(count, false)).append("\n"); break;
                case 3: line.append("\n"); break;
                case 4: line.append("# ").append(digits(count, false)).append(" digits\n"); break;
                case 5: line.append("-").append(digits(count, false)).append("\n"); break;
                case 6: line.append(count % 3 + 1, '0').append("\n"); break;
                case 7:
                    if (lines.empty()) continue;
                    line = lines[static_cast<std::size_t>(random() % lines.size())];
                    break;
                default: line.append(digits(count, false)).append("\n"); break;
            }
            lines.push_back(line);
        }
        // A list that ends at a line without digits, or at the end of the file with or
        // without a last line feed.
        if (round == 1) lines.insert(lines.begin() + 2000, "end of the list\n");
        if (round == 2) lines.back().pop_back();

        Scanned expected;
        expected.status = Status::ok;
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            const std::uint64_t line = i + 1;
            const Scanned alone = scan_text(lines[i], kListBufferMin);
            ListFigures& sum = expected.figures;
            sum.numbers += alone.figures.numbers;
            sum.zero_entries += alone.figures.zero_entries;
            sum.highest_position =
                std::max(sum.highest_position, alone.figures.highest_position);
            if (alone.figures.skipped_lines > 0 && sum.skipped_lines++ == 0) {
                sum.first_skipped_line = line;
            }
            if (alone.figures.mixed_lines > 0 && sum.mixed_lines++ == 0) {
                sum.first_mixed_line = line;
                std::memcpy(sum.first_mixed_text, alone.figures.first_mixed_text,
                            kMixedTextRoom);
            }
            expected.positions.insert(expected.positions.end(), alone.positions.begin(),
                                      alone.positions.end());
            if (alone.end_line != 0) {
                expected.end_line = line;
                break;
            }
        }
        std::sort(expected.positions.begin(), expected.positions.end());
        set_zero_seed(&expected.figures.highest);
        advance_seed(&expected.figures.highest, expected.figures.highest_position);

        const Scanned whole = scan_text(text, kListBufferMin);
        ASSERT_EQ(whole.status, Status::ok);
        const ListFigures& got = whole.figures;
        const ListFigures& want = expected.figures;
        EXPECT_EQ(got.numbers, want.numbers);
        EXPECT_EQ(got.zero_entries, want.zero_entries);
        EXPECT_EQ(got.highest_position, want.highest_position);
        EXPECT_EQ(std::memcmp(got.highest.bytes, want.highest.bytes, 64), 0);
        EXPECT_EQ(got.skipped_lines, want.skipped_lines);
        EXPECT_EQ(got.first_skipped_line, want.first_skipped_line);
        EXPECT_EQ(got.mixed_lines, want.mixed_lines);
        EXPECT_EQ(got.first_mixed_line, want.first_mixed_line);
        EXPECT_STREQ(got.first_mixed_text, want.first_mixed_text);
        EXPECT_EQ(whole.end_line, expected.end_line);
        EXPECT_EQ(whole.positions, expected.positions);
        EXPECT_GT(want.mixed_lines, 0u);
        EXPECT_GT(want.skipped_lines, 0u);
    }
}

#ifndef _WIN32
// Pipes are POSIX here.
TEST(ListScan, AListFromAPipeIsReadInOnePass) {
    test_support::PipeList list("196\n879\n");
    ListFigures survey;
    Status result = Status::no_memory;
    EXPECT_EQ(survey_output(list.stream(), &survey, &result),
              "2 Lychrels in file\n"
              "Highest seed:  03 00 00 00 00 00 00 00 00 00 00 00 00 00 09 07 \n"
              ".\nEncoding will take 197 seeds (1 blocks)\n\n");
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
