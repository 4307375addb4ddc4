#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "format/packed_file.h"

using namespace zentrok;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(std::uint64_t gap) {
    Bytes out(kMaxGapCodeSize + 3, 0xCC);
    out.resize(encode_gap(gap, out.data()));
    return out;
}

// The length of the code decode_gap finds: 0 for one cut short, kInvalid for an invalid
// lead byte.
constexpr int kInvalid = -1;
int decode_length(const std::uint8_t* in, std::size_t size, std::uint64_t* gap) {
    std::size_t length = 0;
    const Status status = decode_gap(in, size, gap, &length);
    if (status == Status::cut_code) return 0;
    return status == Status::ok ? static_cast<int>(length) : kInvalid;
}

TEST(GapCode, EachValueTakesTheShortestFormAndDecodesBack) {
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
            ASSERT_GT(n, 0) << c.list;
            i += static_cast<std::size_t>(n);
            at += static_cast<std::uint32_t>(gap) + 1;
            walked.push_back(at);
        }
        EXPECT_EQ(walked, c.positions) << c.list;
    }
}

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
        for (std::size_t n = 1; n < code->size(); ++n)
            EXPECT_EQ(decode_length(code->data(), n, &gap), 0) << code->size() << " cut to " << n;
    }
}

ChunkDigest sample_digest() {
    ChunkDigest digest;
    for (int i = 0; i < 16; ++i) digest.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    return digest;
}

std::string text_of(const InfoBlock& block, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(block.bytes), length);
}

std::string expected_text(const std::string& count, const std::string& path) {
    return "\nThis file contains a list of " + count + " Lychrels.\nUse \"zentrok d " + path +
           " <file.out> to extract it.\n\n";
}

// Everything behind the text up to the digest is filler, and the digest is intact.
void expect_filler_and_digest(const InfoBlock& block, std::size_t text) {
    for (std::size_t i = text; i < kDigestOffset; ++i)
        ASSERT_EQ(block.bytes[i], 0x1A) << "offset " << i;
    const ChunkDigest digest = sample_digest();
    EXPECT_EQ(std::memcmp(block.bytes + kDigestOffset, digest.bytes, 16), 0);
}

TEST(InfoBlock, CountTwoAndSevenBytePathGiveA92ByteText) {
    InfoBlock block;
    std::memset(block.bytes, 0, sizeof block.bytes);
    const ChunkDigest digest = sample_digest();
    ASSERT_EQ(build_info_block(&block, 2, "196.ztk", &digest), 92u);
    EXPECT_EQ(text_of(block, 92), expected_text("2", "196.ztk"));
    EXPECT_EQ(block.bytes[29], ' ');
    EXPECT_EQ(block.bytes[30], '2');
    expect_filler_and_digest(block, 92);
}

TEST(InfoBlock, TenDigitCountAnd402BytePathFillTheTextToTheDigest) {
    InfoBlock block;
    const ChunkDigest digest = sample_digest();
    const std::string path(402, 'p');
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
        for (std::size_t i = 0; i < c.path_length; ++i)
            path.push_back(static_cast<char>('a' + i % 26));
        const std::string count = std::to_string(c.count);
        const std::size_t room = 412 - count.size();
        const std::string shown = path.size() <= room ? path : path.substr(0, room - 3) + "...";
        InfoBlock block;
        const ChunkDigest digest = sample_digest();
        ASSERT_EQ(build_info_block(&block, c.count, path.c_str(), &digest), c.text_length);
        EXPECT_EQ(text_of(block, c.text_length), expected_text(count, shown)) << c.path_length;
        expect_filler_and_digest(block, c.text_length);
        std::int32_t read = 0;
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
    for (const auto& c : cases) {
        InfoBlock block;
        const ChunkDigest digest = sample_digest();
        const std::size_t n = build_info_block(&block, c.count, "x", &digest);
        EXPECT_EQ(text_of(block, n), expected_text(c.written, "x")) << c.count;
    }
}

// A head of `size` bytes: the 29 bytes in front of the count, then `text`, then 0x1A up
// to offset 63; bytes behind offset 63 hold digits that a parse must never reach.
std::optional<std::int32_t> count_of(const std::string& text, std::size_t size = kCountWindow) {
    std::string head = "\nThis file contains a list of";
    head += text;
    head.resize(kCountWindow, '\x1A');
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
    for (const auto& c : cases) EXPECT_EQ(count_of(c.text), c.count) << '"' << c.text << '"';
}

TEST(InfoCount, MissingOrUnrepresentableCountIsNone) {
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
    EXPECT_EQ(count_of(" 25", 32), 25);
    EXPECT_EQ(count_of(" 25", 31), 2);
    EXPECT_FALSE(count_of(" 25", 30).has_value());
    EXPECT_FALSE(count_of(" 25", 29).has_value());
    EXPECT_FALSE(count_of(" 25", 0).has_value());
    EXPECT_EQ(count_of(" 0000000000000000000000000000000001", 40), 0);
    EXPECT_EQ(count_of(" 0000000000000000000000000000000001", 1000), 1);

    InfoBlock unfinished;
    std::memset(unfinished.bytes, 0x1A, sizeof unfinished.bytes);
    std::int32_t count = 7;
    EXPECT_FALSE(read_info_count(unfinished.bytes, sizeof unfinished.bytes, &count));
    EXPECT_EQ(count, 7);
}

}  // namespace
