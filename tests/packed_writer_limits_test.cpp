// The writer at the limits of the file it writes: the count of classes the info text can
// hold, and a sink that cannot go back to write the head.
#include <zentrok/packed_file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "format/packed_file.h"
#include "tests/code_streams.h"

using zentrok::kMaxCount;
using zentrok::PackedWriter;
using zentrok::Status;

// 2,147,483,647 classes, taken in batches: the next class is refused by a batch, which
// keeps the one before it, and then by put() of a one-byte gap and of a longer one. The
// first classes take three-byte codes, so that the last ones are far from the end of the
// writer's chunk: a batch then has room for more codes than the count allows.
TEST(PackedWriterLimits, TheClassPastTheLargestCountIsRefusedByABatchAndByPut) {
    code_streams::CountingSink sink;
    PackedWriter writer(&sink, "full.ztk");
    ASSERT_EQ(writer.start(), Status::ok);
    constexpr std::uint64_t kLongCodes = (std::uint64_t{1} << 19) - 500;  // two bytes more each
    constexpr std::uint64_t kLongGap = 240;
    constexpr std::size_t kBatch = 1 << 16;
    std::vector<std::uint64_t> batch(kBatch);
    const auto before_last = static_cast<std::uint64_t>(kMaxCount) - 1;
    std::uint64_t classes = 0;
    std::uint64_t position = 0;
    while (classes < before_last) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, before_last - classes));
        for (std::size_t i = 0; i < count; ++i) {
            position += classes + i < kLongCodes ? kLongGap + 1 : 1;
            batch[i] = position;
        }
        ASSERT_EQ(writer.put(batch.data(), count), Status::ok);
        classes += count;
    }
    ASSERT_EQ(writer.codes(), before_last);
    const std::uint64_t two[] = {position + 1, position + 2};
    EXPECT_EQ(writer.put(two, 2), Status::too_many_classes);
    EXPECT_EQ(static_cast<std::int64_t>(writer.codes()), kMaxCount);
    EXPECT_EQ(writer.put(position + 2), Status::too_many_classes);
    EXPECT_EQ(writer.put(position + 1000), Status::too_many_classes);
    EXPECT_EQ(static_cast<std::int64_t>(writer.codes()), kMaxCount);
    // The same position again is no new class.
    EXPECT_EQ(writer.put(position + 1), Status::ok);
    ASSERT_EQ(writer.finish(), Status::ok);
    EXPECT_EQ(sink.bytes, zentrok::kInfoBlockSize + static_cast<std::uint64_t>(kMaxCount) + 2 * kLongCodes);
}

#if !defined(_WIN32)
// A pipe takes the codes but cannot go back to the head: the file is not whole, and
// finish() says so.
TEST(PackedWriterLimits, AFileSinkThatCannotSeekBackFailsTheFinish) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* out = fdopen(ends[1], "wb");
    ASSERT_NE(out, nullptr);
    zentrok::FileSink sink(out);
    PackedWriter writer(&sink, "piped.ztk");
    ASSERT_EQ(writer.start(), Status::ok);
    ASSERT_EQ(writer.put(196), Status::ok);
    EXPECT_EQ(writer.finish(), Status::write_failed);
    std::fclose(out);
    close(ends[0]);
}
#endif
