#include "expand/unpack.h"

#include <cstring>
#include <memory>
#include <new>

#include "expand/decoder.h"
#include "expand/text_writer.h"
#include "format/packed_file.h"

Status check_packed_file(std::FILE* input, std::uint8_t* work, PackedHead* head) {
    InfoBlock info;
    head->size = std::fread(info.bytes, 1, sizeof info.bytes, input);
    if (std::ferror(input)) return Status::read_failed;
    // Such a file has no digest to check and would pass as an empty list.
    if (head->size < sizeof info.bytes) return Status::too_short;
    if (!read_info_count(info.bytes, kCountWindow, &head->count)) head->count = kNoCount;
    std::memcpy(head->stored.bytes, info.bytes + kDigestOffset, sizeof head->stored.bytes);
    const Status read = compute_chunk_digest(input, work, &head->actual);
    if (read != Status::ok) return read;
    return std::memcmp(head->stored.bytes, head->actual.bytes, sizeof head->stored.bytes) == 0
               ? Status::ok
               : Status::digest_mismatch;
}

Status unpack_codes(std::FILE* input, const PackedHead* head, std::FILE* output,
                    std::uint8_t* work, std::int64_t* lines) {
    *lines = 0;
    std::unique_ptr<char[]> line_buffer(new (std::nothrow) char[kOutputBufferSize]);
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kWorkBufferSize]);
    if (!line_buffer || !chunk) return Status::no_memory;
    if (std::fseek(input, static_cast<long>(kInfoBlockSize), SEEK_SET) != 0) {
        return Status::read_failed;
    }
    ChunkHasher hasher;
    chunk_hasher_start(&hasher, chunk.get());
    CodeSource source{input, work, kChunkSize, &hasher};
    TextWriter text;
    start_text(&text, output, line_buffer.get());
    const Status status = decode_codes(&source, &text, lines);
    if (status == Status::write_failed || status == Status::read_failed) return status;
    if (finish_text(&text) != 0) return Status::write_failed;
    // After an invalid lead byte the rest of the file still counts for the digest.
    if (status == Status::bad_lead && hash_rest(&source) != Status::ok) return Status::read_failed;
    ChunkDigest again;
    chunk_hasher_finish(&hasher, &again);
    if (std::memcmp(again.bytes, head->actual.bytes, sizeof again.bytes) != 0) {
        return Status::input_changed;
    }
    return status;
}
