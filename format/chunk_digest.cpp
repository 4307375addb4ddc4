// MD5 with its closing bytes appended in place, and the chunk loop over a packed
// file's code stream.
#include "format/chunk_digest.h"

#include <bit>
#include <cstring>

namespace zentrok {

namespace {

// Puts the word together byte by byte, so the result depends on neither the host's byte order nor
// the alignment of `p`: the bytes 78 56 34 12 give 0x12345678. The cast before each shift matters,
// as a byte alone would be promoted to a signed int and p[3] << 24 could run into its sign bit.
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of load_le32: 0x67452301 goes out as 01 23 45 67. The narrowing casts drop the
// higher bits, so no masks are needed.
inline void store_le32(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The rotation of an MD5 step, for one word or for lanes of words side by side.
inline void rotate_left(std::uint32_t& a, int s) { a = std::rotl(a, s); }

// Four MD5 chains in the lanes of one vector; where the target has no vector unit the
// compiler does the lanes one by one.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
// Must stay the 16 bytes of a Lanes divided by the 4 bytes of a word: load_word fills that many
// lanes, and md5_pieces uses it to find a piece's vector and lane.
constexpr std::size_t kLanesInVector = 4;

// Written out as shifts because std::rotl takes unsigned integers, not vectors. `s` must lie in
// 1..31, since 0 would shift right by the full 32 bits, which is undefined; the MD5 steps pass 4
// to 23.
inline void rotate_left(Lanes& a, int s) { a = (a << s) | (a >> (32 - s)); }

// Each step adds the message word and constant first, as they do not depend on the
// previous step, and the round function last. The round functions take the forms with
// the fewest operations after b is known: F as d ^ (b & (c ^ d)); G as two terms that
// share no bits, added separately so that only d & b waits for b. The words are taken
// by reference, which keeps a vector's passing the same on every target.
template <typename W>
inline void step_f(W& a, const W& b, const W& c, const W& d, const W& x, std::uint32_t k, int s) {
    a += x + k;
    // A bitwise choice made with one `and`: where a bit of b is 1 the two d's cancel and c
    // remains, where it is 0 the result is d.
    a += d ^ (b & (c ^ d));
    rotate_left(a, s);
    a += b;
}

template <typename W>
inline void step_g(W& a, const W& b, const W& c, const W& d, const W& x, std::uint32_t k, int s) {
    a += x + k;
    // The choice here is made by d: c where its bit is 0, b where it is 1. The two terms never
    // have a bit in common, so adding them one after the other gives the same sum as adding their
    // `or`.
    a += ~d & c;
    a += d & b;
    rotate_left(a, s);
    a += b;
}

template <typename W>
inline void step_h(W& a, const W& b, const W& c, const W& d, const W& x, std::uint32_t k, int s) {
    a += x + k;
    // The parity of the three words, bit by bit; no choice is involved, so there is no shorter
    // form to bring it into.
    a += b ^ c ^ d;
    rotate_left(a, s);
    a += b;
}

template <typename W>
inline void step_i(W& a, const W& b, const W& c, const W& d, const W& x, std::uint32_t k, int s) {
    a += x + k;
    // The complement applies to d alone, before the `or`. For a vector the same expression works
    // on the four lanes at once, which is why one template serves both word types.
    a += c ^ (b | ~d);
    rotate_left(a, s);
    a += b;
}

// The message word at byte `at` of a block: of one block, or of the blocks of a
// vector's lanes.
inline void load_word(std::uint32_t& x, const std::uint8_t* p, std::size_t at) { x = load_le32(p + at); }

// The lanes take the word at the same offset, each from its own block, so the four blocks may lie
// anywhere in memory. The parameter is a reference to an array of exactly four pointers, so a list
// of another length does not compile.
inline void load_word(Lanes& x, const std::uint8_t* const (&p)[kLanesInVector], std::size_t at) {
    x = Lanes{load_le32(p[0] + at), load_le32(p[1] + at), load_le32(p[2] + at), load_le32(p[3] + at)};
}

// The 64 steps of one block for each of N chains at once (each of a word, or of a
// vector's lanes of words): the chains do not depend on one another, so the processor
// runs them side by side.
template <typename W, std::size_t N, typename Block>
void md5_blocks(W (&state)[N][4], const Block (&p)[N]) {
    // The chains work on copies, because the values in `state` are needed again for the addition
    // at the end. `x` holds one message word per chain and is loaded anew in every step, so no
    // table of 16 words is kept.
    W a[N], b[N], c[N], d[N];
    W x[N];
    for (std::size_t l = 0; l < N; ++l) {
        a[l] = state[l][0];
        b[l] = state[l][1];
        c[l] = state[l][2];
        d[l] = state[l][3];
    }
    // Every loop does one step for all N chains before the next step begins; that interleaving is
    // what lets the chains overlap in the processor. Instead of moving values between the four
    // words, the calls pass them in rotated roles: a, d, c, b take the new value in turn, and
    // after four steps the names fit again. The first 16 steps read the words in order, bytes 0,
    // 4, ... 60. Offset, constant and rotation belong to their step, so they can only be moved
    // together.
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 0);
        step_f(a[l], b[l], c[l], d[l], x[l], 0xd76aa478, 7);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 4);
        step_f(d[l], a[l], b[l], c[l], x[l], 0xe8c7b756, 12);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 8);
        step_f(c[l], d[l], a[l], b[l], x[l], 0x242070db, 17);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 12);
        step_f(b[l], c[l], d[l], a[l], x[l], 0xc1bdceee, 22);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 16);
        step_f(a[l], b[l], c[l], d[l], x[l], 0xf57c0faf, 7);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 20);
        step_f(d[l], a[l], b[l], c[l], x[l], 0x4787c62a, 12);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 24);
        step_f(c[l], d[l], a[l], b[l], x[l], 0xa8304613, 17);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 28);
        step_f(b[l], c[l], d[l], a[l], x[l], 0xfd469501, 22);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 32);
        step_f(a[l], b[l], c[l], d[l], x[l], 0x698098d8, 7);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 36);
        step_f(d[l], a[l], b[l], c[l], x[l], 0x8b44f7af, 12);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 40);
        step_f(c[l], d[l], a[l], b[l], x[l], 0xffff5bb1, 17);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 44);
        step_f(b[l], c[l], d[l], a[l], x[l], 0x895cd7be, 22);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 48);
        step_f(a[l], b[l], c[l], d[l], x[l], 0x6b901122, 7);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 52);
        step_f(d[l], a[l], b[l], c[l], x[l], 0xfd987193, 12);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 56);
        step_f(c[l], d[l], a[l], b[l], x[l], 0xa679438e, 17);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 60);
        step_f(b[l], c[l], d[l], a[l], x[l], 0x49b40821, 22);
    }
    // The second 16 steps start at word 1 and go 5 words on each time, modulo 16. In bytes that is
    // 4, 24, 44, then 64, which wraps to 0, then 20. The rotations repeat as 5, 9, 14, 20.
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 4);
        step_g(a[l], b[l], c[l], d[l], x[l], 0xf61e2562, 5);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 24);
        step_g(d[l], a[l], b[l], c[l], x[l], 0xc040b340, 9);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 44);
        step_g(c[l], d[l], a[l], b[l], x[l], 0x265e5a51, 14);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 0);
        step_g(b[l], c[l], d[l], a[l], x[l], 0xe9b6c7aa, 20);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 20);
        step_g(a[l], b[l], c[l], d[l], x[l], 0xd62f105d, 5);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 40);
        step_g(d[l], a[l], b[l], c[l], x[l], 0x02441453, 9);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 60);
        step_g(c[l], d[l], a[l], b[l], x[l], 0xd8a1e681, 14);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 16);
        step_g(b[l], c[l], d[l], a[l], x[l], 0xe7d3fbc8, 20);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 36);
        step_g(a[l], b[l], c[l], d[l], x[l], 0x21e1cde6, 5);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 56);
        step_g(d[l], a[l], b[l], c[l], x[l], 0xc33707d6, 9);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 12);
        step_g(c[l], d[l], a[l], b[l], x[l], 0xf4d50d87, 14);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 32);
        step_g(b[l], c[l], d[l], a[l], x[l], 0x455a14ed, 20);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 52);
        step_g(a[l], b[l], c[l], d[l], x[l], 0xa9e3e905, 5);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 8);
        step_g(d[l], a[l], b[l], c[l], x[l], 0xfcefa3f8, 9);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 28);
        step_g(c[l], d[l], a[l], b[l], x[l], 0x676f02d9, 14);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 48);
        step_g(b[l], c[l], d[l], a[l], x[l], 0x8d2a4c8a, 20);
    }
    // The third 16 steps start at word 5 and go 3 words on: bytes 20, 32, 44, 56, then 68, which
    // wraps to 4. The rotations repeat as 4, 11, 16, 23.
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 20);
        step_h(a[l], b[l], c[l], d[l], x[l], 0xfffa3942, 4);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 32);
        step_h(d[l], a[l], b[l], c[l], x[l], 0x8771f681, 11);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 44);
        step_h(c[l], d[l], a[l], b[l], x[l], 0x6d9d6122, 16);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 56);
        step_h(b[l], c[l], d[l], a[l], x[l], 0xfde5380c, 23);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 4);
        step_h(a[l], b[l], c[l], d[l], x[l], 0xa4beea44, 4);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 16);
        step_h(d[l], a[l], b[l], c[l], x[l], 0x4bdecfa9, 11);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 28);
        step_h(c[l], d[l], a[l], b[l], x[l], 0xf6bb4b60, 16);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 40);
        step_h(b[l], c[l], d[l], a[l], x[l], 0xbebfbc70, 23);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 52);
        step_h(a[l], b[l], c[l], d[l], x[l], 0x289b7ec6, 4);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 0);
        step_h(d[l], a[l], b[l], c[l], x[l], 0xeaa127fa, 11);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 12);
        step_h(c[l], d[l], a[l], b[l], x[l], 0xd4ef3085, 16);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 24);
        step_h(b[l], c[l], d[l], a[l], x[l], 0x04881d05, 23);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 36);
        step_h(a[l], b[l], c[l], d[l], x[l], 0xd9d4d039, 4);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 48);
        step_h(d[l], a[l], b[l], c[l], x[l], 0xe6db99e5, 11);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 60);
        step_h(c[l], d[l], a[l], b[l], x[l], 0x1fa27cf8, 16);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 8);
        step_h(b[l], c[l], d[l], a[l], x[l], 0xc4ac5665, 23);
    }
    // The last 16 steps start at word 0 and go 7 words on: bytes 0, 28, 56, then 84, which wraps
    // to 20. The rotations repeat as 6, 10, 15, 21.
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 0);
        step_i(a[l], b[l], c[l], d[l], x[l], 0xf4292244, 6);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 28);
        step_i(d[l], a[l], b[l], c[l], x[l], 0x432aff97, 10);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 56);
        step_i(c[l], d[l], a[l], b[l], x[l], 0xab9423a7, 15);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 20);
        step_i(b[l], c[l], d[l], a[l], x[l], 0xfc93a039, 21);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 48);
        step_i(a[l], b[l], c[l], d[l], x[l], 0x655b59c3, 6);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 12);
        step_i(d[l], a[l], b[l], c[l], x[l], 0x8f0ccc92, 10);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 40);
        step_i(c[l], d[l], a[l], b[l], x[l], 0xffeff47d, 15);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 4);
        step_i(b[l], c[l], d[l], a[l], x[l], 0x85845dd1, 21);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 32);
        step_i(a[l], b[l], c[l], d[l], x[l], 0x6fa87e4f, 6);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 60);
        step_i(d[l], a[l], b[l], c[l], x[l], 0xfe2ce6e0, 10);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 24);
        step_i(c[l], d[l], a[l], b[l], x[l], 0xa3014314, 15);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 52);
        step_i(b[l], c[l], d[l], a[l], x[l], 0x4e0811a1, 21);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 16);
        step_i(a[l], b[l], c[l], d[l], x[l], 0xf7537e82, 6);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 44);
        step_i(d[l], a[l], b[l], c[l], x[l], 0xbd3af235, 10);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 8);
        step_i(c[l], d[l], a[l], b[l], x[l], 0x2ad7d2bb, 15);
    }
    for (std::size_t l = 0; l < N; ++l) {
        load_word(x[l], p[l], 36);
        step_i(b[l], c[l], d[l], a[l], x[l], 0xeb86d391, 21);
    }
    // MD5 adds the state from before the block to the outcome of its steps, modulo 2^32; the sum
    // is what the next block starts from. After 64 steps, a multiple of four, the names a to d are
    // back in their first roles, so they add straight onto words 0 to 3.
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
    // The chains start from the four words RFC 1321 prescribes, each chunk being a message of its
    // own.
    std::uint32_t state[N][4];
    for (std::size_t l = 0; l < N; ++l) {
        state[l][0] = 0x67452301;
        state[l][1] = 0xefcdab89;
        state[l][2] = 0x98badcfe;
        state[l][3] = 0x10325476;
    }
    const std::uint8_t* blocks[N];
    // A chunk is 2^20 / 64 = 16,384 whole blocks, so the chunk's bytes are read where they lie and
    // the padding needs a block to itself.
    for (std::size_t at = 0; at < kChunkSize; at += 64) {
        for (std::size_t l = 0; l < N; ++l) blocks[l] = chunks[l] + at;
        md5_blocks(state, blocks);
    }
    // 0x80, zeros, then the length in bits from byte 56, least significant byte first:
    // 2^23 is 0x800000.
    std::uint8_t closing[64] = {0x80};
    // The length field starts at byte 56 and its byte 2 carries bits 16 to 23, so bit 23 is the
    // top bit of byte 58. This holds for a chunk of 2^20 bytes alone: another kChunkSize needs
    // other length bytes, here and in md5_pieces.
    closing[58] = 0x80;
    for (std::size_t l = 0; l < N; ++l) blocks[l] = closing;
    md5_blocks(state, blocks);
    for (std::size_t l = 0; l < N; ++l) {
        for (std::size_t i = 0; i < 4; ++i) store_le32(state[l][i], digests[l] + 4 * i);
    }
}

// Chains of vectors side by side: each vector's steps wait on one another, two such
// chains keep the vector unit busy.
constexpr std::size_t kVectors = 2;
// Eight lanes: the largest batch md5_pieces takes, and the step by which xor_chunk_digests
// advances.
constexpr std::size_t kPieceLanes = kVectors * kLanesInVector;

// The MD5 of each of `count` pieces' chunks (count at most kPieceLanes), XORed into their
// digests. Every chunk has kChunkSize bytes, so the lanes run the same blocks: those a
// piece's bytes fill, the one where they end (copied, filled up with zeros), then zeros.
// Lanes beyond `count` hash zeros, which no digest takes.
void md5_pieces(const ChunkPiece* pieces, std::size_t count) {
    // One block of zeros serves any lane whose piece has ended, so padding a short piece up to a
    // whole chunk takes no copying.
    static constexpr std::uint8_t zeros[64] = {};
    // The zeros set here are the padding of the block where a piece ends, as the copy below
    // overwrites just its front. The zero sizes likewise make the lanes beyond `count` choose the
    // zero block throughout.
    std::uint8_t tails[kPieceLanes][64] = {};
    const std::uint8_t* bytes[kPieceLanes] = {};
    std::size_t sizes[kPieceLanes] = {};
    for (std::size_t l = 0; l < count; ++l) {
        bytes[l] = pieces[l].bytes;
        sizes[l] = pieces[l].size;
        // For a piece of 1,000 bytes, 1,000 % 64 is 40, so `whole` is 960 and 40 bytes are copied
        // to the tail, followed by 24 zeros. A size that is a multiple of 64, 0 included, has no
        // tail and copies nothing.
        const std::size_t whole = sizes[l] - sizes[l] % 64;
        if (whole < sizes[l]) std::memcpy(tails[l], bytes[l] + whole, sizes[l] - whole);
    }
    Lanes state[kVectors][4];
    for (auto& chain : state) {
        // Adding a scalar to a zero vector puts it into all four lanes; Lanes{0x67452301} would
        // set the first lane and leave the others 0.
        chain[0] = Lanes{} + 0x67452301;
        chain[1] = Lanes{} + 0xefcdab89;
        chain[2] = Lanes{} + 0x98badcfe;
        chain[3] = Lanes{} + 0x10325476;
    }
    const std::uint8_t* blocks[kVectors][kLanesInVector];
    // The loop covers the whole chunk however short the pieces are, because the zeros behind them
    // are part of the message.
    for (std::size_t at = 0; at < kChunkSize; at += 64) {
        for (std::size_t l = 0; l < kPieceLanes; ++l) {
            const std::uint8_t* block = zeros;
            // With 1,000 bytes, blocks 0 to 896 are read in place; at 960 the block would reach
            // 1,024, past the end, so the tail is taken; from 1,024 on it is zeros. A piece is
            // therefore not read beyond its size.
            if (at + 64 <= sizes[l]) {
                block = bytes[l] + at;
            } else if (at < sizes[l]) {
                block = tails[l];
            }
            // Lane 6, for example, is lane 2 of vector 1. The digests are read out below by the
            // same split.
            blocks[l / kLanesInVector][l % kLanesInVector] = block;
        }
        md5_blocks(state, blocks);
    }
    // 0x80, zeros, then the length in bits from byte 56, least significant byte first:
    // 2^23 is 0x800000.
    std::uint8_t closing[64] = {0x80};
    closing[58] = 0x80;
    for (auto& vector : blocks) {
        for (auto& block : vector) block = closing;
    }
    md5_blocks(state, blocks);
    for (std::size_t l = 0; l < count; ++l) {
        std::uint8_t digest[16];
        for (std::size_t i = 0; i < 4; ++i) {
            // A vector holds the same state word of four chains, so one digest is gathered across
            // the four vectors of its chain group, one lane from each.
            store_le32(state[l / kLanesInVector][i][l % kLanesInVector], digest + 4 * i);
        }
        // XORed in, not assigned: several pieces may share one `into`, even within a batch, and
        // the caller must have set its starting value.
        for (std::size_t i = 0; i < 16; ++i) pieces[l].into->bytes[i] ^= digest[i];
    }
}

// Runs a single chain through the shared template. The state is copied in and out because the
// template takes an array of chains, while `state` is a plain pointer here.
void md5_block(std::uint32_t state[4], const std::uint8_t* p) {
    std::uint32_t lanes[1][4] = {{state[0], state[1], state[2], state[3]}};
    const std::uint8_t* const blocks[1] = {p};
    md5_blocks(lanes, blocks);
    for (int i = 0; i < 4; ++i) state[i] = lanes[0][i];
}

}  // namespace

void md5_buffer(std::uint8_t* buffer, std::int32_t length, std::uint8_t digest[16]) {
    const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    // 0x80, then zeros up to 56 mod 64, then the bit length: a whole number of blocks.
    const std::size_t zeros = (55 - n % 64 + 64) % 64;
    // For 3 bytes `zeros` is 52, so the length starts at byte 56 and one block suffices. At 55
    // bytes it is 0 and the block is just full; at 56 the length no longer fits, `zeros` becomes
    // 63 and the message takes 128 bytes, two blocks.
    buffer[n] = 0x80;
    std::memset(buffer + n + 1, 0, zeros);
    // Widened before the multiplication: from 2^29 bytes on the bit count exceeds 32 bits, and the
    // high word stored below is no longer 0.
    const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    std::uint8_t* tail = buffer + n + 1 + zeros;
    store_le32(static_cast<std::uint32_t>(bits), tail);
    store_le32(static_cast<std::uint32_t>(bits >> 32), tail + 4);

    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // The distance from `buffer` is a multiple of 64 by the choice of `zeros`, which the loop's
    // test for inequality relies on to stop.
    const std::uint8_t* const end = tail + 8;
    for (const std::uint8_t* p = buffer; p != end; p += 64) md5_block(state, p);
    for (int i = 0; i < 4; ++i) store_le32(state[i], digest + 4 * i);
}

// Works through the pieces in batches: 19 of them go as 8, 8 and 3. A batch costs the same however
// few lanes it fills, so one call with many pieces is cheaper than many calls with one. A count of
// 0 does nothing.
void xor_chunk_digests(const ChunkPiece* pieces, std::size_t count) {
    while (count > 0) {
        const std::size_t lanes = count < kPieceLanes ? count : kPieceLanes;
        md5_pieces(pieces, lanes);
        pieces += lanes;
        count -= lanes;
    }
}

// The bytes serve no purpose but the digest, so the `keep` handed to hash_stream accepts every
// chunk untouched. An empty file whose end has not been met yet still gives one read of 0 bytes,
// and with it the digest of an all-zero chunk; a stream already marked as ended gives 16 zero
// bytes and ok.
Status compute_chunk_digest(std::FILE* stream, std::uint8_t* work, ChunkDigest* digest) {
    ChunkHasher hasher(work);
    const Status status =
        hash_stream(stream, &hasher, [](const std::uint8_t*, std::size_t) { return Status::ok; });
    *digest = hasher.finish();
    return status;
}

// Cuts the input at chunk ends. With 1,048,000 bytes in the chunk and 1,000 to add, 576 complete
// it and 424 open the next one. The room is asked for anew in each round because take() may have
// moved it to the other half of the buffer.
void ChunkHasher::add(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t take_now = size < room_size() ? size : room_size();
        std::memcpy(room(), bytes, take_now);
        bytes += take_now;
        size -= take_now;
        take(take_now);
    }
    // Set outside the loop so that an empty piece counts too: finish() then hashes one all-zero
    // chunk instead of giving 16 zero bytes.
    taken_ = true;
}

// Goes by pairs: of five chunks and 100 bytes, four chunks are hashed where they lie, and the
// fifth and the 100 bytes are copied in. Chunk ends are counted from `bytes`, so with a chunk
// already partly filled the cuts would fall in the wrong places. add() runs even when nothing is
// left, which marks the hasher as used.
void ChunkHasher::add_in_place(const std::uint8_t* bytes, std::size_t size) {
    for (; size >= 2 * kChunkSize; bytes += 2 * kChunkSize, size -= 2 * kChunkSize) hash_two(bytes);
    add(bytes, size);
}

// XOR does not depend on order, so the pairs may be hashed whenever they are ready, and `digest_`
// holds the result for the chunks hashed so far.
void ChunkHasher::hash_two(const std::uint8_t* chunks) {
    std::uint8_t digests[2][16];
    md5_chunks<2>({chunks, chunks + kChunkSize}, digests);
    for (const auto& one : digests) {
        for (int i = 0; i < 16; ++i) digest_.bytes[i] ^= one[i];
    }
}

// The two flags change together: both false while the first half fills, both true while the second
// does. The first full chunk is merely noted and waits in the buffer for its partner; the second
// one has the pair hashed and filling starts over at the front.
void ChunkHasher::chunk_full() {
    if (pending_) {
        hash_two(buffer_);
        pending_ = false;
        second_ = false;
    } else {
        pending_ = true;
        second_ = !second_;
    }
    // Together with the changed `second_` this makes room() the start of the other half.
    used_ = 0;
}

// A stream of 2.5 MiB has had its first pair hashed and leaves half a chunk, which is padded and
// hashed alone. One of 3 MiB has its third chunk waiting, and the all-zero closing chunk becomes
// its partner.
ChunkDigest ChunkHasher::finish() {
    if (taken_) {
        // take() moves on as soon as a chunk is full, so there is room here at any time; with
        // `used_` at 0 the whole chunk is zeroed, which clears bytes left from earlier chunks.
        std::memset(room(), 0, room_size());
        used_ = kChunkSize;
        if (pending_) {
            chunk_full();
        } else {
            std::uint8_t one[1][16];
            md5_chunks<1>({chunk()}, one);
            for (int i = 0; i < 16; ++i) digest_.bytes[i] ^= one[0][i];
        }
    }
    // Copied out first, as the assignment below resets `digest_` along with the flags; only the
    // buffer pointer is carried over.
    const ChunkDigest digest = digest_;
    *this = ChunkHasher(buffer_);
    return digest;
}

}  // namespace zentrok
