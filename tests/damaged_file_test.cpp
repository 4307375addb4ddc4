// Damage done to a packed file, in the manner of LevelDB's log tests: a list is packed,
// then small helpers break the file (flip a byte, cut it, add bytes, change its count
// text, put the right digest back, fail its reads through test_support::failing_stream)
// and the unpacker must end with one clear verdict, no crash and no hang, and leave
// alone an output the digest does not vouch for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cli/drivers.h"
#include "expand/unpack.h"
#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "format/packed_file.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

using test_support::codes_of;
using test_support::digest_of;
using test_support::File;
using test_support::hex_of;
using test_support::line_of;
using test_support::packed_file;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string kEarlier = "an earlier list\n";
const std::string kOkay = "MD5 checksum okay\n\n";
const std::string kUnknown = "Unknown count in file.\n";
const std::string kCodes196And10000 = "\xC3\xF2\x01\x61";

// The file that the packer writes for `list`, packed in this process.
std::string packed_list(const std::string& list) {
    TempDir dir;
    const std::string in = dir.file("list.txt");
    const std::string out = dir.file("list.ztk");
    write_file(in, list);
    test_support::StdoutCapture console;
    compress_list(in.c_str(), out.c_str());
    return read_file(out);
}

// The helpers that damage a file; none of them mends the digest but fix_digest.

std::string flipped(std::string file, std::size_t offset, std::uint8_t bits = 0x01) {
    file[offset] = static_cast<char>(file[offset] ^ bits);
    return file;
}

std::string cut(const std::string& file, std::size_t size) {
    return file.substr(0, size);
}

std::string overwritten(std::string file, std::size_t offset, const std::string& bytes) {
    file.replace(offset, bytes.size(), bytes);
    return file;
}

// The count's digits replaced by `text`; the rest of the info text moves with it.
std::string with_count_text(const std::string& file, const std::string& text) {
    const std::size_t digits = kCountTextOffset + 1;
    const std::size_t after = file.find(' ', digits);
    std::string info = file.substr(0, digits) + text + file.substr(after, kDigestOffset - after);
    info.resize(kDigestOffset, static_cast<char>(kInfoFiller));
    return info + file.substr(kDigestOffset);
}

// The digest at offset 496 made that of the codes the file holds.
std::string fix_digest(std::string file) {
    const ChunkDigest digest = digest_of(file.substr(kInfoBlockSize));
    file.replace(kDigestOffset, sizeof digest.bytes, reinterpret_cast<const char*>(digest.bytes),
                 sizeof digest.bytes);
    return file;
}

std::string mismatch(std::int64_t lines, std::int64_t count) {
    return "Lychrel count mismatch (" + std::to_string(lines) + " != " + std::to_string(count) +
           ")\n";
}

// Unpacks a damaged file in this process, over an output that already holds an earlier
// list or where there is none.
class DamagedFile : public testing::Test {
  protected:
    struct Unpacked {
        std::string console;  // behind the "decompressing" line
        std::string output;   // the output file as text, or "(none)"
    };

    Unpacked unpack(const std::string& file, bool over_earlier = true) {
        write_file(in_, file);
        std::remove(out_.c_str());
        if (over_earlier) write_file(out_, kEarlier);
        test_support::StdoutCapture capture;
        expand_list(in_.c_str(), out_.c_str());
        std::string console = capture.take();
        const std::string head = "decompressing \"" + in_ + "\" to \"" + out_ + "\"...\n\n";
        EXPECT_EQ(console.compare(0, head.size(), head), 0) << console;
        console.erase(0, head.size());
        EXPECT_EQ(read_file(in_), file) << "the packed file was changed";
        const bool exists = test_support::file_exists(out_);
        return {console, exists ? test_support::read_text_file(out_) : "(none)"};
    }

    std::string wrote(std::int64_t lines, std::int64_t count) const {
        return "Wrote " + std::to_string(lines) + " / " + std::to_string(count) +
               " Lychrels to \"" + out_ + "\"\n";
    }

    TempDir dir_;
    std::string in_ = dir_.file("in.ztk");
    std::string out_ = dir_.file("out.txt");
};

// Every cut of a packed file short of its info block, down to the empty file, holds no
// digest to check (its missing digest and unread chunks would both count as zero), and
// must not pass for an empty list.
TEST_F(DamagedFile, EveryLengthShortOfTheInfoBlockIsRefused) {
    const std::string whole = packed_list("196\n10000\n");
    for (std::size_t size = 0; size < kInfoBlockSize; ++size) {
        const Unpacked run = unpack(cut(whole, size));
        ASSERT_EQ(run.console, "\"" + in_ + "\" is too short to be a packed list (" +
                                   std::to_string(size) + " bytes).\n");
        ASSERT_EQ(run.output, kEarlier) << size;
    }
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{511}}) {
        // Bytes the writer would have put there.
        const Unpacked run = unpack(std::string(size, '\0'), false);
        EXPECT_EQ(run.console, "\"" + in_ + "\" is too short to be a packed list (" +
                                   std::to_string(size) + " bytes).\n");
        EXPECT_EQ(run.output, "(none)") << size;
    }
}

// A file whose digest does not match its codes writes nothing: neither over an earlier
// output nor where there was none.
TEST_F(DamagedFile, DigestMismatchIsReportedAndNoOutputIsWritten) {
    const std::string list = packed_list("196\n10000\n");
    std::string numbers;
    for (int n = 1; n <= 20000; ++n) numbers += std::to_string(n) + "\n";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"a code byte changed", overwritten(list, kInfoBlockSize + 2, "\x02")},
        {"a bit of a long stream flipped", flipped(packed_list(numbers), 600)},
        {"a bit of the digest flipped", flipped(list, kDigestOffset + 15, 0x80)},
        {"a code added", list + "\x07"},
        {"a code cut off", cut(list, list.size() - 1)},
        // The placeholder that a pack leaves when it cannot add the info block: its
        // digest is sixteen 0x1A bytes, which no code stream has.
        {"placeholder without codes", std::string(kInfoBlockSize, '\x1A')},
        {"placeholder with codes", std::string(kInfoBlockSize, '\x1A') + kCodes196And10000},
    };
    for (const auto& c : cases) {
        std::string expected = "MD5 checksum mismatch...\nstored MD5:  ";
        for (std::size_t i = kDigestOffset; i < kInfoBlockSize; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c.file[i]));
            expected += byte;
        }
        expected += "\nactual MD5:  " + hex_of(digest_of(c.file.substr(kInfoBlockSize))) + "\n";
        for (const bool over_earlier : {true, false}) {
            const Unpacked run = unpack(c.file, over_earlier);
            EXPECT_EQ(run.console, expected) << c.what;
            EXPECT_EQ(run.output, over_earlier ? kEarlier : "(none)") << c.what;
        }
    }
}

// Files with a correct digest whose code stream or count the packer would never write.
TEST_F(DamagedFile, BrokenCodesAndCountsGiveOneVerdictEach) {
    const std::string list = packed_list("196\n10000\n");
    const std::string l196 = line_of("196");
    const std::string l10000 = line_of("10000");
    const struct {
        const char* what;
        std::string file;
        std::string lines;
        std::string verdict;
    } cases[] = {
        {"count one lower", with_count_text(list, "1"), l196 + l10000, mismatch(2, 1)},
        {"invalid lead byte first", packed_file("\xF0" + kCodes196And10000, 2), "", kUnknown},
        {"invalid lead byte between codes", packed_file("\xC3\xF5\xF2\x01\x61", 2), l196, kUnknown},
        {"invalid lead byte last", packed_file(kCodes196And10000 + "\xFF", 3), l196 + l10000,
         kUnknown},
        {"0xF0 after two codes", fix_digest(list + "\xF0"), l196 + l10000, kUnknown},
        // Zero bytes at the end of the last chunk leave the digest as it was; each is a
        // code of gap 0, the seed right after the previous one.
        {"zeros appended", list + std::string(2, '\0'),
         l196 + l10000 + line_of(test_support::smallest_of(test_support::seed_at(551))) +
             line_of(test_support::smallest_of(test_support::seed_at(552))),
         mismatch(4, 2)},
        {"zero removed", cut(packed_file(kCodes196And10000 + std::string(1, '\0'), 3), 512 + 4),
         l196 + l10000, mismatch(2, 3)},
        {"code cut short", packed_file(kCodes196And10000.substr(0, 3), 2), l196, mismatch(1, 2)},
        {"three-byte code without its value", packed_file("\xC3\xF2", 2), l196, mismatch(1, 2)},
        {"three-byte code with one value byte", packed_file("\xC3\xF2\x01", 2), l196,
         mismatch(1, 2)},
        {"five-byte code without its value", packed_file("\xC3\xF4", 2), l196, mismatch(1, 2)},
        {"five-byte code with three value bytes", packed_file("\xC3\xF4\x00\x01\x25", 2), l196,
         mismatch(1, 2)},
        // 2^64 - 1 is the last position a walk reaches.
        {"nine-byte code past 2^64 - 1 first",
         packed_file(test_support::nine_byte_code(UINT64_MAX), 1), "", kUnknown},
        {"nine-byte code past 2^64 - 1 after 196",
         packed_file(std::string(1, '\xC3') + test_support::nine_byte_code(UINT64_MAX - 196), 2),
         l196, kUnknown},
        // One-byte codes that carry it past: the first 2^64 - 1 itself, the next too far,
        // with more codes behind them, as a stream of one-byte codes has.
        {"one-byte codes past 2^64 - 1",
         packed_file(std::string(1, '\xC3') + test_support::nine_byte_code(UINT64_MAX - 198) +
                         std::string(20, '\0'),
                     23),
         l196 + line_of(test_support::smallest_of(test_support::seed_at(UINT64_MAX - 1))) +
             line_of(test_support::smallest_of(test_support::seed_at(UINT64_MAX))),
         kUnknown},
        {"longer forms than needed",
         packed_file(std::string("\xF2\x00\xC3\xF4\x00\x00\x01\x61", 8), 2), l196 + l10000,
         wrote(2, 2)},
        // A file that declares no count compares as -1; a declared -1 reads the same.
        {"count text filled over", overwritten(packed_file("\xC3", 1), 29, std::string(12, '\x1A')),
         l196, mismatch(1, -1)},
        {"count text missing", with_count_text(packed_file("\xC3", 1), ""), l196, mismatch(1, -1)},
        {"count not a number", with_count_text(packed_file("\xC3", 1), "many"), l196,
         mismatch(1, -1)},
        {"count -1", with_count_text(packed_file("\xC3", 1), "-1"), l196, mismatch(1, -1)},
        {"negative count", with_count_text(packed_file("\xC3", 1), "-3"), l196, mismatch(1, -3)},
        {"count beyond 32 bits", with_count_text(packed_file("\xC3", 1), "99999999999"), l196,
         mismatch(1, -1)},
        {"count 1e400", with_count_text(packed_file("\xC3", 1), "1e400"), l196, mismatch(1, -1)},
        {"count nan", with_count_text(packed_file("\xC3", 1), "nan"), l196, mismatch(1, -1)},
        {"count inf", with_count_text(packed_file("\xC3", 1), "inf"), l196, mismatch(1, -1)},
        {"count in exponent form", with_count_text(list, "2e0"), l196 + l10000, wrote(2, 2)},
        {"count with a fraction", with_count_text(list, "2.9"), l196 + l10000, wrote(2, 2)},
    };
    for (const auto& c : cases) {
        const Unpacked run = unpack(c.file);
        EXPECT_EQ(run.console, kOkay + c.verdict) << c.what;
        EXPECT_EQ(run.output, c.lines) << c.what;
    }
    // A nine-byte code cut short anywhere gives no line.
    const std::string nine = test_support::nine_byte_code(0x0123456789ABCDEF);
    for (std::size_t size = 1; size < nine.size(); ++size) {
        const Unpacked run = unpack(packed_file(std::string(1, '\xC3') + nine.substr(0, size), 2));
        EXPECT_EQ(run.console, kOkay + mismatch(1, 2)) << size;
        EXPECT_EQ(run.output, l196) << size;
    }
    // Every invalid lead byte stops the decoding after the lines before it.
    for (int lead = 0xF0; lead <= 0xFF; ++lead) {
        if (lead == 0xF2 || lead == 0xF4 || lead == 0xF8) continue;
        const Unpacked run =
            unpack(packed_file(kCodes196And10000 + static_cast<char>(lead) + "\x01", 3));
        EXPECT_EQ(run.console, kOkay + kUnknown) << lead;
        EXPECT_EQ(run.output, l196 + l10000) << lead;
    }
}

// A file whose codes end in a code cut short behind exactly the codes it declares is
// accepted by every mode that reads one, as unpacking accepts it where its loop ends,
// and each says so after its closing line; the combining modes name the input.
TEST_F(DamagedFile, ACutCodeBehindTheCountedCodesIsAcceptedAndTold) {
    const std::string told = "The file ends in a cut code after its 2 classes.\n";
    // Every code form, cut after each of its bytes but the last.
    for (const std::string& code : {std::string("\xF2", 1), std::string("\xF4", 1), std::string("\xF8", 1)}) {
        const std::size_t length = code[0] == '\xF2' ? 3 : code[0] == '\xF4' ? 5 : 9;
        for (std::size_t size = 1; size < length; ++size) {
            const Unpacked run = unpack(packed_file(kCodes196And10000 + code + std::string(size - 1, '\x01'), 2));
            EXPECT_EQ(run.console, kOkay + wrote(2, 2) + told) << size;
            EXPECT_EQ(run.output, line_of("196") + line_of("10000")) << size;
        }
    }

    const std::string cut_file = packed_file(kCodes196And10000 + "\xF2\x01", 2);
    const std::string second_cut = dir_.file("second.ztk");
    const std::string only_196 = dir_.file("196.ztk");
    write_file(in_, cut_file);
    write_file(second_cut, cut_file);
    write_file(only_196, packed_file("\xC3", 1));
    const std::string in = "\"" + in_ + "\"";
    const std::string out = "\"" + out_ + "\"";
    const auto combined = [&](Combination how, std::vector<const char*> inputs) {
        return [this, how, inputs] { combine_files(how, inputs.data(), inputs.size(), out_.c_str()); };
    };
    char number[] = "196";
    char* numbers[] = {number};
    const struct {
        const char* mode;
        std::function<void()> run;
        std::string ending;  // the console from its closing line on
    } cases[] = {
        {"d", [this] { expand_list(in_.c_str(), out_.c_str()); }, wrote(2, 2) + told},
        {"l", [this] { list_classes(in_.c_str()); }, "\nChecked 2 Lychrels in " + in + "\n" + told},
        {"q", [&] { query_classes(in_.c_str(), 1, numbers); }, "\nFound 1 / 1 numbers in " + in + "\n" + told},
        // The members of 196's class of three digits: the outer digits sum to 7.
        {"e", [this] { write_members_list(in_.c_str(), out_.c_str(), "999"); },
         "Wrote 7 numbers to " + out + "\n" + told},
        {"m", combined(Combination::merge, {in_.c_str(), only_196.c_str()}),
         "\nWrote 2 Lychrels to " + out + "\n" + in + ": " + told},
        {"i", combined(Combination::intersect, {only_196.c_str(), in_.c_str()}),
         "\nWrote 1 Lychrels to " + out + "\n" + in + ": " + told},
        {"x", combined(Combination::subtract, {in_.c_str(), only_196.c_str()}),
         "\nWrote 1 Lychrels to " + out + "\n" + in + ": " + told},
        {"m of two such", combined(Combination::merge, {second_cut.c_str(), only_196.c_str(), in_.c_str()}),
         "\nWrote 2 Lychrels to " + out + "\n\"" + second_cut + "\": " + told + in + ": " + told},
    };
    for (const auto& c : cases) {
        std::remove(out_.c_str());
        test_support::StdoutCapture capture;
        c.run();
        const std::string console = capture.take();
        ASSERT_GE(console.size(), c.ending.size()) << c.mode << console;
        EXPECT_EQ(console.substr(console.size() - c.ending.size()), c.ending) << c.mode << console;
    }
    std::remove(out_.c_str());
    test_support::StdoutCapture capture;
    write_members_list(in_.c_str(), out_.c_str(), "999");
    capture.take();
    EXPECT_EQ(test_support::read_text_file(out_), "196\n295\n394\n493\n592\n691\n790\n");
}

#ifndef _WIN32
// The room set aside for a list follows its codes, not a count out of reason: a million
// declared, two codes, and the list written takes the room of two lines.
TEST_F(DamagedFile, ACountFarAboveTheCodesSetsAsideNoRoomForIt) {
    const Unpacked run = unpack(with_count_text(packed_list("196\n10000\n"), "1000000"));
    EXPECT_EQ(run.console, kOkay + mismatch(2, 1000000));
    struct stat written {};
    ASSERT_EQ(stat(out_.c_str(), &written), 0);
    EXPECT_LT(static_cast<long long>(written.st_blocks) * 512, 1 << 20);
}
#endif

// The largest gaps the writer gives a five-byte code (2^31 - 1) and the largest that code holds
// (2^32 - 1), alone and many in a row: the walk goes far beyond any list in little time
// (2^31 steps one next_seed at a time would take hours under the sanitizers), and each
// line is the smallest member of the seed at the summed position, which the inverse walk
// seed_position checks.
TEST_F(DamagedFile, LargestGapsAreWalkedAtOnce) {
    const std::string largest_written = "\xF4\x7F\xFF\xFF\xFF";
    const std::string largest_held = "\xF4\xFF\xFF\xFF\xFF";
    std::string written_run;
    std::string held_run;
    for (int i = 0; i < 2000; ++i) {
        written_run += largest_written;
        held_run += largest_held;
    }
    constexpr std::uint64_t kWritten = std::uint64_t{1} << 31;
    constexpr std::uint64_t kHeld = std::uint64_t{1} << 32;
    const struct {
        const char* what;
        std::string codes;
        std::vector<std::uint64_t> steps;  // the step of each code
    } cases[] = {
        {"largest written, then largest held", largest_written + largest_held, {kWritten, kHeld}},
        {"2,000 of the largest written", written_run, std::vector<std::uint64_t>(2000, kWritten)},
        {"2,000 of the largest held", held_run, std::vector<std::uint64_t>(2000, kHeld)},
    };
    for (const auto& c : cases) {
        const auto count = static_cast<std::int64_t>(c.steps.size());
        const Unpacked run = unpack(packed_file(c.codes, count));
        EXPECT_EQ(run.console, kOkay + wrote(count, count)) << c.what;
        ASSERT_EQ(run.output.size() % 33, 0u) << c.what;
        ASSERT_EQ(run.output.size() / 33, c.steps.size()) << c.what;
        std::uint64_t expected = 0;
        for (std::size_t line = 0; line < c.steps.size(); ++line) {
            expected += c.steps[line];
            if (line != 0 && line + 1 != c.steps.size()) continue;
            std::string digits = run.output.substr(33 * line, 32);
            digits.erase(0, digits.find_first_not_of(' '));
            const SeedRecord seed = test_support::seed_of_digits(digits);
            std::uint64_t position = 0;
            ASSERT_TRUE(seed_position(&seed, &position)) << c.what;
            EXPECT_EQ(position, expected) << c.what;
            EXPECT_EQ(test_support::smallest_of(seed), digits) << c.what;
        }
    }
}

// The compact file of `codes` (from the lead byte on) that declares `count`, its digest
// right.
std::string compact_file(const std::string& codes, std::int64_t count) {
    InfoBlock info;
    const ChunkDigest digest = digest_of(codes);
    build_info_block(&info, count, "list.ztk", &digest, static_cast<std::int64_t>(kMaxCompactCount));
    return std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes;
}

// The compact file that c writes for `list`, packed in this process.
std::string compact_list(const std::string& list) {
    TempDir dir;
    const std::string in = dir.file("list.txt");
    const std::string out = dir.file("list.ztk");
    write_file(in, list);
    test_support::StdoutCapture console;
    compress_list(in.c_str(), out.c_str(), kDefaultStoreBudget, PackedForm::compact);
    return read_file(out);
}

std::string damaged_after(std::uint64_t classes) {
    return "The compact code stream is damaged after its " + std::to_string(classes) + " classes.\n";
}

// How the codec alone reads the code stream of a compact file: its positions and end.
struct Decoded {
    std::vector<std::uint64_t> positions;
    Status ended;
};
Decoded decoded(const std::string& file) {
    const auto* codes = reinterpret_cast<const std::uint8_t*>(file.data()) + kInfoBlockSize;
    CompactDecoder decoder(codes, file.size() - kInfoBlockSize);
    Decoded result;
    std::uint64_t batch[512];
    for (std::size_t got; (got = decoder.next(batch, 512)) != 0;) {
        result.positions.insert(result.positions.end(), batch, batch + got);
    }
    result.ended = decoder.end_status();
    return result;
}

// Every mode that reads a packed file, run in this process over `in`, each writing to
// `out` where it writes; the console of each.
std::vector<std::pair<std::string, std::string>> every_mode(const std::string& in,
                                                            const std::string& other,
                                                            const std::string& out) {
    char number[] = "196";
    char* numbers[] = {number};
    const char* pair[] = {in.c_str(), other.c_str()};
    const std::pair<const char*, std::function<void()>> modes[] = {
        {"d", [&] { expand_list(in.c_str(), out.c_str()); }},
        {"l", [&] { list_classes(in.c_str()); }},
        {"q", [&] { query_classes(in.c_str(), 1, numbers); }},
        {"e", [&] { write_members_list(in.c_str(), out.c_str(), "99999999"); }},
        {"m", [&] { combine_files(Combination::merge, pair, 2, out.c_str()); }},
        {"i", [&] { combine_files(Combination::intersect, pair, 2, out.c_str()); }},
        {"x", [&] { combine_files(Combination::subtract, pair, 2, out.c_str()); }},
        {"c", [&] { convert_packed(in.c_str(), out.c_str(), PackedForm::compact); }},
        {"s", [&] { convert_packed(in.c_str(), out.c_str(), PackedForm::standard); }},
    };
    std::vector<std::pair<std::string, std::string>> consoles;
    for (const auto& [mode, run] : modes) {
        std::remove(out.c_str());
        test_support::StdoutCapture capture;
        run();
        consoles.emplace_back(mode, capture.take());
        EXPECT_FALSE(test_support::file_exists(out)) << mode << " wrote " << out;
    }
    return consoles;
}

// Every mode over the compact file of `codes` (its digest right, one class declared) must
// tell it damaged after `classes` classes (m, i and x behind its name) and write nothing.
void expect_every_mode_tells_damage(const char* what, const std::string& codes,
                                    std::uint64_t classes) {
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    const std::string other = dir.file("other.ztk");
    const std::string out = dir.file("out.ztk");
    write_file(other, compact_file("\xFF\x01\xC3\xFF", 1));
    write_file(in, compact_file(codes, 1));
    for (const auto& [mode, console] : every_mode(in, other, out)) {
        const std::string told = (mode == "m" || mode == "i" || mode == "x" ? "\"" + in + "\": " : "") +
                                 damaged_after(classes);
        EXPECT_NE(console.find(told), std::string::npos) << what << ", " << mode << ":\n" << console;
        EXPECT_EQ(console.find("Wrote"), std::string::npos) << what << ", " << mode;
    }
}

// Compact files whose digest is right but whose code stream does not hold together (or
// is cut short) are told as damaged by every mode, after the classes decoded before the
// fault, and no mode writes anything.
TEST(DamagedCompactFile, EveryModeTellsTheDamageAndWritesNothing) {
    const std::string bitmap_head = "\xF0\x00";
    const std::string some_bitmap = bitmap_head + std::string(100, '\x55');
    const struct {
        const char* what;
        std::string codes;
        std::uint64_t classes;  // decoded before the fault
    } cases[] = {
        {"lead alone", "\xFF", 0},
        {"version 3", "\xFF\x03\xFF", 0},
        {"a search record's length cut short", "\xFF\x02\xFF", 0},
        {"no end byte", "\xFF\x01\xC3", 1},
        {"a byte behind the end", std::string("\xFF\x01\xC3\xFF\x00", 5), 1},
        {"an undefined tag", "\xFF\x01\xC3\xF6\xFF", 1},
        {"a bitmap cut short", std::string("\xFF\x01\xC3", 3) + some_bitmap, 1},
        {"an empty bitmap", std::string("\xFF\x01\xF0\x00", 4) + std::string(8192, '\0') + "\xFF", 0},
        // F1 skip 0, count 5, low 1, k 0, length 1: one byte holds at most eight codes of
        // k = 0, but 0x01 gives one code and then only zero bits.
        {"a block that claims more offsets than its codes", std::string("\xFF\x01\xF1\x00\x05\x01\x00\x01\x01\xFF", 10), 0},
        // Its bit stream of 16 bytes, and the file ends after one.
        {"a block that claims more bytes than the file", std::string("\xFF\x01\xF1\x00\x01\x01\x00\x10\x01\xFF", 10), 0},
        // Unstored offsets: count 70,000 of a block of 65,536.
        {"a dense block that claims more than a block", std::string("\xFF\x01\xF3\x01\xF0\xA2\x04\x00\x00\x00\x00\xFF", 12), 0},
        {"a run past the last block", std::string("\xFF\x01\xF5\x00\x80\x80\x80\x80\x80\x80\x40\xFF", 12), 0},
        {"a varint of eleven bytes", std::string("\xFF\x01\xF5") + std::string(10, '\x80') + std::string("\x00\x00\xFF", 3), 0},
    };
    for (const auto& c : cases) {
        ASSERT_NE(decoded(compact_file(c.codes, 1)).ended, Status::ok) << c.what;
        expect_every_mode_tells_damage(c.what, c.codes, c.classes);
    }
}

// A search record that does not hold together, in a file whose digest is right and
// whose blocks the codec alone decodes, is told by every mode as damage before the
// first class, and no mode writes anything.
TEST(DamagedCompactFile, EveryModeTellsADamagedSearchRecord) {
    const struct {
        const char* what;
        std::string codes;
    } cases[] = {
        // The record 01 03 00 00 00 (no range, no cap) in a frame of 6 bytes, then of 4.
        {"a frame longer than the record", std::string("\xFF\x02\x06\x01\x03\x00\x00\x00\xC3\xFF", 10)},
        {"a frame shorter than the record", std::string("\xFF\x02\x04\x01\x03\x00\x00\x00\xC3\xFF", 10)},
        {"a record of another version", std::string("\xFF\x02\x05\x02\x03\x00\x00\x00\xC3\xFF", 10)},
        {"a record whose body is too short", std::string("\xFF\x02\x03\x01\x01\x00\xC3\xFF", 8)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(decoded(compact_file(c.codes, 1)).ended, Status::ok) << c.what;
        expect_every_mode_tells_damage(c.what, c.codes, 0);
    }
}

// Every cut of the code stream behind the lead byte, and every single-bit flip behind it,
// of small compact files, with the digest made right so that the damage reaches the
// decoder: the reader hands out what the codec decodes, ends as damaged exactly where
// the codec fails, and l tells it after the classes decoded.
TEST(DamagedCompactFile, EveryCutAndBitFlipEndsWhereTheCodecDoes) {
    // Each coding but the bitmap (whose 8 KiB the table above damages): offsets 1 to
    // 3,000 of block 0 but four (unstored offsets), 40 offsets spread over block 1 (stored
    // offsets), block 3 full (a run), then gap codes.
    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = 1; p <= 3000; ++p) {
        if (p % 601 != 0) positions.push_back(p);
    }
    for (std::uint64_t k = 0; k < 40; ++k) positions.push_back(kBlockSize + 17 + k * 1601);
    for (std::uint64_t p = 3 * kBlockSize; p < 4 * kBlockSize; ++p) positions.push_back(p);
    for (const std::uint64_t gap : {0u, 5u, 300u, 70000u}) positions.push_back(positions.back() + gap + 1);
    File stream(test_support::temporary_stream());
    FileSink sink(stream.get());
    PackedWriter writer(&sink, "list.ztk", PackedForm::compact);
    ASSERT_EQ(writer.start(), Status::ok);
    ASSERT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
    ASSERT_EQ(writer.finish(), Status::ok);
    ASSERT_EQ(std::fseek(stream.get(), 0, SEEK_END), 0);
    std::string codings(static_cast<std::size_t>(std::ftell(stream.get())), '\0');
    std::rewind(stream.get());
    ASSERT_EQ(std::fread(codings.data(), 1, codings.size(), stream.get()), codings.size());
    ASSERT_EQ(decoded(codings).positions, positions);
    ASSERT_EQ(codings[kInfoBlockSize + 2], '\xF3');
    ASSERT_NE(codings.find("\xF1\x00\x27"), std::string::npos);
    ASSERT_NE(codings.find("\xF5\x01\x00"), std::string::npos);
    const std::string files[] = {compact_list("196\n10000\n"), codings};
    TempDir dir;
    const std::string in = dir.file("in.ztk");
    std::size_t damaged = 0;
    for (const std::string& whole : files) {
        ASSERT_LT(whole.size(), 1200u);
        std::vector<std::string> variants;
        for (std::size_t size = kInfoBlockSize + 1; size < whole.size(); ++size) {
            variants.push_back(fix_digest(cut(whole, size)));
        }
        for (std::size_t offset = kInfoBlockSize + 1; offset < whole.size(); ++offset) {
            for (int bit = 0; bit < 8; ++bit) {
                variants.push_back(fix_digest(flipped(whole, offset, static_cast<std::uint8_t>(1 << bit))));
            }
        }
        for (const std::string& file : variants) {
            const Decoded codec = decoded(file);
            write_file(in, file);
            File input(std::fopen(in.c_str(), "rb"));
            PackedReader reader(input.get());
            ASSERT_EQ(reader.check(), Status::ok);
            ASSERT_EQ(reader.form(), PackedForm::compact);
            std::vector<std::uint64_t> batch(codec.positions.size() + 1);
            std::vector<std::uint64_t> got;
            for (std::size_t n; (n = reader.next(batch.data(), batch.size())) != 0;) {
                got.insert(got.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
            }
            ASSERT_EQ(got, codec.positions);
            ASSERT_EQ(reader.end_status(), codec.ended == Status::ok ? Status::ok : Status::damaged_blocks);
            if (codec.ended == Status::ok) continue;
            ++damaged;
            test_support::StdoutCapture capture;
            list_classes(in.c_str());
            const std::string console = capture.take();
            ASSERT_NE(console.find(kOkay + damaged_after(codec.positions.size())), std::string::npos) << console;
        }
    }
    EXPECT_GT(damaged, 100u);
}

#ifndef _WIN32
// A read that fails anywhere in the info block or the digest pass ends the check.
TEST(FailedReads, EndTheCheckWhereverTheyFail) {
    const std::string file = packed_file(codes_of({195, 353, 7}), 3);
    for (const std::size_t fail_from :
         {std::size_t{0}, std::size_t{100}, kInfoBlockSize, kInfoBlockSize + 2, file.size()}) {
        test_support::FailingReads reads{file, fail_from};
        File input(test_support::failing_stream(&reads));
        ASSERT_TRUE(input);
        PackedReader reader(input.get());
        EXPECT_EQ(reader.check(), Status::read_failed) << fail_from;
    }
}
#endif

}  // namespace
