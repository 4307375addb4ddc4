// The writer of packed files: gap codes collect in a chunk that is written and hashed
// when full; the head goes over its placeholder once the digest is known.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "format/packed_file.h"

namespace zentrok {

// The compact encoder's bytes, into the chunks of the hasher as the gap codes go.
struct PackedWriter::CompactOut final : CodeSink {
    explicit CompactOut(PackedWriter* writer) : writer_(writer) {}
    Status put(const std::uint8_t* bytes, std::size_t size) override;

private:
    // The encoder's bytes reach the hasher and the sink through the writer's impl_, so impl_ has
    // to be set before the encoder emits anything.
    PackedWriter* writer_;
};

// Lives at one heap address and cannot be copied, since out holds a pointer to the writer and the
// compact encoder holds a pointer to out.
struct PackedWriter::Impl {
    Impl(ByteSink* to, std::uint8_t* buffer, PackedWriter* writer)
        : sink(to), chunk(buffer), hasher(buffer), out(writer) {}
    // Impl owns the chunk from construction on; the members are destroyed after this free, so
    // their destructors must not touch the buffer.
    ~Impl() { std::free(chunk); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ByteSink* sink;
    std::uint8_t* chunk;  // kWorkBufferSize bytes, the hasher's
    ChunkHasher hasher;
    CompactOut out;
    std::optional<CompactEncoder> compact;  // in the compact form
    // Where the next code byte goes in the standard form (in the hasher's chunk).
    std::uint8_t* room = nullptr;
    std::uint8_t* room_end = nullptr;
    // The last position coded. It starts at 0, so the first position that can be coded is 1, with
    // gap 0.
    std::uint64_t last = 0;
    std::int64_t codes = 0;
};

// Splits the bytes at chunk borders: with 4 bytes of room, a put of 10 fills and writes the chunk,
// then carries 6 into the next one.
Status PackedWriter::CompactOut::put(const std::uint8_t* bytes, std::size_t size) {
    ChunkHasher& hasher = writer_->impl_->hasher;
    while (size != 0) {
        const std::size_t room = hasher.room_size();
        const std::size_t fill = size < room ? size : room;
        std::memcpy(hasher.room(), bytes, fill);
        bytes += fill;
        size -= fill;
        // A full chunk is written before the hasher starts the next one over it.
        if (fill == room) {
            const Status status = writer_->impl_->sink->write(hasher.chunk(), kChunkSize);
            if (status != Status::ok) return status;
        }
        hasher.take(fill);
    }
    return Status::ok;
}

Status FileSink::write(const std::uint8_t* bytes, std::size_t size) {
    // A short count is a failure. Success means stdio took the bytes, which may still sit in its
    // buffer.
    return std::fwrite(bytes, 1, size, file_) == size ? Status::ok : Status::write_failed;
}

// Leaves the file position just behind the head, so a later write would land on the codes; this
// has to be the last write.
Status FileSink::rewrite_head(const std::uint8_t* head, std::size_t size) {
    if (std::fseek(file_, 0, SEEK_SET) != 0) return Status::write_failed;
    return write(head, size);
}

PackedWriter::PackedWriter(ByteSink* sink, const char* path, PackedForm form)
    : sink_(sink), path_(path), form_(form) {}

PackedWriter::~PackedWriter() = default;

// Impl is built by placement new in malloc memory, so it is destroyed and freed by hand rather
// than deleted.
void PackedWriter::FreeImpl::operator()(Impl* impl) const {
    impl->~Impl();
    std::free(impl);
}

// Accepted only in the compact form and before start. Just the pointer is kept, so the record must
// live until start has encoded it.
bool PackedWriter::set_record(const SearchRecord* record) {
    if (form_ != PackedForm::compact || impl_) return false;
    record_ = record;
    return true;
}

Status PackedWriter::start() {
    auto* chunk = static_cast<std::uint8_t*>(std::malloc(kWorkBufferSize));
    if (chunk == nullptr) return Status::no_memory;
    void* room = std::malloc(sizeof(Impl));
    if (room != nullptr) impl_.reset(new (room) Impl(sink_, chunk, this));
    // Without an Impl nobody owns the chunk yet, so it is freed here.
    if (!impl_) {
        std::free(chunk);
        return Status::no_memory;
    }
    // The placeholder goes straight to the sink, past the hasher: it reserves the head's place
    // ahead of the first chunk, and the digest does not cover it.
    std::uint8_t filler[kInfoBlockSize];
    std::memset(filler, kInfoFiller, sizeof filler);
    if (form_ == PackedForm::compact) {
        const Status written = sink_->write(filler, sizeof filler);
        if (written != Status::ok) return written;
        impl_->compact.emplace(&impl_->out);
        std::vector<std::uint8_t> record;
        if (record_ != nullptr && encode_record(*record_, &record) != Status::ok) {
            impl_.reset();
            return Status::no_memory;
        }
        const Status started = impl_->compact->start(record.data(), record.size());
        if (started != Status::ok) impl_.reset();
        return started;
    }
    impl_->room = impl_->hasher.room();
    impl_->room_end = impl_->room + impl_->hasher.room_size();
    return sink_->write(filler, sizeof filler);
}

// Hands the bytes put since the last call to the hasher; a full chunk is written first.
Status PackedWriter::take_room() {
    Impl& out = *impl_;
    ChunkHasher& hasher = out.hasher;
    // The hasher's own room has not moved since the last take, so the distance to it is the number
    // of bytes not yet handed over.
    const auto filled = static_cast<std::size_t>(out.room - hasher.room());
    Status status = Status::ok;
    if (filled == hasher.room_size()) status = out.sink->write(hasher.chunk(), kChunkSize);
    hasher.take(filled);
    out.room = hasher.room();
    out.room_end = out.room + hasher.room_size();
    return status;
}

Status PackedWriter::put_code(std::uint64_t position) {
    Impl& out = *impl_;
    // A repeat of the last position is dropped without a code, even when the count is at its
    // limit. Position 0 counts as such a repeat at the start.
    if (position == out.last) return Status::ok;
    if (position < out.last) return Status::not_in_order;
    // Cannot wrap, as position is above last here: 7 after 4 gives gap 2.
    const std::uint64_t gap = position - out.last - 1;
    if (out.codes == kMaxCount) return Status::too_many_classes;
    std::uint8_t code[kMaxGapCodeSize];
    const std::size_t size = encode_gap(gap, code);
    // A code may straddle two chunks.
    for (std::size_t i = 0; i < size; ++i) {
        *out.room++ = code[i];
        // Handing the chunk on as soon as it is full leaves at least one free byte for the next
        // code.
        if (out.room == out.room_end) {
            const Status status = take_room();
            if (status != Status::ok) return status;
        }
    }
    out.last = position;
    ++out.codes;
    return Status::ok;
}

Status PackedWriter::put(std::uint64_t position) {
    return put(&position, 1);
}

Status PackedWriter::put_block(std::uint64_t block, const std::uint64_t* words) {
    if (!impl_ || !impl_->compact) return Status::no_memory;
    const Status status = impl_->compact->put_block(block, words);
    // Copied even when the encoder failed, so that last() and codes() tell how far it got.
    impl_->last = impl_->compact->last();
    impl_->codes = static_cast<std::int64_t>(impl_->compact->codes());
    return status;
}

Status PackedWriter::put_full_blocks(std::uint64_t first, std::uint64_t blocks) {
    if (!impl_ || !impl_->compact) return Status::no_memory;
    const Status status = impl_->compact->put_full_blocks(first, blocks);
    impl_->last = impl_->compact->last();
    impl_->codes = static_cast<std::int64_t>(impl_->compact->codes());
    return status;
}

Status PackedWriter::put(const std::uint64_t* positions, std::size_t count) {
    if (!impl_) return count == 0 ? Status::ok : Status::no_memory;
    Impl& out = *impl_;
    if (out.compact) {
        const Status status = out.compact->put(positions, count);
        out.last = out.compact->last();
        out.codes = static_cast<std::int64_t>(out.compact->codes());
        return status;
    }
    std::size_t at = 0;
    while (at < count) {
        // One-byte codes while they fit, with the state in locals: the members would be
        // stored and loaded again at every code. The last byte of the room is left to
        // put_code, which hands a full chunk on.
        const auto room = static_cast<std::size_t>(out.room_end - out.room);
        // With 10 bytes of room and 20 positions left, fast is 9; the next round finds one byte,
        // makes fast 0 and lets put_code fill it.
        std::size_t fast = room > 1 ? room - 1 : 0;
        if (fast > count - at) fast = count - at;
        // At the count limit this is 0, so the next position goes to put_code, which refuses it if
        // it is a new one.
        const auto count_room = static_cast<std::size_t>(kMaxCount - out.codes);
        if (fast > count_room) fast = count_room;
        std::uint8_t* const codes = out.room;
        std::uint64_t last = out.last;
        std::size_t made = 0;
        for (; made < fast; ++made) {
            // A repeated or smaller position wraps to a huge gap and leaves the loop: after 7,
            // another 7 gives 2^64 - 1. One test thus sends long gaps, repeats and wrong order
            // alike to put_code.
            const std::uint64_t gap = positions[at + made] - last - 1;
            if (gap >= kOneByteGapLimit) break;
            codes[made] = static_cast<std::uint8_t>(gap);
            last = positions[at + made];
        }
        // The locals go back before put_code, which works on the members.
        out.room += made;
        out.last = last;
        out.codes += static_cast<std::int64_t>(made);
        at += made;
        if (at == count) break;
        const Status status = put_code(positions[at]);
        if (status != Status::ok) return status;
        ++at;
    }
    return Status::ok;
}

std::uint64_t PackedWriter::codes() const {
    return impl_ ? static_cast<std::uint64_t>(impl_->codes) : 0;
}

std::uint64_t PackedWriter::last() const {
    return impl_ ? impl_->last : 0;
}

Status PackedWriter::finish() {
    if (!impl_) return Status::no_memory;
    // Bytes still pending must reach the hasher before the rest is measured and the digest taken.
    Status status = impl_->compact ? impl_->compact->finish() : take_room();
    if (status != Status::ok) return status;
    ChunkHasher& hasher = impl_->hasher;
    // The bytes of the last, partly filled chunk, which only the hasher has seen so far; 0 if none
    // are pending.
    const std::size_t rest = kChunkSize - hasher.room_size();
    status = impl_->sink->write(hasher.chunk(), rest);
    if (status != Status::ok) return status;
    const ChunkDigest digest = hasher.finish();
    InfoBlock info;
    // The head needs the final count and the digest, so it can only be built after all codes are
    // in.
    build_info_block(&info, impl_->codes, path_, &digest, static_cast<std::int64_t>(max_classes(form_)));
    return impl_->sink->rewrite_head(info.bytes, sizeof info.bytes);
}

}  // namespace zentrok
