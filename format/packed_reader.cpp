// The reader of packed files: one pass for the digest, holding the code stream when it
// is small enough, then the codes decoded into positions from the held bytes or from a
// second read of the file that is hashed again.
#include <cstdlib>
#include <cstring>
#include <new>

#include <zentrok/packed_file.h>

#include "format/chunk_digest.h"
#include "format/packed_file.h"

namespace zentrok {

namespace {

// A long read of the code stream again, with room kept for the last code read in part.
constexpr std::size_t kReadPiece = kChunkSize;

}  // namespace

struct PackedReader::Impl : AllocatedWithoutThrow {
    Impl(std::FILE* stream, std::size_t most, std::uint8_t* chunk)
        : file(stream), hold(most), work(chunk), hasher(chunk) {}
    ~Impl() {
        std::free(work);
        std::free(held);
        std::free(buffer);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Keeps the code stream while it has at most `hold` bytes and memory allows; once it
    // cannot be kept it is read again instead.
    void keep(const std::uint8_t* piece, std::size_t size) {
        if (!holding || size == 0) return;
        if (held_size + size > hold) {
            drop_held();
            return;
        }
        if (held_size + size > held_capacity) {
            std::size_t grown = held_capacity == 0 ? kChunkSize : held_capacity * 2;
            if (grown > hold) grown = hold;
            void* more = std::realloc(held, grown);
            if (more == nullptr) {
                drop_held();
                return;
            }
            held = static_cast<std::uint8_t*>(more);
            held_capacity = grown;
        }
        std::memcpy(held + held_size, piece, size);
        held_size += size;
    }
    void drop_held() {
        holding = false;
        std::free(held);
        held = nullptr;
        held_size = 0;
        held_capacity = 0;
    }

    // Makes a whole code available at bytes[begin..end) unless the stream has no more. A
    // failed read ends the stream as its end would, so that the codes before it are still
    // decoded; `failed` tells it.
    void refill() {
        if (holding || end - begin >= kMaxGapCodeSize || at_end) return;
        std::memmove(buffer, buffer + begin, end - begin);
        end -= begin;
        begin = 0;
        const std::size_t want = kReadPiece - end;
        const std::size_t got = std::fread(buffer + end, 1, want, file);
        hasher.add(buffer + end, got);
        end += got;
        if (got < want) {
            at_end = true;
            failed = std::ferror(file) != 0;
        }
    }

    std::FILE* file;
    std::size_t hold;
    std::uint8_t* work;  // kWorkBufferSize bytes: the chunk of the hasher
    ChunkHasher hasher;
    bool holding = true;
    std::uint8_t* held = nullptr;
    std::size_t held_size = 0;
    std::size_t held_capacity = 0;
    // The bytes being decoded: the held stream, or a piece of the file read again.
    std::uint8_t* buffer = nullptr;
    const std::uint8_t* bytes = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
    bool started = false;
    bool ended = false;
    std::uint64_t last = 0;
};

PackedReader::PackedReader(std::FILE* file, std::size_t hold) {
    auto* work = static_cast<std::uint8_t*>(std::malloc(kWorkBufferSize));
    if (work == nullptr) return;
    impl_.reset(new (std::nothrow) Impl(file, hold, work));
    if (!impl_) std::free(work);
}

PackedReader::~PackedReader() = default;

Status PackedReader::check() {
    if (!impl_) return Status::no_memory;
    Impl& in = *impl_;
    InfoBlock info;
    head_size_ = std::fread(info.bytes, 1, sizeof info.bytes, in.file);
    if (std::ferror(in.file)) return Status::read_failed;
    // Such a file has no digest to check and would pass as an empty list.
    if (head_size_ < sizeof info.bytes) return Status::too_short;
    if (!read_info_count(info.bytes, kCountWindow, &declared_)) declared_ = kNoCount;
    std::memcpy(stored_.bytes, info.bytes + kDigestOffset, sizeof stored_.bytes);
    const Status read = hash_stream(in.file, &in.hasher, [&in](const std::uint8_t* bytes, std::size_t size) {
        in.keep(bytes, size);
        return Status::ok;
    });
    actual_ = in.hasher.finish();
    if (read != Status::ok) return read;
    return std::memcmp(stored_.bytes, actual_.bytes, sizeof stored_.bytes) == 0
               ? Status::ok
               : Status::digest_mismatch;
}

std::size_t PackedReader::next(std::uint64_t* positions, std::size_t room) {
    Impl& in = *impl_;
    if (in.ended) return 0;
    if (!in.started) {
        in.started = true;
        if (in.holding) {
            in.bytes = in.held;
            in.end = in.held_size;
        } else {
            in.buffer = static_cast<std::uint8_t*>(std::malloc(kReadPiece));
            if (in.buffer == nullptr) {
                in.ended = true;
                end_ = Status::no_memory;
                return 0;
            }
            in.bytes = in.buffer;
            if (std::fseek(in.file, static_cast<long>(kInfoBlockSize), SEEK_SET) != 0) {
                in.ended = true;
                end_ = Status::read_failed;
                return 0;
            }
            std::clearerr(in.file);
        }
    }
    std::size_t count = 0;
    Status status = Status::ok;
    while (count < room) {
        in.refill();
        // One-byte codes, the common case, while a whole code of any length is in hand.
        const std::uint8_t* bytes = in.bytes;
        std::size_t at = in.begin;
        const std::size_t safe = in.end >= kMaxGapCodeSize ? in.end - kMaxGapCodeSize : 0;
        std::uint64_t last = in.last;
        while (count < room && at < safe && bytes[at] < 0xF0) {
            last += std::uint64_t{bytes[at++]} + 1;
            positions[count++] = last;
        }
        in.begin = at;
        in.last = last;
        if (count == room) break;
        if (in.begin == in.end) break;
        std::uint32_t gap = 0;
        std::size_t length = 0;
        status = decode_gap(bytes + in.begin, in.end - in.begin, &gap, &length);
        if (status == Status::cut_code && !in.holding && !in.at_end) {
            status = Status::ok;  // the rest of the code is still in the file
            continue;
        }
        if (status != Status::ok) break;
        if (in.last > UINT64_MAX - gap - 1) {
            status = Status::bad_lead;
            break;
        }
        in.begin += length;
        in.last += std::uint64_t{gap} + 1;
        positions[count++] = in.last;
    }
    codes_ += count;
    if (count == room && status == Status::ok) return count;
    in.ended = true;
    end_ = status;
    if (!in.holding) {
        // After an invalid lead byte the rest of the file still counts for the digest.
        while (!in.at_end) {
            in.begin = in.end;
            in.refill();
        }
        if (in.failed) {
            end_ = Status::read_failed;
            return count;
        }
        const ChunkDigest again = in.hasher.finish();
        if (std::memcmp(again.bytes, actual_.bytes, sizeof again.bytes) != 0) {
            end_ = Status::input_changed;
        }
    }
    return count;
}

}  // namespace zentrok
