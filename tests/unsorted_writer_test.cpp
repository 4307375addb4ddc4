// The unsorted writer against the packed-file writer given the same classes sorted and
// without repeats: the same bytes on every path of the store, and its failures.
#include <zentrok/unsorted_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zentrok/classes.h>

#include "tests/test_support.h"

using namespace zentrok;

namespace {

// A packed file in memory.
class MemorySink final : public ByteSink {
public:
    // Counts calls, not bytes, so a test can tell that a failing writer never reached the sink,
    // not even with an empty write.
    Status write(const std::uint8_t* bytes, std::size_t size) override {
        ++writes;
        bytes_.append(reinterpret_cast<const char*>(bytes), size);
        return Status::ok;
    }
    // Overwrites the first `size` bytes in place, so the length stays the same as long as at least
    // that many were written before. It does not raise `writes`; a test that must notice a
    // rewritten head has to compare the bytes as well.
    Status rewrite_head(const std::uint8_t* head, std::size_t size) override {
        bytes_.replace(0, size, reinterpret_cast<const char*>(head), size);
        return Status::ok;
    }
    const std::string& bytes() const { return bytes_; }
    int writes = 0;

private:
    std::string bytes_;
};

// Scratch files from the test's temporary streams, counted; or none at all.
struct Scratch {
    int opened = 0;
    int refusals = 0;  // the first opens that fail

    // The returned opener carries `this` as its context, so the Scratch has to stay alive and in
    // place for as long as a writer may open scratch files.
    ScratchOpener opener() {
        return ScratchOpener{[](void* context) -> std::FILE* {
                                 auto* self = static_cast<Scratch*>(context);
                                 // Refusals are used up first and leave `opened` alone, so with
                                 // `refusals` at 1 the first open fails and the second one would
                                 // succeed.
                                 if (self->refusals > 0) {
                                     --self->refusals;
                                     return nullptr;
                                 }
                                 ++self->opened;
                                 return test_support::temporary_stream();
                             },
                             [](void*, std::FILE* file) { std::fclose(file); }, this};
    }
};

// The reference result: the list is taken by value because it is sorted and thinned here, which
// leaves the caller's order untouched for the writer under test.
std::string sorted_file(std::vector<std::uint64_t> positions) {
    std::sort(positions.begin(), positions.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first: {5, 3, 5}
    // becomes {3, 5, 5}, then {3, 5}.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    MemorySink sink;
    PackedWriter writer(&sink, "found.ztk");
    EXPECT_EQ(writer.start(), Status::ok);
    for (const std::uint64_t position : positions) EXPECT_EQ(writer.put(position), Status::ok);
    EXPECT_EQ(writer.finish(), Status::ok);
    return sink.bytes();
}

struct Written {
    Status status;
    std::string bytes;
    std::uint64_t codes;
};

// Feeds the positions one by one and stops at the first refused put, without calling finish;
// `bytes` then shows what had reached the sink by that moment and `codes` is 0.
Written unsorted_file(const std::vector<std::uint64_t>& positions, const UnsortedOptions& options) {
    MemorySink sink;
    UnsortedWriter writer(&sink, "found.ztk", options);
    for (const std::uint64_t position : positions) {
        const Status status = writer.put(position);
        if (status != Status::ok) return {status, sink.bytes(), 0};
    }
    // The count includes repeats, hence the full size of the list. A position of 0 would break
    // this check, since put accepts it without adding anything.
    EXPECT_EQ(writer.positions(), positions.size());
    // Finish runs in its own statement so that the bytes and the code count are read only after
    // it.
    const Status status = writer.finish();
    return {status, sink.bytes(), writer.codes()};
}

// Positions with about one repeat in four, shuffled: `span` wide from `lowest`.
std::vector<std::uint64_t> shuffled(std::size_t count, std::uint64_t lowest, std::uint64_t span,
                                    std::uint64_t seed) {
    // The engine's sequence is fixed by the standard and is reduced with % instead of a library
    // distribution, whose results may differ between implementations, so a seed gives the same
    // list everywhere.
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> positions;
    for (std::size_t i = 0; i < count; ++i) {
        // The empty check keeps the first entry from being a repeat, which would take a remainder
        // by zero.
        if (!positions.empty() && random() % 4 == 0) {
            positions.push_back(positions[static_cast<std::size_t>(random() % positions.size())]);
        } else {
            // Draws from `lowest` to `lowest` + `span` - 1, so 5000 and 60000 give 5000 to 64999.
            // `span` must not be 0, and a narrow one adds chance repeats to the deliberate ones.
            positions.push_back(lowest + random() % span);
        }
    }
    return positions;
}

std::uint64_t distinct(std::vector<std::uint64_t> positions) {
    std::sort(positions.begin(), positions.end());
    // Only the distance to the new end matters, so the leftover tail is not erased: {7, 2, 7}
    // sorts to {2, 7, 7} and gives 2.
    return static_cast<std::uint64_t>(std::unique(positions.begin(), positions.end()) - positions.begin());
}

}  // namespace

TEST(UnsortedWriter, AnyOrderWithRepeatsWritesTheFileOfTheSortedClasses) {
    // The position just before the first one of a digit count beyond the maximum; as a span from 1
    // it makes the draws cover 1 to `last`.
    const std::uint64_t last = first_position(kMaxPositionDigits + 1) - 1;
    const struct {
        const char* what;
        std::size_t count;
        std::uint64_t lowest;
        std::uint64_t span;
        std::size_t budget;
        bool spills;  // the budget is passed by positions too spread for a map
    } cases[] = {
        {"in memory", 20000, 1, 1u << 20, kUnsortedBudget, false},
        {"in memory, wide", 20000, 1, last, kUnsortedBudget, false},
        {"through a map of dense positions", 50000, 5000, 60000, 1000, false},
        {"through runs on a scratch file", 50000, 1, last, 1000, true},
        {"one position held at a time", 3000, first_position(20), 1u << 30, 1, true},
    };
    for (const auto& c : cases) {
        // The count doubles as the random seed, so each case is repeatable.
        const std::vector<std::uint64_t> positions = shuffled(c.count, c.lowest, c.span, c.count);
        Scratch scratch;
        UnsortedOptions options;
        options.budget = c.budget;
        options.scratch = scratch.opener();
        const Written written = unsorted_file(positions, options);
        EXPECT_EQ(written.status, Status::ok) << c.what;
        EXPECT_EQ(written.bytes, sorted_file(positions)) << c.what;
        EXPECT_EQ(written.codes, distinct(positions)) << c.what;
        // Equal bytes cannot tell which path the store took; whether a scratch file was opened
        // does, and it keeps a case from passing on the wrong path.
        EXPECT_EQ(scratch.opened > 0, c.spills) << c.what;
    }
}

TEST(UnsortedWriter, TakesTheClassesOfASearchByIncreasingNumbers) {
    // 196 comes before 689 by number and after it by position, which the packed-file
    // writer refuses.
    const auto position_of = [](const std::string& number) {
        std::uint64_t position = 0;
        position_of_digits(reinterpret_cast<const unsigned char*>(number.data()), number.size(), &position);
        return position;
    };
    // Guards the premise of the test: if the two positions were in increasing order, the refusal
    // below would prove nothing.
    ASSERT_GT(position_of("196"), position_of("689"));
    MemorySink refusing;
    PackedWriter sorted_only(&refusing, "found.ztk");
    ASSERT_EQ(sorted_only.start(), Status::ok);
    ASSERT_EQ(sorted_only.put(position_of("196")), Status::ok);
    EXPECT_EQ(sorted_only.put(position_of("689")), Status::not_in_order);

    for (const auto& numbers : {std::vector<std::string>{"196", "689", "879", "1997", "10000"},
                                std::vector<std::string>{"689", "196", "10000", "196", "1997", "879"}}) {
        std::vector<std::uint64_t> positions;
        for (const std::string& number : numbers) positions.push_back(position_of(number));
        const Written written = unsorted_file(positions, {});
        EXPECT_EQ(written.status, Status::ok);
        EXPECT_EQ(written.bytes, sorted_file(positions));
        // Both lists hold the same five classes; the second has six entries because 196 comes
        // twice, and the repeat must not get a code of its own.
        EXPECT_EQ(written.codes, 5u);
    }
}

TEST(UnsortedWriter, AScratchFileThatCannotBeHadFailsAndWritesNothing) {
    Scratch scratch;
    scratch.refusals = 1;
    MemorySink sink;
    UnsortedWriter writer(&sink, "found.ztk", UnsortedOptions{16, scratch.opener()});
    const std::vector<std::uint64_t> positions = shuffled(1000, 1, UINT64_MAX / 2, 7);
    Status status = Status::ok;
    std::size_t taken = 0;
    // The step runs after a failing put too, so `taken` counts the refused position: with a budget
    // of 16, a failure on the 17th put leaves it at 17, the most allowed below.
    for (; taken < positions.size() && status == Status::ok; ++taken) status = writer.put(positions[taken]);
    EXPECT_EQ(status, Status::scratch_failed);
    EXPECT_LE(taken, 17u);
    // The failure sticks, though a scratch file could be had now, and nothing reaches
    // the sink.
    EXPECT_EQ(writer.put(5), Status::scratch_failed);
    EXPECT_EQ(writer.put(positions.data(), positions.size()), Status::scratch_failed);
    EXPECT_EQ(writer.finish(), Status::scratch_failed);
    EXPECT_EQ(writer.finish(), Status::scratch_failed);
    EXPECT_EQ(sink.writes, 0);
}

TEST(UnsortedWriter, MisuseAndTheEmptyFile) {
    MemorySink sink;
    UnsortedWriter writer(&sink, "found.ztk");
    EXPECT_EQ(writer.put(0), Status::ok);  // no class: nothing added
    EXPECT_EQ(writer.positions(), 0u);
    EXPECT_EQ(writer.finish(), Status::ok);
    EXPECT_EQ(sink.bytes(), sorted_file({}));
    // The count is kept to show that a second finish repeats the first result without writing
    // again; the comparison of bytes further down also covers a rewritten head, which the count
    // misses.
    const int writes = sink.writes;
    EXPECT_EQ(writer.put(196), Status::not_in_order);
    EXPECT_EQ(writer.finish(), Status::ok);
    EXPECT_EQ(sink.writes, writes);
    EXPECT_EQ(sink.bytes(), sorted_file({}));
    EXPECT_EQ(writer.codes(), 0u);
}

TEST(UnsortedWriter, AFolderOfTheCallersChoiceHoldsNoScratchFileAfterwards) {
    test_support::TempDir dir;
    const std::string folder = dir.path().string();
    const std::vector<std::uint64_t> positions = shuffled(20000, 1, UINT64_MAX / 2, 11);
    {
        MemorySink sink;
        // `folder` is a named string declared outside this block, so the pointer handed over stays
        // valid for the writer's whole life.
        UnsortedWriter writer(&sink, "found.ztk", UnsortedOptions{500, scratch_in_folder(folder.c_str())});
        EXPECT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
        EXPECT_EQ(writer.finish(), Status::ok);
        EXPECT_EQ(sink.bytes(), sorted_file(positions));
    }
    // Checked after the block has ended, so the writer's destructor has run as well as its finish.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // A folder that does not exist gives no scratch file.
    MemorySink sink;
    const std::string missing = dir.file("missing");
    UnsortedWriter writer(&sink, "found.ztk", UnsortedOptions{500, scratch_in_folder(missing.c_str())});
    // The failure also shows that these positions do need a scratch file at this budget, so the
    // empty folder above is not empty merely because none was asked for.
    EXPECT_EQ(writer.put(positions.data(), positions.size()), Status::scratch_failed);
    EXPECT_EQ(sink.writes, 0);
}

TEST(UnsortedWriter, DistinctWritersRunOnThreadsAtOnce) {
    std::vector<std::vector<std::uint64_t>> lists;
    for (std::uint64_t seed = 0; seed < 4; ++seed) lists.push_back(shuffled(30000, 1, UINT64_MAX / 2, seed));
    // Sized before the threads start, so each one assigns its own element and the vector never
    // reallocates under them.
    std::vector<Written> written(lists.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // `i` is captured by value because the loop changes it while threads run; the lists and
        // results are shared by reference and outlive the joins.
        threads.emplace_back([&, i] { written[i] = unsorted_file(lists[i], UnsortedOptions{2000, scratch_in_folder(nullptr)}); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(written[i].status, Status::ok);
        EXPECT_EQ(written[i].bytes, sorted_file(lists[i]));
    }
}

#ifndef _WIN32
TEST(UnsortedWriter, TheDefaultScratchFolderIsTheSystemsTemporaryFolder) {
    // A TMPDIR that does not exist gives no scratch file; the default opener asks it.
    test_support::TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    // Copied before the first setenv, which may invalidate the pointer getenv returned; afterwards
    // `saved` is only compared with null.
    const std::string kept = saved == nullptr ? "" : saved;
    ASSERT_EQ(setenv("TMPDIR", dir.file("missing").c_str(), 1), 0);
    const std::vector<std::uint64_t> positions = shuffled(5000, 1, UINT64_MAX / 2, 13);
    MemorySink refused;
    UnsortedWriter without(&refused, "found.ztk", UnsortedOptions{100, scratch_in_folder(nullptr)});
    EXPECT_EQ(without.put(positions.data(), positions.size()), Status::scratch_failed);
    ASSERT_EQ(setenv("TMPDIR", dir.path().c_str(), 1), 0);
    MemorySink sink;
    // Succeeding after the refusal above shows that the variable is looked up again and not
    // remembered from the first writer.
    UnsortedWriter writer(&sink, "found.ztk", UnsortedOptions{100, scratch_in_folder(nullptr)});
    EXPECT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
    EXPECT_EQ(writer.finish(), Status::ok);
    EXPECT_EQ(sink.bytes(), sorted_file(positions));
    // An unset variable and an empty one are different states, so the unset one is removed again
    // instead of being set to an empty string.
    if (saved == nullptr) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", kept.c_str(), 1);
    }
}
#endif
