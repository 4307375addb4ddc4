/*
 * Checks MD5 hashing and the chunk digest built on it: a stream is cut into chunks of 1 MiB, the
 * last is filled up with zeros, and the MD5s of the chunks are XORed. Expected values come from
 * published test messages, from md5sum and from a plain loop that reads small pieces. The fixture
 * owns a temporary directory and one work buffer that its helpers and the hashers share, so one
 * digest must be finished before the next begins. A stream of a whole number of chunks, the empty
 * one included, is closed by a further chunk of zeros.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/chunk_digest.h"
#include "tests/test_support.h"

using namespace zentrok;

using test_support::md5sum_of;
using test_support::TempDir;
using test_support::write_file;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

// Takes two digits at a time, so "d41d" gives D4 1D. An odd last digit is dropped, and std::stoi
// throws when a pair holds no number.
Bytes unhex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// md5_buffer over a copy of `message` with room for the closing bytes.
std::string md5_of(const Bytes& message) {
    // 72 bytes is the most the closing can take: one 0x80, up to 63 zeros and eight length bytes.
    // A message of 56 bytes needs them all and ends at 128.
    Bytes buffer(message.size() + 72);
    std::copy(message.begin(), message.end(), buffer.begin());
    std::uint8_t digest[16];
    md5_buffer(buffer.data(), static_cast<std::int32_t>(message.size()), digest);
    return hex(digest, 16);
}

// The standard fixes the numbers mt19937 gives for a seed, so a failing length can be repeated
// with the same bytes.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Md5Buffer, GivesTheDigestsOfTheRfc1321TestSuite) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890"
         "123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const Bytes message(c.message, c.message + std::strlen(c.message));
        EXPECT_EQ(md5_of(message), c.digest) << '"' << c.message << '"';
    }
}

TEST(Md5Buffer, AgreesWithMd5sumForEveryLengthUpTo200AndLongMessages) {
#ifdef _WIN32
    GTEST_SKIP() << "md5sum is not at hand on Windows";
#endif
    std::vector<std::size_t> lengths;
    // 0 to 200 covers three whole blocks of 64 bytes and so each possible remainder; one full
    // chunk and twelve random lengths below 300,000 make it 214 messages.
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    lengths.push_back(kChunkSize);
    std::mt19937 random(1321);
    for (int i = 0; i < 12; ++i) lengths.push_back(random() % 300000);

    TempDir dir;
    std::vector<std::string> files;
    std::vector<Bytes> messages;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        messages.push_back(random_bytes(lengths[i], static_cast<std::uint32_t>(i)));
        files.push_back(dir.file(std::to_string(i) + ".m"));
        write_file(files.back(), as_string(messages.back()));
    }
    const auto sums = md5sum_of(files);
    // The sums are looked up by file name and at() throws for a missing one, so a short result
    // ends the test here.
    ASSERT_EQ(sums.size(), files.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(md5_of(messages[i]), sums.at(files[i])) << "length " << lengths[i];
}

// The closing bytes must land right behind the message and nowhere else.
TEST(Md5Buffer, WritesOnlyTheClosingBytesBehindTheUnchangedMessage) {
    // 55 is the longest remainder whose closing bytes fit the same block (55 + 1 + 8 = 64), and 56
    // is the first to spill into another. 119 and 120 are the same pair one block later.
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{56}, std::size_t{63},
          std::size_t{64}, std::size_t{119}, std::size_t{120}, kChunkSize}) {
        const Bytes message = random_bytes(n, 7);
        // The zeros up to offset 56 of a block, plus nine bytes for 0x80 and the length: n = 55
        // gives 0 + 9, n = 56 gives 63 + 9 = 72. Above 55 the unsigned difference wraps, and
        // adding 64 brings it back.
        const std::size_t room = (55 - n % 64 + 64) % 64 + 9;
        Bytes buffer(n + room + 64, 0xCC);
        std::copy(message.begin(), message.end(), buffer.begin());
        std::uint8_t digest[16];
        md5_buffer(buffer.data(), static_cast<std::int32_t>(n), digest);

        EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin())) << n;
        Bytes closing(room, 0);
        closing[0] = 0x80;
        const std::uint64_t bits = std::uint64_t{n} * 8;
        // MD5 stores the bit length with its lowest byte first: n = 120 is 960 bits, 0x3C0,
        // written as C0 03 and six zeros.
        for (int i = 0; i < 8; ++i)
            closing[room - 8 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(bits >> (8 * i));
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(n),
                        buffer.begin() + static_cast<std::ptrdiff_t>(n + room)),
                  closing)
            << n;
        EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(n + room), buffer.end()),
                  Bytes(64, 0xCC))
            << n;
        EXPECT_EQ((n + room) % 64, 0u) << n;
    }
}

TEST(Md5Buffer, ClosesOneChunkWithItsBitLength) {
    Bytes buffer(kChunkSize + 64, 0xCC);
    std::uint8_t digest[16];
    md5_buffer(buffer.data(), static_cast<std::int32_t>(kChunkSize), digest);
    // A chunk is a whole number of blocks, so its closing is one full block: 0x80, 55 zeros, then
    // the length from offset 56. 8,388,608 is 0x800000, whose third byte is the one set, hence
    // offset 58.
    Bytes expected(64, 0);
    expected[0] = 0x80;
    expected[58] = 0x80;  // 8,388,608 bits
    EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(kChunkSize), buffer.end()),
              expected);
}

// gtest builds a new fixture for each test, so files and buffer contents do not carry over. The
// helpers report failures as words that cannot equal 32 hex digits, so a failed step shows as a
// mismatch against a real digest.
class ChunkDigestTest : public ::testing::Test {
  protected:
    ChunkDigestTest() : work_(new std::uint8_t[kWorkBufferSize]) {
        // The buffer starts out dirty, so a digest that relied on finding zeros there would come
        // out wrong.
        std::memset(work_.get(), 0xEE, kWorkBufferSize);
    }

    // The digest of the file at `path` from `offset` on, or "fail" when the call fails.
    std::string digest_of_file(const std::string& path, long offset = 0) {
        test_support::File file(std::fopen(path.c_str(), "rb"));
        if (!file) return "no file";
        std::fseek(file.get(), offset, SEEK_SET);
        ChunkDigest digest;
        if (compute_chunk_digest(file.get(), work_.get(), &digest) != Status::ok) return "fail";
        return hex(digest.bytes, 16);
    }

    std::string digest_of(const Bytes& data) {
        const std::string path = dir_.file("stream");
        write_file(path, as_string(data));
        return digest_of_file(path);
    }

    // Independent of the code under test: md5sum of each zero-filled chunk, XORed.
    std::string xor_of_md5sums(const Bytes& data) {
        std::vector<std::string> files;
        // The bound is <= so that a size of exactly one chunk gives k = 0 and 1, the second with n
        // = 0 and so all zeros.
        for (std::size_t k = 0; k <= data.size() / kChunkSize; ++k) {
            Bytes chunk(kChunkSize, 0);
            const std::size_t begin = k * kChunkSize;
            const std::size_t n = std::min(kChunkSize, data.size() - begin);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(begin), n, chunk.begin());
            files.push_back(dir_.file(std::to_string(k) + ".chunk"));
            write_file(files.back(), as_string(chunk));
        }
        const auto sums = md5sum_of(files);
        if (sums.size() != files.size()) return "md5sum failed";
        std::uint8_t acc[16] = {};
        // XOR gives the same result in any order, so it does not matter how the sums are sorted.
        // Equal chunks keep separate entries because their files have separate names.
        for (const auto& [file, sum] : sums) {
            const Bytes d = unhex(sum);
            for (int i = 0; i < 16; ++i) acc[i] ^= d[static_cast<std::size_t>(i)];
        }
        return hex(acc, 16);
    }

    // The chunk loop read in pieces of 512 bytes, stopping after a short piece; returns
    // the number of chunks hashed.
    int digest_by_pieces(const std::string& path, std::string* out) {
        test_support::File file(std::fopen(path.c_str(), "rb"));
        std::uint8_t acc[16] = {};
        int chunks = 0;
        // feof turns true only after a read has run into the end. A file of exactly one chunk
        // fills 2,048 pieces without that, so the loop goes round again and hashes zeros; an empty
        // file likewise gets one round.
        while (!std::feof(file.get())) {
            // Clears the tail that a short read leaves, and also the closing bytes md5_buffer
            // wrote behind the chunk in the round before.
            std::memset(work_.get(), 0, kWorkBufferSize);
            for (std::size_t at = 0; at < kChunkSize; at += 512)
                if (std::fread(work_.get() + at, 1, 512, file.get()) < 512) break;
            std::uint8_t d[16];
            md5_buffer(work_.get(), static_cast<std::int32_t>(kChunkSize), d);
            for (int i = 0; i < 16; ++i) acc[i] ^= d[i];
            ++chunks;
        }
        *out = hex(acc, 16);
        return chunks;
    }

    TempDir dir_;
    std::unique_ptr<std::uint8_t[]> work_;
};

constexpr const char* kMd5OfZeroChunk = "b6d81b360a5672d80c27430f39153e2c";

TEST_F(ChunkDigestTest, EmptyStreamHashesOneZeroChunk) {
    EXPECT_EQ(digest_of({}), kMd5OfZeroChunk);
}

TEST_F(ChunkDigestTest, IsTheXorOfTheMd5OfEveryZeroFilledChunk) {
#ifdef _WIN32
    GTEST_SKIP() << "md5sum is not at hand on Windows";
#endif
    for (const std::size_t n :
         {std::size_t{1}, kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize + 300}) {
        const Bytes data = random_bytes(n, static_cast<std::uint32_t>(n));
        EXPECT_EQ(digest_of(data), xor_of_md5sums(data)) << "length " << n;
    }
}

// Bytes hashed where they are give the digest of the same bytes read in pieces.
TEST_F(ChunkDigestTest, BytesHashedInPlaceGiveTheDigestOfTheirStream) {
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, kChunkSize, 2 * kChunkSize, 5 * kChunkSize + 5}) {
        const Bytes data = random_bytes(n, static_cast<std::uint32_t>(n) + 1);
        // The hasher and digest_of share work_, so finish() has to run before digest_of writes
        // there.
        ChunkHasher hasher(work_.get());
        hasher.add_in_place(data.data(), data.size());
        const ChunkDigest digest = hasher.finish();
        EXPECT_EQ(hex(digest.bytes, 16), digest_of(data)) << "length " << n;
    }
}

// A stream ending exactly at a chunk's end leaves the end-of-file indication unset, so
// a further, all-zero chunk follows: one whole-chunk read must behave like 2,048 reads.
TEST_F(ChunkDigestTest, ReadsLikePiecesOf512BytesAtEveryBoundary) {
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{511}, std::size_t{512}, kChunkSize - 512, kChunkSize - 1,
          kChunkSize, kChunkSize + 1, 2 * kChunkSize}) {
        const std::string path = dir_.file("pieces");
        write_file(path, as_string(random_bytes(n, 3)));
        std::string by_pieces;
        EXPECT_EQ(digest_by_pieces(path, &by_pieces), static_cast<int>(n / kChunkSize + 1)) << n;
        EXPECT_EQ(digest_of_file(path), by_pieces) << "length " << n;
    }
}

TEST_F(ChunkDigestTest, TrailingZerosMatterOnlyWhenTheyAddAChunk) {
    Bytes data = random_bytes(kChunkSize + 10, 5);
    const std::string base = digest_of(data);
    data.resize(2 * kChunkSize - 1, 0);
    EXPECT_EQ(digest_of(data), base);
    // Up to here the added zeros lay in the second chunk, whose tail is zero-filled anyway. This
    // byte completes that chunk, so a third of zeros is XORed in, and its MD5 is not zero: the
    // digest has to change.
    data.push_back(0);
    EXPECT_NE(digest_of(data), base);

    Bytes short_data = random_bytes(kChunkSize - 5, 6);
    const std::string short_base = digest_of(short_data);
    short_data.resize(kChunkSize - 1, 0);
    EXPECT_EQ(digest_of(short_data), short_base);
}

TEST_F(ChunkDigestTest, CoversOnlyWhatFollowsTheStreamPosition) {
    const Bytes data = random_bytes(5000, 9);
    // Chunks are counted from the stream position, not from the file's start: behind these 512
    // bytes, data[0] is byte 0 of the first chunk.
    Bytes file(512, 0x1A);
    file.insert(file.end(), data.begin(), data.end());
    const std::string path = dir_.file("packed");
    write_file(path, as_string(file));
    EXPECT_EQ(digest_of_file(path, 512), digest_of(data));
}

TEST_F(ChunkDigestTest, StreamAlreadyAtItsEndGivesSixteenZeroBytes) {
    const std::string path = dir_.file("short");
    write_file(path, std::string(100, 'x'));
    test_support::File file(std::fopen(path.c_str(), "rb"));
    char scratch[512];
    // Asking for 512 bytes of 100 sets the end-of-file indication, so no chunk is hashed. A
    // freshly opened empty stream differs: its indication is not yet set, and one zero chunk
    // counts.
    ASSERT_EQ(std::fread(scratch, 1, sizeof scratch, file.get()), 100u);
    ASSERT_TRUE(std::feof(file.get()));
    ChunkDigest digest;
    std::memset(digest.bytes, 0x55, sizeof digest.bytes);
    EXPECT_EQ(compute_chunk_digest(file.get(), work_.get(), &digest), Status::ok);
    EXPECT_EQ(hex(digest.bytes, 16), std::string(32, '0'));
}

// A failing read never reaches the end of the file; the loop must stop anyway.
TEST_F(ChunkDigestTest, ReadErrorIsReportedInsteadOfLoopingForEver) {
    const std::string written = dir_.file("write-only");
    const struct {
        const char* what;
        std::string path;
        const char* mode;
    } cases[] = {
        {"a stream opened for writing only", written, "wb"},
        {"a directory", dir_.path().string(), "rb"},
    };
    for (const auto& c : cases) {
        test_support::File file(std::fopen(c.path.c_str(), c.mode));
        if (!file) continue;  // some systems refuse to open a directory at all
        ChunkDigest digest;
        EXPECT_EQ(compute_chunk_digest(file.get(), work_.get(), &digest), Status::read_failed) << c.what;
    }
}


// Streams of many lengths, their chunks all hashed in one call, so that lanes of one
// group end at different places (within a block, on a block's end, on a chunk's end) and
// the last group is not full: each digest as the chunk loop gives it, and as md5sum does.
TEST_F(ChunkDigestTest, ChunksHashedSideBySideGiveEachStreamsDigest) {
    const std::size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, kChunkSize - 1, kChunkSize,
                                   kChunkSize + 1, 2 * kChunkSize + 7, 3 * kChunkSize + 100};
    std::vector<Bytes> streams;
    for (const std::size_t n : lengths) streams.push_back(random_bytes(n, static_cast<std::uint32_t>(n)));
    // Pieces of one stream point to the same entry, where their MD5s are XORed together. The
    // vector must not grow once `pieces` holds these addresses.
    std::vector<ChunkDigest> digests(streams.size());
    std::vector<ChunkPiece> pieces;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        for (std::size_t at = 0;; at += kChunkSize) {
            const std::size_t rest = streams[s].size() - at;
            pieces.push_back({streams[s].data() + at, std::min(rest, kChunkSize), &digests[s]});
            // A rest of exactly one chunk does not stop the loop, so an empty piece follows it as
            // the closing chunk of zeros.
            if (rest < kChunkSize) break;
        }
    }
    // The eight lengths below a chunk give one piece each, the others 2, 2, 3 and 4: 19 in all,
    // two groups of eight and three over.
    ASSERT_EQ(pieces.size() % 8, 3u);
    xor_chunk_digests(pieces.data(), pieces.size());
    for (std::size_t s = 0; s < streams.size(); ++s) {
        ChunkHasher hasher(work_.get());
        hasher.add(streams[s].data(), streams[s].size());
        EXPECT_EQ(hex(digests[s].bytes, 16), hex(hasher.finish().bytes, 16)) << lengths[s];
    }
#ifndef _WIN32
    // These are the streams of 0, 55 and kChunkSize + 1 bytes; md5sum keeps the comparison from
    // resting on ChunkHasher alone.
    for (std::size_t s : {std::size_t{0}, std::size_t{2}, std::size_t{9}}) {
        EXPECT_EQ(hex(digests[s].bytes, 16), xor_of_md5sums(streams[s])) << lengths[s];
    }
#endif
}

}  // namespace
