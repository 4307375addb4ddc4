// Packed files that the packer never writes: each must end the unpacking with one clear
// verdict, no crash and no hang, and without touching an output that the digest does not
// vouch for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/drivers.h"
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

const std::string kEarlier = "an earlier list\n";
const std::string kOkay = "MD5 checksum okay\n\n";
const std::string kUnknown = "Unknown count in file.\n";
const std::string kCodes196And10000 = "\xC3\xF2\x01\x61";

// An info block whose count stands as `count_text` where the packer writes its digits,
// the correct digest of `codes`, and the codes behind it.
std::string packed_with_count_text(const std::string& count_text, const std::string& codes) {
    std::string file(kInfoBlockSize, static_cast<char>(kInfoFiller));
    const std::string text = "\nThis file contains a list of " + count_text +
                             " Lychrels.\nUse \"zentrok d list.ztk <file.out> to extract it.\n\n";
    file.replace(0, text.size(), text);
    const ChunkDigest digest = digest_of(codes);
    file.replace(kDigestOffset, sizeof digest.bytes, reinterpret_cast<const char*>(digest.bytes),
                 sizeof digest.bytes);
    return file + codes;
}

std::string packed(const std::string& codes, std::int64_t count) {
    return packed_with_count_text(std::to_string(count), codes);
}

// Unpacks `file` over an output that already holds an earlier list, in this process.
struct Unpacked {
    std::string console;  // behind the "decompressing" line
    std::string output;
};

class MalformedFile : public testing::Test {
  protected:
    Unpacked unpack(const std::string& file) {
        write_file(in_, file);
        write_file(out_, kEarlier);
        static std::vector<std::uint8_t> work(kWorkBufferSize);
        test_support::StdoutCapture capture;
        expand_list(in_.c_str(), out_.c_str(), work.data());
        std::string console = capture.take();
        const std::string head = "decompressing \"" + in_ + "\" to \"" + out_ + "\"...\n\n";
        EXPECT_EQ(console.compare(0, head.size(), head), 0) << console;
        console.erase(0, head.size());
        return {console, test_support::read_text_file(out_)};
    }

    std::string mismatch(std::int64_t lines, std::int64_t count) const {
        return "Lychrel count mismatch (" + std::to_string(lines) + " != " + std::to_string(count) +
               ")\n";
    }
    std::string wrote(std::int64_t lines) const {
        return "Wrote " + std::to_string(lines) + " / " + std::to_string(lines) +
               " Lychrels to \"" + out_ + "\"\n";
    }

    TempDir dir_;
    std::string in_ = dir_.file("in.ztk");
    std::string out_ = dir_.file("out.txt");
};

// Every cut of a packed file short of its info block, down to the empty file, holds no
// digest to check, and must not pass for an empty list.
TEST_F(MalformedFile, EveryLengthShortOfTheInfoBlockIsRefused) {
    const std::string whole = packed(kCodes196And10000, 2);
    for (std::size_t size = 0; size < kInfoBlockSize; ++size) {
        const Unpacked run = unpack(whole.substr(0, size));
        ASSERT_EQ(run.console, "\"" + in_ + "\" is too short to be a packed list (" +
                                   std::to_string(size) + " bytes).\n");
        ASSERT_EQ(run.output, kEarlier) << size;
    }
}

// The placeholder that a pack leaves when it cannot add the info block: its digest is
// sixteen 0x1A bytes, which no code stream has.
TEST_F(MalformedFile, HeaderOfFillerOnlyFailsTheDigest) {
    for (const std::string& codes : {std::string(), kCodes196And10000}) {
        const Unpacked run = unpack(std::string(kInfoBlockSize, '\x1A') + codes);
        std::string stored;
        for (int i = 0; i < 16; ++i) stored += "1A ";
        EXPECT_EQ(run.console, "MD5 checksum mismatch...\nstored MD5:  " + stored +
                                   "\nactual MD5:  " + hex_of(digest_of(codes)) + "\n");
        EXPECT_EQ(run.output, kEarlier);
    }
}

// Files with a correct digest whose code stream or count the packer would never write.
TEST_F(MalformedFile, BrokenCodesAndCountsGiveOneVerdictEach) {
    const std::string l196 = line_of("196");
    const std::string l10000 = line_of("10000");
    const struct {
        const char* what;
        std::string file;
        std::string lines;
        std::string verdict;
    } cases[] = {
        {"invalid lead byte first", packed("\xF0" + kCodes196And10000, 2), "", kUnknown},
        {"invalid lead byte between codes", packed("\xC3\xF5\xF2\x01\x61", 2), l196, kUnknown},
        {"invalid lead byte last", packed(kCodes196And10000 + "\xFF", 3), l196 + l10000, kUnknown},
        {"three-byte code without its value", packed("\xC3\xF2", 2), l196, mismatch(1, 2)},
        {"three-byte code with one value byte", packed("\xC3\xF2\x01", 2), l196, mismatch(1, 2)},
        {"five-byte code without its value", packed("\xC3\xF4", 2), l196, mismatch(1, 2)},
        {"five-byte code with three value bytes", packed("\xC3\xF4\x00\x01\x25", 2), l196,
         mismatch(1, 2)},
        // A count that no stored file declares reads as -1.
        {"count text missing", packed_with_count_text("", "\xC3"), l196, mismatch(1, -1)},
        {"count not a number", packed_with_count_text("many", "\xC3"), l196, mismatch(1, -1)},
        {"negative count", packed_with_count_text("-3", "\xC3"), l196, mismatch(1, -3)},
        {"count beyond 32 bits", packed_with_count_text("99999999999", "\xC3"), l196,
         mismatch(1, -1)},
        {"count 1e400", packed_with_count_text("1e400", "\xC3"), l196, mismatch(1, -1)},
        {"count nan", packed_with_count_text("nan", "\xC3"), l196, mismatch(1, -1)},
        {"count inf", packed_with_count_text("inf", "\xC3"), l196, mismatch(1, -1)},
        {"count in exponent form", packed_with_count_text("2e0", kCodes196And10000), l196 + l10000,
         wrote(2)},
        {"count with a fraction", packed_with_count_text("2.9", kCodes196And10000), l196 + l10000,
         wrote(2)},
    };
    for (const auto& c : cases) {
        const Unpacked run = unpack(c.file);
        EXPECT_EQ(run.console, kOkay + c.verdict) << c.what;
        EXPECT_EQ(run.output, c.lines) << c.what;
    }
}

// The largest gaps the writer can give (2^31 - 1) and the largest a code can hold
// (2^32 - 1), many in a row: the walk goes far beyond any list in little time, and each
// line is the smallest member of the seed at the summed position.
TEST_F(MalformedFile, StreamsOfMaximumGapsUnpackWithoutDelay) {
    constexpr int kCodes = 2000;
    const struct {
        const char* what;
        std::string code;
        std::uint64_t step;
    } cases[] = {
        {"largest written", "\xF4\x7F\xFF\xFF\xFF", std::uint64_t{1} << 31},
        {"largest held", "\xF4\xFF\xFF\xFF\xFF", std::uint64_t{1} << 32},
    };
    for (const auto& c : cases) {
        std::string codes;
        for (int i = 0; i < kCodes; ++i) codes += c.code;
        const Unpacked run = unpack(packed(codes, kCodes));
        EXPECT_EQ(run.console, kOkay + wrote(kCodes)) << c.what;
        ASSERT_EQ(run.output.size() % 33, 0u) << c.what;
        ASSERT_EQ(run.output.size() / 33, std::size_t{kCodes}) << c.what;
        for (const int line : {0, kCodes - 1}) {
            std::string digits = run.output.substr(33 * static_cast<std::size_t>(line), 32);
            digits.erase(0, digits.find_first_not_of(' '));
            const SeedRecord seed = test_support::seed_of_digits(digits);
            std::uint64_t position = 0;
            ASSERT_EQ(seed_position(&seed, &position), 1) << c.what;
            EXPECT_EQ(position, c.step * static_cast<std::uint64_t>(line + 1)) << c.what;
            EXPECT_EQ(test_support::smallest_of(seed), digits) << c.what;
        }
    }
}

}  // namespace
