/*
 * Turns ascending positions into gap codes, gathered in a chunk buffer that is written and hashed
 * whenever it fills. Start comes first, then one put per class, then a single finish for the
 * partial chunk.
 */
#include "compress/code_writer.h"

#include <cstring>

#include "format/packed_file.h"

namespace zentrok {

namespace {

Status write_chunk(CodeWriter* writer) {
    if (std::fwrite(writer->chunk, 1, writer->used, writer->output) != writer->used) {
        return Status::write_failed;
    }
    add_chunk_digest(writer->chunk, writer->used, &writer->digest);
    writer->used = 0;
    return Status::ok;
}

}  // namespace

void code_writer_start(CodeWriter* writer, std::FILE* output, std::uint8_t* work) {
    writer->output = output;
    writer->chunk = work;
    writer->used = 0;
    writer->last = 0;
    writer->codes = 0;
    std::memset(writer->digest.bytes, 0, sizeof writer->digest.bytes);
}

Status code_writer_put(CodeWriter* writer, std::uint64_t position) {
    // Counts the positions strictly between: 5 then 9 gives 3, and a first position of 1 gives 0.
    // A repeated position would wrap.
    const auto gap = static_cast<std::uint32_t>(position - writer->last - 1);
    writer->last = position;
    ++writer->codes;
    // With room for the longest code, encoding in place cannot overrun the chunk, but may fill it
    // exactly.
    if (kChunkSize - writer->used >= kMaxGapCodeSize) {
        writer->used += encode_gap(gap, writer->chunk + writer->used);
        return writer->used == kChunkSize ? write_chunk(writer) : Status::ok;
    }
    // A code that straddles two chunks.
    std::uint8_t code[kMaxGapCodeSize];
    const std::size_t size = encode_gap(gap, code);
    for (std::size_t i = 0; i < size; ++i) {
        writer->chunk[writer->used++] = code[i];
        // Emptied mid-code, so the remaining bytes open the next chunk.
        if (writer->used == kChunkSize) {
            const Status status = write_chunk(writer);
            if (status != Status::ok) return status;
        }
    }
    return Status::ok;
}

Status code_writer_finish(CodeWriter* writer, ChunkDigest* digest) {
    // Runs even with nothing buffered: a zero-byte write passes the check, and the digest still
    // takes a last chunk.
    const Status status = write_chunk(writer);
    *digest = writer->digest;
    return status;
}

}  // namespace zentrok
