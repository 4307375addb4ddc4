// The copy of a packed file from a stream that cannot seek: held in memory up to its
// bound, spooled to a file beyond it, read by readers one after another as the file
// itself would be, and its spool file closed on every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zentrok/packed_file.h>

#include "format/compact_code.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

using test_support::codes_of;
using test_support::packed_file;

// A spool that counts its files, made as temporary streams, or refused.
struct CountingSpool {
    int opened = 0;
    int closed = 0;
    bool refuse = false;
    const char* path = nullptr;  // opened instead of a temporary stream when set

    SpoolFile file() {
        return SpoolFile{[](void* context) -> std::FILE* {
                             auto* spool = static_cast<CountingSpool*>(context);
                             if (spool->refuse) return nullptr;
                             ++spool->opened;
                             return spool->path != nullptr ? std::fopen(spool->path, "r+b")
                                                           : test_support::temporary_stream();
                         },
                         [](void* context, std::FILE* file) {
                             ++static_cast<CountingSpool*>(context)->closed;
                             std::fclose(file);
                         },
                         this};
    }
};

// A stream that holds `bytes` from its start; a SpooledInput never seeks it.
test_support::File stream_of(const std::string& bytes) {
    test_support::File stream(test_support::temporary_stream());
    std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    std::rewind(stream.get());
    return stream;
}

// Every position a reader over `copy` hands out, after a check that must give ok.
std::vector<std::uint64_t> positions_of(const SpooledInput& copy, Status* end, std::size_t hold = 0) {
    PackedReader reader(copy);
    ReaderTuning::hold_at_most(reader, hold);
    std::vector<std::uint64_t> positions;
    if (reader.check() != Status::ok) {
        *end = reader.end_status();
        return positions;
    }
    std::uint64_t room[7];
    for (std::size_t got; (got = reader.next(room, 7)) != 0;) positions.insert(positions.end(), room, room + got);
    *end = reader.end_status();
    return positions;
}

// Gaps that take every code length, so that a piece of the copy can end inside a code.
const std::vector<std::uint32_t> kGaps = {0, 239, 240, 61439, 61440, 0x7FFFFFFF, 5, 0, 1000};

std::vector<std::uint64_t> expected_positions() {
    std::vector<std::uint64_t> positions;
    std::uint64_t last = 0;
    for (const std::uint32_t gap : kGaps) positions.push_back(last += std::uint64_t{gap} + 1);
    return positions;
}

std::string packed_gaps() {
    std::string codes;
    for (const std::uint32_t gap : kGaps) codes += codes_of({gap});
    return packed_file(codes, static_cast<std::int64_t>(kGaps.size()));
}

// The same positions in the compact form.
std::string compact_gaps() {
    return test_support::compact_packed_file(expected_positions());
}

// Held up to its bound, spooled from one byte more: the same positions either way, and
// from every reader in turn, which each start at the first; in either form.
TEST(SpooledInput, HoldsUpToTheBoundAndSpoolsBeyondIt) {
    for (const std::string& file : {packed_gaps(), compact_gaps()}) {
        SCOPED_TRACE(file[kInfoBlockSize] == '\xFF' ? "compact" : "standard");
        const std::size_t codes = file.size() - kInfoBlockSize;
        const struct {
            std::size_t hold;
            bool spooled;
        } cases[] = {{codes + 100, false}, {codes, false}, {codes - 1, true}, {0, true}};
        for (const auto& c : cases) {
            CountingSpool spool;
            {
                test_support::File stream = stream_of(file);
                SpooledInput copy(stream.get(), c.hold, spool.file());
                ASSERT_EQ(copy.take(), Status::ok) << c.hold;
                EXPECT_EQ(copy.held() == nullptr, c.spooled) << c.hold;
                EXPECT_EQ(copy.spool() != nullptr, c.spooled) << c.hold;
                if (!c.spooled) {
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.held()), copy.held_size()), file);
                }
                EXPECT_EQ(spool.opened, c.spooled ? 1 : 0) << c.hold;
                for (const std::size_t reader_hold : {std::size_t{0}, kHeldCodeBytes, std::size_t{0}}) {
                    Status end = Status::read_failed;
                    EXPECT_EQ(positions_of(copy, &end, reader_hold), expected_positions()) << c.hold;
                    EXPECT_EQ(end, Status::ok) << c.hold;
                }
                EXPECT_EQ(spool.closed, 0);
            }
            EXPECT_EQ(spool.closed, spool.opened) << c.hold;
        }
    }
}

// The copy checks nothing; a reader over it checks the digest before it hands out a
// position, held or spooled, and tells a file cut short of its info block.
TEST(SpooledInput, ReadersCheckTheDigestBeforeAnyPosition) {
    std::string damaged = packed_gaps();
    damaged[kInfoBlockSize + 1] ^= 0x01;
    const std::string short_file = packed_gaps().substr(0, 300);
    for (const std::size_t hold : {kHeldCodeBytes, std::size_t{0}}) {
        CountingSpool spool;
        test_support::File stream = stream_of(damaged);
        SpooledInput copy(stream.get(), hold, spool.file());
        ASSERT_EQ(copy.take(), Status::ok);
        PackedReader reader(copy);
        EXPECT_EQ(reader.check(), Status::digest_mismatch) << hold;
        std::uint64_t position = 0;
        EXPECT_EQ(reader.next(&position, 1), 0u) << hold;
        PackedReader while_reading(copy);
        ASSERT_EQ(while_reading.check_while_reading(), hold == 0 ? Status::ok : Status::digest_mismatch);
        while (while_reading.next(&position, 1) != 0) {
        }
        EXPECT_EQ(while_reading.end_status(), Status::digest_mismatch) << hold;

        test_support::File cut = stream_of(short_file);
        SpooledInput short_copy(cut.get(), hold, spool.file());
        ASSERT_EQ(short_copy.take(), Status::ok);
        PackedReader short_reader(short_copy);
        EXPECT_EQ(short_reader.check(), Status::too_short);
        EXPECT_EQ(short_reader.head_size(), 300u);
    }
}

// A spool file changed behind the check is found when the codes are read again, in
// either form (a compact stream whose lead byte is changed so is no damage to tell).
TEST(SpooledInput, ASpoolChangedAfterTheCheckIsTold) {
    for (const std::string& file : {packed_gaps(), compact_gaps()}) {
        CountingSpool spool;
        test_support::File stream = stream_of(file);
        SpooledInput copy(stream.get(), 0, spool.file());
        ASSERT_EQ(copy.take(), Status::ok);
        PackedReader reader(copy);
        ReaderTuning::hold_at_most(reader, 0);
        ASSERT_EQ(reader.check(), Status::ok);
        ASSERT_EQ(std::fseek(copy.spool(), static_cast<long>(kInfoBlockSize), SEEK_SET), 0);
        std::fputc(7, copy.spool());
        std::fflush(copy.spool());
        std::uint64_t room[16];
        while (reader.next(room, 16) != 0) {
        }
        EXPECT_EQ(reader.end_status(), Status::input_changed);
    }
}

TEST(SpooledInput, FailuresOfTheStreamAndTheSpoolAreTold) {
    const std::string file = packed_gaps();
    {
        CountingSpool spool;
        spool.refuse = true;
        test_support::File stream = stream_of(file);
        SpooledInput copy(stream.get(), 10, spool.file());
        EXPECT_EQ(copy.take(), Status::scratch_failed);
    }
    {
        // Refused, a spool is not needed for a stream that memory holds.
        CountingSpool spool;
        spool.refuse = true;
        test_support::File stream = stream_of(file);
        SpooledInput copy(stream.get(), kHeldCodeBytes, spool.file());
        EXPECT_EQ(copy.take(), Status::ok);
    }
#ifndef _WIN32
    {
        // Every write to /dev/full fails as on a full disk.
        CountingSpool spool;
        spool.path = "/dev/full";
        {
            test_support::File stream = stream_of(file);
            SpooledInput copy(stream.get(), 10, spool.file());
            EXPECT_EQ(copy.take(), Status::scratch_failed);
        }
        EXPECT_EQ(spool.opened, 1);
        EXPECT_EQ(spool.closed, 1);
    }
    for (const std::size_t fail_from : {std::size_t{0}, std::size_t{100}, file.size() - 3}) {
        for (const std::size_t hold : {kHeldCodeBytes, std::size_t{0}}) {
            CountingSpool spool;
            {
                test_support::FailingReads reads{file, fail_from};
                test_support::File stream(test_support::failing_stream(&reads));
                ASSERT_TRUE(stream);
                SpooledInput copy(stream.get(), hold, spool.file());
                EXPECT_EQ(copy.take(), Status::read_failed) << fail_from << " " << hold;
            }
            EXPECT_EQ(spool.closed, spool.opened);
        }
    }
#endif
}

}  // namespace
