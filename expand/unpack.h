// Mode d's engine: a packed file checked, then its classes written as lines.
#pragma once

#include <cstdint>
#include <cstdio>

#include "format/chunk_digest.h"
#include "format/status.h"

// The count a file without one compares and prints as: no total of lines matches it.
inline constexpr std::int32_t kNoCount = -1;

struct PackedHead {
    std::uint64_t size;   // bytes read of the info block (512 unless too_short)
    std::int32_t count;   // the count the info text declares; kNoCount when it declares none
    ChunkDigest stored;   // the digest at offset 496
    ChunkDigest actual;   // the digest of the code stream as read
};

// Reads the info block of `input` (binary, at offset 0) and the digest of its code
// stream through `work` (kWorkBufferSize bytes) into `head`.
// Returns ok when the digests agree; too_short (under 512 bytes), read_failed or
// digest_mismatch.
Status check_packed_file(std::FILE* input, std::uint8_t* work, PackedHead* head);

// Decodes the code stream of `input` from offset 512 into the lines of its classes on
// `output` (binary; the lines end in the platform's text line end), reading through
// `work`, and hashes the codes again as they are read. *lines receives the lines.
// Returns ok, or bad_lead with the lines before it written, when the codes read have
// the digest in `head`; input_changed when they have not;
// read_failed, write_failed or no_memory.
Status unpack_codes(std::FILE* input, const PackedHead* head, std::FILE* output,
                    std::uint8_t* work, std::int64_t* lines);
