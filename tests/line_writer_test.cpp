#include "expand/line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "expand/text_writer.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

// The line of a number given as its digits: right-aligned in 32 columns, or whole.
std::string padded_line(const std::string& digits) {
    const std::size_t pad = digits.size() < 32 ? 32 - digits.size() : 0;
    return std::string(pad, ' ') + digits + kLineEnd;
}

// The line of a seed digit by digit from the pair-sum rule: the leading digit as small as
// allowed (1 at least), every other more significant digit as small as allowed, its
// mirrored digit the rest; right-aligned in 32 columns.
std::string rule_line(const SeedRecord& seed) {
    const int length = seed.bytes[kSeedCountByte];
    const auto value = [&seed](int i) { return i < kSeedCountByte ? int{seed.bytes[i]} : 0; };
    std::string digits(static_cast<std::size_t>(length), '0');  // the units digit first
    const auto put = [&digits](int position, int digit) {
        digits[static_cast<std::size_t>(position)] = static_cast<char>('0' + digit);
    };
    for (int i = 0; i < length - 1 - i; ++i) {
        const int sum = value(i);
        const int high = std::max(i == 0 ? 1 : 0, sum - 9);
        put(length - 1 - i, high);
        put(i, sum - high);
    }
    if (length % 2 != 0) put(length / 2, value(length / 2));
    return padded_line(std::string(digits.rbegin(), digits.rend()));
}

// The line of the seed's smallest member as smallest_member gives it.
std::string member_line(const SeedRecord& seed) {
    return padded_line(test_support::smallest_of(seed));
}

// Writes the line of `seed` with `line` and checks it against both references; nothing
// past the line is touched.
void check_seed_line(SeedLine* line, const SeedRecord& seed) {
    char out[kMaxLineSize + 16];
    std::memset(out, '#', sizeof out);
    const std::size_t length = write_seed_line(line, &seed, out);
    const std::string made(out, std::min(length, sizeof out));
    for (std::size_t i = length; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << i;
    ASSERT_EQ(made, rule_line(seed)) << made;
    ASSERT_EQ(made, member_line(seed)) << made;
}

std::string written(const SeedRecord& seed) {
    SeedLine line;
    clear_seed_line(&line);
    char out[kMaxLineSize];
    return std::string(out, write_seed_line(&line, &seed, out));
}

TEST(SeedLine, LinesOfTheTable) {
    const std::string eol = kLineEnd;
    const struct {
        SeedRecord seed;
        std::string line;
    } cases[] = {
        {test_support::seed_of({5}, 1), std::string(31, ' ') + "5" + eol},
        {test_support::seed_of({17}, 2), std::string(30, ' ') + "89" + eol},
        {test_support::seed_of({7, 9}, 3), std::string(29, ' ') + "196" + eol},
        {test_support::seed_of({15, 8}, 3), std::string(29, ' ') + "689" + eol},
        {test_support::seed_of({13, 10}, 4), std::string(28, ' ') + "4199" + eol},
        {test_support::seed_of({1, 0, 0}, 5), std::string(27, ' ') + "10000" + eol},
        {test_support::seed_of({1}, 31), std::string(" 1").append(30, '0') + eol},
        {test_support::seed_of({1}, 32), std::string("1").append(31, '0') + eol},
        {test_support::seed_of({18, 18, 18}, 33), std::string("999").append(27, '0') + "999" + eol},
        {test_support::seed_of({10, 12}, 128), std::string("13").append(124, '0') + "99" + eol},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.seed), c.line) << c.line;
}

// A record without a digit count, or with one past 128, writes nothing, and the line
// after it is whole.
TEST(SeedLine, RecordWithoutADigitCountGivesNoLine) {
    SeedLine line;
    clear_seed_line(&line);
    const SeedRecord seed = test_support::seed_of({7, 9}, 3);
    ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed));
    for (const int length : {0, 129, 255}) {
        SeedRecord bad = seed;
        bad.bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
        char out[kMaxLineSize];
        EXPECT_EQ(write_seed_line(&line, &bad, out), 0u) << length;
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed));
    }
}

// Every seed of up to 8 digits in walk order, one line kept all the way: each step
// changes what the walk changes, carries and digit counts included.
TEST(SeedLine, EveryClassUpTo8DigitsInWalkOrder) {
    SeedLine line;
    clear_seed_line(&line);
    SeedRecord seed = test_support::zero_seed();
    std::int64_t classes = 0;
    while (next_seed(&seed) <= 8) {
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << classes;
        ++classes;
    }
    EXPECT_EQ(classes, 9 + 18 + 180 + 342 + 3420 + 6498 + 64980 + 123462);
}

// A seed of `length` digits with random values in their ranges.
SeedRecord random_seed(int length, std::mt19937_64* random) {
    SeedRecord seed{};
    const int pairs = length / 2;
    for (int i = 0; i < pairs && i < kSeedCountByte; ++i) {
        seed.bytes[i] = static_cast<std::uint8_t>(i == 0 ? 1 + (*random)() % 18 : (*random)() % 19);
    }
    if (length % 2 != 0 && pairs < kSeedCountByte) {
        seed.bytes[pairs] = static_cast<std::uint8_t>(length == 1 ? 1 + (*random)() % 9
                                                                  : (*random)() % 10);
    }
    seed.bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
    return seed;
}

// Random classes of 9 to 128 digits, in random order, each also followed by a short
// walk and a jump; 31, 32 and 33 digits, around the columns, more often.
TEST(SeedLine, RandomClassesOf9To128Digits) {
    std::mt19937_64 random(2026);
    SeedLine line;
    clear_seed_line(&line);
    for (int trial = 0; trial < 20000; ++trial) {
        const int length = trial % 4 == 0 ? 31 + trial / 4 % 3 : 9 + static_cast<int>(random() % 120);
        SeedRecord seed = random_seed(length, &random);
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
        if (length > 125) continue;  // the walk ends within 125 digits
        for (int step = 0; step < 20; ++step) {
            next_seed(&seed);
            ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
        }
        advance_seed(&seed, random() % 100000);
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
    }
}

// The highest values of each digit count: every pair sum 18, the middle digit 9.
TEST(SeedLine, HighestClassOfEachDigitCount) {
    SeedLine line;
    clear_seed_line(&line);
    for (int length = 1; length <= 128; ++length) {
        SeedRecord seed{};
        for (int i = 0; i < length / 2 && i < kSeedCountByte; ++i) seed.bytes[i] = 18;
        if (length % 2 != 0 && length / 2 < kSeedCountByte) seed.bytes[length / 2] = 9;
        seed.bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
        ASSERT_NO_FATAL_FAILURE(check_seed_line(&line, seed)) << length;
    }
}

#ifndef _WIN32
// fopencookie is glibc's. An unbuffered stream that keeps the size of every write.
struct WriteLog {
    std::string bytes;
    std::vector<std::size_t> sizes;
};

std::FILE* logging_stream(WriteLog* log) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* buffer, std::size_t size) -> ssize_t {
        auto* l = static_cast<WriteLog*>(cookie);
        l->bytes.append(buffer, size);
        l->sizes.push_back(size);
        return static_cast<ssize_t>(size);
    };
    std::FILE* file = fopencookie(log, "wb", io);
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Lines of every length run across the ends of three pieces: every write but the last
// is a whole piece, the bytes are the lines in order, and the hook hears of each whole
// piece once it is written, at its offset.
TEST(TextWriter, WritesWholePiecesAndTheRest) {
    WriteLog log;
    std::FILE* file = logging_stream(&log);
    ASSERT_NE(file, nullptr);
    std::vector<char> buffer(kOutputBufferSize);
    struct Heard {
        WriteLog* log;
        std::vector<std::pair<std::uint64_t, std::size_t>> pieces;
        bool written_first = true;
    } heard{&log, {}};
    const PieceHook hook{[](void* context, std::uint64_t offset, std::size_t size) {
                             auto* h = static_cast<Heard*>(context);
                             h->pieces.emplace_back(offset, size);
                             h->written_first = h->written_first && h->log->bytes.size() == offset + size;
                         },
                         &heard};
    TextWriter writer(file, buffer.data(), hook);
    std::string expected;
    std::mt19937 random(5);
    while (expected.size() < 3 * kWritePiece + 1000) {
        const std::string line(1 + random() % kMaxLineSize, static_cast<char>('a' + random() % 26));
        std::memcpy(writer.end(), line.data(), line.size());
        ASSERT_EQ(writer.commit(line.size()), Status::ok);
        expected += line;
    }
    ASSERT_EQ(writer.finish(), Status::ok);
    std::fclose(file);
    EXPECT_EQ(log.bytes, expected);
    ASSERT_EQ(log.sizes.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(log.sizes[i], kWritePiece) << i;
    const std::vector<std::pair<std::uint64_t, std::size_t>> pieces{
        {0, kWritePiece}, {kWritePiece, kWritePiece}, {2 * kWritePiece, kWritePiece}};
    EXPECT_EQ(heard.pieces, pieces);
    EXPECT_TRUE(heard.written_first);
}

std::FILE* failing_stream() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, std::size_t) -> ssize_t { return 0; };  // 0: an error
    std::FILE* file = fopencookie(nullptr, "wb", io);
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// A failed write of a piece, and of the rest.
TEST(TextWriter, FailedWritesAreReported) {
    std::vector<char> buffer(kOutputBufferSize);
    std::FILE* const file = failing_stream();
    ASSERT_NE(file, nullptr);
    TextWriter writer(file, buffer.data());
    Status result = Status::ok;
    for (std::size_t used = 0; used <= kWritePiece && result == Status::ok; used += 100) {
        result = writer.commit(100);
    }
    EXPECT_EQ(result, Status::write_failed);
    std::fclose(file);

    std::FILE* const other = failing_stream();
    ASSERT_NE(other, nullptr);
    TextWriter again(other, buffer.data());
    EXPECT_EQ(again.commit(10), Status::ok);
    EXPECT_EQ(again.finish(), Status::write_failed);
    std::fclose(other);
}
#endif

}  // namespace
