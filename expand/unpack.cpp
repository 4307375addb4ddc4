#include "expand/unpack.h"

#include <cstring>
#include <memory>
#include <new>

#include "expand/decoder.h"
#include "expand/text_writer.h"
#include "format/packed_file.h"

namespace zentrok {

namespace {

// Keeps the code stream in head->codes while it has at most `hold` bytes.
struct CodeKeeper {
    PackedHead* head;
    std::size_t hold;
    std::size_t capacity = 0;
    bool holding = true;
};

Status keep_codes(void* context, const std::uint8_t* bytes, std::size_t size) {
    auto* keeper = static_cast<CodeKeeper*>(context);
    PackedHead* head = keeper->head;
    if (keeper->holding && head->code_bytes + size > keeper->hold) {
        keeper->holding = false;
        head->codes.reset();
        head->code_bytes = 0;
    }
    if (!keeper->holding || size == 0) return Status::ok;
    if (head->code_bytes + size > keeper->capacity) {
        keeper->capacity = keeper->capacity == 0 ? kChunkSize : keeper->capacity * 2;
        void* grown = std::realloc(head->codes.get(), keeper->capacity);
        if (grown == nullptr) return Status::no_memory;
        static_cast<void>(head->codes.release());
        head->codes.reset(static_cast<std::uint8_t*>(grown));
    }
    std::memcpy(head->codes.get() + head->code_bytes, bytes, size);
    head->code_bytes += size;
    return Status::ok;
}

// The chunk digest of the rest of `input`, keeping the bytes in head->codes while they
// number at most `hold`.
Status read_code_stream(std::FILE* input, std::uint8_t* work, PackedHead* head, std::size_t hold) {
    CodeKeeper keeper{head, hold};
    const Status read = compute_chunk_digest(input, work, &head->actual, keep_codes, &keeper);
    if (read != Status::ok) return read;
    // An empty stream is held as no bytes.
    if (keeper.holding && !head->codes) head->codes.reset(static_cast<std::uint8_t*>(std::malloc(1)));
    if (keeper.holding && !head->codes) return Status::no_memory;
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

}  // namespace zentrok
