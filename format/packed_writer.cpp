// The writer of packed files: gap codes collect in a chunk that is written and hashed
// when full; the head goes over its placeholder once the digest is known.
#include <cstdlib>
#include <cstring>
#include <new>

#include <zentrok/packed_file.h>

#include "format/chunk_digest.h"
#include "format/packed_file.h"

namespace zentrok {

struct PackedWriter::Impl : AllocatedWithoutThrow {
    Impl(ByteSink* to, std::uint8_t* buffer) : sink(to), chunk(buffer), hasher(buffer) {}
    ~Impl() { std::free(chunk); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ByteSink* sink;
    std::uint8_t* chunk;  // kWorkBufferSize bytes, the hasher's
    ChunkHasher hasher;
};

Status FileSink::write(const std::uint8_t* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, file_) == size ? Status::ok : Status::write_failed;
}

Status FileSink::rewrite_head(const std::uint8_t* head, std::size_t size) {
    if (std::fseek(file_, 0, SEEK_SET) != 0) return Status::write_failed;
    return write(head, size);
}

PackedWriter::PackedWriter(ByteSink* sink, const char* path) : sink_(sink), path_(path) {}

PackedWriter::~PackedWriter() = default;

Status PackedWriter::start() {
    auto* chunk = static_cast<std::uint8_t*>(std::malloc(kWorkBufferSize));
    if (chunk == nullptr) return Status::no_memory;
    impl_.reset(new (std::nothrow) Impl(sink_, chunk));
    if (!impl_) {
        std::free(chunk);
        return Status::no_memory;
    }
    room_ = impl_->hasher.room();
    room_end_ = room_ + impl_->hasher.room_size();
    std::uint8_t filler[kInfoBlockSize];
    std::memset(filler, kInfoFiller, sizeof filler);
    return sink_->write(filler, sizeof filler);
}

// Hands the bytes put since the last call to the hasher; a full chunk is written first.
Status PackedWriter::take_room() {
    ChunkHasher& hasher = impl_->hasher;
    const auto filled = static_cast<std::size_t>(room_ - hasher.room());
    Status status = Status::ok;
    if (filled == hasher.room_size()) status = impl_->sink->write(impl_->chunk, kChunkSize);
    hasher.take(filled);
    room_ = hasher.room();
    room_end_ = room_ + hasher.room_size();
    return status;
}

Status PackedWriter::put_code(std::uint64_t position) {
    if (position == last_) return Status::ok;
    if (position < last_) return Status::not_in_order;
    const std::uint64_t gap = position - last_ - 1;
    if (gap > kMaxGap) return Status::gap_too_long;
    if (codes_ == kMaxCount) return Status::too_many_classes;
    std::uint8_t code[kMaxGapCodeSize];
    const std::size_t size = encode_gap(static_cast<std::uint32_t>(gap), code);
    // A code may straddle two chunks.
    for (std::size_t i = 0; i < size; ++i) {
        *room_++ = code[i];
        if (room_ == room_end_) {
            const Status status = take_room();
            if (status != Status::ok) return status;
        }
    }
    last_ = position;
    ++codes_;
    return Status::ok;
}

Status PackedWriter::finish() {
    Status status = take_room();
    if (status != Status::ok) return status;
    ChunkHasher& hasher = impl_->hasher;
    const std::size_t rest = kChunkSize - hasher.room_size();
    status = impl_->sink->write(impl_->chunk, rest);
    if (status != Status::ok) return status;
    const ChunkDigest digest = hasher.finish();
    InfoBlock info;
    build_info_block(&info, codes_, path_, &digest);
    return impl_->sink->rewrite_head(info.bytes, sizeof info.bytes);
}

}  // namespace zentrok
