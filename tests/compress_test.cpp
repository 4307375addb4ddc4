#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zentrok/classes.h>

#include "cli/drivers.h"
#include "compress/list_scan.h"
#include "compress/progress_plan.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "tests/test_support.h"

using namespace zentrok;

using test_support::file_exists;
using test_support::progress_lines;
using test_support::read_file;
using test_support::run_shell;
using test_support::seed_at;
using test_support::seed_of_digits;
using test_support::smallest_of;
using test_support::TempDir;
using test_support::write_file;
using test_support::zentrok_command;
using namespace std::string_literals;

namespace {

struct PackRun {
    std::string console;
    std::string file;
    bool exists;
};

// Packs `input` into `output` in this process, capturing what the driver prints.
PackRun pack(const std::string& input, const std::string& output) {
    static std::vector<std::uint8_t> work(kWorkBufferSize);
    test_support::StdoutCapture console;
    compress_list(input.c_str(), output.c_str());
    PackRun run;
    run.console = console.take();
    run.exists = file_exists(output);
    // A device such as /dev/full reads as endless zeros.
    run.file = std::filesystem::is_regular_file(output) ? read_file(output) : "";
    return run;
}

PackRun pack_list(const TempDir& dir, const std::string& list) {
    write_file(dir.file("list.txt"), list);
    return pack(dir.file("list.txt"), dir.file("out.ztk"));
}

std::string info_head(std::int64_t count) {
    return "\nThis file contains a list of " + std::to_string(count) + " Lychrels.\n";
}

std::string wrote_line(std::int64_t count, const std::string& path) {
    return "\nWrote " + std::to_string(count) + " Lychrels to \"" + path + "\"\n";
}

// What md5sum says of `bytes` put into a 1 MiB chunk of zeros.
std::string md5sum_of_chunk(const TempDir& dir, const std::string& bytes) {
    std::string chunk = bytes;
    chunk.resize(kChunkSize, '\0');
    write_file(dir.file("chunk"), chunk);
    const auto sums = test_support::md5sum_of({dir.file("chunk")});
    if (sums.size() != 1) return "";
    const std::string& hex = sums.begin()->second;
    std::string digest;
    for (std::size_t i = 0; i < 32; i += 2) {
        digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return digest;
}

std::string member_at(std::uint64_t position) {
    char text[kMaxMemberDigits];
    return std::string(text, smallest_member_text(position, text));
}

TEST(CompressList, WritesTheCodeStreamsOfSmallLists) {
    const struct {
        const char* list;
        std::string codes;
        std::int64_t count;
    } cases[] = {
        {"", "", 0},
        {"196\n", "\xC3"s, 1},
        {"196\n689\n", "\xB9\x09"s, 2},
        {"196\n10000\n", "\xC3\xF2\x01\x61"s, 2},
        {"196\n10000000\n", "\xC3\xF4\x00\x01\x25\xF3"s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        TempDir dir;
        const PackRun run = pack_list(dir, c.list);
        ASSERT_EQ(run.file.size(), kInfoBlockSize + c.codes.size());
        EXPECT_EQ(run.file.substr(kInfoBlockSize), c.codes);
        EXPECT_EQ(run.file.substr(0, info_head(c.count).size()), info_head(c.count));
        EXPECT_NE(run.console.find(wrote_line(c.count, dir.file("out.ztk"))), std::string::npos);
    }
}

TEST(CompressList, LaysOutTheInfoBlockByteForByte) {
#ifdef _WIN32
    GTEST_SKIP() << "md5sum is not at hand on Windows";
#endif
    TempDir dir;
    const std::string out = dir.file("out.ztk");
    const PackRun run = pack_list(dir, "196\n10000\n");
    std::string expected =
        info_head(2) + "Use \"zentrok d " + out + " <file.out> to extract it.\n\n";
    expected.resize(kDigestOffset, '\x1A');
    expected += md5sum_of_chunk(dir, "\xC3\xF2\x01\x61"s);
    ASSERT_EQ(expected.size(), kInfoBlockSize);
    EXPECT_EQ(run.file.substr(0, kInfoBlockSize), expected);
}

TEST(CompressList, ReportsOneNumberFromStartToClosingMessage) {
    TempDir dir;
    const PackRun run = pack_list(dir, "196\n");
    const std::string expected = "compressing \"" + dir.file("list.txt") + "\" to \"" +
                                 dir.file("out.ztk") +
                                 "\"...\n\n"
                                 "1 Lychrels in file\n"
                                 "Highest seed:  03 00 00 00 00 00 00 00 00 00 00 00 00 00 09 07 \n"
                                 ".\nEncoding will take 197 seeds (1 blocks)\n\n"
                                 "Block = 1 / 1    Lychrels = 1 / 1    Time\n" +
                                 wrote_line(1, dir.file("out.ztk"));
    const std::size_t time = run.console.find("Time = ");
    ASSERT_NE(time, std::string::npos);
    std::string console = run.console;
    console.erase(time + 4, console.find('\n', time) - time - 4);
    EXPECT_EQ(console, expected);
    EXPECT_EQ(run.file.substr(kInfoBlockSize), "\xC3"s);
}

TEST(CompressList, HighestSeedEndingABlockStopsOneBlockShortOfThePlan) {
    // The highest seed at position 2 * 2^20 is the last record of block 2, so the seed
    // count 2 * 2^20 + 1 plans three blocks and only two are processed; the one progress
    // line is the first block's.
    TempDir dir;
    const std::string last = smallest_of(seed_at(2 * kBlockSeeds));
    const PackRun run = pack_list(dir, last + "\n");
    EXPECT_NE(run.console.find("(3 blocks)"), std::string::npos);
    EXPECT_EQ(progress_lines(run.console),
              std::vector<std::string>{"Block = 1 / 3    Lychrels = 0 / 1    Time\n"});
    EXPECT_EQ(run.file.substr(kInfoBlockSize), "\xF4\x00\x1F\xFF\xFF"s);
    EXPECT_NE(run.console.find(wrote_line(1, dir.file("out.ztk"))), std::string::npos);
}

TEST(CompressList, RepeatedClassesEndAfterTheHighestSeedsBlock) {
    // 196, 295 and 196 again share a class; the highest seed lies in the second block.
    TempDir dir;
    const std::string far = smallest_of(seed_at(kBlockSeeds + 5));
    const PackRun run = pack_list(dir, "196\n295\n" + far + "\n196\n689\n");
    EXPECT_EQ(run.file.substr(kInfoBlockSize), "\xB9\x09\xF4\x00\x0F\xFF\x40"s);
    EXPECT_EQ(run.file.substr(0, info_head(3).size()), info_head(3));
    const std::string closing =
        wrote_line(3, dir.file("out.ztk")) + "2 entries shared their class with another.\n";
    EXPECT_EQ(run.console.substr(run.console.size() - closing.size()), closing);
    EXPECT_EQ(progress_lines(run.console).back(), "Block = 2 / 2    Lychrels = 3 / 5    Time\n");
}

// The temporary files a run leaves in `folder`: outputs on their way and the packer's runs.
int temporaries_in(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        count += name.find(".zentrok-") != std::string::npos || name.find(".runs-") != std::string::npos;
    }
    return count;
}

TEST(CompressList, OutputsThatCannotBeWrittenAreReportedAndNoSuccessClaimed) {
    TempDir dir;
    const std::string list = dir.file("list.txt");
    const std::string missing = dir.file("missing/out.ztk");
    struct Case {
        const char* what;
        std::string list;
        std::string output;
        std::string message;
        bool whole_console;  // the message is all the run prints after its first line
    };
    std::vector<Case> cases = {
        {"output in a missing folder", "196\n", missing,
         "Cannot open \"" + missing + "\" for output.\n", false},
        {"output the list", "196\n689\n", list, "Cannot pack \"" + list + "\" onto itself.\n", true},
        {"output the list by another name", "196\n689\n", dir.path().string() + "/./list.txt",
         "Cannot pack \"" + dir.path().string() + "/./list.txt\" onto itself.\n", true},
    };
#ifndef _WIN32
    // Windows has no /dev/full. The empty list fails at the close, the other at the
    // first block's codes.
    cases.push_back({"full device, empty list", "", "/dev/full", "Cannot write \"/dev/full\".\n", false});
    cases.push_back({"full device", "196\n", "/dev/full", "Cannot write \"/dev/full\".\n", false});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(list, c.list);
        const PackRun run = pack(list, c.output);
        if (c.whole_console) {
            EXPECT_EQ(run.console,
                      "compressing \"" + list + "\" to \"" + c.output + "\"...\n\n" + c.message);
        } else {
            EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
        }
        EXPECT_EQ(run.console.find("Wrote"), std::string::npos);
        EXPECT_EQ(read_file(list), c.list);
        EXPECT_EQ(temporaries_in(dir.path().string()), 0);
        if (c.output == missing) {
            EXPECT_FALSE(run.exists);
        }
    }
#ifndef _WIN32
    EXPECT_TRUE(file_exists("/dev/full"));
#endif
}

TEST(CompressList, AListFromAPipePacksToTheFileOfTheRegularList) {
#ifdef _WIN32
    GTEST_SKIP() << "the list comes through a POSIX shell's pipe and /dev/stdin";
#endif
    TempDir dir;
    const std::string list = ZENTROK_SOURCE_DIR "/examples/lychrel-candidates.txt";
    const std::string out = dir.file("out.ztk");
    run_shell(zentrok_command("a '" + list + "' '" + out + "'"));
    const std::string regular = read_file(out);
    std::filesystem::remove(out);
    const std::string console =
        run_shell("cat '" + list + "' | " + zentrok_command("a /dev/stdin '" + out + "'"));
    EXPECT_NE(console.find("\nWrote 263 Lychrels to \"" + out + "\"\n"), std::string::npos)
        << console;
    EXPECT_EQ(read_file(out), regular);
}

// One 21-digit number: its first gap takes the nine-byte code, and the walk of some
// 10^11 blocks is told in 64 dots and 16 progress lines.
TEST(CompressList, ARunBeyondTheFiveByteCodeTakesTheNineByteCode) {
    TempDir dir;
    std::string number(21, '0');
    number[0] = '1';
    const PackRun run = pack_list(dir, number + "\n");
    const std::uint64_t position = test_support::enumeration_position(number);
    EXPECT_EQ(run.file.substr(kInfoBlockSize), test_support::nine_byte_code(position - 1));
    EXPECT_EQ(run.file.substr(0, info_head(1).size()), info_head(1));
    const std::uint64_t blocks = (position + 1 + kBlockSeeds - 1) / kBlockSeeds;
    EXPECT_NE(run.console.find(" \n" + std::string(64, '.') + "\nEncoding will take " +
                               std::to_string(position + 1) + " seeds (" +
                               std::to_string(blocks) + " blocks)\n\n"),
              std::string::npos)
        << run.console;
    const std::vector<std::string> lines = progress_lines(run.console);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.front(), "Block = " + std::to_string((blocks + 15) / 16) + " / " +
                                 std::to_string(blocks) + "    Lychrels = 0 / 1    Time\n");
    EXPECT_EQ(lines.back(), "Block = " + std::to_string(blocks) + " / " + std::to_string(blocks) +
                                "    Lychrels = 1 / 1    Time\n");
    EXPECT_NE(run.console.find(wrote_line(1, dir.file("out.ztk"))), std::string::npos);
}

// Classes 2^31 positions apart reach block 18,432 with five-byte codes alone: a walk of
// more blocks than a dot line shows is told in shares too.
TEST(CompressList, AWalkOfManyBlocksIsToldInShares) {
    TempDir dir;
    std::string list;
    std::string codes;
    for (std::uint64_t k = 1; k <= 9; ++k) {
        list += member_at(k * (kMaxFiveByteGap + 1)) + "\n";
        codes += "\xF4\x7F\xFF\xFF\xFF"s;
    }
    const PackRun run = pack_list(dir, list);
    EXPECT_EQ(run.file.substr(kInfoBlockSize), codes);
    const std::uint64_t blocks = (9 * (kMaxFiveByteGap + 1) + 1 + kBlockSeeds - 1) / kBlockSeeds;
    EXPECT_GT(blocks, kMaxBlockDots);
    EXPECT_NE(run.console.find(" \n" + std::string(64, '.') + "\nEncoding will take"),
              std::string::npos)
        << run.console;
    EXPECT_EQ(progress_lines(run.console).size(), 16u);
    EXPECT_LT(run.console.size(), 65536u);
    EXPECT_NE(run.console.find(wrote_line(9, dir.file("out.ztk"))), std::string::npos);
}

// The lowest seed of 30 digits still has a 64-bit position, the highest has none: the
// reach ends with 29 digits, and such a list is refused before anything is written (an
// earlier file at the output stays as it was).
TEST(CompressList, RefusesSeedsOfThirtyDigitsAndMoreBeforeAnyBlock) {
    const struct {
        std::string list;
        bool earlier_output;
    } cases[] = {
        {"196\n1" + std::string(29, '0') + "\n", false},
        {std::string(30, '9') + "\n", true},
        {"196\n1" + std::string(40, '0') + "\n", false},
        {"196\n" + std::string(40, '9') + "\n" + std::string(29, '9') + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        TempDir dir;
        const std::string earlier = "an earlier file\n";
        if (c.earlier_output) write_file(dir.file("out.ztk"), earlier);
        const PackRun run = pack_list(dir, c.list);
        const std::string refusal = "Cannot pack \"" + dir.file("list.txt") +
                                    "\": its highest seed lies beyond the reach of the gap codes.\n";
        EXPECT_NE(run.console.find(refusal), std::string::npos) << run.console;
        EXPECT_NE(run.console.find(" \n\nEncoding will take"), std::string::npos) << "no dot";
        EXPECT_TRUE(progress_lines(run.console).empty());
        EXPECT_EQ(run.console.find("Wrote"), std::string::npos);
        if (c.earlier_output) {
            EXPECT_EQ(run.file, earlier);
        } else {
            EXPECT_FALSE(run.exists);
        }
        EXPECT_EQ(read_file(dir.file("list.txt")), c.list);
        EXPECT_EQ(temporaries_in(dir.path().string()), 0);
    }
}

TEST(CompressList, LongRunsBetweenClassesTakeTheNineByteCode) {
    // A 15-digit number listed twice: one class, so its run is its position less one.
    // 1 and a far seed: the run lies between them. Each run takes the nine-byte code.
    const std::string fifteen = "999999999999999";
    const std::string far = "1000000000000000";
    using test_support::enumeration_position;
    using test_support::nine_byte_code;
    const struct {
        std::string list;
        std::string codes;
        std::int64_t classes;
    } cases[] = {
        {"196\n" + fifteen + "\n" + fifteen + "\n",
         std::string(1, '\xC3') + nine_byte_code(enumeration_position(fifteen) - 196 - 1), 2},
        {"1\n" + far + "\n",
         std::string(1, '\0') + nine_byte_code(enumeration_position(far) - 1 - 1), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        TempDir dir;
        const PackRun run = pack_list(dir, c.list);
        EXPECT_EQ(run.file.substr(kInfoBlockSize), c.codes);
        EXPECT_NE(run.console.find(" \n" + std::string(64, '.') + "\nEncoding will take"),
                  std::string::npos)
            << run.console;
        EXPECT_EQ(progress_lines(run.console).size(), 16u);
        EXPECT_NE(run.console.find(wrote_line(c.classes, dir.file("out.ztk"))), std::string::npos);
    }
}


TEST(CompressList, ARunOfExactlyTheLargestFiveByteGapTakesFiveBytesAndOneMoreNine) {
    // The first class at 2^31 and the next 2^31 places on: runs of 2,147,483,647 each,
    // written as the five-byte code F4 7F FF FF FF; one place further, the nine-byte code,
    // and the survey's dots go from one a block (2,049) to the 64 of a walk in shares.
    const struct {
        std::string list;
        std::string codes;
        std::int64_t count;
        std::size_t dots;
    } cases[] = {
        {member_at(kMaxFiveByteGap + 1) + "\n", "\xF4\x7F\xFF\xFF\xFF"s, 1, 2049},
        {"196\n" + member_at(196 + kMaxFiveByteGap + 1) + "\n", "\xC3\xF4\x7F\xFF\xFF\xFF"s, 2, 2049},
        {member_at(kMaxFiveByteGap + 2) + "\n", test_support::nine_byte_code(kMaxFiveByteGap + 1), 1, 64},
        {"196\n" + member_at(196 + kMaxFiveByteGap + 2) + "\n",
         "\xC3"s + test_support::nine_byte_code(kMaxFiveByteGap + 1), 2, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        TempDir dir;
        const PackRun run = pack_list(dir, c.list);
        EXPECT_EQ(run.console.find("Cannot pack"), std::string::npos) << run.console;
        EXPECT_EQ(run.file.substr(kInfoBlockSize), c.codes);
        EXPECT_NE(run.console.find(" \n" + std::string(c.dots, '.') + "\nEncoding will take"),
                  std::string::npos)
            << run.console.substr(0, 200);
        EXPECT_NE(run.console.find(wrote_line(c.count, dir.file("out.ztk"))), std::string::npos);
    }
}

TEST(CompressList, TellsTheProgressAfterEachSpanOfTwoBlocksOrMoreAndAfterTheLastBlock) {
    // 1,040,385 entries of the one class at 254 x 2^20 + 10 keep more than the span's
    // entries ahead of every block up to block 254: block 0 starts a span of 250 blocks,
    // block 250 one of two (its crowd lies in the fifth block on), blocks 252 to 254 spans
    // of one; block 255 is the last of the plan's 255.
    TempDir dir;
    const std::string crowd = member_at(254 * kBlockSeeds + 10) + "\n";
    std::string list;
    for (std::uint64_t i = 0; i < kSpanEntries + 1; ++i) list += crowd;
    const PackRun run = pack_list(dir, list);
    EXPECT_EQ(progress_lines(run.console),
              (std::vector<std::string>{"Block = 1 / 255    Lychrels = 0 / 1040385    Time\n",
                                        "Block = 251 / 255    Lychrels = 0 / 1040385    Time\n",
                                        "Block = 255 / 255    Lychrels = 1 / 1040385    Time\n"}));
    EXPECT_NE(run.console.find(wrote_line(1, dir.file("out.ztk"))), std::string::npos);
}

TEST(CompressList, ASmallMemoryBudgetGivesTheFileOfTheUnboundedRun) {
    // Budgets of 1,000 and 7,000 entries: random ten-digit numbers are too wide for the
    // map and go to runs on the scratch file, merged; the numbers up to 60,000 in a
    // shuffled order, each class many times, go into a map of counts. The same bytes.
    std::string wide;
    std::uint64_t x = 99;
    for (int i = 0; i < 20000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        wide += std::to_string((x >> 24) % 3000000000ULL) + "\n";
        if (i % 7 == 0) wide += "196\n";
    }
    std::vector<int> numbers(60000);
    for (int n = 0; n < 60000; ++n) numbers[static_cast<std::size_t>(n)] = n + 1;
    for (std::size_t i = numbers.size() - 1; i > 0; --i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(numbers[i], numbers[static_cast<std::size_t>((x >> 33) % (i + 1))]);
    }
    std::string dense;
    for (const int n : numbers) dense += std::to_string(n) + "\n";
    for (const std::string* text : {&wide, &dense}) {
        SCOPED_TRACE(text == &wide ? "wide" : "dense");
        TempDir dir;
        write_file(dir.file("list.txt"), *text);
        const std::string out = dir.file("out.ztk");
        std::string unbounded_console;
        std::string unbounded;
        for (const std::size_t budget : {kDefaultStoreBudget, std::size_t{1000}, std::size_t{7000}}) {
            SCOPED_TRACE(budget);
            test_support::StdoutCapture capture;
            compress_list(dir.file("list.txt").c_str(), out.c_str(), budget);
            const std::string console = capture.take();
            const std::string file = read_file(out);
            if (budget == kDefaultStoreBudget) {
                unbounded_console = console;
                unbounded = file;
                ASSERT_NE(console.find("\nWrote "), std::string::npos) << console;
                continue;
            }
            EXPECT_EQ(file, unbounded);
            EXPECT_EQ(progress_lines(console), progress_lines(unbounded_console));
            std::size_t temporaries = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                temporaries += entry.path().filename().string().find(".runs-") != std::string::npos;
            }
            EXPECT_EQ(temporaries, 0u) << "the runs' file is removed";
        }
    }
}

TEST(CompressList, AListThatStopsEarlyIsSaidToAfterTheClosingLine) {
    const struct {
        const char* what;
        std::string list;
        std::string line;  // empty: no line
    } cases[] = {
        {"title line first", "Lychrel candidates\n196\n295\n", "at line 1: 8 bytes"},
        {"word in the middle", "196\ndone\n689\n10000\n", "at line 2: 10 bytes"},
        {"space, tab, 196", "196\n \t196\n689\n", "at line 2: 4 bytes"},
        {"only blank lines after", "196\n \n\n\r\n  \t\n", ""},
        {"the ending line is the last", "196\nend", ""},
        {"no ending line", "196\n\n689\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const PackRun run = pack_list(dir, c.list);
        const std::size_t wrote = run.console.find("\nWrote ");
        ASSERT_NE(wrote, std::string::npos) << run.console;
        const std::size_t said = run.console.find("The list ended ");
        if (c.line.empty()) {
            EXPECT_EQ(said, std::string::npos) << run.console;
            continue;
        }
        EXPECT_GT(said, wrote);
        EXPECT_NE(run.console.find("The list ended " + c.line + " after it were not read.\n"),
                  std::string::npos)
            << run.console;
    }
}

TEST(CompressList, MatchesTheFilesAndConsolesOfTheGoldenLists) {
    // Packed by the packer that walked every block, through the program, which adds the
    // banner and the closing empty lines; the output path is the relative "out.ztk",
    // which the info text carries. Packed here in this process, from the folder.
    const std::string banner = "\n\nZentrok utility v3.767b1\n\n";
    static std::vector<std::uint8_t> work(kWorkBufferSize);
    const std::filesystem::path start = std::filesystem::current_path();
    for (const char* name : {"two", "repeats", "block-end", "checkpoints"}) {
        SCOPED_TRACE(name);
        const std::string golden = std::string(ZENTROK_SOURCE_DIR "/tests/golden/") + name;
        TempDir dir;
        write_file(dir.file(std::string(name) + ".txt"), read_file(golden + ".txt"));
        std::filesystem::current_path(dir.path());
        test_support::StdoutCapture capture;
        compress_list((std::string(name) + ".txt").c_str(), "out.ztk");
        const std::string console = capture.take();
        const std::string packed = read_file("out.ztk");
        std::filesystem::current_path(start);
        std::string masked;
        for (std::size_t at = 0; at < console.size();) {
            const std::size_t end = console.find('\n', at);
            std::string line = console.substr(at, end == std::string::npos ? end : end - at + 1);
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            const std::size_t time = line.find("Time = ");
            if (time != std::string::npos) line = line.substr(0, time) + "Time = T\n";
            masked += line;
            at = end == std::string::npos ? console.size() : end + 1;
        }
        const std::string expected = read_file(golden + ".console");
        ASSERT_EQ(expected.substr(0, banner.size()), banner);
        EXPECT_EQ(masked, expected.substr(banner.size(), expected.size() - banner.size() - 2));
        EXPECT_EQ(packed, read_file(golden + ".ztk"));
    }
}

}  // namespace
