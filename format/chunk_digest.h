// The digest that guards a packed file's code stream: the XOR of the MD5 digests of
// its 1 MiB chunks, each filled up with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zentrok/status.h>

namespace zentrok {

inline constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// One chunk plus room behind it for the closing bytes md5_buffer appends in place.
inline constexpr std::size_t kWorkBufferSize = kChunkSize + 16384;

struct ChunkDigest {
    std::uint8_t bytes[16];
};

// MD5 (RFC 1321) of the first `length` bytes of `buffer` into `digest` (words A, B,
// C, D, each least significant byte first). A negative length counts as 0.
// The closing bytes go behind the message: `buffer` needs ((55 - length) mod 64) + 9
// bytes of room there (9..72). The message stays as it was.
void md5_buffer(std::uint8_t* buffer, std::int32_t length, std::uint8_t digest[16]);

// The chunk digest of `stream` (binary) from where it stands to its end, read through
// `work` (kWorkBufferSize bytes, clobbered).
// D bytes give floor(D / kChunkSize) + 1 chunks: a multiple of the chunk size ends in an
// all-zero chunk; a stream already at its end gives 16 zero bytes.
// Returns ok; read_failed when the error indication is set (also from before the call)
// or a short read leaves the end-of-file indication unset: `digest` is then meaningless.
// `keep`, when given, receives each chunk's bytes read before they are hashed; a status
// other than ok from it ends the pass with that status.
using ChunkKeeper = Status (*)(void* context, const std::uint8_t* bytes, std::size_t size);
Status compute_chunk_digest(std::FILE* stream, std::uint8_t* work, ChunkDigest* digest,
                            ChunkKeeper keep = nullptr, void* context = nullptr);

// XORs into `digest` the MD5 of one chunk: the first `used` (at most kChunkSize) bytes
// of `work` (kWorkBufferSize bytes), zeros up to kChunkSize. Clobbers `work` past `used`.
void add_chunk_digest(std::uint8_t* work, std::size_t used, ChunkDigest* digest);

// The chunk digest of bytes that come piece by piece.
struct ChunkHasher {
    std::uint8_t* chunk;  // kWorkBufferSize bytes
    std::size_t used;     // bytes of the chunk filled
    ChunkDigest digest;   // of the chunks completed
};

// Starts with no byte, the chunk collecting in `buffer` (kWorkBufferSize bytes).
void chunk_hasher_start(ChunkHasher* hasher, std::uint8_t* buffer);
// Adds `size` bytes.
void chunk_hasher_add(ChunkHasher* hasher, const std::uint8_t* bytes, std::size_t size);
// The digest of all bytes added: as compute_chunk_digest gives it for a stream of them.
void chunk_hasher_finish(ChunkHasher* hasher, ChunkDigest* digest);

}  // namespace zentrok
