// The search record inside a compact file: written by the writer at the front of the
// stream, read back by every way of reading, a file without one byte for byte as ever,
// and damaged record bytes ending the reading with a status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "format/compact_code.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

struct StringSink final : ByteSink {
    Status write(const std::uint8_t* bytes, std::size_t size) override {
        out.append(reinterpret_cast<const char*>(bytes), size);
        return Status::ok;
    }
    Status rewrite_head(const std::uint8_t* head, std::size_t size) override {
        out.replace(0, size, reinterpret_cast<const char*>(head), size);
        return Status::ok;
    }
    std::string out;
};

Number29 n29(std::uint64_t value) { return Number29{0, value}; }

// The record of the format's example: 1000-2000 300000-300000 7~129 cap=500.
SearchRecord example_record() {
    SearchRecord record;
    record.add(RangeKind::numbers, {n29(1000), n29(2000)});
    record.add(RangeKind::numbers, {n29(300000), n29(300000)});
    record.add(RangeKind::classes, {n29(7), n29(129)});
    record.set_cap(500);
    return record;
}
// Its bytes, as the format's example works them out.
const char kExample[] = "\x01\x0E\xF4\x03\x02\xE7\x07\xE8\x07\x8E\x98\x12\x00\x01\x06\x7A";
const std::string kExampleBytes(kExample, sizeof kExample - 1);

// Blocks of gap codes, a bitmap and a run, so that every coding follows the record.
std::vector<std::uint64_t> some_positions() {
    std::vector<std::uint64_t> positions = {195, 196, 550};
    for (std::uint64_t p = kBlockSize; p < 2 * kBlockSize; p += 2) positions.push_back(p);
    for (std::uint64_t p = 3 * kBlockSize; p < 5 * kBlockSize; ++p) positions.push_back(p);
    return positions;
}

std::string compact_file(const std::vector<std::uint64_t>& positions, const SearchRecord* record) {
    StringSink sink;
    PackedWriter writer(&sink, "list.ztk", PackedForm::compact);
    if (record != nullptr) { EXPECT_TRUE(writer.set_record(record)); }
    EXPECT_EQ(writer.start(), Status::ok);
    EXPECT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
    EXPECT_EQ(writer.finish(), Status::ok);
    return sink.out;
}

// `file` with its head's digest made that of its stream again, so that damage reaches
// the decoding.
std::string with_digest_repaired(std::string file) {
    const ChunkDigest digest = test_support::digest_of(file.substr(kInfoBlockSize));
    file.replace(kDigestOffset, sizeof digest.bytes, reinterpret_cast<const char*>(digest.bytes),
                 sizeof digest.bytes);
    return file;
}

test_support::File stream_of(const std::string& bytes) {
    test_support::File stream(test_support::temporary_stream());
    std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    std::rewind(stream.get());
    return stream;
}

enum class Way { held, read_again, read_once, copy_held, copy_spooled };
const Way kWays[] = {Way::held, Way::read_again, Way::read_once, Way::copy_held, Way::copy_spooled};
const char* name_of(Way way) {
    switch (way) {
        case Way::held: return "held";
        case Way::read_again: return "read again";
        case Way::read_once: return "read once";
        case Way::copy_held: return "copy of a pipe, held";
        case Way::copy_spooled: return "copy of a pipe, spooled";
    }
    return "";
}

// What a reader made of a file: the check, the record (and its status) once the
// reading started, the positions and the end status.
struct Reading {
    Status check = Status::ok;
    Status record_status = Status::ok;
    bool has_record = false;
    SearchRecord record;
    std::vector<std::uint64_t> positions;
    Status end = Status::ok;
    bool covers_999 = false;
};

Reading read_with(PackedReader& reader, bool once) {
    Reading reading;
    reading.check = once ? reader.check_while_reading() : reader.check();
    if (reading.check != Status::ok) return reading;
    std::uint64_t piece[1000];
    for (std::size_t n; (n = reader.next(piece, 1000)) > 0;) {
        reading.positions.insert(reading.positions.end(), piece, piece + n);
    }
    reading.end = reader.end_status();
    reading.record_status = reader.record_status();
    reading.has_record = reader.record() != nullptr;
    if (reading.has_record) reading.record = *reader.record();
    reading.covers_999 = reader.covers("999", 3);
    return reading;
}

Reading read_file(const std::string& file, Way way) {
    test_support::File input = stream_of(file);
    if (way == Way::copy_held || way == Way::copy_spooled) {
        SpooledInput copy(input.get(), way == Way::copy_held ? kHeldCodeBytes : 0,
                          SpoolFile{[](void*) { return test_support::temporary_stream(); },
                                    [](void*, std::FILE* f) { std::fclose(f); }, nullptr});
        EXPECT_EQ(copy.take(), Status::ok);
        PackedReader reader(copy);
        ReaderTuning::hold_at_most(reader, way == Way::copy_held ? kHeldCodeBytes : 0);
        return read_with(reader, false);
    }
    PackedReader reader(input.get());
    ReaderTuning::hold_at_most(reader, way == Way::held ? kHeldCodeBytes : 0);
    return read_with(reader, way == Way::read_once);
}

}  // namespace

// The record goes between the version byte, 0x02 with a record, and the first block,
// behind the varint of its length; the blocks that follow are those of the file without
// it, and the head differs in its digest alone.
TEST(RecordFile, TheRecordFollowsVersionTwoAndLeavesTheBlocksAsTheyWere) {
    const std::vector<std::uint64_t> positions = some_positions();
    const SearchRecord record = example_record();
    const std::string plain = compact_file(positions, nullptr);
    const std::string with = compact_file(positions, &record);
    ASSERT_GT(plain.size(), kInfoBlockSize + 2);
    EXPECT_EQ(plain.substr(kInfoBlockSize, 2), "\xFF\x01");
    const std::string front = std::string("\xFF\x02\x10") + kExampleBytes;
    EXPECT_EQ(with.substr(kInfoBlockSize, front.size()), front);
    EXPECT_TRUE(with.substr(kInfoBlockSize + front.size()) == plain.substr(kInfoBlockSize + 2));
    EXPECT_EQ(with.substr(0, kDigestOffset), plain.substr(0, kDigestOffset));
    EXPECT_EQ(with, with_digest_repaired(with));

    // The format's example of a record in a file of no class, worked out by hand.
    SearchRecord two_ranges;
    two_ranges.add(RangeKind::numbers, {n29(1), n29(99)});
    two_ranges.add(RangeKind::numbers, {n29(200), n29(299)});
    const char stream[] = "\xFF\x02\x09\x01\x07\x00\x02\x00\x62\x63\x63\x00\xFF";
    EXPECT_EQ(compact_file({}, &two_ranges).substr(kInfoBlockSize), std::string(stream, sizeof stream - 1));
}

// A file without a record is what the writer always wrote: the encoder's stream behind
// the head.
TEST(RecordFile, AFileWithoutARecordIsTheEncodersStreamBehindTheHead) {
    const std::vector<std::uint64_t> positions = some_positions();
    const std::string encoded = test_support::compact_packed_file(positions);
    ASSERT_FALSE(encoded.empty());
    EXPECT_TRUE(compact_file(positions, nullptr) == encoded);
}

// Every way of reading gives the record and the positions back; a file without one, of
// either form, has none and covers every number. An empty record (it covers nothing)
// and one longer than a read piece (more than 1 MiB) are records too.
TEST(RecordFile, EveryWayOfReadingGivesTheRecordBack) {
    const std::vector<std::uint64_t> positions = some_positions();
    SearchRecord empty;
    SearchRecord long_record;
    for (std::uint64_t i = 0; i < 160000; ++i) {
        long_record.add(RangeKind::numbers, {n29((i << 46) + 1000), n29((i << 46) + 1999)});
    }
    long_record.add(RangeKind::classes, {n29(5), n29(10)});
    const SearchRecord example = example_record();
    const SearchRecord* records[] = {nullptr, &example, &empty, &long_record};
    for (const SearchRecord* record : records) {
        const std::string file = compact_file(positions, record);
        if (record == &long_record) { ASSERT_GT(file.size(), kInfoBlockSize + (std::size_t{1} << 20)); }
        for (const Way way : kWays) {
            SCOPED_TRACE(testing::Message() << name_of(way) << ", record of "
                                            << (record ? record->number_ranges().size() : 0) << " ranges");
            const Reading reading = read_file(file, way);
            ASSERT_EQ(reading.check, Status::ok);
            EXPECT_EQ(reading.end, Status::ok);
            EXPECT_EQ(reading.record_status, Status::ok);
            EXPECT_TRUE(reading.positions == positions);
            ASSERT_EQ(reading.has_record, record != nullptr);
            if (record != nullptr) { EXPECT_TRUE(reading.record == *record); }
            // 999 lies in none of the records' ranges, nor in a class of 7 to 129.
            EXPECT_EQ(reading.covers_999, record == nullptr);
        }
    }
    const std::string standard = test_support::packed_file(test_support::codes_of({195, 353}), 2);
    for (const Way way : kWays) {
        SCOPED_TRACE(name_of(way));
        const Reading reading = read_file(standard, way);
        EXPECT_EQ(reading.end, Status::ok);
        EXPECT_FALSE(reading.has_record);
        EXPECT_TRUE(reading.covers_999);
    }
}

TEST(RecordFile, CoveredNumbersAreThoseOfTheRecord) {
    const SearchRecord record = example_record();
    const std::string file = compact_file(some_positions(), &record);
    test_support::File input = stream_of(file);
    PackedReader reader(input.get());
    ASSERT_EQ(reader.check(), Status::ok);
    // 89 is in the class of smallest member 29 (pair sums), 1000 and 2000 the range's
    // ends, 300000 a range of one number.
    const struct {
        const char* number;
        bool covered;
    } cases[] = {{"999", false}, {"1000", true}, {"2000", true}, {"2001", false}, {"0300000", true},
                 {"300001", false}, {"89", true}, {"6", false}, {"", false}, {"12a", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(reader.covers(c.number, std::string(c.number).size()), c.covered) << c.number;
    }
}

// The standard form has no room for a record, and a writer takes one only before start().
TEST(RecordFile, OnlyACompactWriterNotYetStartedTakesARecord) {
    const SearchRecord record = example_record();
    StringSink standard_sink;
    PackedWriter standard(&standard_sink, "list.ztk");
    EXPECT_FALSE(standard.set_record(&record));
    ASSERT_EQ(standard.start(), Status::ok);
    ASSERT_EQ(standard.put(196), Status::ok);
    ASSERT_EQ(standard.finish(), Status::ok);
    EXPECT_TRUE(standard_sink.out == test_support::packed_file(test_support::codes_of({195}), 1));

    StringSink compact_sink;
    PackedWriter compact(&compact_sink, "list.ztk", PackedForm::compact);
    ASSERT_EQ(compact.start(), Status::ok);
    EXPECT_FALSE(compact.set_record(&record));
    ASSERT_EQ(compact.put(196), Status::ok);
    ASSERT_EQ(compact.finish(), Status::ok);
    EXPECT_EQ(compact_sink.out.substr(kInfoBlockSize), "\xFF\x01\xC3\xFF");
}

// Every cut of the stream inside the record's frame and every single-bit flip of its
// bytes, the digest repaired: each way of reading ends with a status and hands out no
// position, unless a flip left bytes that hold a record together (a range's bound
// moved), which then is read as it stands. A flip of either length is always told: the
// two lengths no longer agree.
TEST(RecordFile, DamagedRecordBytesEndTheReadingWithAStatus) {
    const std::vector<std::uint64_t> positions = {195, 196, 550};
    const SearchRecord record = example_record();
    const std::string file = compact_file(positions, &record);
    const std::size_t front = kInfoBlockSize + 3 + kExampleBytes.size();
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t cut = kInfoBlockSize + 2; cut < front; ++cut) {
        damaged.emplace_back("cut at " + std::to_string(cut), with_digest_repaired(file.substr(0, cut)));
    }
    for (std::size_t at = kInfoBlockSize + 2; at < front; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = file;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
            damaged.emplace_back("bit " + std::to_string(bit) + " of byte " + std::to_string(at),
                                 with_digest_repaired(flipped));
        }
    }
    int read = 0;
    for (const auto& [what, bytes] : damaged) {
        for (const Way way : kWays) {
            SCOPED_TRACE(testing::Message() << what << ", " << name_of(way));
            const Reading reading = read_file(bytes, way);
            ASSERT_EQ(reading.check, Status::ok);
            // The version, both lengths and the record's version: no flip there holds.
            const bool frame = what.find("cut") == 0 || what.find("byte 513") != std::string::npos ||
                               what.find("byte 514") != std::string::npos ||
                               what.find("byte 515") != std::string::npos ||
                               what.find("byte 516") != std::string::npos;
            if (!frame && reading.end == Status::ok) {
                ++read;
                EXPECT_TRUE(reading.positions == positions);
                ASSERT_TRUE(reading.has_record);
                EXPECT_FALSE(reading.record == record);
                continue;
            }
            EXPECT_EQ(reading.end, Status::damaged_blocks);
            EXPECT_TRUE(reading.positions.empty());
            EXPECT_FALSE(reading.has_record);
        }
    }
    EXPECT_GT(read, 0);
}

// A damaged record in a file whose digest is wrong as well: the wrong digest is what is
// told, by the check before the reading and, for a file read once, at its end, though
// the record comes before the first block.
TEST(RecordFile, AWrongDigestIsToldBeforeADamagedRecord) {
    const std::vector<std::uint64_t> positions = {195, 196, 550};
    const SearchRecord record = example_record();
    std::string file = compact_file(positions, &record);
    // The record's own version, behind the stream's lead, version and record length.
    file[kInfoBlockSize + 3] = static_cast<char>(file[kInfoBlockSize + 3] ^ 0x40);
    ASSERT_EQ(read_file(with_digest_repaired(file), Way::held).end, Status::damaged_blocks);
    for (const Way way : kWays) {
        SCOPED_TRACE(name_of(way));
        const Reading reading = read_file(file, way);
        if (way != Way::read_once) {
            EXPECT_EQ(reading.check, Status::digest_mismatch);
            continue;
        }
        ASSERT_EQ(reading.check, Status::ok);
        EXPECT_TRUE(reading.positions.empty());
        EXPECT_EQ(reading.end, Status::digest_mismatch);
    }
}
