// MD5 with its closing bytes appended in place, and the chunk loop over a packed
// file's code stream.
#include "format/chunk_digest.h"

#include <bit>
#include <cstring>

namespace zentrok {

namespace {

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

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
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, s) + b;
}

inline void step_g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    a += ~d & c;
    a += d & b;
    a = std::rotl(a, s) + b;
}

inline void step_h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    a += b ^ c ^ d;
    a = std::rotl(a, s) + b;
}

inline void step_i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t x, std::uint32_t k, int s) {
    a += x + k;
    a += c ^ (b | ~d);
    a = std::rotl(a, s) + b;
}

void md5_block(std::uint32_t state[4], const std::uint8_t* p) {
    const std::uint32_t x0 = load_le32(p), x1 = load_le32(p + 4), x2 = load_le32(p + 8),
                        x3 = load_le32(p + 12), x4 = load_le32(p + 16), x5 = load_le32(p + 20),
                        x6 = load_le32(p + 24), x7 = load_le32(p + 28), x8 = load_le32(p + 32),
                        x9 = load_le32(p + 36), x10 = load_le32(p + 40), x11 = load_le32(p + 44),
                        x12 = load_le32(p + 48), x13 = load_le32(p + 52), x14 = load_le32(p + 56),
                        x15 = load_le32(p + 60);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    step_f(a, b, c, d, x0, 0xd76aa478, 7);
    step_f(d, a, b, c, x1, 0xe8c7b756, 12);
    step_f(c, d, a, b, x2, 0x242070db, 17);
    step_f(b, c, d, a, x3, 0xc1bdceee, 22);
    step_f(a, b, c, d, x4, 0xf57c0faf, 7);
    step_f(d, a, b, c, x5, 0x4787c62a, 12);
    step_f(c, d, a, b, x6, 0xa8304613, 17);
    step_f(b, c, d, a, x7, 0xfd469501, 22);
    step_f(a, b, c, d, x8, 0x698098d8, 7);
    step_f(d, a, b, c, x9, 0x8b44f7af, 12);
    step_f(c, d, a, b, x10, 0xffff5bb1, 17);
    step_f(b, c, d, a, x11, 0x895cd7be, 22);
    step_f(a, b, c, d, x12, 0x6b901122, 7);
    step_f(d, a, b, c, x13, 0xfd987193, 12);
    step_f(c, d, a, b, x14, 0xa679438e, 17);
    step_f(b, c, d, a, x15, 0x49b40821, 22);

    step_g(a, b, c, d, x1, 0xf61e2562, 5);
    step_g(d, a, b, c, x6, 0xc040b340, 9);
    step_g(c, d, a, b, x11, 0x265e5a51, 14);
    step_g(b, c, d, a, x0, 0xe9b6c7aa, 20);
    step_g(a, b, c, d, x5, 0xd62f105d, 5);
    step_g(d, a, b, c, x10, 0x02441453, 9);
    step_g(c, d, a, b, x15, 0xd8a1e681, 14);
    step_g(b, c, d, a, x4, 0xe7d3fbc8, 20);
    step_g(a, b, c, d, x9, 0x21e1cde6, 5);
    step_g(d, a, b, c, x14, 0xc33707d6, 9);
    step_g(c, d, a, b, x3, 0xf4d50d87, 14);
    step_g(b, c, d, a, x8, 0x455a14ed, 20);
    step_g(a, b, c, d, x13, 0xa9e3e905, 5);
    step_g(d, a, b, c, x2, 0xfcefa3f8, 9);
    step_g(c, d, a, b, x7, 0x676f02d9, 14);
    step_g(b, c, d, a, x12, 0x8d2a4c8a, 20);

    step_h(a, b, c, d, x5, 0xfffa3942, 4);
    step_h(d, a, b, c, x8, 0x8771f681, 11);
    step_h(c, d, a, b, x11, 0x6d9d6122, 16);
    step_h(b, c, d, a, x14, 0xfde5380c, 23);
    step_h(a, b, c, d, x1, 0xa4beea44, 4);
    step_h(d, a, b, c, x4, 0x4bdecfa9, 11);
    step_h(c, d, a, b, x7, 0xf6bb4b60, 16);
    step_h(b, c, d, a, x10, 0xbebfbc70, 23);
    step_h(a, b, c, d, x13, 0x289b7ec6, 4);
    step_h(d, a, b, c, x0, 0xeaa127fa, 11);
    step_h(c, d, a, b, x3, 0xd4ef3085, 16);
    step_h(b, c, d, a, x6, 0x04881d05, 23);
    step_h(a, b, c, d, x9, 0xd9d4d039, 4);
    step_h(d, a, b, c, x12, 0xe6db99e5, 11);
    step_h(c, d, a, b, x15, 0x1fa27cf8, 16);
    step_h(b, c, d, a, x2, 0xc4ac5665, 23);

    step_i(a, b, c, d, x0, 0xf4292244, 6);
    step_i(d, a, b, c, x7, 0x432aff97, 10);
    step_i(c, d, a, b, x14, 0xab9423a7, 15);
    step_i(b, c, d, a, x5, 0xfc93a039, 21);
    step_i(a, b, c, d, x12, 0x655b59c3, 6);
    step_i(d, a, b, c, x3, 0x8f0ccc92, 10);
    step_i(c, d, a, b, x10, 0xffeff47d, 15);
    step_i(b, c, d, a, x1, 0x85845dd1, 21);
    step_i(a, b, c, d, x8, 0x6fa87e4f, 6);
    step_i(d, a, b, c, x15, 0xfe2ce6e0, 10);
    step_i(c, d, a, b, x6, 0xa3014314, 15);
    step_i(b, c, d, a, x13, 0x4e0811a1, 21);
    step_i(a, b, c, d, x4, 0xf7537e82, 6);
    step_i(d, a, b, c, x11, 0xbd3af235, 10);
    step_i(c, d, a, b, x2, 0x2ad7d2bb, 15);
    step_i(b, c, d, a, x9, 0xeb86d391, 21);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void md5_buffer(std::uint8_t* buffer, std::int32_t length, std::uint8_t digest[16]) {
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    // 0x80, then zeros up to 56 mod 64, then the bit length: a whole number of blocks.
    const std::size_t zeros = (55 - n % 64 + 64) % 64;
    buffer[n] = 0x80;
    std::memset(buffer + n + 1, 0, zeros);
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    std::uint8_t* tail = buffer + n + 1 + zeros;
    store_le32(static_cast<std::uint32_t>(bits), tail);
    store_le32(static_cast<std::uint32_t>(bits >> 32), tail + 4);

    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const std::uint8_t* const end = tail + 8;
    for (const std::uint8_t* p = buffer; p != end; p += 64) md5_block(state, p);
    for (int i = 0; i < 4; ++i) store_le32(state[i], digest + 4 * i);
}

Status compute_chunk_digest(std::FILE* stream, std::uint8_t* work, ChunkDigest* digest) {
    ChunkHasher hasher(work);
    const Status status =
        hash_stream(stream, &hasher, [](const std::uint8_t*, std::size_t) { return Status::ok; });
    *digest = hasher.finish();
    return status;
}

void ChunkHasher::add(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t take_now = size < room_size() ? size : room_size();
        std::memcpy(room(), bytes, take_now);
        bytes += take_now;
        size -= take_now;
        take(take_now);
    }
    taken_ = true;
}

void ChunkHasher::hash_chunk() {
    std::memset(chunk_ + used_, 0, kChunkSize - used_);
    std::uint8_t one[16];
    md5_buffer(chunk_, static_cast<std::int32_t>(kChunkSize), one);
    for (int i = 0; i < 16; ++i) digest_.bytes[i] ^= one[i];
    used_ = 0;
}

ChunkDigest ChunkHasher::finish() {
    if (taken_) hash_chunk();
    taken_ = false;
    const ChunkDigest digest = digest_;
    digest_ = ChunkDigest{};
    return digest;
}

}  // namespace zentrok
