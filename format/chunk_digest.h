// The digest that guards a packed file's code stream: the XOR of the MD5 digests of
// its 1 MiB chunks, each filled up with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zentrok/packed_file.h>
#include <zentrok/status.h>

namespace zentrok {

inline constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// The buffer of a ChunkHasher: two chunks, hashed side by side, and room behind them for
// the closing bytes md5_buffer appends in place.
inline constexpr std::size_t kWorkBufferSize = 2 * kChunkSize + 16384;

// MD5 (RFC 1321) of the first `length` bytes of `buffer` into `digest` (words A, B,
// C, D, each least significant byte first). A negative length counts as 0.
// The closing bytes go behind the message: `buffer` needs ((55 - length) mod 64) + 9
// bytes of room there (9..72). The message stays as it was.
void md5_buffer(std::uint8_t* buffer, std::int32_t length, std::uint8_t digest[16]);

// The one accumulator of chunk digests: bytes come in pieces, into the caller's buffer
// (kWorkBufferSize bytes) or copied there. Full chunks are hashed two at a time, the MD5
// chains of both run side by side, which is faster than one after the other.
class ChunkHasher {
public:
    explicit ChunkHasher(std::uint8_t* buffer) : buffer_(buffer) {}
    // The chunk being filled, where the next bytes go in place, and how many fit before
    // the chunk is full.
    std::uint8_t* chunk() { return buffer_ + (second_ ? kChunkSize : 0); }
    std::uint8_t* room() { return chunk() + used_; }
    std::size_t room_size() const { return kChunkSize - used_; }
    // Takes `size` (at most room_size()) bytes just put at room(). A full chunk is done
    // and the next one starts; a full chunk's bytes stay readable until the next write
    // into room().
    void take(std::size_t size) {
        taken_ = true;
        used_ += size;
        if (used_ == kChunkSize) chunk_full();
    }
    // Copies `size` bytes in and takes them.
    void add(const std::uint8_t* bytes, std::size_t size);
    // Takes `size` bytes where they are: their whole chunks are hashed there, side by
    // side, and only the rest is copied in. Only on a hasher that has taken nothing since
    // it started.
    void add_in_place(const std::uint8_t* bytes, std::size_t size);
    // The digest of every byte taken: the last chunk is filled up with zeros, so a stream
    // that ends on a chunk's end (or has no byte) ends in an all-zero chunk; a hasher that
    // was never given a piece, not even an empty one, gives 16 zero bytes. The hasher then
    // starts again.
    ChunkDigest finish();

private:
    void chunk_full();
    // Hashes the two whole chunks from `chunks` side by side into the digest.
    void hash_two(const std::uint8_t* chunks);
    std::uint8_t* buffer_;
    bool second_ = false;   // the chunk being filled is the second of the buffer
    bool pending_ = false;  // the other chunk is full and not hashed yet
    std::size_t used_ = 0;
    bool taken_ = false;
    ChunkDigest digest_{};
};

// Hashes `stream` (binary) from where it stands to its end through `hasher`, calling
// keep(bytes, size) with each chunk's bytes before they are hashed; a status other than
// ok from keep ends the pass with it. Returns ok; read_failed when the error indication
// is set (also from before the call) or a short read leaves the end-of-file indication
// unset. One read of a whole chunk meets the end of the file where 2,048 reads of 512
// bytes would: a stream whose length is a multiple of the chunk sets the indication
// only on the read after, which gives the closing all-zero chunk. A stream already at
// its end gives the hasher nothing.
template <typename Keep>
Status hash_stream(std::FILE* stream, ChunkHasher* hasher, Keep&& keep) {
    while (!std::feof(stream)) {
        const std::size_t want = hasher->room_size();
        std::uint8_t* at = hasher->room();
        const std::size_t got = std::fread(at, 1, want, stream);
        // A failed read never sets the end-of-file indication: without this the loop
        // would hash zero chunks for ever. A short read that sets neither indication (some
        // C libraries on a write-only stream) is a failure too.
        if (std::ferror(stream) || (got < want && !std::feof(stream))) return Status::read_failed;
        const Status kept = keep(at, got);
        if (kept != Status::ok) return kept;
        hasher->take(got);
    }
    return Status::ok;
}

// A chunk's bytes (at most kChunkSize, the rest of the chunk being zeros) and the digest
// its MD5 goes into.
struct ChunkPiece {
    const std::uint8_t* bytes;
    std::size_t size;
    ChunkDigest* into;
};

// XORs the MD5 of each of pieces[0..count)'s chunks into its digest (a stream's digest
// is that of its pieces, one for each chunk, the last one short: empty when the stream
// ends on a chunk's end), the chunks hashed
// several side by side (the MD5 chains run in the lanes of vectors), so that many short
// pieces, of one stream or of many, take little more than one. The bytes are not copied
// but for the block where a piece ends.
void xor_chunk_digests(const ChunkPiece* pieces, std::size_t count);

// The chunk digest of `stream` from where it stands to its end, read through `work`
// (kWorkBufferSize bytes, clobbered): hash_stream's result, `digest` meaningless unless ok.
Status compute_chunk_digest(std::FILE* stream, std::uint8_t* work, ChunkDigest* digest);

}  // namespace zentrok
