// The code stream of a packed file, written as the classes come: gap codes from the
// differences of consecutive positions, the chunk digest kept as the bytes go out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "format/chunk_digest.h"
#include <zentrok/status.h>

namespace zentrok {

struct CodeWriter {
    std::FILE* output;     // open for binary writing, where the code stream starts
    std::uint8_t* chunk;   // kWorkBufferSize bytes: the chunk being filled
    std::size_t used;      // bytes of the chunk filled
    std::uint64_t last;    // position of the last class written; 0 before the first
    std::uint64_t codes;   // codes written
    ChunkDigest digest;    // of the chunks completed
};

// Starts a code stream on `output` with `work` (kWorkBufferSize bytes) as its buffer.
void code_writer_start(CodeWriter* writer, std::FILE* output, std::uint8_t* work);

// Writes the code of the class at `position`, above the last one and at most 2^31
// positions past it (the caller has checked). Each full chunk is written in one piece
// and hashed. Status::write_failed when a write fails.
Status code_writer_put(CodeWriter* writer, std::uint64_t position);

// Writes what is left and hashes the last chunk, filled up with zeros (a stream that
// ends on a chunk's end gets an all-zero chunk). Stores the chunk digest of the whole
// stream.
Status code_writer_finish(CodeWriter* writer, ChunkDigest* digest);

}  // namespace zentrok
