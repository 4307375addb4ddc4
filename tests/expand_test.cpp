#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "expand/unpack.h"
#include "expand/line_writer.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

using test_support::codes_of;
using test_support::packed_file;
using test_support::line_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";

// The lines of the seeds at the given gaps, walked one next_seed at a time.
std::string stepwise_lines(const std::vector<std::uint32_t>& gaps) {
    SeedRecord seed = test_support::zero_seed();
    std::string text;
    for (const std::uint32_t gap : gaps) {
        for (std::uint64_t i = 0; i <= gap; ++i) next_seed(&seed);
        text += line_of(test_support::smallest_of(seed));
    }
    return text;
}

struct Unpacked {
    std::string console;  // between the banner and the entry's closing "\n\n"
    bool complete;        // the banner and the closing "\n\n" were there
};

Unpacked unpack(const std::string& input, const std::string& output) {
    int status = -1;
    const std::string out =
        test_support::run_zentrok("d '" + input + "' '" + output + "'", &status);
    EXPECT_EQ(status, 0);
    const std::string head =
        kBanner + "decompressing \"" + input + "\" to \"" + output + "\"...\n\n";
    const bool complete = out.size() >= head.size() + 2 && out.compare(0, head.size(), head) == 0 &&
                          out.compare(out.size() - 2, 2, "\n\n") == 0;
    if (!complete) return {out, false};
    return {out.substr(head.size(), out.size() - head.size() - 2), true};
}

const std::string kOkay = "MD5 checksum okay\n\n";

std::string wrote(std::int64_t lines, std::int64_t count, const std::string& output) {
    return "Wrote " + std::to_string(lines) + " / " + std::to_string(count) + " Lychrels to \"" +
           output + "\"\n";
}

TEST(ExpandList, SmallFilesUnpackAsTheirListsSay) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string out = dir.file("out.txt");
    const std::string c3 = codes_of({195});
    const std::string c3_0161 = codes_of({195, 353});
    const struct {
        const char* what;
        std::string file;
        std::string lines;
        std::string verdict;
    } cases[] = {
        {"empty list", packed_file("", 0), "", wrote(0, 0, out)},
        {"196", packed_file(c3, 1), line_of("196"), wrote(1, 1, out)},
        {"196, 10000", packed_file(c3_0161, 2), line_of("196") + line_of("10000"),
         wrote(2, 2, out)},
    };
    for (const auto& c : cases) {
        std::remove(out.c_str());
        write_file(in, c.file);
        const Unpacked run = unpack(in, out);
        ASSERT_TRUE(run.complete) << c.what << run.console;
        EXPECT_EQ(run.console, kOkay + c.verdict) << c.what;
        EXPECT_EQ(test_support::read_text_file(out), c.lines) << c.what;
    }
}

// Gaps on both sides of the switch between stepping and advancing, and long enough
// runs to carry the walk across several digit counts.
TEST(ExpandList, ManyCodesGiveTheLinesOfAStepwiseWalk) {
    std::mt19937 random(7);
    std::vector<std::uint32_t> gaps;
    std::string codes;
    for (int i = 0; i < 3000; ++i) {
        const std::uint32_t gap = i % 3 == 0 ? static_cast<std::uint32_t>(random() % 40)
                                             : static_cast<std::uint32_t>(random() % 700);
        gaps.push_back(gap);
        std::uint8_t code[kMaxGapCodeSize];
        codes.append(reinterpret_cast<const char*>(code), encode_gap(gap, code));
    }
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string out = dir.file("out.txt");
    write_file(in, packed_file(codes, 3000));
    const Unpacked run = unpack(in, out);
    ASSERT_TRUE(run.complete) << run.console;
    EXPECT_EQ(run.console, kOkay + wrote(3000, 3000, out));
    EXPECT_EQ(test_support::read_text_file(out), stepwise_lines(gaps));
}

// The temporary files a run leaves in `folder`: outputs on their way.
int temporaries_in(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().filename().string().find(".zentrok-") != std::string::npos;
    }
    return count;
}

// A small output fails only when the stream is closed, a large one already in a write.
TEST(ExpandList, InputsAndOutputsThatFailAreReportedWithoutACountMessage) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string out = dir.file("out.txt");
    const std::string missing = dir.file("no-such-folder/out.txt");
    const std::string one = packed_file(codes_of({195}), 1);
    struct Case {
        const char* what;
        std::string file;
        std::string input;
        std::string output;
        std::string console;
    };
    std::vector<Case> cases = {
        {"output in a missing folder", one, in, missing,
         kOkay + "Cannot open \"" + missing + "\" for output.\n(No such file or directory)\n"},
        {"output the input", one, in, in, "Cannot unpack \"" + in + "\" onto itself.\n"},
        {"output the input by another name", one, in, dir.file(".") + "/in.ztk",
         "Cannot unpack \"" + dir.file(".") + "/in.ztk\" onto itself.\n"},
    };
#ifndef _WIN32
    // Windows has no /dev/full and does not open a folder as a file.
    cases.push_back({"full device, one line", one, in, "/dev/full", kOkay + "Cannot write \"/dev/full\".\n(No space left on device)\n"});
    cases.push_back({"full device past the line buffer", packed_file(std::string(40000, '\0'), 40000), in,
                     "/dev/full", kOkay + "Cannot write \"/dev/full\".\n(No space left on device)\n"});
    cases.push_back({"input a folder", one, dir.path().string(), out,
                     "Cannot read \"" + dir.path().string() + "\".\n(Is a directory)\n"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(in, c.file);
        std::remove(out.c_str());
        const Unpacked run = unpack(c.input, c.output);
        ASSERT_TRUE(run.complete) << run.console;
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(read_file(in), c.file);
        EXPECT_EQ(temporaries_in(dir.path().string()), 0);
        if (c.output == missing || c.output == out) {
            EXPECT_FALSE(test_support::file_exists(c.output));
        }
    }
}

// The decoder on its own, over streams the tests control.

using test_support::File;

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return text;
}

// The lines with the line end that unpack_positions writes into its binary output.
std::string with_line_ends(const std::string& lines) {
    std::string text;
    for (const char c : lines) {
        if (c == '\n') {
            text += kLineEnd;
        } else {
            text += c;
        }
    }
    return text;
}

struct Decoded {
    Status outcome;
    std::int64_t lines;
    std::string text;
};

// Unpacks a checked reader into a temporary stream.
Decoded unpack(PackedReader* reader) {
    File output(test_support::temporary_stream());
    Decoded d{Status::no_memory, -1, {}};
    d.outcome = unpack_positions(reader, output.get(), &d.lines);
    d.text = contents(output.get());
    return d;
}

#ifndef _WIN32
TEST(ExpandList, CodesThatCannotBeHeldAreReadAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // 8 MiB of codes, which the reader would hold while it checks the digest, under a limit
    // 2 MiB above the least at which a one-code file unpacks: holding them cannot fit, the
    // second read of the file needs only a piece, and so the whole file unpacks.
    TempDir dir;
    const std::string small = dir.file("small.ztk");
    const std::string large = dir.file("large.ztk");
    write_file(small, packed_file(codes_of({195}), 1));
    const std::string code = codes_of({1000});
    constexpr std::int64_t kCodes = (std::int64_t{8} << 20) / 3;
    std::string codes;
    codes.reserve(kCodes * code.size());
    for (std::int64_t i = 0; i < kCodes; ++i) codes += code;
    write_file(large, packed_file(codes, kCodes));
    const auto unpack_under = [](int kib, const std::string& in) {
        return test_support::run_shell("ulimit -v " + std::to_string(kib) + "; " +
                                       test_support::zentrok_command("d '" + in + "' /dev/null"));
    };
    int least = 0;
    for (int kib = 4096; kib <= 32768 && least == 0; kib += 256) {
        if (unpack_under(kib, small).find(wrote(1, 1, "/dev/null")) != std::string::npos) least = kib;
    }
    ASSERT_NE(least, 0) << "a one-code file does not unpack under 32 MiB";
    const std::string console = unpack_under(least + 2048, large);
    EXPECT_NE(console.find(wrote(kCodes, kCodes, "/dev/null")), std::string::npos) << console;
#endif
}

TEST(UnpackPositions, ReadErrorStopsTheLoopAndKeepsTheLinesBefore) {
    // Read again (nothing held), the file fails once all its codes are delivered.
    const std::string codes = codes_of({195, 353, 7});
    test_support::FailingReads source{packed_file(codes, 3), SIZE_MAX};
    File input(test_support::failing_stream(&source));
    ASSERT_TRUE(input);
    PackedReader reader(input.get());
    ReaderTuning::hold_at_most(reader, 0);
    ASSERT_EQ(reader.check(), Status::ok);
    source.fail_from = source.bytes.size();
    const Decoded d = unpack(&reader);
    EXPECT_EQ(d.outcome, Status::read_failed);
    EXPECT_EQ(d.lines, 3);
    EXPECT_EQ(d.text, with_line_ends(stepwise_lines({195, 353, 7})));
}
#endif

// Codes of every length falling across the ends of the pieces read again decode as the
// codes held in memory do.
TEST(UnpackPositions, CodesAcrossReadPiecesDecodeAsHeldCodes) {
    std::vector<std::uint64_t> gaps;
    std::string codes;
    for (std::uint64_t i = 0; codes.size() < 3 * kChunkSize; ++i) {
        // Nine-byte codes only after the first 400, which are checked step by step.
        const std::uint64_t gap = i >= 400 && i % 4 == 3 ? (std::uint64_t{1} << 31) + i
                                  : i % 3 == 0           ? i % 200
                                  : i % 3 == 1           ? 240 + i % 1000
                                                         : 61440 + i;
        gaps.push_back(gap);
        std::uint8_t code[kMaxGapCodeSize];
        codes.append(reinterpret_cast<const char*>(code), encode_gap(gap, code));
    }
    TempDir dir;
    const std::string path = dir.file("list.ztk");
    write_file(path, packed_file(codes, static_cast<std::int64_t>(gaps.size())));
    std::string texts[2];
    for (const std::size_t hold : {kHeldCodeBytes, std::size_t{0}}) {
        File input(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(input);
        PackedReader reader(input.get());
        ReaderTuning::hold_at_most(reader, hold);
        ASSERT_EQ(reader.check(), Status::ok);
        const Decoded d = unpack(&reader);
        EXPECT_EQ(d.outcome, Status::ok) << hold;
        EXPECT_EQ(d.lines, static_cast<std::int64_t>(gaps.size())) << hold;
        texts[hold == 0] = d.text;
    }
    EXPECT_EQ(texts[0], texts[1]);
    const std::vector<std::uint32_t> first(gaps.begin(), gaps.begin() + 400);
    EXPECT_EQ(texts[0].substr(0, with_line_ends(stepwise_lines(first)).size()),
              with_line_ends(stepwise_lines(first)));
}

// A nine-byte code that begins 1 to 8 bytes before the end of the first piece read
// again: the reader reads on for the rest of it.
TEST(UnpackPositions, ANineByteCodeAcrossTheEndOfAPieceReadAgain) {
    const std::string filler_code("\xF4\x00\x00\xF0\x00", 5);  // gap 61,440
    const std::uint64_t long_gap = (std::uint64_t{1} << 40) + 3;
    for (std::size_t before_end = 1; before_end < 9; ++before_end) {
        std::string codes;
        std::vector<std::uint64_t> expected;
        std::uint64_t at = 0;
        while (codes.size() + filler_code.size() <= kChunkSize - before_end) {
            codes += filler_code;
            expected.push_back(at += 61441);
        }
        while (codes.size() < kChunkSize - before_end) {
            codes += '\0';
            expected.push_back(at += 1);
        }
        codes += test_support::nine_byte_code(long_gap) + "\x07";
        expected.push_back(at += long_gap + 1);
        expected.push_back(at += 8);
        TempDir dir;
        const std::string path = dir.file("list.ztk");
        write_file(path, packed_file(codes, static_cast<std::int64_t>(expected.size())));
        File input(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(input);
        PackedReader reader(input.get());
        ReaderTuning::hold_at_most(reader, 0);
        ASSERT_EQ(reader.check(), Status::ok);
        std::vector<std::uint64_t> positions(expected.size() + 1);
        std::size_t got = 0;
        for (std::size_t n; (n = reader.next(positions.data() + got, positions.size() - got)) != 0;)
            got += n;
        positions.resize(got);
        EXPECT_EQ(reader.end_status(), Status::ok) << before_end;
        EXPECT_EQ(positions, expected) << before_end;
    }
}

// A file changed after its digest was checked: the codes held from the digest pass are
// decoded as they were checked; codes read again are compared with the first read and
// the change told.
TEST(UnpackPositions, AFileChangedAfterItsDigestIsTold) {
    TempDir dir;
    const std::string path = dir.file("list.ztk");
    const struct {
        const char* what;
        std::string now;
    } cases[] = {
        {"a code changed", packed_file(codes_of({195, 354}), 2)},
        {"a code added", packed_file(codes_of({195, 353, 7}), 2)},
        {"cut short", packed_file(codes_of({195}), 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, packed_file(codes_of({195, 353}), 2));
        File input(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(input);
        // Held in memory, the codes checked are the codes decoded; read again, the
        // change is seen.
        PackedReader held(input.get());
        ASSERT_EQ(held.check(), Status::ok);
        File second(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(second);
        PackedReader read_again(second.get());
        ReaderTuning::hold_at_most(read_again, 0);
        ASSERT_EQ(read_again.check(), Status::ok);
        write_file(path, c.now);
        const Decoded d = unpack(&held);
        EXPECT_EQ(d.outcome, Status::ok);
        EXPECT_EQ(d.lines, 2);
        EXPECT_EQ(d.text, with_line_ends(line_of("196") + line_of("10000")));
        EXPECT_EQ(unpack(&read_again).outcome, Status::input_changed);
    }
}

}  // namespace
