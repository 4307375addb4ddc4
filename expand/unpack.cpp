#include "expand/unpack.h"

#include <cstring>
#include <memory>
#include <new>

#include "expand/decoder.h"
#include "expand/text_writer.h"
#include "format/packed_file.h"

namespace {

// The chunk digest of the rest of `input`, as compute_chunk_digest gives it, keeping the
// bytes in head->codes while they number at most `hold`.
Status read_code_stream(std::FILE* input, std::uint8_t* work, PackedHead* head, std::size_t hold) {
    ChunkDigest digest{};
    std::size_t capacity = 0;
    bool holding = true;
    while (!std::feof(input)) {
        const std::size_t got = std::fread(work, 1, kChunkSize, input);
        if (std::ferror(input) || (got < kChunkSize && !std::feof(input))) {
            return Status::read_failed;
        }
        if (holding && head->code_bytes + got > hold) {
            holding = false;
            head->codes.reset();
            head->code_bytes = 0;
        }
        if (holding && got > 0) {
            if (head->code_bytes + got > capacity) {
                capacity = capacity == 0 ? kChunkSize : capacity * 2;
                void* grown = std::realloc(head->codes.get(), capacity);
                if (grown == nullptr) return Status::no_memory;
                static_cast<void>(head->codes.release());
                head->codes.reset(static_cast<std::uint8_t*>(grown));
            }
            std::memcpy(head->codes.get() + head->code_bytes, work, got);
            head->code_bytes += got;
        }
        add_chunk_digest(work, got, &digest);
    }
    // An empty stream is held as no bytes.
    if (holding && !head->codes) head->codes.reset(static_cast<std::uint8_t*>(std::malloc(1)));
    if (holding && !head->codes) return Status::no_memory;
    head->actual = digest;
    return Status::ok;
}

}  // namespace

Status check_packed_file(std::FILE* input, std::uint8_t* work, PackedHead* head,
                         std::size_t hold) {
    InfoBlock info;
    head->size = std::fread(info.bytes, 1, sizeof info.bytes, input);
    if (std::ferror(input)) return Status::read_failed;
    // Such a file has no digest to check and would pass as an empty list.
    if (head->size < sizeof info.bytes) return Status::too_short;
    if (!read_info_count(info.bytes, kCountWindow, &head->count)) head->count = kNoCount;
    std::memcpy(head->stored.bytes, info.bytes + kDigestOffset, sizeof head->stored.bytes);
    const Status read = read_code_stream(input, work, head, hold);
    if (read != Status::ok) return read;
    return std::memcmp(head->stored.bytes, head->actual.bytes, sizeof head->stored.bytes) == 0
               ? Status::ok
               : Status::digest_mismatch;
}

Status unpack_codes(std::FILE* input, const PackedHead* head, std::FILE* output,
                    std::uint8_t* work, std::int64_t* lines) {
    *lines = 0;
    std::unique_ptr<char[]> line_buffer(new (std::nothrow) char[kOutputBufferSize]);
    if (!line_buffer) return Status::no_memory;
    TextWriter text;
    start_text(&text, output, line_buffer.get());
    if (head->codes) {
        // The very bytes whose digest was checked.
        CodeSource held{nullptr, head->codes.get(), head->code_bytes, nullptr};
        const Status status = decode_codes(&held, &text, lines);
        if (status == Status::write_failed) return status;
        return finish_text(&text) != 0 ? Status::write_failed : status;
    }
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[kWorkBufferSize]);
    if (!chunk) return Status::no_memory;
    if (std::fseek(input, static_cast<long>(kInfoBlockSize), SEEK_SET) != 0) {
        return Status::read_failed;
    }
    ChunkHasher hasher;
    chunk_hasher_start(&hasher, chunk.get());
    CodeSource source{input, work, kChunkSize, &hasher};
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
