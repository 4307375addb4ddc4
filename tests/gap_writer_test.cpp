/*
 * Runs write_gap_codes over blocks of marked seed records and compares the bytes in a temporary
 * stream with literal codes or with those of a separate encoder. The writer carries the count of
 * unmarked records from one call to the next, so a gap can span blocks. A call with a null file
 * resets that count, and each test makes one before its first block. The fixture keeps a single
 * block, marks it for a call and clears the marks afterwards.
 */
#include "compress/gap_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/block.h"
#include "tests/test_support.h"

namespace {

using Marks = std::vector<std::size_t>;
using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A block without marks adds N to the running gap, seen below as F4 00 10 00 00, which is
// 1,048,576.
constexpr std::size_t N = kBlockSeeds;

// The gap code as the format's table gives it, written out here on its own.
std::string code_of(std::uint64_t gap) {
    std::string code;
    if (gap < 240) {
        code.push_back(static_cast<char>(gap));
    } else if (gap < 61'440) {
        code = {'\xF2', static_cast<char>(gap >> 8), static_cast<char>(gap)};
    } else {
        code = {'\xF4', static_cast<char>(gap >> 24), static_cast<char>(gap >> 16),
                static_cast<char>(gap >> 8), static_cast<char>(gap)};
    }
    return code;
}

std::string contents(std::FILE* file) {
    std::string bytes;
    // Besides going back to the start, this is the positioning call that C requires between
    // writing a stream and reading it.
    std::rewind(file);
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    return bytes;
}

// Between calls all mark bytes are 0, a rule that write_blocks relies on when it sets and clears
// just the records it was given.
class GapWriter : public ::testing::Test {
  protected:
    GapWriter() : block_(new SeedRecord[N]) {
        // Everything but the mark byte is set, so a writer that looks elsewhere shows it.
        std::memset(block_.get(), 0xFF, N * sizeof(SeedRecord));
        for (std::size_t j = 0; j < N; ++j) block_[j].bytes[kSeedMarkByte] = 0;
    }

    // One call per entry of `blocks`, with those records marked; returns the results.
    std::vector<std::int64_t> write_blocks(std::FILE* file, const std::vector<Marks>& blocks) {
        std::vector<std::int64_t> results;
        for (const Marks& marks : blocks) {
            for (std::size_t j : marks) block_[j].bytes[kSeedMarkByte] = kMarkBit;
            results.push_back(write_gap_codes(file, block_.get()));
            for (std::size_t j : marks) block_[j].bytes[kSeedMarkByte] = 0;
        }
        return results;
    }

    std::unique_ptr<SeedRecord[]> block_;
};

TEST_F(GapWriter, WritesTheCodesOfTheWorkedCases) {
    // Record j of the first block has gap j when no mark comes before it. After record 195, N -
    // 196 = 1,048,380 records are left, or 0x0FFF3C, and that is the gap of record 0 in the next
    // block.
    const struct {
        const char* name;
        std::vector<Marks> blocks;
        // Codes that hold a zero byte are built with an explicit length, since a plain literal
        // would end at that byte.
        std::string bytes;
        std::vector<std::int64_t> results;
    } cases[] = {
        {"196 alone", {{195}}, "\xC3", {1}},
        {"689 and 196", {{185, 195}}, "\xB9\x09", {2}},
        {"two neighbours", {{10, 11}}, std::string("\x0A\x00", 2), {2}},
        {"the counter left after 196",
         {{195}, {0}},
         std::string("\xC3\xF4\x00\x0F\xFF\x3C", 6),
         {1, 1}},
        {"an empty block, then record 0",
         {{}, {0}},
         std::string("\xF4\x00\x10\x00\x00", 5),
         {0, 1}},
        {"last record, then the next block's first",
         {{N - 1}, {0}},
         std::string("\xF4\x00\x0F\xFF\xFF\x00", 6),
         {1, 1}},
        {"gap 239", {{239}}, "\xEF", {1}},
        {"gap 240", {{240}}, std::string("\xF2\x00\xF0", 3), {1}},
        {"gap 61,439", {{61'439}}, "\xF2\xEF\xFF", {1}},
        {"gap 61,440", {{61'440}}, std::string("\xF4\x00\x00\xF0\x00", 5), {1}},
        {"no marks at all", {{}, {}}, "", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilePtr file(test_support::temporary_stream(), std::fclose);
        // Without this, the unmarked records at the end of the case before would count towards the
        // first gap of this one.
        EXPECT_EQ(write_gap_codes(nullptr, nullptr), 0);
        EXPECT_EQ(write_blocks(file.get(), c.blocks), c.results);
        EXPECT_EQ(contents(file.get()), c.bytes);
    }
}

TEST_F(GapWriter, ResetInMidRunStartsTheNextGapAtZero) {
    FilePtr file(test_support::temporary_stream(), std::fclose);
    write_gap_codes(nullptr, nullptr);
    write_blocks(file.get(), {{100}, {}});
    // A null file resets even when a block is given. The rest of the first block and the whole
    // empty one were pending; without the reset they would be added to the 5 of the next mark.
    EXPECT_EQ(write_gap_codes(nullptr, block_.get()), 0);
    write_blocks(file.get(), {{5}});
    EXPECT_EQ(contents(file.get()), "\x64\x05");
}

TEST_F(GapWriter, RandomMarksGiveTheCodesOfTheirGaps) {
    // Dense blocks overflow the writer's code buffer many times; sparse ones carry long
    // gaps across blocks, one of them across a block without any mark.
    std::mt19937_64 random(11);
    std::vector<Marks> blocks(5);
    // Nothing is put into blocks[3], so the first mark of blocks[4] has a gap of more than N.
    for (std::size_t j = 0; j < N; ++j) {
        if (random() % 3 == 0) blocks[0].push_back(j);
        if (random() % 2 == 0) blocks[1].push_back(j);
        if (random() % 50'000 == 0) blocks[2].push_back(j);
        if (random() % 100'000 == 0) blocks[4].push_back(j);
    }
    std::string expected;
    std::vector<std::int64_t> results;
    std::uint64_t last = 0;  // position of the previous mark, the zero seed at first
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        for (std::size_t j : blocks[k]) {
            // Positions run on through all blocks and start at 1, because the zero seed holds
            // position 0. Record 0 of the second block is thus N + 1.
            const std::uint64_t position = k * N + j + 1;
            expected += code_of(position - last - 1);
            last = position;
        }
        results.push_back(static_cast<std::int64_t>(blocks[k].size()));
    }
    FilePtr file(test_support::temporary_stream(), std::fclose);
    write_gap_codes(nullptr, nullptr);
    EXPECT_EQ(write_blocks(file.get(), blocks), results);
    EXPECT_EQ(contents(file.get()), expected);
}

TEST_F(GapWriter, FullDeviceIsReportedAsWriteFailure) {
    // A few codes fail at the flush; a block of codes fails at a write before it.
    Marks every(N);
    // With every record marked, N codes of one byte are due, too many to wait in the buffers until
    // the flush.
    for (std::size_t j = 0; j < N; ++j) every[j] = j;
    for (const Marks& marks : {Marks{195}, every}) {
        // On Linux this device opens normally and refuses the data when it is written out, so the
        // failure has to come from the writer's result, which replaces the count of marks.
        FilePtr file(std::fopen("/dev/full", "wb"), std::fclose);
        write_gap_codes(nullptr, nullptr);
        EXPECT_EQ(write_blocks(file.get(), {marks}), std::vector<std::int64_t>{kGapWriteFailed});
    }
}

}  // namespace
