// MD5 with its closing bytes appended in place, and the chunk loop over a packed
// file's code stream.
#include "format/chunk_digest.h"

#include <bit>
#include <cstring>

namespace zentrok {

namespace {

// Builds the word byte by byte, so p needs no alignment and the byte order of the host does not
// matter: 78 56 34 12 gives 0x12345678.
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of load_le32: each cast keeps the low 8 bits, so 0x12345678 is stored as 78 56 34
// 12.
inline void store_le32(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Each step adds the message word and constant first, as they do not depend on the
// previous step, and the round function last. The round functions take the forms with
// the fewest operations after b is known: F as d ^ (b & (c ^ d)); G as two terms that
// share no bits, added separately so that only d & b waits for b.
inline void step_f(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    // Takes the bits of c where b is 1 and those of d where b is 0: low bytes b = F0, c = AA, d =
    // 55 give c ^ d = FF, masked F0, and A5 in the end.
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, s) + b;
}

inline void step_g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    a += ~d & c;
    // The sum equals an OR, as no bit can carry: d = F0, b = AA, c = 55 give 05 and A0, together
    // A5. Here d picks between b and c, where in step_f b picks between c and d.
    a += d & b;
    a = std::rotl(a, s) + b;
}

inline void step_h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    // Each result bit is the parity of three bits, so flipping one input bit flips it.
    a += b ^ c ^ d;
    a = std::rotl(a, s) + b;
}

inline void step_i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    // Low bytes b = F0, c = AA, d = 0F give ~d = F0, then b | ~d = F0, and 5A after the XOR.
    a += c ^ (b | ~d);
    a = std::rotl(a, s) + b;
}

// The 64 steps of one block for each of N messages at once: the N chains do not depend on
// one another, so the processor runs them side by side.
template <std::size_t N>
void md5_blocks(std::uint32_t (&state)[N][4], const std::uint8_t* const (&p)[N]) {
    // Working copies: state must keep its values from before the block, since the end adds them to
    // the result.
    std::uint32_t a[N], b[N], c[N], d[N];
    for (std::size_t l = 0; l < N; ++l) {
        a[l] = state[l][0];
        b[l] = state[l][1];
        c[l] = state[l][2];
        d[l] = state[l][3];
    }
    // Round one takes message words 0 to 15 in order. The roles of a, b, c and d turn by one place
    // each step, which saves moving values. Each step reads what the one before it wrote, so these
    // lines cannot change places; only the lanes within a line are independent.
    for (std::size_t l = 0; l < N; ++l) step_f(a[l], b[l], c[l], d[l], load_le32(p[l] + 0), 0xd76aa478, 7);
    for (std::size_t l = 0; l < N; ++l) step_f(d[l], a[l], b[l], c[l], load_le32(p[l] + 4), 0xe8c7b756, 12);
    for (std::size_t l = 0; l < N; ++l) step_f(c[l], d[l], a[l], b[l], load_le32(p[l] + 8), 0x242070db, 17);
    for (std::size_t l = 0; l < N; ++l) step_f(b[l], c[l], d[l], a[l], load_le32(p[l] + 12), 0xc1bdceee, 22);
    for (std::size_t l = 0; l < N; ++l) step_f(a[l], b[l], c[l], d[l], load_le32(p[l] + 16), 0xf57c0faf, 7);
    for (std::size_t l = 0; l < N; ++l) step_f(d[l], a[l], b[l], c[l], load_le32(p[l] + 20), 0x4787c62a, 12);
    for (std::size_t l = 0; l < N; ++l) step_f(c[l], d[l], a[l], b[l], load_le32(p[l] + 24), 0xa8304613, 17);
    for (std::size_t l = 0; l < N; ++l) step_f(b[l], c[l], d[l], a[l], load_le32(p[l] + 28), 0xfd469501, 22);
    for (std::size_t l = 0; l < N; ++l) step_f(a[l], b[l], c[l], d[l], load_le32(p[l] + 32), 0x698098d8, 7);
    for (std::size_t l = 0; l < N; ++l) step_f(d[l], a[l], b[l], c[l], load_le32(p[l] + 36), 0x8b44f7af, 12);
    for (std::size_t l = 0; l < N; ++l) step_f(c[l], d[l], a[l], b[l], load_le32(p[l] + 40), 0xffff5bb1, 17);
    for (std::size_t l = 0; l < N; ++l) step_f(b[l], c[l], d[l], a[l], load_le32(p[l] + 44), 0x895cd7be, 22);
    for (std::size_t l = 0; l < N; ++l) step_f(a[l], b[l], c[l], d[l], load_le32(p[l] + 48), 0x6b901122, 7);
    for (std::size_t l = 0; l < N; ++l) step_f(d[l], a[l], b[l], c[l], load_le32(p[l] + 52), 0xfd987193, 12);
    for (std::size_t l = 0; l < N; ++l) step_f(c[l], d[l], a[l], b[l], load_le32(p[l] + 56), 0xa679438e, 17);
    for (std::size_t l = 0; l < N; ++l) step_f(b[l], c[l], d[l], a[l], load_le32(p[l] + 60), 0x49b40821, 22);
    // Round two takes word (1 + 5i) mod 16 at step i: words 1, 6, 11, 0 are the byte offsets 4,
    // 24, 44, 0.
    for (std::size_t l = 0; l < N; ++l) step_g(a[l], b[l], c[l], d[l], load_le32(p[l] + 4), 0xf61e2562, 5);
    for (std::size_t l = 0; l < N; ++l) step_g(d[l], a[l], b[l], c[l], load_le32(p[l] + 24), 0xc040b340, 9);
    for (std::size_t l = 0; l < N; ++l) step_g(c[l], d[l], a[l], b[l], load_le32(p[l] + 44), 0x265e5a51, 14);
    for (std::size_t l = 0; l < N; ++l) step_g(b[l], c[l], d[l], a[l], load_le32(p[l] + 0), 0xe9b6c7aa, 20);
    for (std::size_t l = 0; l < N; ++l) step_g(a[l], b[l], c[l], d[l], load_le32(p[l] + 20), 0xd62f105d, 5);
    for (std::size_t l = 0; l < N; ++l) step_g(d[l], a[l], b[l], c[l], load_le32(p[l] + 40), 0x02441453, 9);
    for (std::size_t l = 0; l < N; ++l) step_g(c[l], d[l], a[l], b[l], load_le32(p[l] + 60), 0xd8a1e681, 14);
    for (std::size_t l = 0; l < N; ++l) step_g(b[l], c[l], d[l], a[l], load_le32(p[l] + 16), 0xe7d3fbc8, 20);
    for (std::size_t l = 0; l < N; ++l) step_g(a[l], b[l], c[l], d[l], load_le32(p[l] + 36), 0x21e1cde6, 5);
    for (std::size_t l = 0; l < N; ++l) step_g(d[l], a[l], b[l], c[l], load_le32(p[l] + 56), 0xc33707d6, 9);
    for (std::size_t l = 0; l < N; ++l) step_g(c[l], d[l], a[l], b[l], load_le32(p[l] + 12), 0xf4d50d87, 14);
    for (std::size_t l = 0; l < N; ++l) step_g(b[l], c[l], d[l], a[l], load_le32(p[l] + 32), 0x455a14ed, 20);
    for (std::size_t l = 0; l < N; ++l) step_g(a[l], b[l], c[l], d[l], load_le32(p[l] + 52), 0xa9e3e905, 5);
    for (std::size_t l = 0; l < N; ++l) step_g(d[l], a[l], b[l], c[l], load_le32(p[l] + 8), 0xfcefa3f8, 9);
    for (std::size_t l = 0; l < N; ++l) step_g(c[l], d[l], a[l], b[l], load_le32(p[l] + 28), 0x676f02d9, 14);
    for (std::size_t l = 0; l < N; ++l) step_g(b[l], c[l], d[l], a[l], load_le32(p[l] + 48), 0x8d2a4c8a, 20);
    // Round three takes word (5 + 3i) mod 16: words 5, 8, 11, 14, 1 are the offsets 20, 32, 44,
    // 56, 4.
    for (std::size_t l = 0; l < N; ++l) step_h(a[l], b[l], c[l], d[l], load_le32(p[l] + 20), 0xfffa3942, 4);
    for (std::size_t l = 0; l < N; ++l) step_h(d[l], a[l], b[l], c[l], load_le32(p[l] + 32), 0x8771f681, 11);
    for (std::size_t l = 0; l < N; ++l) step_h(c[l], d[l], a[l], b[l], load_le32(p[l] + 44), 0x6d9d6122, 16);
    for (std::size_t l = 0; l < N; ++l) step_h(b[l], c[l], d[l], a[l], load_le32(p[l] + 56), 0xfde5380c, 23);
    for (std::size_t l = 0; l < N; ++l) step_h(a[l], b[l], c[l], d[l], load_le32(p[l] + 4), 0xa4beea44, 4);
    for (std::size_t l = 0; l < N; ++l) step_h(d[l], a[l], b[l], c[l], load_le32(p[l] + 16), 0x4bdecfa9, 11);
    for (std::size_t l = 0; l < N; ++l) step_h(c[l], d[l], a[l], b[l], load_le32(p[l] + 28), 0xf6bb4b60, 16);
    for (std::size_t l = 0; l < N; ++l) step_h(b[l], c[l], d[l], a[l], load_le32(p[l] + 40), 0xbebfbc70, 23);
    for (std::size_t l = 0; l < N; ++l) step_h(a[l], b[l], c[l], d[l], load_le32(p[l] + 52), 0x289b7ec6, 4);
    for (std::size_t l = 0; l < N; ++l) step_h(d[l], a[l], b[l], c[l], load_le32(p[l] + 0), 0xeaa127fa, 11);
    for (std::size_t l = 0; l < N; ++l) step_h(c[l], d[l], a[l], b[l], load_le32(p[l] + 12), 0xd4ef3085, 16);
    for (std::size_t l = 0; l < N; ++l) step_h(b[l], c[l], d[l], a[l], load_le32(p[l] + 24), 0x04881d05, 23);
    for (std::size_t l = 0; l < N; ++l) step_h(a[l], b[l], c[l], d[l], load_le32(p[l] + 36), 0xd9d4d039, 4);
    for (std::size_t l = 0; l < N; ++l) step_h(d[l], a[l], b[l], c[l], load_le32(p[l] + 48), 0xe6db99e5, 11);
    for (std::size_t l = 0; l < N; ++l) step_h(c[l], d[l], a[l], b[l], load_le32(p[l] + 60), 0x1fa27cf8, 16);
    for (std::size_t l = 0; l < N; ++l) step_h(b[l], c[l], d[l], a[l], load_le32(p[l] + 8), 0xc4ac5665, 23);
    // Round four takes word 7i mod 16: words 0, 7, 14, 5 are the offsets 0, 28, 56, 20.
    for (std::size_t l = 0; l < N; ++l) step_i(a[l], b[l], c[l], d[l], load_le32(p[l] + 0), 0xf4292244, 6);
    for (std::size_t l = 0; l < N; ++l) step_i(d[l], a[l], b[l], c[l], load_le32(p[l] + 28), 0x432aff97, 10);
    for (std::size_t l = 0; l < N; ++l) step_i(c[l], d[l], a[l], b[l], load_le32(p[l] + 56), 0xab9423a7, 15);
    for (std::size_t l = 0; l < N; ++l) step_i(b[l], c[l], d[l], a[l], load_le32(p[l] + 20), 0xfc93a039, 21);
    for (std::size_t l = 0; l < N; ++l) step_i(a[l], b[l], c[l], d[l], load_le32(p[l] + 48), 0x655b59c3, 6);
    for (std::size_t l = 0; l < N; ++l) step_i(d[l], a[l], b[l], c[l], load_le32(p[l] + 12), 0x8f0ccc92, 10);
    for (std::size_t l = 0; l < N; ++l) step_i(c[l], d[l], a[l], b[l], load_le32(p[l] + 40), 0xffeff47d, 15);
    for (std::size_t l = 0; l < N; ++l) step_i(b[l], c[l], d[l], a[l], load_le32(p[l] + 4), 0x85845dd1, 21);
    for (std::size_t l = 0; l < N; ++l) step_i(a[l], b[l], c[l], d[l], load_le32(p[l] + 32), 0x6fa87e4f, 6);
    for (std::size_t l = 0; l < N; ++l) step_i(d[l], a[l], b[l], c[l], load_le32(p[l] + 60), 0xfe2ce6e0, 10);
    for (std::size_t l = 0; l < N; ++l) step_i(c[l], d[l], a[l], b[l], load_le32(p[l] + 24), 0xa3014314, 15);
    for (std::size_t l = 0; l < N; ++l) step_i(b[l], c[l], d[l], a[l], load_le32(p[l] + 52), 0x4e0811a1, 21);
    for (std::size_t l = 0; l < N; ++l) step_i(a[l], b[l], c[l], d[l], load_le32(p[l] + 16), 0xf7537e82, 6);
    for (std::size_t l = 0; l < N; ++l) step_i(d[l], a[l], b[l], c[l], load_le32(p[l] + 44), 0xbd3af235, 10);
    for (std::size_t l = 0; l < N; ++l) step_i(c[l], d[l], a[l], b[l], load_le32(p[l] + 8), 0x2ad7d2bb, 15);
    for (std::size_t l = 0; l < N; ++l) step_i(b[l], c[l], d[l], a[l], load_le32(p[l] + 36), 0xeb86d391, 21);
    // Adding modulo 2^32 to the values from before the block chains the blocks: the next call
    // starts from these sums.
    for (std::size_t l = 0; l < N; ++l) {
        state[l][0] += a[l];
        state[l][1] += b[l];
        state[l][2] += c[l];
        state[l][3] += d[l];
    }
}

// The MD5 of each of N whole chunks (kChunkSize bytes, the closing block the same for
// all), their chains side by side.
template <std::size_t N>
void md5_chunks(const std::uint8_t* const (&chunks)[N], std::uint8_t (&digests)[N][16]) {
    // Every chunk starts from MD5's fixed initial state, so its digest depends on its own bytes
    // alone and chunks can be hashed in any grouping.
    std::uint32_t state[N][4];
    for (std::size_t l = 0; l < N; ++l) {
        state[l][0] = 0x67452301;
        state[l][1] = 0xefcdab89;
        state[l][2] = 0x98badcfe;
        state[l][3] = 0x10325476;
    }
    const std::uint8_t* blocks[N];
    // The chunk size must be a multiple of 64, or the last block would read past the chunk; 2^20
    // bytes make 16384 blocks.
    for (std::size_t at = 0; at < kChunkSize; at += 64) {
        for (std::size_t l = 0; l < N; ++l) blocks[l] = chunks[l] + at;
        md5_blocks<N>(state, blocks);
    }
    // 0x80, zeros, then the length in bits from byte 56, least significant byte first:
    // 2^23 is 0x800000.
    std::uint8_t closing[64] = {0x80};
    // Byte 58 holds bits 16 to 23 of the length: 0x80 << 16 is 0x800000 bits, or 1048576 bytes.
    // Another kChunkSize would need other bytes here.
    closing[58] = 0x80;
    // One closing block can serve all chains because it is only read.
    for (std::size_t l = 0; l < N; ++l) blocks[l] = closing;
    md5_blocks<N>(state, blocks);
    for (std::size_t l = 0; l < N; ++l) {
        for (std::size_t i = 0; i < 4; ++i) store_le32(state[l][i], digests[l] + 4 * i);
    }
}

void md5_block(std::uint32_t state[4], const std::uint8_t* p) {
    // md5_blocks takes an array of states, so the single state is copied into a one-lane array and
    // back.
    std::uint32_t lanes[1][4] = {{state[0], state[1], state[2], state[3]}};
    const std::uint8_t* const blocks[1] = {p};
    md5_blocks<1>(lanes, blocks);
    for (int i = 0; i < 4; ++i) state[i] = lanes[0][i];
}

}  // namespace

// Pads in the caller's own buffer, which needs room for up to 72 bytes after the message: n mod 64
// = 56 takes 1 + 63 + 8. A length of zero or less gives the digest of the empty message.
void md5_buffer(std::uint8_t* buffer, std::int32_t length, std::uint8_t digest[16]) {
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    // 0x80, then zeros up to 56 mod 64, then the bit length: a whole number of blocks.
    const std::size_t zeros = (55 - n % 64 + 64) % 64;
    // For n = 3, zeros is 52, and 3 + 1 + 52 + 8 = 64 is one block. When n mod 64 is above 55 the
    // unsigned subtraction wraps, and adding 64 brings it back into range.
    buffer[n] = 0x80;
    std::memset(buffer + n + 1, 0, zeros);
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    std::uint8_t* tail = buffer + n + 1 + zeros;
    store_le32(static_cast<std::uint32_t>(bits), tail);
    // Not zero from n = 2^29 on, which is why bits is computed in 64 bits.
    store_le32(static_cast<std::uint32_t>(bits >> 32), tail + 4);

    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::uint8_t* const end = tail + 8;
    for (const std::uint8_t* p = buffer; p != end; p += 64) md5_block(state, p);
    for (int i = 0; i < 4; ++i) store_le32(state[i], digest + 4 * i);
}

// The digest is finished and stored even when hash_stream reports a failure, so the status must be
// looked at before the digest is used. `work` becomes the hasher's buffer and must hold two chunks
// side by side. The callback accepts every piece, so it never stops the reading itself.
Status compute_chunk_digest(std::FILE* stream, std::uint8_t* work, ChunkDigest* digest) {
    ChunkHasher hasher(work);
    const Status status =
        hash_stream(stream, &hasher, [](const std::uint8_t*, std::size_t) { return Status::ok; });
    *digest = hasher.finish();
    return status;
}

// Copies no more than the room left in the current chunk at a time, so one call may span several
// chunks or end inside one.
void ChunkHasher::add(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t take_now = size < room_size() ? size : room_size();
        std::memcpy(room(), bytes, take_now);
        bytes += take_now;
        size -= take_now;
        take(take_now);
    }
    // Set even by a call with no bytes: finish then hashes a zero-filled chunk, which it does not
    // do for a hasher that was never fed.
    taken_ = true;
}

// Hashes whole pairs straight from the caller's memory, without a copy, and leaves the last bytes,
// fewer than two chunks, to add. Chunk borders are counted from `bytes`, so whatever was given
// before must end on a chunk border. A full chunk may still be waiting in the buffer, since the
// order of the digests does not matter.
void ChunkHasher::add_in_place(const std::uint8_t* bytes, std::size_t size) {
    for (; size >= 2 * kChunkSize; bytes += 2 * kChunkSize, size -= 2 * kChunkSize) hash_two(bytes);
    // Runs with size 0 too, as add is what sets taken_.
    add(bytes, size);
}

// `chunks` points to two chunks one after the other. Their digests are joined by XOR, which gives
// the same result in any order.
void ChunkHasher::hash_two(const std::uint8_t* chunks) {
    std::uint8_t digests[2][16];
    md5_chunks<2>({chunks, chunks + kChunkSize}, digests);
    for (const auto& one : digests) {
        for (int i = 0; i < 16; ++i) digest_.bytes[i] ^= one[i];
    }
}

// The first full chunk only waits; the second is hashed together with it, so that both chains run
// side by side. The waiting chunk must stay untouched in buffer_ until then, and second_ tells the
// halves apart.
void ChunkHasher::chunk_full() {
    if (pending_) {
        hash_two(buffer_);
        pending_ = false;
        second_ = false;
    } else {
        pending_ = true;
        second_ = !second_;
    }
    used_ = 0;
}

// Fills the open chunk with zeros and hashes it, together with a waiting chunk if there is one.
// After 1.5 MiB the first chunk waits and is paired with the filled half; after 2.5 MiB the first
// two are already hashed and the filled half goes alone. Input that ends on a chunk border still
// adds a chunk of zeros.
ChunkDigest ChunkHasher::finish() {
    if (taken_) {
        std::memset(room(), 0, room_size());
        used_ = kChunkSize;
        // chunk_full sees the waiting chunk and hashes both halves of the buffer at once.
        if (pending_) {
            chunk_full();
        } else {
            std::uint8_t one[1][16];
            md5_chunks<1>({chunk()}, one);
            for (int i = 0; i < 16; ++i) digest_.bytes[i] ^= one[0][i];
        }
    }
    // Copied out first, because the hasher is then replaced by a new one over the same buffer,
    // ready for another stream.
    const ChunkDigest digest = digest_;
    *this = ChunkHasher(buffer_);
    return digest;
}

}  // namespace zentrok
