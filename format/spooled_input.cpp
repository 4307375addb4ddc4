// The copy of a packed file from a stream that cannot seek: read into memory that grows
// as it fills, up to the bound, and once the stream proves longer, the bytes held so far
// and the rest of the stream written to a spool file.
#include <cstdlib>
#include <cstring>

#include <zentrok/packed_file.h>

#include "format/packed_file.h"

namespace zentrok {

namespace {

// The first room taken, doubled as it fills; and the piece in which a spooled stream is
// copied.
constexpr std::size_t kFirstRoom = std::size_t{64} << 10;
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// Whether a read of `want` bytes that gave `got` failed (rather than met the end).
bool read_failed(std::FILE* stream, std::size_t got, std::size_t want) {
    return std::ferror(stream) != 0 || (got < want && std::feof(stream) == 0);
}

}  // namespace

SpooledInput::~SpooledInput() {
    std::free(held_);
    if (file_ != nullptr) spool_.close(spool_.context, file_);
}

Status SpooledInput::take() {
    // A byte of room past the bound tells a stream that ends there from a longer one.
    const std::size_t most = hold_ > SIZE_MAX - kInfoBlockSize - 1 ? SIZE_MAX : kInfoBlockSize + hold_ + 1;
    std::size_t room = 0;
    std::size_t used = 0;
    bool ended = false;
    while (!ended && used < most) {
        if (used == room) {
            // Memory that cannot grow sends the stream to the spool file sooner.
            const std::size_t grown = room == 0 ? kFirstRoom : room > most / 2 ? most : 2 * room;
            void* larger = std::realloc(held_, grown < most ? grown : most);
            if (larger == nullptr) break;
            held_ = static_cast<std::uint8_t*>(larger);
            room = grown < most ? grown : most;
        }
        const std::size_t want = room - used;
        const std::size_t got = std::fread(held_ + used, 1, want, stream_);
        used += got;
        if (read_failed(stream_, got, want)) return Status::read_failed;
        ended = got < want;
    }
    if (ended) {
        held_size_ = used;
        return Status::ok;
    }
    if (held_ == nullptr) return Status::no_memory;
    file_ = spool_.open(spool_.context);
    if (file_ == nullptr) return Status::scratch_failed;
    if (std::fwrite(held_, 1, used, file_) != used) return Status::scratch_failed;
    // The rest goes through a piece of the memory held so far, the remainder given back.
    const std::size_t piece = used < kCopyPiece ? used : kCopyPiece;
    void* smaller = std::realloc(held_, piece);
    if (smaller != nullptr) held_ = static_cast<std::uint8_t*>(smaller);
    for (;;) {
        const std::size_t got = std::fread(held_, 1, piece, stream_);
        if (read_failed(stream_, got, piece)) return Status::read_failed;
        if (std::fwrite(held_, 1, got, file_) != got) return Status::scratch_failed;
        if (got < piece) break;
    }
    std::free(held_);
    held_ = nullptr;
    return std::fflush(file_) == 0 && std::ferror(file_) == 0 ? Status::ok : Status::scratch_failed;
}

}  // namespace zentrok
