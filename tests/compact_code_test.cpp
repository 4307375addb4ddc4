/*
 * Tests the compact code, which stores increasing positions block by block as gap codes, Rice
 * records, bitmaps or runs of full blocks. The helpers push positions through CompactEncoder into
 * a MemorySink and read the bytes back through CompactDecoder, either from memory or from a
 * PieceSource, so the round trip and the agreement of both readers are checked together.
 * Hand-written byte streams test the decoder without the encoder, with their positions and final
 * status stated. The encoder must be started before positions are put in ascending order, and
 * finished to complete the stream. The last test covers the count read from the text of the info
 * block.
 */
#include <gtest/gtest.h>

#include <zentrok/packed_file.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/compact_code.h"
#include "format/packed_file.h"
#include "tests/code_streams.h"

using namespace zentrok;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Positions = std::vector<std::uint64_t>;

// A block is 65,536 positions, so position / kB is its block and position % kB its offset there.
// Block 0 has one storable position fewer, since position 0 is the zero seed.
constexpr std::uint64_t kB = kBlockSize;

using code_streams::MemorySink;
using code_streams::PieceSource;

// Encodes the positions in one batch and expects each call to succeed. The encoder's own byte
// count must agree with what reached the sink once finish() has returned.
Bytes compact(const Positions& positions) {
    MemorySink sink;
    CompactEncoder encoder(&sink);
    EXPECT_EQ(encoder.start(), Status::ok);
    EXPECT_EQ(encoder.put(positions.data(), positions.size()), Status::ok);
    EXPECT_EQ(encoder.finish(), Status::ok);
    EXPECT_EQ(encoder.bytes(), sink.out.size());
    return sink.out;
}

// The standard form's code stream of the same positions, from the library's writer.
Bytes standard(const Positions& positions) {
    Bytes codes;
    EXPECT_TRUE(code_streams::standard_codes(positions, &codes));
    return codes;
}

// The positions handed out before the stream ended, with the status it ended on. A damaged stream
// can have both an error and the positions in front of it.
struct Decoded {
    Positions positions;
    Status status;
};

// Reads to the end in batches of `room`, which must be at least 1. The extra next() afterwards
// must give nothing, whether the stream ended well or with an error, so a caller that asks again
// gets no stray positions.
Decoded drain(CompactDecoder* decoder, std::size_t room) {
    Decoded d;
    d.status = code_streams::decode_all(decoder, room, &d.positions);
    EXPECT_EQ(decoder->codes(), d.positions.size());
    std::vector<std::uint64_t> batch(room);
    EXPECT_EQ(decoder->next(batch.data(), room), 0u);
    return d;
}

Decoded decode(const Bytes& bytes, std::size_t room = 4096) {
    CompactDecoder decoder(bytes.data(), bytes.size());
    return drain(&decoder, room);
}

// Feeds the decoder through a source, so a varint, a gap code or a record can be split between two
// reads.
Decoded decode_pieces(const Bytes& bytes, std::size_t piece, std::size_t room) {
    PieceSource source(bytes, piece);
    CompactDecoder decoder(&source);
    return drain(&decoder, room);
}

// Decodes `bytes` from memory and from a source in pieces, in batches of every size that
// matters, and expects the same from each.
Decoded decode_every_way(const Bytes& bytes) {
    const Decoded whole = decode(bytes);
    // Pieces of 1 byte split each field of several bytes, while 70,000 bytes is more than a whole
    // bitmap. Batches of 1 or 3 make the decoder stop and resume inside a record, and 100,000 is
    // more than the positions of one block, so a batch can cross blocks.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{70000}}) {
        for (const std::size_t room : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
            const Decoded d = decode_pieces(bytes, piece, room);
            EXPECT_EQ(d.positions, whole.positions) << piece << " " << room;
            EXPECT_EQ(d.status, whole.status) << piece << " " << room;
        }
    }
    return whole;
}

// Reads pairs of hex digits, with spaces allowed between pairs. Each byte must have both digits,
// since `at` moves on by two characters and a lone last digit would carry it past the terminator.
Bytes hex(const char* text) {
    Bytes out;
    for (const char* at = text; *at != '\0';) {
        if (*at == ' ') {
            ++at;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(at, 2), nullptr, 16)));
        at += 2;
    }
    return out;
}

// The positions from `first` up to at most `last`, which must not be below `first`. range(1, 10,
// 4) gives 1, 5 and 9.
Positions range(std::uint64_t first, std::uint64_t last, std::uint64_t step = 1) {
    Positions p;
    for (std::uint64_t x = first;; x += step) {
        p.push_back(x);
        // Compares the distance left instead of x + step, which would wrap for a range that ends
        // at 2^64 - 1 and keep the loop going.
        if (last - x < step) break;
    }
    return p;
}

// Appends the parts as they come, without sorting or merging. They must be given in ascending
// order, because the encoder refuses a position below the last one.
Positions join(std::initializer_list<Positions> parts) {
    Positions all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each position of [first, first + span) with probability `density`.
Positions random_set(std::uint64_t first, std::uint64_t span, double density, unsigned seed) {
    // A fixed seed repeats the same set from run to run. The standard leaves the distribution's
    // algorithm open, so another standard library may draw a different set.
    std::mt19937_64 random(seed);
    std::bernoulli_distribution take(density);
    Positions p;
    for (std::uint64_t i = 0; i < span; ++i) {
        if (take(random)) p.push_back(first + i);
    }
    return p;
}

// The positions of one block except the offsets in `holes`; in block 0 the zero seed is left out
// as well. The block must lie before the last one, where (block + 1) * kB would wrap to 0 and the
// loop would not run.
Positions complement_in_block(std::uint64_t block, std::initializer_list<std::uint64_t> holes) {
    Positions p;
    for (std::uint64_t x = block * kB; x < (block + 1) * kB; ++x) {
        if (x != 0 && std::find(holes.begin(), holes.end(), x - block * kB) == holes.end()) {
            p.push_back(x);
        }
    }
    return p;
}

// The highest position a 64-bit number holds. It is also the last offset of the last block, so any
// sum beyond it wraps to 0.
constexpr std::uint64_t kTop = UINT64_MAX;
// Block 2^48 - 1: the 2^64 numbers make 2^48 blocks of 2^16.
constexpr std::uint64_t kLastBlock = kBlockCount - 1;

// Single-block sets whose record starts the stream: the tag is the third byte.
TEST(CompactCode, EachCodingRoundTripsAndIsChosenWhereItIsSmallest) {
    // Each set is shaped so that one coding beats the others. Every 200th position needs a
    // one-byte gap code once the block is reached, which is hard to beat, while at density 0.5
    // neither the stored nor the unstored offsets are few enough for Rice to beat a bitmap.
    const struct {
        const char* name;
        Positions positions;
        std::uint8_t first_tag;
    } cases[] = {
        {"a sparse block in gap codes", range(3 * kB + 5, 4 * kB - 1, 200), 0xF4},
        {"Rice of stored positions", range(3 * kB, 4 * kB - 1, 7), kSparseTag},
        // Gap codes of 5 + 3 + 5 bytes, the last gap 61,440 (0xF000) within the block,
        // against an 11-byte Rice record.
        {"Rice where a gap inside the block takes five bytes", {kB + 2, kB + 243, kB + 61684},
         kSparseTag},
        {"a random sparse block", random_set(kB, kB, 0.02, 1), kSparseTag},
        {"a bitmap", random_set(2 * kB, kB, 0.5, 2), kBitmapTag},
        {"Rice of unstored positions", random_set(5 * kB, kB, 0.9, 3), kDenseTag},
        {"all of block 0 but the zero seed", range(1, kB - 1), kDenseTag},
        {"a dense stretch at the end of a block", random_set(3 * kB + 40000, kB - 40000, 0.99, 23),
         kDenseTag},
        {"a sparse stretch at the start of a block", random_set(3 * kB, 20000, 0.05, 24),
         kSparseTag},
        {"a full block", range(kB, 2 * kB - 1), kFullRunTag},
        {"three full blocks in one run", range(kB, 4 * kB - 1), kFullRunTag},
        {"two runs", join({range(kB, 3 * kB - 1), range(4 * kB, 5 * kB - 1)}), kFullRunTag},
        {"the full last block", range(kLastBlock * kB, kTop), kFullRunTag},
        {"a dense block at 2^64 - 1", random_set(kLastBlock * kB, kB, 0.97, 4), kDenseTag},
        {"a bitmap behind 2^40 empty blocks",
         join({random_set((std::uint64_t{1} << 40) * kB, kB, 0.5, 5),
               random_set((std::uint64_t{1} << 41) * kB, kB, 0.5, 6)}),
         kBitmapTag},
    };
    for (const auto& c : cases) {
        const Bytes bytes = compact(c.positions);
        // Two head bytes, at least one byte of content and the end byte. Without this check
        // bytes[2] could be the end byte of an empty stream, FF 01 FF.
        ASSERT_GE(bytes.size(), 4u) << c.name;
        EXPECT_EQ(bytes[2], c.first_tag) << c.name;
        const Decoded d = decode_every_way(bytes);
        EXPECT_EQ(d.status, Status::ok) << c.name;
        EXPECT_EQ(d.positions, c.positions) << c.name;
    }
}

TEST(CompactCode, BlockBoundariesAndMixedCodingsRoundTrip) {
    // Sets that touch the first or last offset of a block, change coding from one block to the
    // next, or end at 2^64 - 1, where computing the next position or block would overflow.
    const Positions cases[] = {
        {},
        {1},
        {kB - 1},
        {kB},
        {kB - 1, kB},
        {1, kB - 1, kB, 2 * kB - 1, 2 * kB},
        {kTop},
        {1, kTop},
        {kTop - 1, kTop},
        join({range(1, kB - 1, 3), {kB}, random_set(kB + 1, kB - 1, 0.95, 7)}),
        join({random_set(1, 5 * kB, 0.3, 8), range(5 * kB, 7 * kB - 1), {7 * kB + 40}}),
        join({range(kB, 2 * kB - 1), range(2 * kB + 1, 3 * kB - 1), range(3 * kB, 4 * kB - 1)}),
        join({{5}, range(kB, 3 * kB - 1), {3 * kB + 2}, random_set(3 * kB + 3, kB, 0.6, 9)}),
        join({random_set(kLastBlock * kB - 3 * kB, 3 * kB, 0.4, 10), {kTop - 2, kTop}}),
        join({{1}, random_set((std::uint64_t{1} << 40) * kB, kB, 0.99, 11),
              range(kLastBlock * kB, kTop)}),
    };
    for (const auto& positions : cases) {
        const Decoded d = decode_every_way(compact(positions));
        EXPECT_EQ(d.status, Status::ok) << positions.size();
        EXPECT_EQ(d.positions, positions) << positions.size();
    }
}

TEST(CompactCode, RandomSetsOfEveryDensityRoundTrip) {
    // Picks the starts, densities and lengths, while random_set gets its own seed. With fewer than
    // 8 blocks a round, seed * 8 + block differs for each part.
    std::mt19937_64 random(12);
    for (unsigned seed = 0; seed < 40; ++seed) {
        Positions p;
        // Starts at 1 or later, so the zero seed is not in the list: the encoder would drop it and
        // the comparison would fail.
        std::uint64_t at = 1 + random() % (3 * kB);
        for (unsigned block = 0; block < 6; ++block) {
            // From 1 down to 2^-11, and half the time turned into its complement. A density of 1
            // gives a full stretch, and its complement an empty one.
            const double density = std::ldexp(1.0, -static_cast<int>(random() % 12));
            const double flipped = random() % 2 ? density : 1 - density;
            const Positions part = random_set(at, kB + random() % kB, flipped, seed * 8 + block);
            p.insert(p.end(), part.begin(), part.end());
            // A part spans less than 2 * kB, so this step keeps the parts apart and the list
            // strictly increasing. One time in four it also jumps ahead by up to 2^20 blocks,
            // which takes a longer skip.
            at += 2 * kB + (random() % 4 == 0 ? random() % (kB << 20) : 0);
        }
        const Bytes bytes = compact(p);
        const Decoded d = decode(bytes, 1 + seed * 97);
        EXPECT_EQ(d.status, Status::ok) << seed;
        EXPECT_EQ(d.positions, p) << seed;
        // The three bytes are the two of the head and the end byte. Everything between them must
        // cost no more than the plain gap codes.
        EXPECT_LE(bytes.size(), standard(p).size() + 3) << seed;
    }
}

// The examples of the format document, worked out by hand.
TEST(CompactCode, SmallStreamsAreTheDocumentedBytes) {
    // A gap code holds the distance to the previous position less one, starting from 0: 186 and
    // 196 give B9 (185) and 09. In F5 02 01 behind position 196, the skip of 2 counts from block 1
    // and leads to block 3, and 01 means two full blocks. In F3 01 01 01 00 00 01 01 the fields
    // are the skip, the count of unstored offsets, the low offset, the high one's distance from
    // the block's end, the Rice parameter, the payload's length and the payload.
    const struct {
        Positions positions;
        const char* bytes;
    } cases[] = {
        {{}, "FF 01 FF"},
        {{196}, "FF 01 C3 FF"},
        {{186, 196}, "FF 01 B9 09 FF"},
        {{1, 2, 5}, "FF 01 00 00 02 FF"},
        {{1, kTop}, "FF 01 00 F8 FF FF FF FF FF FF FF FD FF"},
        {range(kB, 2 * kB - 1), "FF 01 F5 01 00 FF"},
        {join({{196}, range(3 * kB, 5 * kB - 1)}), "FF 01 C3 F5 02 01 FF"},
        {complement_in_block(1, {0, 2}), "FF 01 F3 01 01 01 00 00 01 01 FF"},
        {join({{1}, complement_in_block(std::uint64_t{1} << 40, {0, 2})}),
         "FF 01 00 F3 FF FF FF FF FF 1F 01 01 00 00 01 01 FF"},
        {range(kLastBlock * kB, kTop), "FF 01 F5 FF FF FF FF FF FF 3F 00 FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(c.positions), hex(c.bytes)) << c.bytes;
        // Decodes the written bytes rather than the encoder's output, so an error made alike in
        // both directions cannot hide.
        const Decoded d = decode_every_way(hex(c.bytes));
        EXPECT_EQ(d.status, Status::ok) << c.bytes;
        EXPECT_EQ(d.positions, c.positions) << c.bytes;
    }
}

// Records a writer would not choose, which a reader takes all the same.
TEST(CompactCode, AnyValidChoiceOfCodingReads) {
    // A bitmap record for block 0: the tag and a skip of 0, with the bitmap itself starting at
    // index 4.
    Bytes bitmap = hex("FF 01 F0 00");
    bitmap.resize(bitmap.size() + kBitmapBytes);
    bitmap[4] = 0x26;                    // positions 1, 2 and 5
    // Bits count from the lowest of each byte, so the top bit of byte 8,191 is offset 8,191 * 8 +
    // 7.
    bitmap[4 + kBitmapBytes - 1] = 0x80;  // and 65,535
    bitmap.push_back(kCompactEnd);
    // In F1 00 02 01 01 01 09, two values follow the low offset 1, with Rice parameter 1 and one
    // payload byte. Read from the lowest bit, 09 is 1 0, then 01 0: zeros ended by a one give the
    // quotient, and one bit the remainder, so the values are 0 and 2 and the offsets 2 and 5.
    // Other cases use gap codes longer than needed, a skip of 0 written as 80 00, and a record
    // that follows a gap code into a later block.
    const struct {
        Bytes bytes;
        Positions positions;
    } cases[] = {
        {hex("FF 01 F1 00 02 01 01 01 09 FF"), {1, 2, 5}},
        {hex("FF 01 F2 00 00 F4 00 00 00 00 F8 00 00 00 00 00 00 00 01 FF"), {1, 2, 4}},
        {hex("FF 01 F1 00 02 01 01 01 09 03 FF"), {1, 2, 5, 9}},
        {hex("FF 01 F1 00 00 01 00 00 F1 00 00 00 00 00 FF"), {1, kB}},
        {hex("FF 01 F1 80 00 00 01 00 00 FF"), {1}},
        {hex("FF 01 F3 00 00 01 FE FF 03 00 00 FF"), {1}},
        {hex("FF 01 F3 01 00 05 05 00 00 FF"), range(kB + 5, 2 * kB - 6)},
        {hex("FF 01 F8 00 00 00 00 00 01 00 05 F1 00 00 00 00 00 FF"), {65542, 2 * kB}},
        {bitmap, {1, 2, 5, kB - 1}},
    };
    for (const auto& c : cases) {
        const Decoded d = decode_every_way(c.bytes);
        EXPECT_EQ(d.status, Status::ok);
        EXPECT_EQ(d.positions, c.positions);
    }
}

TEST(CompactCode, NeverMoreThanThreeBytesAboveTheStandardForm) {
    const std::uint64_t kFirst29Digits = 8789073543611725329ull - 30;
    // The lists sit on the edges of the gap codes. 240 has gap 239, the largest that fits one
    // byte, since F0 is already a tag; further on come gaps of 61,439 and 61,440, and of 2^31 - 1
    // and 2^31. Others put one or two positions in each block, where the head of a record weighs
    // most.
    const std::vector<Positions> lists = {
        {},
        {1},
        {kTop},
        {240, 480, 61920, 61920 + 61441, 61920 + 61441 + 2147483648ull},
        {1, 1 + 2147483648ull, 2 + 2 * 2147483648ull},
        range(kFirst29Digits, kFirst29Digits + 20),
        range(kB - 1, 400 * kB - 1, kB),
        range(kB - 2, 400 * kB, kB),
        range(1, 300 * kB, 1021),
        range(1, 300 * kB, 239),
        range(1, 300 * kB, 240),
        range(1, 30 * kB, 9),
        range(5, 40 * kB, 61441),
        range(1, std::uint64_t{1} << 62, std::uint64_t{1} << 50),
        random_set(1, 100 * kB, 0.0008, 13),
        random_set(1, 100 * kB, 0.004, 14),
        random_set(1, 100 * kB, 0.12, 15),
        random_set(1, 20 * kB, 0.45, 16),
        random_set(1, 20 * kB, 0.999, 17),
    };
    for (const auto& positions : lists) {
        const Bytes c = compact(positions);
        const Bytes s = standard(positions);
        EXPECT_LE(c.size(), s.size() + 3) << positions.size();
        const Decoded d = decode(c);
        EXPECT_EQ(d.status, Status::ok);
        EXPECT_EQ(d.positions, positions);
    }
}

TEST(CompactCode, EncoderTakesPositionsAsTheStandardWriterDoes) {
    MemorySink sink;
    CompactEncoder encoder(&sink);
    // Before start() both put() and finish() answer no_memory, and that does not spoil the
    // encoder: the start that follows succeeds.
    EXPECT_EQ(encoder.put(5), Status::no_memory);
    EXPECT_EQ(encoder.finish(), Status::no_memory);
    ASSERT_EQ(encoder.start(), Status::ok);
    EXPECT_EQ(encoder.put(0), Status::ok);  // the zero seed, never stored
    EXPECT_EQ(encoder.put(196), Status::ok);
    // Repeating the last position is accepted and adds no code, whereas a lower one is refused.
    EXPECT_EQ(encoder.put(196), Status::ok);
    EXPECT_EQ(encoder.put(186), Status::not_in_order);
    const std::uint64_t more[] = {200, 300, 250, 400};
    // The batch is taken up to the fault: 200 and 300 go in, 250 is refused and 400 is not
    // reached. Together with 196 that makes three codes, the last at 300.
    EXPECT_EQ(encoder.put(more, 4), Status::not_in_order);
    EXPECT_EQ(encoder.codes(), 3u);
    EXPECT_EQ(encoder.last(), 300u);
    // A position out of order leaves the encoder usable. The stream holds what was accepted: C3
    // for 196, 03 for 200 and 63 (99) for 300.
    EXPECT_EQ(encoder.finish(), Status::ok);
    EXPECT_EQ(sink.out, hex("FF 01 C3 03 63 FF"));
}

TEST(CompactCode, ASinkThatFailsStopsTheEncoder) {
    for (const int puts : {0, 1}) {
        MemorySink sink;
        sink.fail_after(puts);
        CompactEncoder encoder(&sink);
        ASSERT_EQ(encoder.start(), Status::ok);
        Status status = Status::ok;
        // Half-full blocks compress poorly, so the output grows by roughly a bitmap a block. The
        // loop ends at the first error, because the sink's failure may surface in either put() or,
        // if the bytes were held back, in finish().
        for (std::uint64_t block = 1; block < 40 && status == Status::ok; ++block) {
            status = encoder.put(block * kB);
            const Positions half = random_set(block * kB + 1, kB - 1, 0.5, 19);
            if (status == Status::ok) status = encoder.put(half.data(), half.size());
        }
        if (status == Status::ok) status = encoder.finish();
        EXPECT_EQ(status, Status::write_failed) << puts;
        // The failure stays: kTop would be in order, yet put() and finish() repeat write_failed
        // instead of adding to a stream with a hole in it.
        EXPECT_EQ(encoder.put(kTop), Status::write_failed);
        EXPECT_EQ(encoder.finish(), Status::write_failed);
    }
}

TEST(CompactCode, DamagedStreamsEndWithTheirStatus) {
    // 81 40 is the varint 1 + 64 * 128 = 8,193, one byte more than a bitmap takes. All the payload
    // is supplied, so the refusal comes from the length and not from missing bytes.
    Bytes long_rice = hex("FF 01 F1 00 00 01 00 81 40");  // a bit stream of 8,193 bytes
    long_rice.resize(long_rice.size() + 8193, 0x01);
    long_rice.push_back(kCompactEnd);
    // cut_code means the bytes ran out, bad_lead that they say something the form does not allow.
    // `positions` counts what is handed out before the fault; a faulty Rice record gives none of
    // its own. In "offsets past the block", payload 04 has two zeros before its one, so with
    // parameter 15 the value is 2 * 32,768 = 65,536, beyond any offset. In "an unstored offset at
    // the high one", the high offset is 65,535 - 65,533 = 2, and value 1 behind offset 0 lands on
    // it.
    const struct {
        const char* why;
        Bytes bytes;
        Status status;
        std::size_t positions;
    } cases[] = {
        {"no byte", {}, Status::cut_code, 0},
        {"the standard form", hex("C3"), Status::bad_lead, 0},
        {"another version", hex("FF 03 FF"), Status::bad_lead, 0},
        {"a search record passed over unread", hex("FF 02 02 AA FF C3 FF"), Status::ok, 1},
        {"a search record cut short", hex("FF 02 05 01 02"), Status::cut_code, 0},
        {"a search record's length cut short", hex("FF 02 80"), Status::cut_code, 0},
        {"a search record's length past 2^64 - 1", hex("FF 02 FF FF FF FF FF FF FF FF FF 02 00"),
         Status::bad_lead, 0},
        {"no end byte", hex("FF 01 C3"), Status::cut_code, 1},
        {"a gap code cut short", hex("FF 01 C3 F2 01"), Status::cut_code, 1},
        {"an undefined tag", hex("FF 01 C3 F6 FF"), Status::bad_lead, 1},
        {"a byte behind the end", hex("FF 01 C3 FF 00"), Status::bad_lead, 1},
        {"a gap past 2^64 - 1", hex("FF 01 F8 FF FF FF FF FF FF FF FE 00 FF"), Status::bad_lead, 1},
        {"a one-byte gap past 2^64 - 1", hex("FF 01 F8 FF FF FF FF FF FF FF FD 00 00 FF"),
         Status::bad_lead, 2},
        {"a code behind the last full block", hex("FF 01 F5 FF FF FF FF FF FF 3F 00 00 FF"),
         Status::bad_lead, kB},
        {"a record behind the last block", hex("FF 01 F8 FF FF FF FF FF FF FF FD F5 00 00 FF"),
         Status::bad_lead, 1},
        {"a skip past the last block", hex("FF 01 F5 80 80 80 80 80 80 40 00 FF"),
         Status::bad_lead, 0},
        {"a block past the last block", hex("FF 01 F1 80 80 80 80 80 80 40 00 01 00 00 FF"),
         Status::bad_lead, 0},
        {"a block behind the last block", hex("FF 01 F8 FF FF FF FF FF FF FF FD F1 00 00 01 00 00 FF"),
         Status::bad_lead, 1},
        {"a run past the last block", hex("FF 01 F5 FF FF FF FF FF FF 3F 01 FF"),
         Status::bad_lead, 0},
        {"a run holding the zero seed", hex("FF 01 F5 00 00 FF"), Status::bad_lead, 0},
        {"a varint of eleven bytes", hex("FF 01 F5 80 80 80 80 80 80 80 80 80 80 00 00 FF"),
         Status::bad_lead, 0},
        {"a varint past 2^64", hex("FF 01 F5 81 80 80 80 80 80 80 80 80 02 00 FF"),
         Status::bad_lead, 0},
        {"a record head cut short", hex("FF 01 F1 00 02"), Status::cut_code, 0},
        {"a bitmap cut short", hex("FF 01 C3 F0 01 00 00"), Status::cut_code, 1},
        {"more values than its bits hold", hex("FF 01 F1 00 03 01 01 01 09 FF"), Status::bad_lead, 0},
        {"more bytes than its values take", hex("FF 01 F1 00 02 01 01 02 09 00 FF"),
         Status::bad_lead, 0},
        {"a bit stream cut short", hex("FF 01 F1 00 02 01 01 02 09"), Status::cut_code, 0},
        {"a bit stream for no value", hex("FF 01 F1 00 00 01 00 01 00 FF"), Status::bad_lead, 0},
        {"a value without a bit stream", hex("FF 01 F1 00 01 01 00 00 FF"), Status::bad_lead, 0},
        {"a bit stream longer than a bitmap", long_rice, Status::bad_lead, 0},
        {"a parameter above 15", hex("FF 01 F1 01 01 00 10 03 01 00 00 FF"), Status::bad_lead, 0},
        {"more stored offsets than the block holds", hex("FF 01 F1 01 80 80 04 00 00 01 01 FF"),
         Status::bad_lead, 0},
        {"more unstored offsets than lie between", hex("FF 01 F3 01 FF FF 03 00 00 00 01 01 FF"),
         Status::bad_lead, 0},
        {"a high offset below the low one", hex("FF 01 F3 01 00 05 FF FF 03 00 00 FF"), Status::bad_lead, 0},
        {"a low offset past the block", hex("FF 01 F1 01 00 80 80 04 00 00 FF"), Status::bad_lead, 0},
        {"an unstored offset at the high one", hex("FF 01 F3 01 01 00 FD FF 03 00 01 02 FF"),
         Status::bad_lead, 0},
        {"offsets past the block", hex("FF 01 F1 01 01 00 0F 03 04 00 00 FF"), Status::bad_lead, 0},
        {"the zero seed stored", hex("FF 01 F1 00 00 00 00 00 FF"), Status::bad_lead, 0},
    };
    for (const auto& c : cases) {
        // Both readers must stop at the same place with the same status, even where the fault lies
        // across two pieces.
        const Decoded d = decode_every_way(c.bytes);
        EXPECT_EQ(d.status, c.status) << c.why;
        EXPECT_EQ(d.positions.size(), c.positions) << c.why;
    }
}

bool strictly_increasing_from_one(const Positions& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        // The first position is compared with 0, so a zero seed handed out fails as well as a
        // repeat or a step back.
        if (p[i] <= (i == 0 ? 0 : p[i - 1])) return false;
    }
    return true;
}

// Every truncation and every single-bit flip of a few streams: the decoder ends with a
// status, hands out strictly increasing positions, and a cut stream never reads as whole.
TEST(CompactCode, EveryTruncationAndBitFlipEndsCleanly) {
    // Short streams written by hand cover gap codes, a full run and both Rice forms, and two
    // encoded ones add long payloads.
    const std::vector<Bytes> streams = {
        hex("FF 01 C3 F2 01 61 F5 02 01 FF"),
        hex("FF 01 F3 01 01 01 00 00 01 01 FF"),
        hex("FF 01 F1 00 02 01 01 01 09 00 F8 FF FF FF FF FF FF FF F0 FF"),
        compact(random_set(kB, 2 * kB, 0.01, 20)),
        compact(join({random_set(kB, kB, 0.5, 21), random_set(2 * kB, kB, 0.98, 22)})),
    };
    for (const Bytes& stream : streams) {
        const Decoded whole = decode(stream);
        ASSERT_EQ(whole.status, Status::ok);
        for (std::size_t size = 0; size < stream.size(); ++size) {
            // The copy is exactly `size` bytes long, so a memory checker can catch a read past the
            // cut.
            const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(size));
            const Decoded d = decode(cut, 1000);
            // Even a cut between two codes must fail, as the end byte is then missing. What was
            // handed out before must be the beginning of the whole list.
            EXPECT_NE(d.status, Status::ok) << size;
            EXPECT_TRUE(std::equal(d.positions.begin(), d.positions.end(), whole.positions.begin()))
                << size;
        }
        // The flips of a long stream: those of its heads and of a stretch of its payload.
        for (std::size_t at = 0; at < stream.size(); at += stream.size() > 64 ? 13u : 1u) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes flipped = stream;
                flipped[at] = static_cast<std::uint8_t>(flipped[at] ^ (1u << bit));
                // No status is expected here, since a flip can leave a sound stream: C3 turned
                // into C2 simply means position 195. What must hold is the order of the positions
                // and the agreement of the two readers.
                const Decoded d = decode(flipped, 777);
                EXPECT_TRUE(strictly_increasing_from_one(d.positions)) << at << " " << bit;
                const Decoded pieces = decode_pieces(flipped, 5, 777);
                EXPECT_EQ(pieces.positions, d.positions) << at << " " << bit;
                EXPECT_EQ(pieces.status, d.status) << at << " " << bit;
            }
        }
    }
}

TEST(CompactCode, ACountIsReadAsPlainDecimal) {
    // The largest count taken is 2^63 - 1, and one more is refused. The twenty digits of
    // 00000000000000000007 are refused although the value is small. Reading stops at the first
    // character that is no digit, so 1e3 counts as 1, but at least one digit must come first.
    const struct {
        const char* text;
        bool found;
        std::uint64_t count;
    } cases[] = {
        {"0 Lychrels.", true, 0},
        {"2 Lychrels.", true, 2},
        {"2147483648 Lychrels.", true, 2147483648ull},
        {"9223372036854775807 Lychrels.", true, 9223372036854775807ull},
        {"9223372036854775808 Lychrels.", false, 0},
        {"18446744073709551615 Lychrels.", false, 0},
        {"00000000000000000007 Lychrels.", false, 0},
        {" Lychrels.", false, 0},
        {"-1 Lychrels.", false, 0},
        {"1e3 Lychrels.", true, 1},
        {"1234567890123456789012345678901234", false, 0},
    };
    for (const auto& c : cases) {
        std::uint8_t head[kInfoBlockSize];
        std::memset(head, kInfoFiller, sizeof head);
        // The length less one leaves out the terminator of the text head; the count itself goes in
        // at offset 30.
        std::memcpy(head, kInfoTextHead, sizeof kInfoTextHead - 1);
        std::memcpy(head + 30, c.text, std::strlen(c.text));
        // A value no case expects, which shows below that a refused count leaves the caller's
        // variable untouched.
        std::uint64_t count = 99;
        EXPECT_EQ(read_compact_count(head, sizeof head, &count), c.found) << c.text;
        EXPECT_EQ(count, c.found ? c.count : 99) << c.text;
    }
    // The count must end inside the bytes given, and inside the first 64.
    std::uint8_t head[kInfoBlockSize];
    std::memset(head, kInfoFiller, sizeof head);
    std::memcpy(head, kInfoTextHead, sizeof kInfoTextHead - 1);
    std::memcpy(head + 30, "12 Lychrels.", 12);
    std::uint64_t count = 0;
    // 32 bytes end right behind the digits 12, so more digits might follow and the count is
    // refused. The 33rd byte is the space that proves the number complete.
    EXPECT_FALSE(read_compact_count(head, 32, &count));
    EXPECT_TRUE(read_compact_count(head, 33, &count));
    EXPECT_EQ(count, 12u);
    // Digits from offset 30 through 63 fill the first 64 bytes, leaving no room there for the
    // character that ends the number.
    std::memset(head + 30, '1', 34);
    EXPECT_FALSE(read_compact_count(head, sizeof head, &count));
}

}  // namespace
