// Mode d's engine: a packed file checked, then its classes written as lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "format/chunk_digest.h"
#include <zentrok/status.h>

namespace zentrok {

// Code streams up to this many bytes (about a byte a class) are held in memory from
// the digest pass to the decoding: read once, hashed once.
inline constexpr std::size_t kHeldCodeBytes = std::size_t{64} << 20;

// The count a file without one compares and prints as: no total of lines matches it.
inline constexpr std::int32_t kNoCount = -1;

struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

struct PackedHead {
    std::uint64_t size = 0;   // bytes read of the info block (512 unless too_short)
    std::int32_t count = 0;   // the count the info text declares; kNoCount when it declares none
    ChunkDigest stored{};     // the digest at offset 496
    ChunkDigest actual{};     // the digest of the code stream as read
    std::unique_ptr<std::uint8_t, FreeBytes> codes;  // the code stream, when held
    std::size_t code_bytes = 0;
};

// Reads the info block of `input` (binary, at offset 0) and the digest of its code
// stream through `work` (kWorkBufferSize bytes) into `head`, keeping the code stream
// in memory when it has at most `hold` bytes.
// Returns ok when the digests agree; too_short (under 512 bytes), read_failed,
// no_memory or digest_mismatch.
Status check_packed_file(std::FILE* input, std::uint8_t* work, PackedHead* head,
                         std::size_t hold = kHeldCodeBytes);

// Decodes the code stream into the lines of its classes on `output` (binary; the lines
// end in the platform's text line end): the one `head` holds, or else that of `input`
// from offset 512, read through `work` and hashed again. *lines receives the lines.
// Returns ok, or bad_lead with the lines before it written, for the codes whose digest
// `head` holds; input_changed when the codes read again are others;
// read_failed, write_failed or no_memory.
Status unpack_codes(std::FILE* input, const PackedHead* head, std::FILE* output,
                    std::uint8_t* work, std::int64_t* lines);

}  // namespace zentrok
