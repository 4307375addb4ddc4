#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "expand/decoder.h"
#include "expand/unpack.h"
#include "expand/line_writer.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "tests/test_support.h"

namespace {

using test_support::digest_of;
using test_support::hex_of;
using test_support::line_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";

std::string codes_of(std::initializer_list<std::uint32_t> gaps) {
    std::string codes;
    for (const std::uint32_t gap : gaps) {
        std::uint8_t code[kMaxGapCodeSize];
        codes.append(reinterpret_cast<const char*>(code), encode_gap(gap, code));
    }
    return codes;
}

// A packed file as the packer writes it: the info block declaring `count`, with the
// digest of `codes`, and `codes` behind it.
std::string packed_file(const std::string& codes, std::int64_t count) {
    InfoBlock info;
    const ChunkDigest digest = digest_of(codes);
    build_info_block(&info, count, "list.ztk", &digest);
    return std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes;
}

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

std::string mismatch(std::int64_t lines, std::int64_t count) {
    return "Lychrel count mismatch (" + std::to_string(lines) + " != " + std::to_string(count) +
           ")\n";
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
        {"count one lower", packed_file(c3_0161, 1), line_of("196") + line_of("10000"),
         mismatch(2, 1)},
        {"0xF0 after two codes", packed_file(c3_0161 + "\xF0", 3),
         line_of("196") + line_of("10000"), "Unknown count in file.\n"},
        // Zero bytes at the end of the last chunk leave the digest as it was; each is a
        // code of gap 0, the seed right after the previous one.
        {"zeros appended", packed_file(c3_0161, 2) + std::string(2, '\0'),
         stepwise_lines({195, 353, 0, 0}), mismatch(4, 2)},
        {"zero removed", packed_file(c3_0161 + std::string(1, '\0'), 3).substr(0, 512 + 4),
         line_of("196") + line_of("10000"), mismatch(2, 3)},
        {"code cut short", packed_file(c3_0161.substr(0, 3), 2), line_of("196"), mismatch(1, 2)},
        {"longer forms than needed",
         packed_file(std::string("\xF2\x00\xC3\xF4\x00\x00\x01\x61", 8), 2),
         line_of("196") + line_of("10000"), wrote(2, 2, out)},
        {"count text missing", packed_file(c3, 1).replace(29, 12, 12, '\x1A'), line_of("196"),
         mismatch(1, -1)},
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

TEST(ExpandList, ChangedCodeByteIsReportedAndNoOutputIsCreated) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string out = dir.file("out.txt");
    const std::string codes = codes_of({195, 353});
    std::string file = packed_file(codes, 2);
    file[512 + 2] = '\x02';
    write_file(in, file);
    const Unpacked run = unpack(in, out);
    ASSERT_TRUE(run.complete) << run.console;
    EXPECT_EQ(run.console, "MD5 checksum mismatch...\nstored MD5:  " + hex_of(digest_of(codes)) +
                               "\nactual MD5:  " + hex_of(digest_of(file.substr(512))) + "\n");
    EXPECT_FALSE(test_support::file_exists(out));
}

TEST(ExpandList, OutputThatCannotBeCreatedIsReportedAfterTheDigest) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string out = dir.file("no-such-folder/out.txt");
    write_file(in, packed_file(codes_of({195}), 1));
    const Unpacked run = unpack(in, out);
    ASSERT_TRUE(run.complete) << run.console;
    EXPECT_EQ(run.console, kOkay + "Cannot open \"" + out + "\" for output.\n");
}

// 2^31 steps one next_seed at a time would take seconds, hours under the sanitizers;
// the lines are checked through the inverse walk, seed_position.
TEST(ExpandList, LargestGapsAreWalkedAtOnce) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string out = dir.file("out.txt");
    write_file(in, packed_file(codes_of({kMaxGap, 0xFFFFFFFF}), 2));
    const Unpacked run = unpack(in, out);
    ASSERT_TRUE(run.complete) << run.console;
    EXPECT_EQ(run.console, kOkay + wrote(2, 2, out));

    const std::string text = test_support::read_text_file(out);
    ASSERT_EQ(text.size(), 2 * 33u) << text;
    const std::uint64_t expected[] = {std::uint64_t{1} << 31,
                                      (std::uint64_t{1} << 31) + (std::uint64_t{1} << 32)};
    for (int i = 0; i < 2; ++i) {
        std::string digits = text.substr(33 * static_cast<std::size_t>(i), 32);
        digits.erase(0, digits.find_first_not_of(' '));
        const SeedRecord seed = test_support::seed_of_digits(digits);
        std::uint64_t position = 0;
        ASSERT_EQ(seed_position(&seed, &position), 1);
        EXPECT_EQ(position, expected[i]) << digits;
        EXPECT_EQ(test_support::smallest_of(seed), digits);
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

TEST(ExpandList, FileShorterThanItsInfoBlockIsRefused) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{511}}) {
        TempDir dir;
        const std::string in = dir.file("in.ztk");
        const std::string out = dir.file("out.txt");
        // Bytes the writer would have put there; a short file passes the digest test by
        // the letter, its missing digest and its unread chunks both counting as zero.
        write_file(in, std::string(size, '\0'));
        const Unpacked run = unpack(in, out);
        ASSERT_TRUE(run.complete) << run.console;
        EXPECT_EQ(run.console, "\"" + in + "\" is too short to be a packed list (" +
                                   std::to_string(size) + " bytes).\n");
        EXPECT_FALSE(test_support::file_exists(out)) << size;
    }
}

TEST(ExpandList, UnpackingOntoItselfIsRefusedAndKeepsTheFile) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string file = packed_file(codes_of({195}), 1);
    write_file(in, file);
    for (const std::string& out : {in, dir.file(".") + "/in.ztk"}) {
        const Unpacked run = unpack(in, out);
        ASSERT_TRUE(run.complete) << run.console;
        EXPECT_EQ(run.console, "Cannot unpack \"" + out + "\" onto itself.\n");
        EXPECT_EQ(read_file(in), file);
    }
}

// A small output fails only when the stream is closed, a large one already in a write.
TEST(ExpandList, FullDiskIsReportedWithoutACountMessage) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    const struct {
        const char* what;
        std::string codes;
        std::int64_t count;
    } cases[] = {
        {"one line", codes_of({195}), 1},
        {"past the line buffer", std::string(40000, '\0'), 40000},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string in = dir.file("in.ztk");
        write_file(in, packed_file(c.codes, c.count));
        const Unpacked run = unpack(in, "/dev/full");
        ASSERT_TRUE(run.complete) << run.console;
        EXPECT_EQ(run.console, kOkay + "Cannot write \"/dev/full\".\n") << c.what;
    }
}

TEST(ExpandList, UnreadableInputIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not open a folder as a file";
#endif
    TempDir dir;
    const std::string in = dir.path().string();
    const std::string out = dir.file("out.txt");
    const Unpacked run = unpack(in, out);
    ASSERT_TRUE(run.complete) << run.console;
    EXPECT_EQ(run.console, "Cannot read \"" + in + "\".\n");
    EXPECT_FALSE(test_support::file_exists(out));
}

// The decoder on its own, over streams the tests control.

using test_support::File;

#ifndef _WIN32
// fopencookie is glibc's.
// A stream that delivers `bytes` and then fails every read.
struct FailingSource {
    std::string bytes;
    std::size_t at = 0;
};

std::FILE* failing_stream(FailingSource* source) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* s = static_cast<FailingSource*>(cookie);
        if (s->at == s->bytes.size()) return -1;
        const std::size_t n = std::min(size, s->bytes.size() - s->at);
        std::memcpy(buffer, s->bytes.data() + s->at, n);
        s->at += n;
        return static_cast<ssize_t>(n);
    };
    return fopencookie(source, "rb", io);
}
#endif

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    return text;
}

struct Decoded {
    Status outcome;
    std::int64_t lines;
    std::string text;
};

// The lines with the line end that decode_codes writes into its binary output.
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

Decoded decode(std::FILE* input, std::size_t read_size) {
    std::vector<std::uint8_t> read_buffer(read_size);
    std::vector<char> line_buffer(kOutputBufferSize);
    File output(test_support::temporary_stream());
    Decoded d{Status::no_memory, -1, {}};
    CodeSource source{input, read_buffer.data(), read_size, nullptr};
    TextWriter text;
    start_text(&text, output.get(), line_buffer.data());
    d.outcome = decode_codes(&source, &text, &d.lines);
    if (finish_text(&text) != 0) d.outcome = Status::write_failed;
    d.text = contents(output.get());
    return d;
}

#ifndef _WIN32
TEST(DecodeCodes, ReadErrorStopsTheLoopAndKeepsTheLinesBefore) {
    FailingSource source{codes_of({195, 353, 7})};
    File input(failing_stream(&source));
    ASSERT_TRUE(input);
    const Decoded d = decode(input.get(), 64);
    EXPECT_EQ(d.outcome, Status::read_failed);
    EXPECT_EQ(d.lines, 3);
    EXPECT_EQ(d.text, with_line_ends(stepwise_lines({195, 353, 7})));
}
#endif

TEST(DecodeCodes, InvalidLeadBytesStopAfterTheLinesBefore) {
    for (int lead = 0xF0; lead <= 0xFF; ++lead) {
        if (lead == 0xF2 || lead == 0xF4) continue;
        File input(test_support::temporary_stream());
        const std::string codes = codes_of({195, 353}) + static_cast<char>(lead) + codes_of({1});
        std::fwrite(codes.data(), 1, codes.size(), input.get());
        std::rewind(input.get());
        const Decoded d = decode(input.get(), kChunkSize);
        EXPECT_EQ(d.outcome, Status::bad_lead) << lead;
        EXPECT_EQ(d.lines, 2) << lead;
        EXPECT_EQ(d.text, with_line_ends(line_of("196") + line_of("10000"))) << lead;
    }
}

// Codes of every length falling across the ends of small reads decode as from one read.
TEST(DecodeCodes, CodesAcrossReadBoundariesDecodeAsInOneRead) {
    std::vector<std::uint32_t> gaps;
    std::string codes;
    for (std::uint32_t i = 0; i < 400; ++i) {
        const std::uint32_t gap = i % 3 == 0 ? i : i % 3 == 1 ? 240 + i : 61440 + i;
        gaps.push_back(gap);
        std::uint8_t code[kMaxGapCodeSize];
        codes.append(reinterpret_cast<const char*>(code), encode_gap(gap, code));
    }
    const std::string expected = with_line_ends(stepwise_lines(gaps));
    for (const std::size_t read_size :
         {std::size_t{5}, std::size_t{6}, std::size_t{7}, std::size_t{64}, kChunkSize}) {
        File input(test_support::temporary_stream());
        std::fwrite(codes.data(), 1, codes.size(), input.get());
        std::rewind(input.get());
        const Decoded d = decode(input.get(), read_size);
        EXPECT_EQ(d.outcome, Status::ok) << read_size;
        EXPECT_EQ(d.lines, 400) << read_size;
        EXPECT_EQ(d.text, expected) << read_size;
    }
}

// The codes are decoded from the file as it is when they are read: a file changed after
// its digest was checked is told by the digest of the codes read, and no line counts.
TEST(UnpackCodes, AFileChangedAfterItsDigestIsTold) {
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
        std::vector<std::uint8_t> work(kWorkBufferSize);
        PackedHead head;
        ASSERT_EQ(check_packed_file(input.get(), work.data(), &head), Status::ok);
        write_file(path, c.now);
        File output(test_support::temporary_stream());
        std::int64_t lines = -1;
        EXPECT_EQ(unpack_codes(input.get(), &head, output.get(), work.data(), &lines),
                  Status::input_changed);
    }
}

}  // namespace
