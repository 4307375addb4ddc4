/*
 * Checks the packed list format from the inside out: the gap codes, the text and digest of the
 * head block, the count parsed back from that text, then whole files through PackedReader and
 * PackedWriter. Positions ascend from 1, and a gap code holds how many were passed over: position
 * - previous - 1. Expected files are put together apart from the class being tested. A reader must
 * be checked, or set to check while reading, before next() hands out positions, and end_status()
 * tells why they stopped. A writer needs start(), then put(), then finish().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

using Bytes = std::vector<std::uint8_t>;

// encode_gap returns the number of bytes it wrote, and the buffer is cut to that, so comparing the
// result checks length and content together.
Bytes encode(std::uint64_t gap) {
    Bytes out(kMaxGapCodeSize + 3, 0xCC);
    out.resize(encode_gap(gap, out.data()));
    return out;
}

// The length of the code decode_gap finds: 0 for one cut short, kInvalid for an invalid
// lead byte.
constexpr int kInvalid = -1;
// Folds status and length into one number so that a test can compare them in one step. A code
// found has at least one byte, so 0 is free to mean a cut one.
int decode_length(const std::uint8_t* in, std::size_t size, std::uint64_t* gap) {
    std::size_t length = 0;
    const Status status = decode_gap(in, size, gap, &length);
    if (status == Status::cut_code) return 0;
    return status == Status::ok ? static_cast<int>(length) : kInvalid;
}

TEST(GapCode, EachValueTakesTheShortestFormAndDecodesBack) {
    // Below 0xF0 the byte is the gap itself, so 239 takes one byte and 240 moves on to F2 with two
    // bytes, highest first. The longer forms change before their payload is full: 61439 (0xEFFF)
    // is the last gap for F2, and 2147483647 the last for F4.
    const struct {
        std::uint64_t gap;
        Bytes code;
    } cases[] = {
        {0, {0x00}},
        {9, {0x09}},
        {185, {0xB9}},
        {195, {0xC3}},
        {239, {0xEF}},
        {240, {0xF2, 0x00, 0xF0}},
        {353, {0xF2, 0x01, 0x61}},
        {61439, {0xF2, 0xEF, 0xFF}},
        {61440, {0xF4, 0x00, 0x00, 0xF0, 0x00}},
        {65536, {0xF4, 0x00, 0x01, 0x00, 0x00}},
        {75251, {0xF4, 0x00, 0x01, 0x25, 0xF3}},
        {1048576, {0xF4, 0x00, 0x10, 0x00, 0x00}},
        {2147483647, {0xF4, 0x7F, 0xFF, 0xFF, 0xFF}},
        {2147483648, {0xF8, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}},
        {0xFFFFFFFF, {0xF8, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x0123456789ABCDEF, {0xF8, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {UINT64_MAX, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.gap), c.code) << c.gap;
        // A value that is none of the expected gaps, so that a decode which leaves `gap` alone is
        // noticed, the gap 0 included.
        std::uint64_t gap = 0xDEADBEEF;
        EXPECT_EQ(decode_length(c.code.data(), c.code.size(), &gap), static_cast<int>(c.code.size()))
            << c.gap;
        EXPECT_EQ(gap, c.gap);
    }
}

// Positions are steps after the zero seed; a code carries the seeds passed over between
// two stored ones, the zero seed itself never counted.
TEST(GapCode, CodeStreamsOfSmallLists) {
    const struct {
        const char* list;
        std::vector<std::uint32_t> positions;
        Bytes stream;
    } cases[] = {
        {"none", {}, {}},
        {"196", {196}, {0xC3}},
        {"196, 689", {186, 196}, {0xB9, 0x09}},
        {"196, 10000", {196, 550}, {0xC3, 0xF2, 0x01, 0x61}},
        {"196, 10000000", {196, 75448}, {0xC3, 0xF4, 0x00, 0x01, 0x25, 0xF3}},
    };
    for (const auto& c : cases) {
        Bytes stream;
        std::uint32_t previous = 0;
        for (const std::uint32_t position : c.positions) {
            // Needs strictly ascending positions from 1 on, or the unsigned difference wraps. For
            // {196, 550} the gaps are 196 - 0 - 1 = 195 and 550 - 196 - 1 = 353.
            const Bytes code = encode(position - previous - 1);
            stream.insert(stream.end(), code.begin(), code.end());
            previous = position;
        }
        EXPECT_EQ(stream, c.stream) << c.list;

        std::vector<std::uint32_t> walked;
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < stream.size();) {
            std::uint64_t gap = 0;
            const int n = decode_length(stream.data() + i, stream.size() - i, &gap);
            // Must end the test: a length of 0 would leave `i` where it is for ever, and kInvalid
            // would move it back.
            ASSERT_GT(n, 0) << c.list;
            i += static_cast<std::size_t>(n);
            // Undoes the subtraction above: 0 + 195 + 1 = 196, then 196 + 353 + 1 = 550.
            at += static_cast<std::uint32_t>(gap) + 1;
            walked.push_back(at);
        }
        EXPECT_EQ(walked, c.positions) << c.list;
    }
}

// The decoder takes the payload as a plain number and does not hold it to the encoder's limits. F4
// FF FF FF FF gives 0xFFFFFFFF, although encode_gap writes that gap in the F8 form.
TEST(GapCode, LongerFormsThanNeededAreAccepted) {
    const struct {
        Bytes code;
        std::uint64_t gap;
    } cases[] = {
        {{0xF2, 0x00, 0x05}, 5},
        {{0xF2, 0x00, 0x00}, 0},
        {{0xF4, 0x00, 0x00, 0x00, 0x05}, 5},
        {{0xF4, 0x00, 0x00, 0x01, 0x61}, 353},
        {{0xF4, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
        {{0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {{0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x61}, 353},
        {{0xF8, 0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
    };
    for (const auto& c : cases) {
        std::uint64_t gap = 0;
        EXPECT_EQ(decode_length(c.code.data(), c.code.size(), &gap), static_cast<int>(c.code.size()));
        EXPECT_EQ(gap, c.gap);
    }
}

// Each lead byte alone decides the code's length; only 0xF2, 0xF4 and 0xF8 of the
// reserved range 0xF0..0xFF are defined.
TEST(GapCode, EveryLeadByteHasItsLengthOrIsInvalid) {
    for (int lead = 0; lead < 256; ++lead) {
        // Ten bytes are more than the longest code of nine, so no lead byte can fail here for want
        // of input.
        const Bytes code = {static_cast<std::uint8_t>(lead), 0x12, 0x34, 0x56, 0x78, 0x9A,
                            0xBC, 0xDE, 0xF0, 0x11};
        std::uint64_t gap = 0;
        const int expected = lead < 0xF0    ? 1
                             : lead == 0xF2 ? 3
                             : lead == 0xF4 ? 5
                             : lead == 0xF8 ? 9
                                            : kInvalid;
        EXPECT_EQ(decode_length(code.data(), code.size(), &gap), expected) << "lead " << lead;
    }
}

TEST(GapCode, CutShortCodeIsNotDecoded) {
    const Bytes three = {0xF2, 0x01, 0x61};
    const Bytes five = {0xF4, 0x00, 0x01, 0x25, 0xF3};
    const Bytes nine = {0xF8, 0x00, 0x00, 0x00, 0x02, 0x4A, 0x12, 0x9B, 0x39};
    std::uint64_t gap = 0;
    EXPECT_EQ(decode_length(three.data(), 0, &gap), 0);
    for (const Bytes* code : {&three, &five, &nine}) {
        // Stops one short of the whole code, so each cut lacks at least its last byte; a lead byte
        // standing alone is the shortest cut.
        for (std::size_t n = 1; n < code->size(); ++n)
            EXPECT_EQ(decode_length(code->data(), n, &gap), 0) << code->size() << " cut to " << n;
    }
}

// Sixteen different bytes, A0 to AF, none of them the filler 0x1A: a digest copied to a shifted
// place or in another order does not compare equal.
ChunkDigest sample_digest() {
    ChunkDigest digest;
    for (int i = 0; i < 16; ++i) digest.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    return digest;
}

std::string text_of(const InfoBlock& block, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(block.bytes), length);
}

// The fixed words take 84 bytes, so the text is 84 plus the digits of the count plus the path: 84
// + 1 + 7 = 92 for "2" and "196.ztk".
std::string expected_text(const std::string& count, const std::string& path) {
    return "\nThis file contains a list of " + count + " Lychrels.\nUse \"zentrok d " + path +
           " <file.out> to extract it.\n\n";
}

// Everything behind the text up to the digest is filler, and the digest is intact.
void expect_filler_and_digest(const InfoBlock& block, std::size_t text) {
    // A text that reaches the digest leaves no filler, and the loop then has no rounds. A failing
    // ASSERT returns from this helper only, not from the test that called it.
    for (std::size_t i = text; i < kDigestOffset; ++i)
        ASSERT_EQ(block.bytes[i], 0x1A) << "offset " << i;
    const ChunkDigest digest = sample_digest();
    EXPECT_EQ(std::memcmp(block.bytes + kDigestOffset, digest.bytes, 16), 0);
}

TEST(InfoBlock, CountTwoAndSevenBytePathGiveA92ByteText) {
    InfoBlock block;
    // Starts from zeros so that the filler found later must have been written by build_info_block.
    std::memset(block.bytes, 0, sizeof block.bytes);
    const ChunkDigest digest = sample_digest();
    ASSERT_EQ(build_info_block(&block, 2, "196.ztk", &digest), 92u);
    EXPECT_EQ(text_of(block, 92), expected_text("2", "196.ztk"));
    // Offset 29 is where the count's parse begins: a space to be skipped, then the first digit at
    // 30. Moving the words in front of it would break reading the count back.
    EXPECT_EQ(block.bytes[29], ' ');
    EXPECT_EQ(block.bytes[30], '2');
    expect_filler_and_digest(block, 92);
}

TEST(InfoBlock, TenDigitCountAnd402BytePathFillTheTextToTheDigest) {
    InfoBlock block;
    const ChunkDigest digest = sample_digest();
    const std::string path(402, 'p');
    // 84 + 10 + 402 = 496, the offset of the digest, so this is the longest path that a ten-digit
    // count leaves uncut.
    ASSERT_EQ(build_info_block(&block, 2147483647, path.c_str(), &digest), 496u);
    EXPECT_EQ(text_of(block, 496), expected_text("2147483647", path));
    expect_filler_and_digest(block, 496);
}

// The path keeps its head and ends in "..." so that the text ends exactly at the digest.
TEST(InfoBlock, OverlongPathIsShortenedBeforeTheDigest) {
    const struct {
        std::int64_t count;
        std::size_t path_length;
        std::size_t text_length;
    } cases[] = {
        {2, 411, 496},           // the longest path that fits a one-digit count
        {2, 412, 496},           // one byte too many
        {2147483647, 403, 496},  // one byte too many for ten digits
        {0, 5000, 496},
    };
    for (const auto& c : cases) {
        std::string path;
        // A repeating alphabet makes the cut visible: a path shortened at another place would end
        // in other letters before the dots.
        for (std::size_t i = 0; i < c.path_length; ++i)
            path.push_back(static_cast<char>('a' + i % 26));
        const std::string count = std::to_string(c.count);
        // 496 - 84 = 412 bytes are shared by the count and the path. One digit leaves 411, so a
        // path of 412 keeps 408 bytes and gets "..."; ten digits leave 402, so one of 403 keeps
        // 399.
        const std::size_t room = 412 - count.size();
        const std::string shown = path.size() <= room ? path : path.substr(0, room - 3) + "...";
        InfoBlock block;
        const ChunkDigest digest = sample_digest();
        ASSERT_EQ(build_info_block(&block, c.count, path.c_str(), &digest), c.text_length);
        EXPECT_EQ(text_of(block, c.text_length), expected_text(count, shown)) << c.path_length;
        expect_filler_and_digest(block, c.text_length);
        std::int32_t read = 0;
        // Shortening must not touch the count, which stands in front of the path and has to read
        // back as before.
        EXPECT_TRUE(read_info_count(block.bytes, sizeof block.bytes, &read));
        EXPECT_EQ(read, c.count);
    }
}

TEST(InfoBlock, CountOutsideTheStoredRangeIsClamped) {
    const struct {
        std::int64_t count;
        const char* written;
    } cases[] = {
        {-5, "0"},
        {2147483648, "2147483647"},
        {std::int64_t{1} << 40, "2147483647"},
    };
    // Without a fifth argument the upper limit is 2147483647, the largest count that
    // read_info_count can return; negative counts become 0.
    for (const auto& c : cases) {
        InfoBlock block;
        const ChunkDigest digest = sample_digest();
        const std::size_t n = build_info_block(&block, c.count, "x", &digest);
        EXPECT_EQ(text_of(block, n), expected_text(c.written, "x")) << c.count;
    }
    // The compact form's range, up to 19 digits, which its count parse reads back.
    const std::int64_t most = static_cast<std::int64_t>(kMaxCompactCount);
    // With the wider limit passed in, 2^40 is written in full where the loop above had it clamped.
    // The lower limit stays 0.
    for (const auto& [count, written] : {std::pair<std::int64_t, const char*>{std::int64_t{1} << 40, "1099511627776"},
                                         {most, "9223372036854775807"},
                                         {-1, "0"}}) {
        InfoBlock block;
        const ChunkDigest digest = sample_digest();
        const std::size_t n = build_info_block(&block, count, "x", &digest, most);
        EXPECT_EQ(text_of(block, n), expected_text(written, "x")) << count;
        std::uint64_t read = 0;
        ASSERT_TRUE(read_compact_count(block.bytes, sizeof block.bytes, &read));
        // Compared as digits, which must match exactly: 9223372036854775807 does not fit a double,
        // so a parse by way of floating point would be off by one.
        EXPECT_EQ(std::to_string(read), written);
    }
}

// A head of `size` bytes: the 29 bytes in front of the count, then `text`, then 0x1A up
// to offset 63; bytes behind offset 63 hold digits that a parse must never reach.
std::optional<std::int32_t> count_of(const std::string& text, std::size_t size = kCountWindow) {
    std::string head = "\nThis file contains a list of";
    head += text;
    head.resize(kCountWindow, '\x1A');
    // Six nines directly behind the window. A number that fills the window to offset 63 would run
    // on into them if the parse went too far.
    head += "999999";
    std::int32_t count = 0;
    if (!read_info_count(reinterpret_cast<const std::uint8_t*>(head.data()), size, &count)) {
        return std::nullopt;
    }
    return count;
}

TEST(InfoCount, IsParsedAsAFloatingPointNumberAndTruncated) {
    const struct {
        const char* text;
        std::int32_t count;
    } cases[] = {
        {" 2 Lychrels.\n", 2},
        {" 0 Lychrels.\n", 0},
        {" 2147483647 Lychrels.\n", 2147483647},
        {"   \t\n\v\f\r7 Lychrels", 7},
        {" 1e3 Lychrels", 1000},
        {" 0x10 Lychrels", 16},
        {" 0x1.8p4 Lychrels", 24},
        {" 0x Lychrels", 0},
        {" 2.9 Lychrels", 2},
        {" -2.9 Lychrels", -2},
        {" +12 Lychrels", 12},
        {" -5 Lychrels", -5},
        {" -1 Lychrels", -1},
        {" 1e-400 Lychrels", 0},
        {" 2147483647.9", 2147483647},
        {" -2147483648", -2147483647 - 1},
        {" -2147483648.9", -2147483647 - 1},
        {" 0000000000000000000000000000000001", 1},  // ends at offset 63
    };
    // The number is truncated towards zero first and held to the 32-bit range after that, so
    // 2147483647.9 passes. 0x1.8p4 is 1.5 * 16 = 24, "0x" without digits gives its 0, and 1e-400
    // underflows to 0.
    for (const auto& c : cases) EXPECT_EQ(count_of(c.text), c.count) << '"' << c.text << '"';
}

TEST(InfoCount, MissingOrUnrepresentableCountIsNone) {
    // Three kinds are refused: text without a number, numbers outside the 32-bit range after
    // truncation (1e400 among them), and the words for infinity and NaN, which a floating-point
    // parse would otherwise take.
    const char* cases[] = {
        "  Lychrels.\n",
        "",
        " Lychrels",
        " 2147483648",
        " -2147483649",
        " 99999999999999999999",
        " 1e400",
        " -1e400",
        " inf",
        " -infinity",
        " nan",
        " nan(123)",
        " .",
        " -",
    };
    for (const char* text : cases) EXPECT_FALSE(count_of(text).has_value()) << '"' << text << '"';
}

TEST(InfoCount, NeverReadsPastTheGivenSizeOrOffset63) {
    // The blank is at offset 29 and the digits at 30 and 31: size 32 covers both, 31 only the 2,
    // and 30 just the blank.
    EXPECT_EQ(count_of(" 25", 32), 25);
    EXPECT_EQ(count_of(" 25", 31), 2);
    EXPECT_FALSE(count_of(" 25", 30).has_value());
    EXPECT_FALSE(count_of(" 25", 29).has_value());
    EXPECT_FALSE(count_of(" 25", 0).has_value());
    EXPECT_EQ(count_of(" 0000000000000000000000000000000001", 40), 0);
    // The size given is larger than the 70 bytes of the head, so the window has to be the bound.
    // Reading on would turn the final 1 into 1999999.
    EXPECT_EQ(count_of(" 0000000000000000000000000000000001", 1000), 1);

    InfoBlock unfinished;
    std::memset(unfinished.bytes, 0x1A, sizeof unfinished.bytes);
    // A parse that finds nothing must leave the caller's value alone, so 7 has to survive.
    std::int32_t count = 7;
    EXPECT_FALSE(read_info_count(unfinished.bytes, sizeof unfinished.bytes, &count));
    EXPECT_EQ(count, 7);
}

}  // namespace

namespace {

// The chunk digest of `codes` by MD5 alone: the XOR of the MD5 of each 1 MiB chunk
// filled up with zeros, an all-zero chunk closing a stream that ends on a chunk's end.
ChunkDigest md5_chunk_digest(const std::string& codes) {
    ChunkDigest digest{};
    Bytes chunk(kWorkBufferSize);
    // The bound is <= so that codes of exactly one chunk get a second round with n = 0, which
    // hashes zeros; an empty string gets one round.
    for (std::size_t begin = 0; begin <= codes.size(); begin += kChunkSize) {
        const std::size_t n = std::min(kChunkSize, codes.size() - begin);
        // Clears the whole buffer, not just the chunk's tail, because md5_buffer leaves its
        // closing bytes behind the chunk.
        std::fill(chunk.begin(), chunk.end(), 0);
        std::memcpy(chunk.data(), codes.data() + begin, n);
        std::uint8_t one[16];
        md5_buffer(chunk.data(), static_cast<std::int32_t>(kChunkSize), one);
        for (int i = 0; i < 16; ++i) digest.bytes[i] ^= one[i];
    }
    return digest;
}

}  // namespace

TEST(PackedReader, ACodeStreamOfWholeChunksReadsBackHeldAndReadAgain) {
    // One-byte codes only, so that the stream ends exactly on the end of its first or
    // second chunk; the reader must hash the closing all-zero chunk both times.
    for (const std::size_t chunks : {std::size_t{1}, std::size_t{2}}) {
        std::string codes;
        std::vector<std::uint64_t> expected;
        std::uint64_t last = 0;
        for (std::size_t i = 0; i < chunks * kChunkSize; ++i) {
            // 7 and 240 have no common factor, so the gaps run through all values from 0 to 239
            // before they repeat, and each takes one byte. The first positions are 1 and 9, from
            // gaps 0 and 7.
            const auto gap = static_cast<std::uint8_t>(i * 7 % 240);
            codes.push_back(static_cast<char>(gap));
            last += gap + 1u;
            expected.push_back(last);
        }
        const ChunkDigest digest = md5_chunk_digest(codes);
        InfoBlock info;
        build_info_block(&info, static_cast<std::int64_t>(expected.size()), "list.ztk", &digest);
        test_support::TempDir dir;
        const std::string path = dir.file("list.ztk");
        test_support::write_file(path, std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes);
        // With a hold of 0 the codes cannot stay in memory after check(), so next() has to read
        // them from the file again. The limit is set before check(), which is where the codes are
        // first read.
        for (const std::size_t hold : {kHeldCodeBytes, std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << chunks << " chunks, hold " << hold);
            test_support::File input(std::fopen(path.c_str(), "rb"));
            ASSERT_TRUE(input);
            PackedReader reader(input.get());
            ReaderTuning::hold_at_most(reader, hold);
            ASSERT_EQ(reader.check(), Status::ok);
            EXPECT_EQ(Bytes(reader.actual_digest().bytes, reader.actual_digest().bytes + 16),
                      Bytes(digest.bytes, digest.bytes + 16));
            std::vector<std::uint64_t> positions;
            std::uint64_t piece[4096];
            // 0 from next() means that no more positions come, for whatever reason; end_status()
            // afterwards tells a clean end from a fault.
            for (std::size_t got; (got = reader.next(piece, 4096)) > 0;) {
                positions.insert(positions.end(), piece, piece + got);
            }
            EXPECT_EQ(reader.end_status(), Status::ok);
            EXPECT_EQ(positions, expected);
        }
    }
}

// Read once, a file's verdict comes at the end of its codes: a wrong digest is told
// there, over a fault of the codes, and the digest found is the one check() finds.
TEST(PackedReader, CheckedWhileReadingTellsTheDigestAtTheEnd) {
    // Takes the file by value, so `good` stays intact. Flipping one bit is sure to change the
    // byte, where storing a fixed value might match it by chance.
    const auto damaged = [](std::string file) {
        file[kDigestOffset] = static_cast<char>(file[kDigestOffset] ^ 1);
        return file;
    };
    const std::string good = test_support::packed_file(test_support::codes_of({195, 353}), 2);
    // 0xFF is no valid lead byte, but the digest is made over it, so the digest is right and the
    // code alone is at fault. One position comes out before it.
    const std::string bad_lead = test_support::packed_file(test_support::codes_of({195}) + "\xFF", 2);
    const struct {
        const char* what;
        std::string file;
        Status ending;
        std::size_t positions;
    } cases[] = {
        {"sound", good, Status::ok, 2},
        {"digest wrong", damaged(good), Status::digest_mismatch, 2},
        {"invalid lead", bad_lead, Status::bad_lead, 1},
        {"invalid lead, digest wrong", damaged(bad_lead), Status::digest_mismatch, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each reader a stream of its own, rewound to the start, since the first reader
        // leaves its stream's position behind the codes.
        const auto stream = [&c] {
            test_support::File input(test_support::temporary_stream());
            std::fwrite(c.file.data(), 1, c.file.size(), input.get());
            std::rewind(input.get());
            return input;
        };
        test_support::File once = stream();
        PackedReader reader(once.get());
        // Returns ok for the damaged files too, because their codes have not been read yet. The
        // caller must not rely on the positions until end_status() has given its verdict.
        ASSERT_EQ(reader.check_while_reading(), Status::ok);
        std::uint64_t positions[4];
        std::size_t handed = 0;
        for (std::size_t n; (n = reader.next(positions + handed, 4 - handed)) != 0;) handed += n;
        EXPECT_EQ(handed, c.positions);
        EXPECT_EQ(reader.end_status(), c.ending);
        test_support::File twice = stream();
        PackedReader checked(twice.get());
        // The status is ignored because some of the cases must fail here; the digest found is
        // wanted from those as well.
        checked.check();
        EXPECT_EQ(Bytes(reader.actual_digest().bytes, reader.actual_digest().bytes + 16),
                  Bytes(checked.actual_digest().bytes, checked.actual_digest().bytes + 16));
    }
}

// Many readers checked at once give each the verdict its own check() gives, in order: the
// first that fails is returned (a wrong digest before a later fault of reading), the ones
// before it hand out their positions, the ones behind it nothing.
TEST(PackedReader, ReadersCheckedAtOnceStopAtTheFirstFault) {
    test_support::TempDir dir;
    const std::string two = test_support::packed_file(test_support::codes_of({195, 353}), 2);
    const std::string three = test_support::packed_file(test_support::codes_of({0, 5, 300}), 3);
    std::string wrong = three;
    // Changes the second code from 05 to 06. That is still a valid gap, so nothing but the digest
    // can give the fault away.
    wrong[kInfoBlockSize + 1] = '\x06';
    const std::map<std::string, std::string> files = {
        {"two", two}, {"three", three}, {"wrong", wrong}, {"short", two.substr(0, 200)}};
    for (const auto& [name, bytes] : files) test_support::write_file(dir.file(name), bytes);
    struct Case {
        std::vector<std::string> names;
        std::size_t returned;
        Status status;
    };
    // `returned` is the index of the first failing reader, or the number of readers when none
    // fails. In the last case "wrong" at 1 hides "short" at 3.
    const Case cases[] = {
        {{"two", "three", "two", "three", "two", "three", "two", "three", "two", "three"}, 10, Status::ok},
        {{"two", "wrong", "three"}, 1, Status::digest_mismatch},
        {{"two", "three", "short", "two"}, 2, Status::too_short},
        {{"three", "wrong", "two", "short"}, 1, Status::digest_mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.names.size() << " readers, " << c.returned);
        std::vector<test_support::File> inputs;
        std::vector<std::unique_ptr<PackedReader>> readers;
        std::vector<PackedReader*> pointers;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            inputs.emplace_back(std::fopen(dir.file(c.names[i]).c_str(), "rb"));
            ASSERT_TRUE(inputs.back());
            // The readers live on the heap, so the addresses in `pointers` stay good while the
            // vector grows.
            readers.push_back(std::make_unique<PackedReader>(inputs.back().get()));
            // Every third one read as a stream, the others held.
            if (i % 3 == 2) ReaderTuning::hold_at_most(*readers.back(), 0);
            pointers.push_back(readers.back().get());
        }
        // Starts as a failure so that ok must be set by check_all itself.
        Status status = Status::read_failed;
        EXPECT_EQ(PackedReader::check_all(pointers.data(), pointers.size(), &status), c.returned);
        EXPECT_EQ(status, c.status);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            std::uint64_t positions[8];
            const std::size_t got = readers[i]->next(positions, 8);
            if (i < c.returned) {
                EXPECT_EQ(got, c.names[i] == "two" ? 2u : 3u) << i;
                EXPECT_EQ(positions[0], c.names[i] == "two" ? 196u : 1u) << i;
            } else {
                EXPECT_EQ(got, 0u) << i;
                // The failing reader keeps its own fault. Those behind it report read_failed, the
                // same as a reader that was never checked.
                EXPECT_EQ(readers[i]->end_status(), i == c.returned ? c.status : Status::read_failed) << i;
            }
        }
    }
}

TEST(PackedWriter, CodesAcrossTheEndOfAChunkGiveTheFileOfTheirGaps) {
    // One-byte codes up to `start`, then a longer code from there, whose bytes fall on
    // both sides of offset 1 MiB of the code stream (or end just before or at it), then
    // a few codes more.
    const std::uint32_t three = 9803;     // F2 01 61
    const std::uint32_t five = 10000000;  // F4 ...
    // A three-byte code at kChunkSize - 3 just fits the chunk, at - 2 and - 1 it is split, and at
    // kChunkSize it starts the next one. The five-byte codes go from - 5 to - 1 in the same way.
    const struct {
        std::uint32_t gap;
        std::size_t start;
    } cases[] = {
        {three, kChunkSize - 3}, {three, kChunkSize - 2}, {three, kChunkSize - 1},
        {three, kChunkSize},     {five, kChunkSize - 5},  {five, kChunkSize - 4},
        {five, kChunkSize - 3},  {five, kChunkSize - 2},  {five, kChunkSize - 1},
        {0x7FFFFFFF, kChunkSize - 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gap << " from " << c.start);
        std::vector<std::uint32_t> gaps(c.start, 0);
        // Gaps below 240 take one byte each, so the number of gaps equals the code offset, and the
        // long code begins exactly at `start`.
        for (std::size_t i = 0; i < gaps.size(); ++i) gaps[i] = static_cast<std::uint32_t>(i % 240);
        gaps.push_back(c.gap);
        gaps.insert(gaps.end(), {5, c.gap, 239});
        std::string codes;
        for (const std::uint32_t gap : gaps) {
            const Bytes code = encode(gap);
            codes.append(code.begin(), code.end());
        }
        // Two long codes and the one-byte codes for 5 and 239 follow the first `start` bytes. Were
        // this not so, the split would fall elsewhere and the case would test nothing.
        ASSERT_EQ(codes.size(), c.start + 2 * encode(c.gap).size() + 2);
        ASSERT_EQ(encode(c.gap).size(), c.gap == three ? 3u : 5u);

        std::vector<std::uint64_t> positions;
        std::uint64_t position = 0;
        for (const std::uint32_t gap : gaps) {
            // Summed in 64 bits: two gaps of 0x7FFFFFFF alone add 2^32 to the position, more than
            // 32 bits can hold.
            position += std::uint64_t{gap} + 1;
            positions.push_back(position);
        }
        const std::string expected =
            test_support::packed_file(codes, static_cast<std::int64_t>(gaps.size()));
        // Put one at a time, and all in one batch.
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(batch ? "in one batch" : "one at a time");
            test_support::TempDir dir;
            const std::string path = dir.file("out.ztk");
            {
                // This inner scope ends the writer, the sink and the stream before the file is
                // read back, as bytes still buffered would be missing from it.
                test_support::File output(std::fopen(path.c_str(), "wb"));
                ASSERT_TRUE(output);
                FileSink sink(output.get());
                PackedWriter writer(&sink, "list.ztk");
                ASSERT_EQ(writer.start(), Status::ok);
                if (batch) {
                    ASSERT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
                } else {
                    for (const std::uint64_t p : positions) ASSERT_EQ(writer.put(p), Status::ok);
                }
                ASSERT_EQ(writer.finish(), Status::ok);
                EXPECT_EQ(writer.codes(), gaps.size());
            }
            const std::string file = test_support::read_file(path);
            // Must come first and end the test, since std::mismatch below walks `expected` for the
            // length of `file` without a bound of its own.
            ASSERT_EQ(file.size(), expected.size());
            EXPECT_TRUE(file == expected) << "first difference at "
                                          << std::mismatch(file.begin(), file.end(), expected.begin()).first -
                                                 file.begin();
        }
    }
}

// A batch is taken as its positions one at a time would be: a repeat adds nothing, and
// the first position out of order stops it with those before it added.
// The compact form through the writer and the reader: bitmap blocks of every other seed
// make a code stream of more than one chunk, gap codes and a run of full blocks follow.
// The file is the head and the stream that the compact encoder alone gives, and the
// reader, holding it or reading it again or once, finds the form, the count and every
// position.
TEST(PackedWriter, TheCompactFormIsTheEncodersStreamBehindTheHead) {
    // One in-memory sink that serves both the writer and the bare encoder, so the two results can
    // be compared as strings.
    struct Sink final : ByteSink, CodeSink {
        Status write(const std::uint8_t* bytes, std::size_t size) override { return put(bytes, size); }
        // Overwrites the front in place, so the head's room must already have been written. The
        // head can be completed only at the end, when the count and the digest are known.
        Status rewrite_head(const std::uint8_t* head, std::size_t size) override {
            std::copy(head, head + size, out.begin());
            return Status::ok;
        }
        Status put(const std::uint8_t* bytes, std::size_t size) override {
            out.append(reinterpret_cast<const char*>(bytes), size);
            return Status::ok;
        }
        std::string out;
    };
    std::vector<std::uint64_t> positions;
    // Leaves block 0 empty and fills half of each of the 140 blocks from 1 to 140.
    for (std::uint64_t p = kBlockSize; p < 141 * kBlockSize; p += 2) positions.push_back(p);
    for (const std::uint64_t gap : {0u, 239u, 240u, 70000u}) positions.push_back(positions.back() + gap + 1);
    // Starts two blocks after the one with the last position, so the run begins on a block's edge
    // with one wholly empty block in front of it.
    const std::uint64_t run = (positions.back() / kBlockSize + 2) * kBlockSize;
    for (std::uint64_t p = run; p < run + 2 * kBlockSize; ++p) positions.push_back(p);

    Sink codes;
    CompactEncoder encoder(&codes);
    ASSERT_EQ(encoder.start(), Status::ok);
    ASSERT_EQ(encoder.put(positions.data(), positions.size()), Status::ok);
    ASSERT_EQ(encoder.finish(), Status::ok);
    // Without this the stream might fit in one chunk, and the digest across a chunk's end would go
    // untested.
    ASSERT_GT(codes.out.size(), kChunkSize);
    InfoBlock info;
    const ChunkDigest digest = md5_chunk_digest(codes.out);
    build_info_block(&info, static_cast<std::int64_t>(positions.size()), "list.ztk", &digest,
                     static_cast<std::int64_t>(kMaxCompactCount));
    const std::string expected = std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes.out;

    for (const bool batch : {false, true}) {
        Sink file;
        PackedWriter writer(&file, "list.ztk", PackedForm::compact);
        ASSERT_EQ(writer.start(), Status::ok);
        if (batch) {
            ASSERT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
        } else {
            for (const std::uint64_t position : positions) ASSERT_EQ(writer.put(position), Status::ok);
        }
        ASSERT_EQ(writer.finish(), Status::ok);
        EXPECT_EQ(writer.codes(), positions.size());
        EXPECT_TRUE(file.out == expected) << (batch ? "in one batch" : "one at a time");
    }

    test_support::TempDir dir;
    const std::string path = dir.file("list.ztk");
    test_support::write_file(path, expected);
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way == 0 ? "held" : way == 1 ? "read again" : "read once");
        test_support::File input(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(input);
        PackedReader reader(input.get());
        // Ways 1 and 2 both hold nothing. What separates them is the next call: check() reads the
        // codes once before next() reads them again, while check_while_reading() leaves them to
        // next().
        ReaderTuning::hold_at_most(reader, way == 0 ? kHeldCodeBytes : 0);
        ASSERT_EQ(way == 2 ? reader.check_while_reading() : reader.check(), Status::ok);
        // The reader was not told the form; it has to find it in the file, as it does the count.
        EXPECT_EQ(reader.form(), PackedForm::compact);
        EXPECT_EQ(reader.declared_count(), static_cast<std::int64_t>(positions.size()));
        std::vector<std::uint64_t> got;
        std::uint64_t piece[4096];
        for (std::size_t n; (n = reader.next(piece, 4096)) > 0;) got.insert(got.end(), piece, piece + n);
        EXPECT_EQ(reader.end_status(), Status::ok);
        EXPECT_TRUE(got == positions);
        EXPECT_EQ(Bytes(reader.actual_digest().bytes, reader.actual_digest().bytes + 16),
                  Bytes(digest.bytes, digest.bytes + 16));
    }
}

TEST(PackedWriter, ABatchStopsAtThePositionThatPutWouldRefuse) {
    test_support::File output(test_support::temporary_stream());
    FileSink sink(output.get());
    PackedWriter writer(&sink, "list.ztk");
    ASSERT_EQ(writer.start(), Status::ok);
    // 5 gives gap 4, its repeat nothing, 9 gives gap 3 and 300 gives 290. Then 7 is refused, and
    // 12 is not looked at: three codes, with 300 the last position.
    const std::uint64_t positions[] = {5, 5, 9, 300, 7, 12};
    EXPECT_EQ(writer.put(positions, 6), Status::not_in_order);
    EXPECT_EQ(writer.codes(), 3u);
    EXPECT_EQ(writer.last(), 300u);
    // Out of order is judged against the last position added, 300, and not against the refused 7.
    EXPECT_EQ(writer.put(positions + 5, 1), Status::not_in_order);
    const std::uint64_t more[] = {300, 301};
    // A refusal does not end the writer: 300 counts as a repeat, and 301 adds a fourth code with
    // gap 0.
    EXPECT_EQ(writer.put(more, 2), Status::ok);
    EXPECT_EQ(writer.codes(), 4u);
    ASSERT_EQ(writer.finish(), Status::ok);
    const std::string expected = test_support::packed_file(test_support::codes_of({4, 3, 290, 0}), 4);
    // One byte more than expected, so that a file which is too long shows up as a difference and
    // is not cut to fit.
    std::string file(expected.size() + 1, '\0');
    // C requires a repositioning between writing and reading the same stream; this one also moves
    // back to the head.
    std::rewind(output.get());
    file.resize(std::fread(file.data(), 1, file.size(), output.get()));
    EXPECT_TRUE(file == expected);
}

// A reader hands out positions only after a check that found the digest right, and a
// writer that was not started writes nothing.
TEST(PackedFile, NothingIsReadOrWrittenOutsideTheContract) {
    const std::string good = test_support::packed_file(test_support::codes_of({195, 353}), 2);
    std::string damaged = good;
    damaged[kDigestOffset] = static_cast<char>(damaged[kDigestOffset] ^ 1);
    // The damaged file gives no positions after check(), whereas check_while_reading() hands them
    // out and reports the digest at the end.
    const struct {
        const char* what;
        std::string file;
        bool check;
        Status ending;
        std::size_t positions;
    } cases[] = {
        {"checked", good, true, Status::ok, 2},
        {"never checked", good, false, Status::read_failed, 0},
        {"digest wrong", damaged, true, Status::digest_mismatch, 0},
    };
    for (const auto& c : cases) {
        test_support::File input(test_support::temporary_stream());
        std::fwrite(c.file.data(), 1, c.file.size(), input.get());
        std::rewind(input.get());
        PackedReader reader(input.get());
        // The status is not looked at here, since next() and end_status() have to reflect the
        // verdict by themselves.
        if (c.check) reader.check();
        std::uint64_t positions[4];
        std::size_t handed = 0;
        for (std::size_t n; (n = reader.next(positions + handed, 4 - handed)) != 0;) handed += n;
        EXPECT_EQ(handed, c.positions) << c.what;
        EXPECT_EQ(reader.end_status(), c.ending) << c.what;
    }
    test_support::File output(test_support::temporary_stream());
    FileSink sink(output.get());
    PackedWriter writer(&sink, "list.ztk");
    // Without start() both forms of put() and finish() are refused with the same status.
    EXPECT_EQ(writer.put(196), Status::no_memory);
    const std::uint64_t batch[] = {196};
    EXPECT_EQ(writer.put(batch, 1), Status::no_memory);
    EXPECT_EQ(writer.finish(), Status::no_memory);
    // Position 0 shows that not even room for the head was written.
    EXPECT_EQ(std::ftell(output.get()), 0);
}
