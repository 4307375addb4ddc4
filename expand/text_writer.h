// The one write path of an unpacked list: lines collect in a buffer and go out in
// whole-MiB pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zentrok/status.h>

#include "expand/line_writer.h"

namespace zentrok {

// The size of every write but the last.
inline constexpr std::size_t kWritePiece = std::size_t{1} << 20;
// The buffer a TextWriter needs: a piece and the longest line that runs past it.
inline constexpr std::size_t kOutputBufferSize = kWritePiece + kMaxLineSize;

// What the program does with each whole piece once it is handed to the file (such as
// starting the disk's writeback, which the engine leaves to the program's platform
// layer): call(context, offset, size), the offset counted from the writer's first byte.
// A null call does nothing.
struct PieceHook {
    void (*call)(void* context, std::uint64_t offset, std::size_t size) = nullptr;
    void* context = nullptr;
};

class TextWriter {
public:
    // Collects into `buffer` (kOutputBufferSize bytes) for `file`, which is written
    // without text translation: the lines carry their line ends. Both stay the caller's.
    TextWriter(std::FILE* file, char* buffer, PieceHook after_piece = {})
        : file_(file), buffer_(buffer), after_piece_(after_piece) {}

    // Where the next line goes: kMaxLineSize bytes of room.
    char* end() { return buffer_ + used_; }
    // Takes the `size` bytes just written at end(); once a whole piece has collected it
    // is written. ok, or write_failed.
    Status commit(std::size_t size) {
        used_ += size;
        return used_ < kWritePiece ? Status::ok : write_piece();
    }
    // Writes what is left; neither flushes nor closes the file. ok, or write_failed.
    Status finish();

private:
    Status write_piece();
    std::FILE* file_;
    char* buffer_;
    PieceHook after_piece_;
    std::size_t used_ = 0;        // less than kWritePiece between calls
    std::uint64_t written_ = 0;   // bytes handed to the file
};

}  // namespace zentrok
